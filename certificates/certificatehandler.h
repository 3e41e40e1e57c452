#pragma once

#include <QList>

#include "certificates/multicertificate.h"
#include "deps/cpp_modules/ByteArray.h"

class Configuration;

// The program's view of the current user's certificate stores: installs a user certificate ("MY", linked to
// a key container of "Tavlo CSP"), intermediate CA certificates ("CA") and root certificates ("ROOT"), lists
// the installed user certificates of that provider with the CA certificates of their chains, and removes
// certificates. Used on the GUI thread only; every operation opens and closes its store.
class CertificateHandler {
public:
    explicit CertificateHandler(Configuration* configuration);
    virtual ~CertificateHandler();
    CertificateHandler(const CertificateHandler&) = delete;
    CertificateHandler& operator=(const CertificateHandler&) = delete;

    // Replaces the three lists from the store "MY"; throws std::runtime_error, keeping the old lists, when the
    // store cannot be opened.
    virtual void loadClientCertificates() = 0;

    // Remove one certificate from "MY", "CA" or "ROOT" and the first equal entry from the matching list. A
    // certificate that the store no longer holds is no error. On an exception the list is unchanged.
    virtual void deleteUserCertificate(const MultiCertificate& certificate) = 0;
    virtual void deleteIntermediateCaCertificate(const ByteArray& certificate) = 0;
    virtual void deleteRootCaCertificate(const ByteArray& certificate) = 0;

    // Install one certificate; the lists do not change. A user certificate that cannot be read as one is
    // refused with the parser's exception before the store is opened; store failures throw std::runtime_error.
    virtual void saveUserCertificate(const MultiCertificate& certificate, bool archived) = 0;
    virtual void saveIntermediateCaCertificate(const ByteArray& certificate) = 0;
    virtual void saveRootCaCertificate(const ByteArray& certificate) = 0;

    // The user certificates found by the last load.
    const QList<MultiCertificate>& certificates() const;

protected:
    Configuration* _configuration; // not owned
    QList<MultiCertificate> _userCertificates;
    QList<ByteArray> _intermediateCertificates; // DER, once per listed user certificate whose chain holds it
    QList<ByteArray> _rootCertificates;         // DER
};

// A new handler on this platform's stores, with empty lists; the caller owns it.
CertificateHandler* createCertificateHandler(Configuration* configuration);
