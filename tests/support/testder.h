#pragma once

#include <vector>

#include <QByteArray>

namespace tavlo {
namespace test {

// DER built and taken apart for tests, independently of the program's own reader and writer.

// One element: tag (one or two octets, written as given), definite length, contents.
QByteArray derElement(int tag, const QByteArray& contents);
QByteArray derSequence(const std::vector<QByteArray>& elements);

// The elements that follow one another in contents, each whole (tag, length, contents); parsed by OpenSSL.
std::vector<QByteArray> derChildren(const QByteArray& contents);
// The contents of one whole element.
QByteArray derContents(const QByteArray& element);

// A certificate taken apart so that a test can change what OpenSSL will not write (unique identifiers,
// odd extension flags, trailing octets) and put it back together. The signature no longer matches; the
// program never checks it.
struct OpenCertificate {
    std::vector<QByteArray> tbs; // the TBSCertificate's elements, whole, in order
    QByteArray signatureAlgorithm;
    QByteArray signature;

    QByteArray encode() const;
};
OpenCertificate openCertificate(const QByteArray& der);

// One chain of the server's certificate list: the state INTEGER's content octets (01 or 02 on the wire) and
// the certificates' DER.
struct ListedChain {
    QByteArray state;
    std::vector<QByteArray> certificates;
};
// The certificate list the server sends in message 106. Each certificate's octets go into their OCTET STRING
// as given, so a test can put damaged ones there.
QByteArray certificateList(const std::vector<ListedChain>& chains);

} // namespace test
} // namespace tavlo
