// A certificate's bytes with a name: copies, the SHA-256 and the parse on demand.

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include "certificates/multicertificate.h"
#include "deps/cpp_modules/exceptions.h"
#include "tests/certificates/opensslview.h"
#include "tests/support/certificatebuilder.h"

using certtest::bytes;
using certtest::qbytes;

namespace {

// The digest is computed directly with OpenSSL as an independent reference. Its 32-byte size is
// SHA256_DIGEST_LENGTH.
QByteArray openSslSha256(const QByteArray& data) {
    QByteArray digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

} // namespace

// The hash covers exactly the bytes given, whether or not they are a certificate.
TEST(MultiCertificate, HashIsTheSha256OfTheBytes) {
    // A non-certificate and an empty input are included to show that the hash and the stored bytes
    // need no successful parse.
    const QByteArray inputs[] = {tavlo::test::standardChain().user, QByteArray("not a certificate"), QByteArray()};
    for (const QByteArray& input : inputs) {
        const MultiCertificate certificate(QStringLiteral("anna"), bytes(input));
        EXPECT_EQ(qbytes(certificate.certificateHash()), openSslSha256(input));
        EXPECT_EQ(qbytes(certificate.certificateBytes()), input);
    }
}

TEST(MultiCertificate, KeepsItsOwnCopy) {
    const QByteArray der = tavlo::test::standardChain().user;
    ByteArray given = bytes(der);
    const MultiCertificate certificate(QStringLiteral("anna"), given);
    // Changing the caller's buffer after construction, and then copying the object, must leave
    // both objects' bytes as they were.
    given[0] = 0;
    const MultiCertificate copy = certificate;
    EXPECT_EQ(qbytes(copy.certificateBytes()), der);
    EXPECT_EQ(qbytes(certificate.certificateBytes()), der);
}

TEST(MultiCertificate, ParsesAtEveryCall) {
    const MultiCertificate certificate(QStringLiteral("anna"), bytes(tavlo::test::standardChain().user));
    const DidoCertificate first = certificate.didoCertificate();
    const DidoCertificate second = certificate.didoCertificate();
    EXPECT_EQ(first.x509.subject, second.x509.subject);
    EXPECT_TRUE(first.isPersonCertificate && second.isPersonCertificate);
    ASSERT_TRUE(first.email && second.email);
    // Comparing the two pointers shows that each call builds a fresh e-mail object rather than
    // sharing one cached result.
    EXPECT_NE(first.email.get(), second.email.get()) << "two independent records";
    EXPECT_EQ(*first.email, *second.email);

    // 3000 is an empty SEQUENCE. Parsing it throws std::out_of_range, but the hash is still
    // computed over those two octets.
    const MultiCertificate broken(QStringLiteral("anna"), bytes(QByteArray::fromHex("3000")));
    EXPECT_THROW(broken.didoCertificate(), std::out_of_range);
    EXPECT_EQ(broken.certificateHash().size(), 32u);
}
