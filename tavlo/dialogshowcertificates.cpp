/*
 * Lists the installed client certificates in a three-column table of holder, expiry and type, and
 * lets the user see the details of the selected one or remove it. loadCertificateList has the
 * handler reload and then adds one row per handler entry in the handler's order. A row's index is
 * therefore the entry the buttons act on, and selectedRow turns the current row back into that
 * index. After an attempted removal the list is rebuilt from the handler. Each change of the
 * current row, and each rebuild, rewrites the tree's accessible name and description and sends
 * accessibility events so a screen reader speaks the chosen certificate.
 */
#include "tavlo/dialogshowcertificates.h"

#include <optional>

#include <QAccessible>
#include <QAccessibleEvent>
#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QList>
#include <QLocale>
#include <QMessageBox>
#include <QTreeWidgetItem>

#include "certificates/certificatehandler.h"
#include "certificates/didocertificate.h"
#include "certificates/displaytext.h"
#include "certificates/multicertificate.h"
#include "logging/SimpleLogManager.h"
#include "tavlo/certificatedetailviewer.h"
#include "tavlo/internal/plainmessagebox.h"
#include "ui_dialogshowcertificates.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("tavlo/dialogshowcertificates");

namespace {

// Technical texts are 8-bit, each byte one Latin-1 character.
QString exceptionText(const std::exception& failure) {
    return QString::fromLatin1(failure.what());
}

QString enterText(const char* operation) {
    return QStringLiteral("%1 enter").arg(QLatin1String(operation));
}

QString exitText(const char* operation) {
    return QStringLiteral("%1 exit").arg(QLatin1String(operation));
}

// The installed certificate parsed, or nothing when it cannot be read: one damaged certificate in the store
// must not hide the others, and it can still be removed.
std::optional<DidoCertificate> readCertificate(const MultiCertificate& certificate) {
    try {
        // Only std::exception and its subclasses become an empty result, after being logged;
        // anything else thrown passes on.
        return certificate.didoCertificate();
    } catch (const std::exception& e) {
        logger->error(__LINE__, QStringLiteral("Could not read installed certificate: %1").arg(exceptionText(e)));
        return std::nullopt;
    }
}

} // namespace

DialogShowCertificates::DialogShowCertificates(CertificateHandler* certificateHandler, QWidget* parent)
    : Quorvik_Dialog(parent), _ui(std::make_unique<Ui::DialogShowCertificates>()),
      _certificateHandler(certificateHandler) {
    logger->trace(__LINE__, enterText("DialogShowCertificates::DialogShowCertificates"));
    setModal(true);
    _ui->setupUi(this);
    setFixedDialogSize(width(), height());

    AccessibleQTreeWidget* tree = _ui->treeViewCertificates;
    // Whole rows are selected, one at a time, and the focus frame spans all columns. Every item is
    // top-level, so no root decoration is drawn.
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setColumnCount(3);
    tree->setRootIsDecorated(false);
    tree->setHeaderLabels({tr("Udstedt til"), tr("Udløbsdato"), tr("Type")});

    // Also sets which buttons are enabled and the list's first accessible text.
    loadCertificateList();

    _ui->coloredFrame->setPalette(applyGradientBackground(260));
    _ui->coloredFrame->setAutoFillBackground(true);
    for (QWidget* widget :
         {static_cast<QWidget*>(_ui->label), static_cast<QWidget*>(tree), static_cast<QWidget*>(_ui->btnClose),
          static_cast<QWidget*>(_ui->btnRemoveCertificate), static_cast<QWidget*>(_ui->btnShowDetails)})
        setNormalFont(widget);
}

DialogShowCertificates::~DialogShowCertificates() = default;

// Rebuilds from nothing each time: the old rows go, the handler reloads, and the buttons are
// enabled only if the handler holds at least one entry, readable or not. Handler failures pass to
// the caller; reloadCertificateList is the caller that catches them.
void DialogShowCertificates::loadCertificateList() {
    logger->trace(__LINE__, enterText("DialogShowCertificates::loadCertificateList"));
    AccessibleQTreeWidget* tree = _ui->treeViewCertificates;
    tree->clear();

    _certificateHandler->loadClientCertificates();
    const QList<MultiCertificate> certificates = _certificateHandler->certificates();

    const bool any = !certificates.isEmpty();
    _ui->btnRemoveCertificate->setEnabled(any);
    _ui->btnShowDetails->setEnabled(any);
    // Row i shows entry i of the handler's list: the row number is the index the buttons act on.
    for (const MultiCertificate& certificate : certificates) {
        auto* row = new QTreeWidgetItem(tree); // owned by the tree
        const std::optional<DidoCertificate> parsed = readCertificate(certificate);
        if (!parsed) {
            // An unreadable entry keeps its row, with the expiry left blank, so it can still be
            // selected and removed.
            row->setText(0, tr("<none>"));
            row->setText(2, tr("Ukendt"));
            continue;
        }
        const std::optional<QString> commonName = parsed->x509.subject.commonName();
        row->setText(0, commonName ? certificateDisplayText(*commonName) : tr("<none>"));
        // Certificate times hold the UTC clock fields as written.
        const QDateTime notAfter(parsed->x509.notAfter.date(), parsed->x509.notAfter.time(), Qt::UTC);
        // For example, a notAfter of 23:30 UTC on 31 December shows as 00:30 on 1 January on a
        // machine one hour ahead of UTC, written in the system locale's long format.
        row->setText(1, QLocale::system().toString(notAfter.toLocalTime(), QLocale::LongFormat));
        // A certificate may carry several policies; the first of this order names its type.
        QString type = tr("Ukendt");
        // For example, a certificate flagged as both employee and company shows Medarbejder; one
        // with no flag stays Ukendt.
        if (parsed->isPersonCertificate)
            type = tr("Person");
        else if (parsed->isEmployeeCertificate)
            type = tr("Medarbejder");
        else if (parsed->isCompanyCertificate)
            type = tr("Virksomhed");
        row->setText(2, type);
    }

    QHeaderView* header = tree->header();
    header->setSectionsMovable(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);

    QTreeWidgetItem* first = tree->topLevelItem(0);
    // Called directly so the announcement is set on every load, including an empty list, where
    // first is null and there is no row to make current. Otherwise setCurrentItem makes the first
    // row current and, under single selection, selected, so the buttons work without a click.
    on_treeViewCertificates_currentItemChanged(first, nullptr);
    if (first != nullptr)
        tree->setCurrentItem(first);
}

