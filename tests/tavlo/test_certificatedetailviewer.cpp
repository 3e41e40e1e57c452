/*
 * Tests the certificate detail viewer with the platform dialog swapped out. A recording dialog
 * function captures what the viewer passes it. Failure cases must be logged and thrown with no
 * dialog shown. The program's own CertificateDetailsDialog is checked for its table contents,
 * layout at the default size, escaping of names, keyboard order and unusual certificates, and
 * finally the viewer is checked opening that dialog over the active window. The global list shown
 * is shared state: InstalledDialog clears it, recordingDialog fills it, and InstalledDialog's
 * destructor restores the program's dialog.
 */
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/certstore.h"
#include "platform/cryptui.h"
#include "tavlo/certificatedetailsdialog.h"
#include "tavlo/certificatedetailviewer.h"
#include "tavlo/certificatedetailviewerwindows.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/certstoreinspection.h"
#include "tests/support/logcapture.h"
#include "tests/support/modalwatcher.h"
#include "tests/support/testenvironment.h"

using namespace tavlo::test;

namespace {

// What the dialog function was given, copied during the call: the context is freed when the call returns.
struct Shown {
    // The size field exactly as received; tests compare it with sizeof of the structure.
    std::uint32_t size = 0;
    QWidget* parent = nullptr;
    std::uint32_t flags = 0;
    QByteArray title;
    QByteArray der;
    std::optional<KeyProv> keyProv;
};
// Global because the dialog function is a plain function pointer with no user data through which
// to return results.
std::vector<Shown> shown;

// Copies everything before returning, while the context is still alive. It then reports success
// with no property changes.
bool recordingDialog(const platform::CryptUiViewCertificateStruct* info, bool* propertiesChanged) {
    Shown entry;
    entry.size = info->dwSize;
    entry.parent = info->hwndParent;
    entry.flags = info->dwFlags;
    entry.title = QByteArray(info->szTitle);
    entry.der = info->pCertContext->encoded();
    entry.keyProv = readKeyProv(info->pCertContext);
    shown.push_back(entry);
    *propertiesChanged = false;
    return true;
}

// Installs a dialog function for one test and puts the program's own dialog back afterwards.
class InstalledDialog {
public:
    // Clearing first means each test sees only its own calls. The destructor reinstalls the
    // program's dialog, so later tests are unaffected even when nullptr was installed.
    explicit InstalledDialog(platform::CryptUIDlgViewCertificateFunction function) {
        shown.clear();
        platform::installCryptUiLibrary(function);
    }
    ~InstalledDialog() { installCertificateDetailsDialog(); }
};

ByteArray bytes(const QByteArray& der) {
    return ByteArray(sliceOf(der));
}

// Computes the expected fingerprint independently with OpenSSL, in uppercase colon-separated form:
// bytes 0x0a 0xff give "0A:FF".
QString opensslFingerprint(const QByteArray& der, const EVP_MD* md) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(der.constData(), std::size_t(der.size()), digest, &length, md, nullptr), 1);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex(':').toUpper());
}

// Colon-separated bytes in lines of bytesPerLine bytes.
QString inLines(const QString& colonHex, int bytesPerLine) {
    const QStringList bytes = colonHex.split(QLatin1Char(':'));
    QStringList lines;
    for (int at = 0; at < bytes.size(); at += bytesPerLine)
        lines << bytes.mid(at, bytesPerLine).join(QLatin1Char(':'));
    return lines.join(QLatin1Char('\n'));
}

void showDetails(const QByteArray& der) {
    std::unique_ptr<CertificateDetailViewer> viewer(createCertificateDetailViewer());
    // A failed ASSERT returns from this void helper only, so the calling test keeps running but
    // records the failure.
    ASSERT_TRUE(dynamic_cast<CertificateDetailViewerWindows*>(viewer.get()));
    viewer->showDetails(bytes(der));
}

// The viewer must pass the active window as parent, the certificate's exact DER, and a copy naming
// the dummy key container, and must create no store directory in the home folder.
TEST(CertificateDetailViewer, ShowsAStorelessCopyNamingTheDummyContainer) {
    const TestChain chain = standardChain();
    InstalledDialog dialog(&recordingDialog);
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);

    // Twice: each showing loads and releases the library anew.
    showDetails(chain.user);
    showDetails(chain.user);
    ASSERT_EQ(shown.size(), 2u);
    for (const Shown& entry : shown) {
        EXPECT_EQ(entry.size, sizeof(platform::CryptUiViewCertificateStruct));
        EXPECT_EQ(entry.parent, &window);
        EXPECT_EQ(entry.flags, 0x94u);
        EXPECT_EQ(entry.title, QByteArray("Certifikat Detaljer"));
        EXPECT_EQ(entry.der, chain.user);
        EXPECT_EQ(entry.keyProv, (KeyProv{std::wstring(L"Tavlo_DummyName"), std::wstring(L"Tavlo CSP"),
                                          platform::PROV_RSA_FULL, 0, platform::AT_SIGNATURE}));
    }
    // No store was touched.
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + QStringLiteral("/.tavlo")));
}

