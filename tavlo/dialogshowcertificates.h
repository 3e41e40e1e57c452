#pragma once

#include <exception>
#include <memory>

#include "tavlo/quorvik_dialog.h"

class CertificateHandler;
class QKeyEvent;
class QTreeWidgetItem;

namespace Ui {
class DialogShowCertificates;
}

// The modal list of the user certificates installed for the program's key provider: holder, expiry and type
// per row, the system's details dialog for the selected one, and its removal from the personal store. Every
// change of the list is announced to screen readers through the list's accessible name and description.
class DialogShowCertificates : public Quorvik_Dialog {
    Q_OBJECT

public:
    // Loads the list at once; what the first loading throws leaves the constructor.
    DialogShowCertificates(CertificateHandler* certificateHandler, QWidget* parent = nullptr);
    ~DialogShowCertificates() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_btnRemoveCertificate_clicked();
    void on_btnShowDetails_clicked();
    void on_btnClose_clicked();
    void on_treeViewCertificates_itemDoubleClicked(QTreeWidgetItem* item, int column);
    void on_treeViewCertificates_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void on_treeViewCertificates_arrowKeyPressed(QKeyEvent* event);

private:
    void loadCertificateList();
    // Reloads after a change of the store; a failure is shown, and the list is left empty.
    void reloadCertificateList();
    void showFailure(const QString& title, const std::exception& failure);
    // The row of the list's current item, or -1 when no row is selected.
    int selectedRow() const;

    std::unique_ptr<Ui::DialogShowCertificates> _ui;
    CertificateHandler* _certificateHandler; // not owned
};
