/*
 * Parses the server's certificate list and puts chains in order. UserCertificates reads each chain
 * SEQUENCE, first its [1] state through readState and then its [2] certificates through
 * readCertificates, and copies every slice into a CertificateChain. findRoles places user,
 * intermediate and root among three certificates by their names alone, and both sort functions
 * return the certificates in that order.
 */
#include "certificates/usercertificates.h"

#include <stdexcept>

#include "Asn1/Asn1Reader.h"
#include "deps/cpp_modules/exceptions.h"

namespace {

enum Tag : int32_t {
    TAG_INTEGER = 0x02,
    TAG_OCTET_STRING = 0x04,
    TAG_SEQUENCE = 0x30,
    TAG_STATE = 0xA1,
    TAG_CERTIFICATES = 0xA2,
};

bool readState(asn1::Asn1Reader& chain) {
    asn1::Asn1Reader stateElement = chain.enter(TAG_STATE);
    const ConstSlice state = stateElement.readTagged(TAG_INTEGER);
    // The state must be a single octet, 1 or 2. Any other length or value throws
    // ProtocolException.
    if (state.s != 1 || (state[0] != 1 && state[0] != 2))
        throw ProtocolException("Invalid CertificateChain state");
    stateElement.expectEnd();
    return state[0] == 2;
}

std::vector<ConstSlice> readCertificates(asn1::Asn1Reader& chain) {
    // Layout: [2] holds an OCTET STRING, whose content is a SEQUENCE of OCTET STRINGs, each
    // wrapping one certificate. readWhole keeps tag and length, so each slice is the complete
    // certificate DER.
    asn1::Asn1Reader tagged = chain.enter(TAG_CERTIFICATES);
    asn1::Asn1Reader octets = tagged.enter(TAG_OCTET_STRING);
    asn1::Asn1Reader sequence = octets.enter(TAG_SEQUENCE);
    std::vector<ConstSlice> certificates;
    while (!sequence.atEnd()) {
        asn1::Asn1Reader wrapper = sequence.enter(TAG_OCTET_STRING);
        certificates.push_back(wrapper.readWhole(TAG_SEQUENCE));
        wrapper.expectEnd();
    }
    sequence.expectEnd();
    octets.expectEnd();
    tagged.expectEnd();
    return certificates;
}

struct Roles {
    int user;
    int intermediate;
    int root;
};

// The positions of user, intermediate and root among exactly three certificates, or the error that names the
// role that cannot be found.
Roles findRoles(const QList<X509Certificate>& c) {
    // The roles below assume exactly three positions, and u is derived from their sum.
    if (c.size() != 3)
        throw std::runtime_error("The certificate list must contain 3 certificates.");
    // The first self-issued position is taken as root. When there is none, 2 is used and then
    // rejected at the check below.
    const int r = isSelfIssued(c[0]) ? 0 : isSelfIssued(c[1]) ? 1 : 2;
    int i;
    switch (r) {
    case 0:
        // With root at 0, whichever of 1 and 2 was issued by it is the intermediate. Otherwise 2
        // is tried, and the checks below settle it.
        i = isIssuerOf(c[0], c[1]) ? 1 : 2;
        break;
    case 1:
        i = isIssuerOf(c[1], c[2]) ? 2 : 0;
        break;
    default:
        i = isIssuerOf(c[2], c[1]) ? 1 : 0;
    }
    // The three positions sum to 3, so r = 2 and i = 0 give u = 1.
    const int u = 3 - r - i;
    // This verifies the guess: three certificates with no self-issued one fail here.
    if (!isSelfIssued(c[r]))
        throw std::runtime_error("The certificate list must contain a root certificate.");
    if (!isIssuerOf(c[r], c[i]))
        throw std::runtime_error("The certificate list must contain an intermediate certificate.");
    if (!isIssuerOf(c[i], c[u]))
        throw std::runtime_error("The certificate list must contain a user certificate.");
    return Roles{u, i, r};
}

} // namespace

CertificateChain::CertificateChain(bool state, const std::vector<ConstSlice>& certificates) : state(state) {
    this->certificates.reserve(certificates.size());
    for (const ConstSlice& certificate : certificates)
        this->certificates.emplace_back(certificate);
}

// The chain slices point into der, and each one is copied into a ByteArray by CertificateChain
// before this constructor returns.
UserCertificates::UserCertificates(const ConstSlice& der) : _der(der) {
    asn1::Asn1Reader input(der);
    asn1::Asn1Reader list = input.enter(TAG_SEQUENCE);
    while (!list.atEnd()) {
        asn1::Asn1Reader chain = list.enter(TAG_SEQUENCE);
        const bool state = readState(chain);
        const std::vector<ConstSlice> certificates = readCertificates(chain);
        chain.expectEnd();
        _chains.emplace_back(state, certificates);
    }
    list.expectEnd();
    input.expectEnd();
}

bool isSelfIssued(const X509Certificate& certificate) {
    return certificate.issuer == certificate.subject;
}

bool isIssuerOf(const X509Certificate& issuer, const X509Certificate& subject) {
    // The self-issued test keeps a root from counting as issued by itself.
    return subject.issuer == issuer.subject && !isSelfIssued(subject);
}

QList<X509Certificate> sortCertificates(const QList<X509Certificate>& certificates) {
    const Roles roles = findRoles(certificates);
    return {certificates[roles.user], certificates[roles.intermediate], certificates[roles.root]};
}

// Each role is taken from the one position where it was found, so the result holds each input certificate
// once, also when two of them carry the same subject.
std::vector<ByteArray> orderCertificateChain(const std::vector<ByteArray>& certificates) {
    QList<X509Certificate> parsed;
    for (const ByteArray& certificate : certificates)
        parsed.append(parseCertificate(certificate));
    // The names are parsed once here, and the result picks from the original bytes, not from the
    // parsed copies.
    const Roles roles = findRoles(parsed);
    return {certificates[size_t(roles.user)], certificates[size_t(roles.intermediate)],
            certificates[size_t(roles.root)]};
}
