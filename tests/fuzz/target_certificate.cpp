// A certificate as the server sends it: parseCertificate, then everything the program reads from one, then
// DidoCertificate. And the server's certificate list, chain by chain, as the download takes it apart.
#include <algorithm>

#include "Asn1/Asn1Reader.h"
#include "certificates/didocertificate.h"
#include "certificates/multicertificate.h"
#include "certificates/usercertificates.h"
#include "tests/fuzz/fuzztargets.h"

namespace tavlo {
namespace fuzz {

namespace {

// The names' DER, kept beside the decoded names, must decode to the same names again.
void checkName(const ByteArray& der, const Name& name) {
    // The reader starts at the first byte of the stored DER, so parseName must consume exactly one
    // encoded name. The atEnd check fails if the stored DER holds bytes beyond that name.
    asn1::Asn1Reader reader(der);
    TAVLO_FUZZ_CHECK(parseName(reader) == name);
    TAVLO_FUZZ_CHECK(reader.atEnd());
}

// Any certificate that parseCertificate returns must have both names round-trip and both dates
// valid. Reads that may refuse bad contents are wrapped in accepted instead.
void readCertificate(const X509Certificate& certificate) {
    checkName(certificate.issuerDer, certificate.issuer);
    checkName(certificate.subjectDer, certificate.subject);
    TAVLO_FUZZ_CHECK(certificate.notBefore.isValid() && certificate.notAfter.isValid());
    certificate.subject.commonName();
    certificate.issuer.commonName();
    isSelfIssued(certificate);
    accepted([&] { certificate.subjectAltNameEmail(); });
    for (const Extension& extension : certificate.extensions) {
        // Each OID that iteration yields must be found again by find, even when several extensions
        // share that OID.
        const std::optional<Extension> found = certificate.extensions.find(extension.oid);
        TAVLO_FUZZ_CHECK(found && found->oid == extension.oid);
    }
    if (const std::optional<Extension> policies = certificate.extensions.find(fromHex("551d20")))
        accepted([&] {
            const CertificatePolicies parsed = parseCertificatePolicies(policies->value);
            parsed.containsPersonPolicy();
            parsed.containsEmployeePolicy();
            parsed.containsCompanyPolicy();
        });
    accepted([&] { RsaPublicKey::fromSubjectPublicKeyInfo(certificate.subjectPublicKeyInfo); });
}

void readDidoCertificate(const ByteArray& der) {
    accepted([&] {
        const DidoCertificate dido(der);
        // Any key that DidoCertificate accepts must have its exponent below its modulus.
        TAVLO_FUZZ_CHECK(!(dido.publicKey.e.value >= dido.publicKey.n));
        if (dido.email)
            dido.email->size();
    });
}

} // namespace

void fuzzCertificate(const uint8_t* data, size_t size) {
    // ConstSlice takes a 32-bit size, so larger inputs are skipped rather than cut short by the
    // cast.
    if (size > UINT32_MAX)
        return;
    const ByteArray der(ConstSlice(data, uint32_t(size)));
    // The same bytes go through parseCertificate and DidoCertificate separately, so a refusal by
    // one still lets the other run.
    accepted([&] { readCertificate(parseCertificate(der)); });
    readDidoCertificate(der);
}

void fuzzCertificateList(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return;
    const ConstSlice der(data, uint32_t(size));
    accepted([&] {
        const UserCertificates list(der);
        for (const CertificateChain& chain : list.chains()) {
            for (const ByteArray& certificate : chain.certificates) {
                // This construction has no accepted of its own, so a refusal here abandons the
                // whole list. A refusal from didoCertificate skips only that call.
                const MultiCertificate multi(QStringLiteral("fuzz"), certificate);
                // The hash must be 32 bytes whatever the certificate holds.
                TAVLO_FUZZ_CHECK(multi.certificateHash().size() == 32);
                accepted([&] { multi.didoCertificate(); });
            }
            std::vector<ByteArray> ordered;
            // When ordering refuses a chain, only that chain's order checks are skipped.
            if (!accepted([&] { ordered = orderCertificateChain(chain.certificates); }))
                continue;
            // The same certificates, each once, in another order.
            TAVLO_FUZZ_CHECK(ordered.size() == 3 && chain.certificates.size() == 3);
            // The check before guarantees three elements on both sides, so reading the second
            // range from its begin alone stays in bounds.
            TAVLO_FUZZ_CHECK(std::is_permutation(ordered.begin(), ordered.end(), chain.certificates.begin(),
                                                 [](const ByteArray& a, const ByteArray& b) { return a == b; }));
        }
    });
}

} // namespace fuzz
} // namespace tavlo