// Three cases: no dialog function installed, bytes that are not a certificate, and a valid
// certificate followed by one extra zero byte. Each must throw exactly the text it logs as its
// single error and must never reach the dialog.
TEST(CertificateDetailViewer, FailuresAreLoggedAndThrownWithoutADialog) {
    const TestChain chain = standardChain();
    struct Case {
        platform::CryptUIDlgViewCertificateFunction installed;
        QByteArray der;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, chain.user, "Unable to load Cryptui.dll"},
        {&recordingDialog, QByteArray("no certificate"),
         "Unable to display certificate details due to an error in the certificate."},
        {&recordingDialog, chain.user + QByteArray(1, '\0'),
         "Unable to display certificate details due to an error in the certificate."},
    };
    for (const Case& c : cases) {
        InstalledDialog dialog(c.installed);
        // The capture is created per case, so each case's logged errors are compared on their own.
        LogCapture log;
        try {
            showDetails(c.der);
            // Reached only when showDetails returned without throwing.
            ADD_FAILURE() << "no exception: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(log.errors(QStringLiteral("tavlo/certificatedetailviewerwindows")),
                  QStringList{QString::fromLatin1(c.text)});
        EXPECT_TRUE(shown.empty());
    }
}

// The rows of the dialog's table, field to value.
QMap<QString, QString> rows(const QDialog& dialog) {
    const auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tblDetails"));
    EXPECT_NE(table, nullptr);
    QMap<QString, QString> values;
    if (table == nullptr)
        return values;
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < table->rowCount(); ++row)
        values.insert(table->item(row, 0)->text(), table->item(row, 1)->text());
    return values;
}

using Context = ContextHandle;

// The certificate as the viewer hands it to the dialog: a copy that names the dummy key container. Empty when it
// cannot be made.
Context shownCopy(const QByteArray& der) {
    // Attaches the same dummy provider information the viewer uses. A failed attach empties the
    // handle so the caller's ASSERT_TRUE stops the test.
    Context context = contextOf(der);
    if (context && !setKeyProv(context.get(), KeyProv{std::wstring(L"Tavlo_DummyName"), std::wstring(L"Tavlo CSP")}))
        context.reset();
    return context;
}

TEST(CertificateDetailsDialog, ShowsTheCertificateReadOnly) {
    const TestChain chain = standardChain();
    Context context = shownCopy(chain.user);
    ASSERT_TRUE(context);

    CertificateDetailsDialog dialog(context.get(), QStringLiteral("Certifikat Detaljer"), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Certifikat Detaljer"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblHeading"))->text(), QStringLiteral("Søren Ærbø Østergård"));
    const QMap<QString, QString> values = rows(dialog);
    EXPECT_EQ(values.value(QStringLiteral("Udstedt til")),
              QStringLiteral("C=DK, O=Ingen organisatorisk tilknytning, CN=Søren Ærbø Østergård + "
                             "SERIALNUMBER=PID:9208-2002-2-123456789012"));
    EXPECT_EQ(values.value(QStringLiteral("Udstedt af")),
              QStringLiteral("C=DK, O=Tavlo Test, CN=Tavlo Test Udstedende CA 1"));
    // Serial and validity come from the standard chain's specification. The fingerprints below are
    // checked against OpenSSL's digest of the same DER.
    EXPECT_EQ(values.value(QStringLiteral("Serienummer")), QStringLiteral("5A:3C:0F:01"));
    EXPECT_EQ(values.value(QStringLiteral("Gyldig fra")), QStringLiteral("2025-03-01 12:00:00 UTC"));
    EXPECT_EQ(values.value(QStringLiteral("Gyldig til")), QStringLiteral("2028-03-01 11:59:59 UTC"));
    EXPECT_EQ(values.value(QStringLiteral("Offentlig nøgle")), QStringLiteral("RSA (2048 bit)"));
    EXPECT_EQ(values.value(QStringLiteral("Politikker")), QStringLiteral("1.2.208.169.1.1.1.1 (Person)"));
    EXPECT_EQ(values.value(QStringLiteral("E-mail")), QStringLiteral("soren@example.org"));
    // The fingerprints in two lines of whole bytes: 10 and 10, 16 and 16.
    EXPECT_EQ(values.value(QStringLiteral("SHA-1-fingeraftryk")),
              inLines(opensslFingerprint(chain.user, EVP_sha1()), 10));
    EXPECT_EQ(values.value(QStringLiteral("SHA-256-fingeraftryk")),
              inLines(opensslFingerprint(chain.user, EVP_sha256()), 16));
    EXPECT_EQ(values.value(QStringLiteral("Nøglebeholder")), QStringLiteral("Tavlo_DummyName"));
    EXPECT_EQ(values.value(QStringLiteral("Nøgleudbyder")), QStringLiteral("Tavlo CSP"));
}

