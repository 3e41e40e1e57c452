/*
 * Builds a DidoCertificate from DER. It parses the certificate, takes the RSA key from its subject
 * public key info, and then reads the extensions. The three policy flags come from
 * certificatePolicies, and the e-mail address comes from subjectAltName.
 */
#include "certificates/didocertificate.h"

#include <optional>

namespace {

// certificatePolicies (2.5.29.32) and subjectAltName (2.5.29.17)
const char* const certificatePoliciesOid = "551d20";
const char* const subjectAltNameOid = "551D11";

} // namespace

DidoCertificate::DidoCertificate(const ByteArray& der)
    : x509(parseCertificate(der)), publicKey(RsaPublicKey::fromSubjectPublicKeyInfo(x509.subjectPublicKeyInfo)),
      isPersonCertificate(false), isEmployeeCertificate(false), isCompanyCertificate(false) {
    // Only the first certificatePolicies extension is read; whether it is marked critical plays no part.
    if (const std::optional<Extension> policies = x509.extensions.find(fromHex(certificatePoliciesOid))) {
        // Without a certificatePolicies extension this block is skipped and all three flags keep
        // the false set above.
        const CertificatePolicies parsed = parseCertificatePolicies(policies->value);
        isPersonCertificate = parsed.containsPersonPolicy();
        isEmployeeCertificate = parsed.containsEmployeePolicy();
        isCompanyCertificate = parsed.containsCompanyPolicy();
    }
    // Without a subjectAltName extension, email stays a null pointer.
    if (x509.extensions.find(fromHex(subjectAltNameOid)))
        email = std::make_shared<QString>(x509.subjectAltNameEmail());
}
