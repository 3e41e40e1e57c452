/*
 * Builds DER by hand and takes it apart with OpenSSL's ASN1_get_object. derElement and derSequence
 * add a layer, while derContents and derChildren remove one. openCertificate splits a certificate
 * into three parts that encode puts back in the same order. certificateList nests chains of
 * certificates inside context tags and OCTET STRINGs.
 */
#include "tests/support/testder.h"

#include <stdexcept>

#include <openssl/asn1.h>

namespace tavlo {
namespace test {

namespace {

// Lengths under 128 take one octet. Longer ones use 0x80 plus the count of octets, followed by the
// length big-endian: 300 = 0x012C gives 82 01 2C.
QByteArray derLength(int length) {
    QByteArray out;
    if (length < 0x80) {
        out.append(char(length));
        return out;
    }
    QByteArray octets;
    for (int rest = length; rest > 0; rest >>= 8)
        octets.prepend(char(rest & 0xFF));
    out.append(char(0x80 | octets.size()));
    return out + octets;
}

} // namespace

QByteArray derElement(int tag, const QByteArray& contents) {
    QByteArray out;
    // A tag above 0xFF is written as two octets, high octet first. Smaller tags, such as 0xA1,
    // take one.
    if (tag > 0xFF)
        out.append(char(tag >> 8));
    out.append(char(tag & 0xFF));
    return out + derLength(int(contents.size())) + contents;
}

QByteArray derSequence(const std::vector<QByteArray>& elements) {
    QByteArray contents;
    for (const QByteArray& element : elements)
        contents += element;
    return derElement(0x30, contents);
}

std::vector<QByteArray> derChildren(const QByteArray& contents) {
    std::vector<QByteArray> children;
    auto* const start = reinterpret_cast<const unsigned char*>(contents.constData());
    const unsigned char* p = start;
    while (p < start + contents.size()) {
        const unsigned char* element = p;
        long length = 0;
        int tag = 0;
        int xclass = 0;
        // ASN1_get_object moves p past the tag and length to the contents and sets length; bit
        // 0x80 of its result marks a failure. Adding length then leaves p at the next element, so
        // element..p is the whole element.
        const int info = ASN1_get_object(&p, &length, &tag, &xclass, long(start + contents.size() - p));
        if (info & 0x80)
            throw std::runtime_error("derChildren: not DER");
        p += length;
        children.emplace_back(reinterpret_cast<const char*>(element), int(p - element));
    }
    return children;
}

QByteArray derContents(const QByteArray& element) {
    auto* p = reinterpret_cast<const unsigned char*>(element.constData());
    long length = 0;
    int tag = 0;
    int xclass = 0;
    // The contents begin at p, after the header; any octets after this element are ignored.
    if (ASN1_get_object(&p, &length, &tag, &xclass, long(element.size())) & 0x80)
        throw std::runtime_error("derContents: not DER");
    return QByteArray(reinterpret_cast<const char*>(p), int(length));
}

QByteArray OpenCertificate::encode() const {
    return derSequence({derSequence(tbs), signatureAlgorithm, signature});
}

OpenCertificate openCertificate(const QByteArray& der) {
    // A certificate is a SEQUENCE of exactly three elements. Only the first one, the
    // TBSCertificate, is split further, into its children.
    const std::vector<QByteArray> outer = derChildren(derContents(der));
    if (outer.size() != 3)
        throw std::runtime_error("openCertificate: not a certificate");
    return OpenCertificate{derChildren(derContents(outer[0])), outer[1], outer[2]};
}

QByteArray certificateList(const std::vector<ListedChain>& chains) {
    std::vector<QByteArray> encodedChains;
    for (const ListedChain& chain : chains) {
        std::vector<QByteArray> wrapped;
        for (const QByteArray& certificate : chain.certificates)
            wrapped.push_back(derElement(0x04, certificate));
        // Each chain is a SEQUENCE of two parts. The first is [1] around an INTEGER holding the
        // state octets as given. The second is [2] around an OCTET STRING that holds a SEQUENCE of
        // OCTET STRINGs, one per certificate.
        const QByteArray state = derElement(0xA1, derElement(0x02, chain.state));
        const QByteArray certificates = derElement(0xA2, derElement(0x04, derSequence(wrapped)));
        encodedChains.push_back(derSequence({state, certificates}));
    }
    return derSequence(encodedChains);
}

} // namespace test
} // namespace tavlo