void DialogShowCertificates::reloadCertificateList() {
    try {
        loadCertificateList();
    } catch (const std::exception& e) {
        // Rows that may no longer match the store would make the buttons act on the wrong certificate.
        _ui->treeViewCertificates->clear();
        _ui->btnRemoveCertificate->setEnabled(false);
        _ui->btnShowDetails->setEnabled(false);
        // Announces the list as empty, to match the cleared tree.
        on_treeViewCertificates_currentItemChanged(nullptr, nullptr);
        showFailure(tr("Certifikaterne kunne ikke indlæses"), e);
    }
}

void DialogShowCertificates::showFailure(const QString& title, const std::exception& failure) {
    logger->error(__LINE__, QStringLiteral("%1: %2").arg(title, exceptionText(failure)));
    showPlainMessageBox(this, QMessageBox::Critical, title, exceptionText(failure), QMessageBox::Ok);
}

// Gives the index into the handler's current list, or -1 when nothing is selected or the handler's
// list has shrunk below the row. For example, with row 3 current and two entries left it returns
// -1.
int DialogShowCertificates::selectedRow() const {
    const AccessibleQTreeWidget* tree = _ui->treeViewCertificates;
    if (tree->selectedItems().isEmpty())
        return -1;
    const int row = tree->indexOfTopLevelItem(tree->currentItem());
    return row < _certificateHandler->certificates().size() ? row : -1;
}

