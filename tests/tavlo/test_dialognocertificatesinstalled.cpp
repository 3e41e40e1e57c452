/*
 * Checks the modal notice shown when no certificates are installed. The form test checks its fixed
 * size, its Danish texts and accessible names, and the OK button's default flags, then shows the
 * dialog to check the real word-wrapped layout. The closing test is data-driven: each row gives a
 * way to close the dialog and the result code `exec()` must return. The key or click is sent by a
 * `DeferredAction`, because `exec()` blocks in the dialog's own event loop until the dialog is
 * closed.
 */
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "tavlo/dialognocertificatesinstalled.h"
#include "tests/support/modalwatcher.h"
#include "tests/support/qtestmain.h"

using namespace tavlo::test;

class TestDialogNoCertificatesInstalled : public QObject {
    Q_OBJECT

private slots:
    void form();
    void closing_data();
    void closing();
};

void TestDialogNoCertificatesInstalled::form() {
    QWidget parent;
    // Giving the dialog a parent lets the test check that the constructor passes the parent on.
    DialogNoCertificatesInstalled dialog(&parent);
    QCOMPARE(dialog.parentWidget(), &parent);
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.minimumSize(), QSize(491, 148));
    QCOMPARE(dialog.maximumSize(), QSize(491, 148));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Ingen certifikater installeret"));
    QCOMPARE(dialog.accessibleName(),
             QStringLiteral("Ingen certifikater installeret. Der er ikke installeret nogen Tavlo-certifikater på "
                            "denne computer. Klik på knappen \"Hent Tavlo-certifikat...\" på hovedvinduet for at "
                            "hente certifikater."));

    auto* label = dialog.findChild<QLabel*>(QStringLiteral("label"));
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Der er ikke installeret nogen Tavlo-certifikater på denne computer. Klik "
                                           "på knappen \"Hent Tavlo-certifikat...\" på hovedvinduet for at hente "
                                           "certifikat(er)."));
    QCOMPARE(label->accessibleName(), QStringLiteral("Der er ikke installeret certifikater på denne computer"));
    QVERIFY(label->wordWrap());
    QCOMPARE(label->font().family(), QStringLiteral("Arial"));

    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOK"));
    QVERIFY(ok);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(ok->accessibleName(),
             QStringLiteral("Der er ikke installeret nogen Tavlo certifikater på denne computer. Klik på knappen "
                            "Hent Tavlo certifikat på hovedvinduet for at hente certifikat. OK. Tryk for at lukke "
                            "besked vinduet"));
    // Being the default button makes Enter press OK in a `QDialog`. With `autoDefault` off, no
    // other button takes that role when it gets focus.
    QVERIFY(ok->isDefault());
    QVERIFY(!ok->autoDefault());

    // The text wraps inside its column: the label is no wider than the column and takes more than one line.
    dialog.show();
    // Layout sizes are only final once the window has been shown and exposed, so the geometry
    // checks below must wait for this.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(label->width() <= 451);
    // A label taller than one font line shows that the text wrapped rather than being cut off on a
    // single line.
    QVERIFY(label->height() > label->fontMetrics().height());
    QCOMPARE(dialog.size(), QSize(491, 148));
}

void TestDialogNoCertificatesInstalled::closing_data() {
    // Key 0 means clicking the OK button. Any other value is a `Qt::Key` stored as an int so that
    // it fits a plain column.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("OK button") << 0 << int(QDialog::Accepted);
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

void TestDialogNoCertificatesInstalled::closing() {
    QFETCH(int, key);
    QFETCH(int, result);
    DialogNoCertificatesInstalled dialog;
    // The action has to run after `exec()` has started its loop, since `exec()` does not return
    // before the dialog closes. The second callback ends the dialog with -1, a result that no row
    // expects, so the comparison below fails rather than the test hanging.
    DeferredAction action(
        [&] {
            // The button is looked up by its object name from the form.
            if (key == 0)
                QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
            else
                QTest::keyClick(&dialog, Qt::Key(key));
        },
        [&] { dialog.done(-1); });
    QCOMPARE(dialog.exec(), result);
    QVERIFY(!action.timedOut());
}

TAVLO_QTEST_MAIN(TestDialogNoCertificatesInstalled)
#include "test_dialognocertificatesinstalled.moc"
