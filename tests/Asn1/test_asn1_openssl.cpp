// The reader on DER that OpenSSL wrote, and the writer's output read back by OpenSSL.

#include <memory>
#include <string>

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include "Asn1/Asn1ConstructedObject.h"
#include "Asn1/Asn1PrimitiveObject.h"
#include "Asn1/Asn1Reader.h"
#include "Asn1/Asn1Writer.h"
#include "deps/cpp_modules/ByteArray.h"
#include "tests/Asn1/certificatewalk.h"
#include "tests/support/testcertificates.h"

using asn1::Asn1Reader;

namespace {

// Lets unique_ptr call an OpenSSL free function chosen at compile time, so each pointer type below
// is released through its own function.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
// pop_free releases each ASN1_TYPE element and then the stack itself.
void freeSequence(ASN1_SEQUENCE_ANY* sequence) {
    sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
}
using SequenceAny = std::unique_ptr<ASN1_SEQUENCE_ANY, Deleter<ASN1_SEQUENCE_ANY, freeSequence>>;
using OctetString = std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>;

// Calls an OpenSSL i2d_ function into a fresh buffer.
template <typename Encoder, typename T> ByteArray encode(Encoder i2d, T* object) {
    // This is the i2d convention: a null output pointer returns only the size, and the second call
    // writes into a buffer of exactly that size.
    const int size = i2d(object, nullptr);
    EXPECT_GT(size, 0);
    ByteArray out(static_cast<uint32_t>(size));
    unsigned char* p = out.buf;
    i2d(object, &p);
    return out;
}

// Identifier and length headers written by OpenSSL, followed by that many content bytes.
TEST(Asn1ReaderOnOpenSsl, HeadersOfEveryClassAndTagForm) {
    struct Case {
        int constructed;
        int number;
        int xclass;
        int32_t tag; // what the reader must return
    };
    // Tags are expected as the reader packs them: one identifier byte, or for numbers from 31 a
    // first byte with 0x1F set followed by the number. For example, context-specific number 33
    // gives 0x9F then 0x21, read as 0x9F21.
    const Case cases[] = {
        {0, V_ASN1_INTEGER, V_ASN1_UNIVERSAL, 0x02},
        {1, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, 0x30},
        {1, 5, V_ASN1_CONTEXT_SPECIFIC, 0xA5},
        {0, 0, V_ASN1_CONTEXT_SPECIFIC, 0x80},
        {0, 30, V_ASN1_PRIVATE, 0xDE},
        {1, 3, V_ASN1_APPLICATION, 0x63},
        {0, 31, V_ASN1_UNIVERSAL, 0x1F1F},
        {0, 33, V_ASN1_CONTEXT_SPECIFIC, 0x9F21},
        {1, 127, V_ASN1_PRIVATE, 0xFF7F},
    };
    for (const Case& c : cases) {
        // The lengths straddle the form changes: up to 127 fits the short form, 128 and 255 need
        // 0x81 and one byte, 256 and 65535 need two bytes, and 65536 needs three.
        for (const uint32_t length : {0u, 1u, 127u, 128u, 255u, 256u, 65535u, 65536u}) {
            const int total = ASN1_object_size(c.constructed, int(length), c.number);
            // ASN1_put_object writes only the header, so the 0xEE contents are filler whose
            // position and size the reader must still report exactly.
            ByteArray data(static_cast<uint32_t>(total), 0xEE);
            unsigned char* p = data.buf;
            ASN1_put_object(&p, c.constructed, int(length), c.number, c.xclass);
            // p has moved past the header, so the difference is the header length after which the
            // contents must start.
            const uint32_t header = static_cast<uint32_t>(p - data.buf);

            Asn1Reader reader(data);
            EXPECT_EQ(reader.readTag(), c.tag) << c.number;
            const ConstSlice contents = reader.readValueSlice();
            EXPECT_EQ(contents.buf, data.buf + header);
            EXPECT_EQ(contents.s, length);
            // atEnd shows that the reader took exactly the header plus length bytes and nothing
            // more.
            EXPECT_TRUE(reader.atEnd());
        }
    }
}

TEST(Asn1ReaderOnOpenSsl, LongestAndTooLongLengths) {
    unsigned char header[8];
    unsigned char* p = header;
    // 0xFFFFFF is the largest length the reader accepts; OpenSSL writes it as 0x83 followed by
    // three bytes.
    ASN1_put_object(&p, 0, 0xFFFFFF, V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL);
    Asn1Reader longest(ConstSlice(header, static_cast<uint32_t>(p - header)));
    EXPECT_EQ(longest.readTag(), 0x04);
    EXPECT_EQ(longest.readLength(), 0xFFFFFFu);

    p = header;
    // 0x1000000 needs four length bytes, one more than the reader allows, so readLength must throw
    // out_of_range.
    ASN1_put_object(&p, 0, 0x1000000, V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL);
    Asn1Reader tooLong(ConstSlice(header, static_cast<uint32_t>(p - header)));
    tooLong.readTag();
    EXPECT_THROW(tooLong.readLength(), std::out_of_range);

    // Tag numbers from 128 take three identifier bytes, which the reader refuses.
    p = header;
    ASN1_put_object(&p, 0, 0, 128, V_ASN1_CONTEXT_SPECIFIC);
    Asn1Reader wide(ConstSlice(header, static_cast<uint32_t>(p - header)));
    EXPECT_THROW(wide.readTag(), std::out_of_range);
}

TEST(Asn1ReaderOnOpenSsl, OctetStrings) {
    for (const uint32_t size : {0u, 1u, 127u, 128u, 255u, 256u, 65535u, 65536u, 70000u}) {
        ByteArray value(size);
        for (uint32_t i = 0; i < size; ++i)
            value[i] = byte(i * 7 + 3);
        const OctetString string(ASN1_OCTET_STRING_new());
        ASSERT_EQ(ASN1_OCTET_STRING_set(string.get(), value.buf, int(size)), 1);
        const ByteArray der = encode(i2d_ASN1_OCTET_STRING, string.get());

        Asn1Reader reader(der);
        EXPECT_TRUE(reader.readTagged(0x04) == value) << size;
        reader.expectEnd();
        // readTagged gives only the contents, while readWhole includes the header, so its result
        // must equal the full encoding.
        Asn1Reader whole(der);
        EXPECT_TRUE(whole.readWhole(0x04) == der) << size;
    }
}

TEST(Asn1ReaderOnOpenSsl, CertificatePiecesMatchOpenSslsOwnEncodings) {
    const QByteArray made =
        tavlo::test::makeTestCertificate(QStringLiteral("Anna Testesen"), QStringLiteral("anna@example.org"));
    const ByteArray der(ConstSlice(reinterpret_cast<const byte*>(made.constData()), uint32_t(made.size())));
    const unsigned char* in = der.buf;
    const X509Ptr x509(d2i_X509(nullptr, &in, long(der.s)));
    ASSERT_NE(x509, nullptr);
    X509* x = x509.get();

    const asn1test::CertificateParts parts = asn1test::readCertificateParts(der);

    // The slice holds only the INTEGER's contents, and the value 2 marks an X.509 v3 certificate.
    EXPECT_EQ(toHex(parts.version), "02");
    const ASN1_INTEGER* serial = X509_get0_serialNumber(x);
    EXPECT_TRUE(parts.serial == ConstSlice(ASN1_STRING_get0_data(serial), uint32_t(ASN1_STRING_length(serial))));
    // i2d_re_X509_tbs re-encodes the TBS part, which must equal the slice the walk cut together
    // with its header.
    EXPECT_TRUE(parts.tbs == encode(i2d_re_X509_tbs, x));
    EXPECT_TRUE(parts.tbsAlgorithm == encode(i2d_X509_ALGOR, X509_get0_tbs_sigalg(x)));
    EXPECT_TRUE(parts.issuer == encode(i2d_X509_NAME, X509_get_issuer_name(x)));
    EXPECT_TRUE(parts.subject == encode(i2d_X509_NAME, X509_get_subject_name(x)));
    EXPECT_TRUE(parts.publicKeyInfo == encode(i2d_X509_PUBKEY, X509_get_X509_PUBKEY(x)));
    // The times compare as contents only: readTime strips the header, just as OpenSSL's string
    // data does.
    for (const auto& [slice, time] : {std::make_pair(parts.notBefore, X509_get0_notBefore(x)),
                                      std::make_pair(parts.notAfter, X509_get0_notAfter(x))})
        EXPECT_TRUE(slice == ConstSlice(ASN1_STRING_get0_data(time), uint32_t(ASN1_STRING_length(time))));

    // The count is asserted first, so the indexed loop cannot read past the vector.
    ASSERT_EQ(parts.extensions.size(), size_t(X509_get_ext_count(x)));
    for (int i = 0; i < X509_get_ext_count(x); ++i)
        EXPECT_TRUE(parts.extensions[size_t(i)] == encode(i2d_X509_EXTENSION, X509_get_ext(x, i))) << i;

    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(&signature, &algorithm, x);
    EXPECT_TRUE(parts.signatureAlgorithm == encode(i2d_X509_ALGOR, algorithm));
    // A BIT STRING's first content byte counts its unused bits. A signature of whole bytes has 0
    // there, and OpenSSL's data is the rest.
    ASSERT_GE(parts.signature.s, 1u);
    EXPECT_EQ(parts.signature[0], 0);
    EXPECT_TRUE(ConstSlice(parts.signature.buf + 1, parts.signature.s - 1) ==
                ConstSlice(ASN1_STRING_get0_data(signature), uint32_t(ASN1_STRING_length(signature))));
}

TEST(Asn1WriterReadByOpenSsl, HeadersOfEveryClassAndTagForm) {
    struct Case {
        int32_t tag;
        bool constructed;
        int number;
        int xclass;
    };
    // The same tag forms as in the reader test, this time written; 0xBF7F is context-specific,
    // constructed, number 127.
    const Case cases[] = {
        {0x02, false, V_ASN1_INTEGER, V_ASN1_UNIVERSAL},
        {0x30, true, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL},
        {0xA5, true, 5, V_ASN1_CONTEXT_SPECIFIC},
        {0x80, false, 0, V_ASN1_CONTEXT_SPECIFIC},
        {0x63, true, 3, V_ASN1_APPLICATION},
        {0xDE, false, 30, V_ASN1_PRIVATE},
        {0x1F1F, false, 31, V_ASN1_UNIVERSAL},
        {0x9F21, false, 33, V_ASN1_CONTEXT_SPECIFIC},
        {0xBF7F, true, 127, V_ASN1_CONTEXT_SPECIFIC},
    };
    for (const Case& c : cases) {
        // 0xFFFFFF adds the largest length the reader accepts, which takes three length bytes.
        for (const uint32_t length : {0u, 1u, 127u, 128u, 255u, 256u, 65535u, 65536u, 0xFFFFFFu}) {
            ByteArray out;
            asn1::Asn1Writer writer(out);
            // The constructed bit comes from the tag itself, even for this primitive object, as
            // the flag check below requires.
            const asn1::Asn1PrimitiveObject object(c.tag, ByteArray(length, 0x5A));
            object.write(writer);

            const unsigned char* p = out.buf;
            long contentLength = 0;
            int number = 0;
            int xclass = 0;
            const int flags = ASN1_get_object(&p, &contentLength, &number, &xclass, long(out.s));
            // 0x80 in the returned flags is OpenSSL's error bit, set when the header is bad or the
            // length runs past the data.
            ASSERT_EQ(flags & 0x80, 0) << c.tag << " / " << length;
            EXPECT_EQ((flags & V_ASN1_CONSTRUCTED) != 0, c.constructed) << c.tag;
            EXPECT_EQ(number, c.number) << c.tag;
            EXPECT_EQ(xclass, c.xclass) << c.tag;
            EXPECT_EQ(contentLength, long(length));
            // ASN1_get_object leaves p just after the header, so the header plus the content must
            // end exactly at the end of the output.
            EXPECT_EQ(p + length, out.buf + out.s) << "header and content fill the output";
        }
    }
}

TEST(Asn1WriterReadByOpenSsl, TreeDecodesAsItsUniversalTypes) {
    const ByteArray text = fromHex("616263");
    asn1::Asn1ConstructedObject root(0x30);
    // 00 80 00 is the DER INTEGER 32768: the leading zero keeps the top bit of 0x80 from making
    // the value negative.
    root.addPrimitive(0x02, fromHex("00 80 00"));
    root.addPrimitive(0x04, text);
    asn1::Asn1ConstructedObject* inner = root.addConstructed(0x30);
    // An empty NULL element checks that zero-length contents are written as a bare header.
    inner->addPrimitive(0x05, ConstSlice());
    // 300 bytes need a two-byte length, 0x82 01 2C.
    inner->addPrimitive(0x04, ByteArray(300, 0x77));
    ByteArray out;
    asn1::Asn1Writer writer(out);
    root.write(writer);

    const unsigned char* p = out.buf;
    const SequenceAny sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, long(out.s)));
    ASSERT_NE(sequence, nullptr);
    // p must stop at the end of the output, so the root's encoding is exactly what was written.
    EXPECT_EQ(p, out.buf + out.s);
    ASSERT_EQ(sk_ASN1_TYPE_num(sequence.get()), 3);
    const ASN1_TYPE* integer = sk_ASN1_TYPE_value(sequence.get(), 0);
    ASSERT_EQ(ASN1_TYPE_get(integer), V_ASN1_INTEGER);
    EXPECT_EQ(ASN1_INTEGER_get(integer->value.integer), 32768);
    const ASN1_TYPE* octets = sk_ASN1_TYPE_value(sequence.get(), 1);
    ASSERT_EQ(ASN1_TYPE_get(octets), V_ASN1_OCTET_STRING);
    EXPECT_TRUE(ConstSlice(text) == ConstSlice(ASN1_STRING_get0_data(octets->value.octet_string),
                                               uint32_t(ASN1_STRING_length(octets->value.octet_string))));
    const ASN1_TYPE* nested = sk_ASN1_TYPE_value(sequence.get(), 2);
    ASSERT_EQ(ASN1_TYPE_get(nested), V_ASN1_SEQUENCE);
    // OpenSSL keeps a nested SEQUENCE as its whole encoding; decode that in turn.
    p = ASN1_STRING_get0_data(nested->value.sequence);
    const SequenceAny children(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, ASN1_STRING_length(nested->value.sequence)));
    ASSERT_NE(children, nullptr);
    ASSERT_EQ(sk_ASN1_TYPE_num(children.get()), 2);
    EXPECT_EQ(ASN1_TYPE_get(sk_ASN1_TYPE_value(children.get(), 0)), V_ASN1_NULL);
    EXPECT_EQ(ASN1_STRING_length(sk_ASN1_TYPE_value(children.get(), 1)->value.octet_string), 300);
}

} // namespace
