#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class CertificateDetailsDialog;
}
namespace platform {
class CertContext;
struct CryptUiViewCertificateStruct;
} // namespace platform

// The program's own certificate details dialog, in place of the system's: shows one certificate read-only
// (names, serial number, validity, key, policies, e-mail address, fingerprints) and the key-provider record
// that the shown copy carries. It never touches a store.
class CertificateDetailsDialog : public QDialog {
    Q_OBJECT

public:
    CertificateDetailsDialog(const platform::CertContext* certificate, const QString& title, QWidget* parent);
    ~CertificateDetailsDialog() override;

private:
    void addRow(const QString& field, const QString& value);
    void showCertificate(const platform::CertContext* certificate);
    void showKeyProvider(const platform::CertContext* certificate);

    std::unique_ptr<Ui::CertificateDetailsDialog> _ui;
};

// The dialog function of the certificate dialog library: shows the dialog modally over viewInfo->hwndParent
// and returns when the user closes it. False, without a dialog, for a description it cannot use.
bool viewCertificateDetails(const platform::CryptUiViewCertificateStruct* viewInfo, bool* propertiesChanged);

// Makes viewCertificateDetails the function of the certificate dialog library.
void installCertificateDetailsDialog();
