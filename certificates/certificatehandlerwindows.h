#pragma once

#include "certificates/certificatehandler.h"

// The handler on the current user's system stores, through the certificate-store calls of the platform
// layer. The stores live in the folders that the settings name ("CertificateDir", "CaCertificateDir",
// "RootCertificateDir"), read at every operation.
class CertificateHandlerWindows : public CertificateHandler {
public:
    using CertificateHandler::CertificateHandler;

    void loadClientCertificates() override;
    void deleteUserCertificate(const MultiCertificate& certificate) override;
    void deleteIntermediateCaCertificate(const ByteArray& certificate) override;
    void deleteRootCaCertificate(const ByteArray& certificate) override;
    void saveUserCertificate(const MultiCertificate& certificate, bool archived) override;
    void saveIntermediateCaCertificate(const ByteArray& certificate) override;
    void saveRootCaCertificate(const ByteArray& certificate) override;
};
