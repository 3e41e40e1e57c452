#pragma once

#include <vector>

#include <QList>

#include "certificates/x509certificate.h"
#include "deps/cpp_modules/ByteArray.h"

// One chain of the server's certificate list: its state and the DER of its certificates in the server's order.
struct CertificateChain {
    bool state; // false for the wire value 1, true for 2
    std::vector<ByteArray> certificates;

    CertificateChain(bool state, const std::vector<ConstSlice>& certificates);
};

// The server's certificate list: the chains in the server's order, the first the newest. The constructor
// throws on any structural fault, so a list that exists is complete.
class UserCertificates {
public:
    explicit UserCertificates(const ConstSlice& der);

    const std::vector<CertificateChain>& chains() const { return _chains; }

private:
    std::vector<CertificateChain> _chains;
    ByteArray _der;
};

// The three certificates of a chain, in any order, as copies ordered user, intermediate, root. The roles come
// from the decoded names alone; no signature is checked.
std::vector<ByteArray> orderCertificateChain(const std::vector<ByteArray>& certificates);
QList<X509Certificate> sortCertificates(const QList<X509Certificate>& certificates);

bool isSelfIssued(const X509Certificate& certificate);
// Whether issuer's subject is subject's issuer, for a subject that did not issue itself.
bool isIssuerOf(const X509Certificate& issuer, const X509Certificate& subject);