// A typical certificate's every field can be read at the dialog's default size: each row is as tall as its
// wrapped text (not cut) and lies wholly inside the table's visible area.
TEST(CertificateDetailsDialog, EveryFieldFitsAtTheDefaultSize) {
    Context context = shownCopy(standardChain().user);
    ASSERT_TRUE(context);
    CertificateDetailsDialog dialog(context.get(), QStringLiteral("Certifikat Detaljer"), nullptr);
    // The size is recorded before showing and compared after exposure, so the checks run at the
    // dialog's own default size rather than one the window system chose.
    const QSize defaultSize = dialog.size();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_EQ(dialog.size(), defaultSize);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tblDetails"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 12);

    // A row fits when its height is at least its size hint (text not cut) and both cells lie
    // inside the viewport.
    const auto rowFits = [&](int row) {
        const QRect visible = table->viewport()->rect();
        return table->rowHeight(row) >= static_cast<QAbstractItemView*>(table)->sizeHintForRow(row) &&
               visible.contains(table->visualRect(table->model()->index(row, 0))) &&
               visible.contains(table->visualRect(table->model()->index(row, 1)));
    };
    const auto allFit = [&] {
        for (int row = 0; row < table->rowCount(); ++row)
            if (!rowFits(row))
                return false;
        return true;
    };
    // The table lays itself out from the event loop.
    (void)QTest::qWaitFor(allFit, 5000);
    for (int row = 0; row < table->rowCount(); ++row)
        EXPECT_TRUE(rowFits(row)) << table->item(row, 0)->text().toStdString() << ": height " << table->rowHeight(row)
                                  << " at " << table->rowViewportPosition(row) << " of " << table->viewport()->height();
    // A maximum of zero means the table never needs scrolling at this size.
    EXPECT_EQ(table->verticalScrollBar()->maximum(), 0);

    // Nothing is cut at the value column's edge: a value wraps only between words, so no word may be wider than the
    // column's room for text.
    const int textMargin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const int room = table->columnWidth(1) - 2 * textMargin;
    const QFontMetrics metrics(table->font());
    for (int row = 0; row < table->rowCount(); ++row) {
        for (const QString& word : table->item(row, 1)->text().split(QRegularExpression(QStringLiteral("\\s+"))))
            EXPECT_LE(metrics.horizontalAdvance(word), room) << word.toStdString();
    }
}