void DialogShowCertificates::on_btnRemoveCertificate_clicked() {
    logger->trace(__LINE__, enterText("DialogShowCertificates::on_btnRemoveCertificate_clicked"));
    try {
        const int row = selectedRow();
        if (row < 0)
            return;
        // Held by value while the question box is open, so the entry asked about is the one passed
        // to the deletion.
        const MultiCertificate certificate = _certificateHandler->certificates().at(row);
        const std::optional<DidoCertificate> parsed = readCertificate(certificate);
        const std::optional<QString> commonName = parsed ? parsed->x509.subject.commonName() : std::optional<QString>();
        // An empty common name is treated like a missing one.
        const QString holder = commonName && !commonName->isEmpty() ? *commonName : tr("<none>");

        // No is the default button, so Return alone removes nothing.
        const QMessageBox::StandardButton answer =
            showPlainMessageBox(this, QMessageBox::Question, tr("Bekræft fjernelse af certifikat"),
                                tr("Er du sikker på, at du vil fjerne certifikat tilhørende %1 fra computeren?")
                                    .arg(isolatedCertificateText(holder)),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // Any answer other than Yes, including closing the box, counts as no and is confirmed to
        // the user.
        if (answer != QMessageBox::Yes) {
            logger->info(__LINE__, "User chose NO");
            QMessageBox::information(this, tr("Certifikat ikke fjernet"),
                                     tr("Certifikatet er ikke blevet fjernet fra computeren."), QMessageBox::Ok);
            return;
        }

        logger->info(__LINE__, "User chose YES");
        // Only the user certificate goes; its CA certificates stay installed for other certificates.
        try {
            _certificateHandler->deleteUserCertificate(certificate);
        } catch (const std::exception& e) {
            showFailure(tr("Certifikatet kunne ikke fjernes"), e);
            // The rows are rebuilt after a failure too, so they follow whatever the store now
            // holds.
            reloadCertificateList();
            return;
        }
        // Rebuilt before the confirmation, so the list behind the box no longer shows the removed
        // row.
        reloadCertificateList();
        QMessageBox::information(this, tr("Certifikat fjernet"), tr("Certifikatet er blevet fjernet fra computeren."),
                                 QMessageBox::Ok);
    } catch (const std::exception& e) {
        showFailure(tr("Certifikatet kunne ikke fjernes"), e);
    }
}

void DialogShowCertificates::on_btnShowDetails_clicked() {
    logger->trace(__LINE__, enterText("DialogShowCertificates::on_btnShowDetails_clicked"));
    if (_ui->treeViewCertificates->selectedItems().isEmpty()) {
        logger->trace(__LINE__, "selected.isEmpty() == true");
        return;
    }
    logger->trace(__LINE__, "selected.isEmpty() == false");
    try {
        const int row = selectedRow();
        if (row < 0)
            return;
        // Owned here and destroyed when this block ends, after showDetails returns.
        const std::unique_ptr<CertificateDetailViewer> viewer(createCertificateDetailViewer());
        logger->trace(__LINE__, QStringLiteral("Created CDV instance: %1")
                                    .arg(viewer ? QStringLiteral("Instance") : QStringLiteral("Null")));
        const MultiCertificate certificate = _certificateHandler->certificates().at(row);
        // The viewer gets the entry's raw certificate bytes rather than the parsed form.
        viewer->showDetails(certificate.certificateBytes());
    } catch (const std::exception& e) {
        const QString title = tr("Kunne ikke vise detaljer");
        logger->error(__LINE__, title);
        // Only the title is logged; the box shows the failure's technical text as its body.
        showPlainMessageBox(this, QMessageBox::Critical, title, exceptionText(e), QMessageBox::Ok);
    }
}

void DialogShowCertificates::on_btnClose_clicked() {
    logger->trace(__LINE__, enterText("DialogShowCertificates::on_btnClose_clicked"));
    // Ends exec with result 1, which the main window logs.
    done(1);
}

void DialogShowCertificates::on_treeViewCertificates_itemDoubleClicked(QTreeWidgetItem*, int) {
    logger->trace(__LINE__, enterText("DialogShowCertificates::on_treeViewCertificates_itemDoubleClicked"));
    // The row and column passed in are not used: details follow the current selection, through the
    // same checks as the button.
    on_btnShowDetails_clicked();
}

// Builds one sentence for the screen reader from the current row's three cells, or the empty-list
// sentence when current is null. For example, a row with holder A, expiry E and type Person gives
// "… Udstedt til: A. Udløbsdato: E. Type: Person." The previous item is not used.
void DialogShowCertificates::on_treeViewCertificates_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*) {
    logger->trace(__LINE__, enterText("DialogShowCertificates::on_treeViewCertificates_currentItemChanged"));
    // Assembled at run time for the screen reader, so not translated.
    QString text = QStringLiteral("Liste over Tavlo certifikater der er installeret på denne computer. Brug "
                                  "piletasterne til at vælge certifikat. ");
    if (current != nullptr) {
        // The holder's cell shows the name in its display form already; here it stands inside our sentence.
        text += QStringLiteral("Information om det valgte certifikat. Udstedt til: ") +
                isolatedCertificateText(current->text(0)) + QStringLiteral(". ") + QStringLiteral("Udløbsdato: ") +
                current->text(1) + QStringLiteral(". ") + QStringLiteral("Type: ") + current->text(2) +
                QStringLiteral(".");
    } else {
        text += QStringLiteral("Listen er tom - der er ikke nogen certifikater på computeren.");
    }
    AccessibleQTreeWidget* tree = _ui->treeViewCertificates;
    tree->setAccessibleName(text);
    tree->setAccessibleDescription(text);

    logger->trace(__LINE__, QStringLiteral("QAccessible::isActive() = %1").arg(QAccessible::isActive() ? 1 : 0));
    // Focus makes the reader speak the list again; the description change makes it read the new text.
    QAccessibleEvent focus(tree, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
    QAccessibleEvent description(tree, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
    logger->trace(__LINE__, exitText("DialogShowCertificates::on_treeViewCertificates_currentItemChanged"));
}

void DialogShowCertificates::on_treeViewCertificates_arrowKeyPressed(QKeyEvent* event) {
    logger->trace(__LINE__, enterText("DialogShowCertificates::on_treeViewCertificates_arrowKeyPressed"));
    // The event is marked as not accepted; the first selected item, the only one under single
    // selection, is then announced again.
    event->ignore();
    const QList<QTreeWidgetItem*> selected = _ui->treeViewCertificates->selectedItems();
    if (!selected.isEmpty() && selected.first() != nullptr) {
        logger->trace(__LINE__, "Calling on_treeViewCertificates_currentItemChanged()");
        on_treeViewCertificates_currentItemChanged(selected.first(), nullptr);
    }
    logger->trace(__LINE__, exitText("DialogShowCertificates::on_treeViewCertificates_arrowKeyPressed"));
}

// Skips the bases: only this form's texts change with the language. The list's header, rows and announcement
// stay as they are.
void DialogShowCertificates::changeEvent(QEvent* event) {
    logger->trace(__LINE__, enterText("DialogShowCertificates::changeEvent"));
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        logger->info(__LINE__, "Language Change event triggered.");
        _ui->retranslateUi(this);
    } else {
        // Every other change event is logged at trace level only.
        logger->trace(__LINE__, "Default Case, unrecognized event");
    }
}