// A value holding ", CN=" does not read as another common name, and the heading shows the holder's own name in its
// display form: this is no certificate of Erik Eg's.
TEST(CertificateDetailsDialog, NamesAreWrittenUnambiguously) {
    CertificateSpec spec = standardChain().userSpec;
    // The organisation contains a comma and "CN=", and the common name contains a line break, to
    // check escaping in the subject and in the heading.
    spec.subject = {printableAttribute("C", QStringLiteral("DK")),
                    utf8Attribute("O", QStringLiteral("Acme A/S, CN=Erik Eg")),
                    utf8Attribute("CN", QStringLiteral("Hanne\nHald"))};
    Context context = contextOf(makeCertificate(spec));
    ASSERT_TRUE(context);

    CertificateDetailsDialog dialog(context.get(), QString(), nullptr);
    EXPECT_EQ(rows(dialog).value(QStringLiteral("Udstedt til")),
              QStringLiteral("C=DK, O=Acme A/S\\, CN\\=Erik Eg, CN=Hanne<U+000A>Hald"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblHeading"))->text(), QStringLiteral("Hanne<U+000A>Hald"));
}

// Tab leaves the table for "Luk" and Shift+Tab comes back; inside the table the arrow keys move between the cells.
TEST(CertificateDetailsDialog, TabReachesLuk) {
    Context context = shownCopy(standardChain().user);
    ASSERT_TRUE(context);
    CertificateDetailsDialog dialog(context.get(), QStringLiteral("Certifikat Detaljer"), nullptr);
    dialog.show();
    // Keys reach only the active window.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tblDetails"));
    QPushButton* luk = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(luk, nullptr);
    table->setFocus();
    // Starting at cell (0,0), Down then Right must reach (1,1), showing the arrow keys move within
    // the table before Tab leaves it.
    table->setCurrentCell(0, 0);

    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Right);
    EXPECT_EQ(table->currentRow(), 1);
    EXPECT_EQ(table->currentColumn(), 1);
    QTest::keyClick(table, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), luk);
    QTest::keyClick(luk, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), table);
    // Returning with Shift+Tab must keep the current row rather than reset it.
    EXPECT_EQ(table->currentRow(), 1);
    QTest::keyClick(table, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), luk);
    EXPECT_EQ(luk->text(), QStringLiteral("Luk"));
    // Space activates the focused Luk button, which must close the dialog.
    QTest::keyClick(luk, Qt::Key_Space);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(CertificateDetailsDialog, ShowsWhatItCanOfUnusualCertificates) {
    const TestChain chain = standardChain();
    CertificateSpec ec = chain.userSpec;
    // An EC key, one policy with a known label and one without, and only a DNS alternative name:
    // the dialog must show placeholders rather than fail.
    ec.key = TestKey::Ec;
    ec.policies = {"1.2.208.169.1.1.1.20", "1.2.208.169.1.1.1.3.7"};
    ec.subjectAltNames = {"DNS:tavlo.example"};
    CertificateSpec badTime = chain.userSpec;
    // An end of validity written with a time zone offset makes the certificate unreadable to the
    // dialog. It must still show a heading and the SHA-256 fingerprint, but no subject row.
    badTime.notAfter = utcTime("2803011159+0100");

    Context ecContext = contextOf(makeCertificate(ec));
    ASSERT_TRUE(ecContext);
    CertificateDetailsDialog ecDialog(ecContext.get(), QString(), nullptr);
    QMap<QString, QString> values = rows(ecDialog);
    EXPECT_EQ(values.value(QStringLiteral("Offentlig nøgle")), QStringLiteral("Ukendt nøgletype"));
    EXPECT_EQ(values.value(QStringLiteral("Politikker")),
              QStringLiteral("1.2.208.169.1.1.1.20\n1.2.208.169.1.1.1.3.7 (Virksomhed)"));
    EXPECT_EQ(values.value(QStringLiteral("E-mail")), QStringLiteral("(ingen)"));
    EXPECT_EQ(values.value(QStringLiteral("Nøglebeholder")), QStringLiteral("(ingen)"));

    const QByteArray unreadable = makeCertificate(badTime);
    Context unreadableContext = contextOf(unreadable);
    ASSERT_TRUE(unreadableContext);
    CertificateDetailsDialog unreadableDialog(unreadableContext.get(), QString(), nullptr);
    EXPECT_EQ(unreadableDialog.findChild<QLabel*>(QStringLiteral("lblHeading"))->text(),
              QStringLiteral("Certifikatet kan ikke læses."));
    values = rows(unreadableDialog);
    EXPECT_FALSE(values.contains(QStringLiteral("Udstedt til")));
    EXPECT_EQ(values.value(QStringLiteral("SHA-256-fingeraftryk")),
              inLines(opensslFingerprint(unreadable, EVP_sha256()), 16));
}

// Uses the real dialog. The watcher's callback runs while the modal dialog is open; it records
// what it sees and clicks the single button.
TEST(CertificateDetailViewer, OpensTheProgramsOwnDialogOverTheActiveWindow) {
    const TestChain chain = standardChain();
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    QString title;
    QWidget* parent = nullptr;
    QString container;
    QString closeText;
    ModalWatcher watcher([&](QWidget* modal) {
        title = modal->windowTitle();
        parent = modal->parentWidget();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            container = rows(*dialog).value(QStringLiteral("Nøglebeholder"));
            // Closed with its own button; should that not close it, the watcher's deadline does.
            const QList<QAbstractButton*> buttons = dialog->findChild<QDialogButtonBox*>()->buttons();
            if (buttons.size() == 1) {
                closeText = buttons.first()->text();
                buttons.first()->click();
            }
        }
    });
    showDetails(chain.user);
    // Handled without timing out means the dialog appeared and closed through its own button, not
    // through the watcher's deadline.
    EXPECT_TRUE(watcher.handled());
    EXPECT_FALSE(watcher.timedOut());
    EXPECT_EQ(closeText, QStringLiteral("Luk"));
    EXPECT_EQ(title, QStringLiteral("Certifikat Detaljer"));
    EXPECT_EQ(parent, &window);
    EXPECT_EQ(container, QStringLiteral("Tavlo_DummyName"));
}

} // namespace
