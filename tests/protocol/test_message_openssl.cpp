// Messages against OpenSSL: the builder's output read with ASN1_get_object and d2i_*, and bodies that
// OpenSSL wrote read by Message.

#include <memory>
#include <random>
#include <vector>

#include <openssl/asn1.h>

#include <gtest/gtest.h>

#include "deps/cpp_modules/ByteArray.h"
#include "protocol/message.h"
#include "tests/protocol/messagefixtures.h"

namespace {

// Lets unique_ptr release OpenSSL objects through their own free function, given as a template
// parameter.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Integer = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER, ASN1_INTEGER_free>>;
using OctetString = std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>>;

// DER-encodes the value with OpenSSL in two passes: the call with a null pointer returns the size,
// and the second call writes into a buffer of exactly that size and advances p.
ByteArray opensslInteger(uint32_t value) {
    const Integer integer(ASN1_INTEGER_new());
    EXPECT_EQ(ASN1_INTEGER_set_uint64(integer.get(), value), 1);
    const int size = i2d_ASN1_INTEGER(integer.get(), nullptr);
    ByteArray out(static_cast<uint32_t>(size));
    unsigned char* p = out.buf;
    i2d_ASN1_INTEGER(integer.get(), &p);
    return out;
}

ByteArray opensslOctetString(const ConstSlice& value) {
    const OctetString string(ASN1_OCTET_STRING_new());
    EXPECT_EQ(ASN1_OCTET_STRING_set(string.get(), value.buf, int(value.s)), 1);
    const int size = i2d_ASN1_OCTET_STRING(string.get(), nullptr);
    ByteArray out(static_cast<uint32_t>(size));
    unsigned char* p = out.buf;
    i2d_ASN1_OCTET_STRING(string.get(), &p);
    return out;
}

// Header of one element written by OpenSSL.
ByteArray opensslHeader(int constructed, uint32_t length, int number, int xclass) {
    // ASN1_object_size returns header plus content, so subtracting length leaves the header size;
    // ASN1_put_object then writes only the header, and the content is appended by the caller.
    ByteArray out(uint32_t(ASN1_object_size(constructed, int(length), number)) - length);
    unsigned char* p = out.buf;
    ASN1_put_object(&p, constructed, int(length), number, xclass);
    return out;
}

std::vector<uint32_t> integerValues() {
    // Values where the DER byte count changes, on both sides of each boundary.
    std::vector<uint32_t> values = {0,        1,        127,        128,        255,        256,
                                    32767,    32768,    65535,      65536,      8388607,    8388608,
                                    16777215, 16777216, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    // Fixed seed, so the 2000 extra values are the same in each run; the random shift spreads them
    // over all magnitudes instead of mostly large numbers.
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i)
        values.push_back(uint32_t(random()) >> (random() % 32));
    return values;
}

TEST(MessageAndOpenSsl, IntegersEncodeAsOpenSslEncodesThem) {
    for (const uint32_t value : integerValues()) {
        MessageBuilder builder(MESSAGE_TYPE_M1);
        builder.addInteger(0xA0, value);
        const ByteArray plain = builder.buildPlain();
        const ByteArray expected = opensslInteger(value);
        // type word, 30 LL, A0 LL, then the INTEGER
        ASSERT_TRUE(ConstSlice(plain.buf + 8, plain.s - 8) == expected) << value;
    }
}

TEST(MessageAndOpenSsl, BuilderOutputReadByOpenSsl) {
    for (const messagetest::MessageCase& c : messagetest::messageCases()) {
        SCOPED_TRACE(c.name);
        const ByteArray plain = c.builder().buildPlain();
        const unsigned char* p = plain.buf + 4;
        const unsigned char* const end = plain.buf + plain.s;
        long length = 0;
        int number = 0;
        int xclass = 0;
        // ASN1_get_object advances p past the header; the return value is compared with
        // V_ASN1_CONSTRUCTED alone, so an error flag in it would fail the check.
        int flags = ASN1_get_object(&p, &length, &number, &xclass, end - p);
        ASSERT_EQ(flags, V_ASN1_CONSTRUCTED);
        ASSERT_EQ(number, V_ASN1_SEQUENCE);
        // The SEQUENCE must end exactly at the end of the message.
        ASSERT_EQ(p + length, end);
        for (const messagetest::Field& field : c.fields) {
            flags = ASN1_get_object(&p, &length, &number, &xclass, end - p);
            ASSERT_EQ(flags, V_ASN1_CONSTRUCTED);
            EXPECT_EQ(xclass, V_ASN1_CONTEXT_SPECIFIC);
            // Field keys are context-specific constructed tags, A0 plus the tag number, so A3 is
            // number 3.
            EXPECT_EQ(number, field.key - 0xA0);
            const unsigned char* const fieldEnd = p + length;
            if (field.integer) {
                // d2i advances p past the inner element, which the check after the branch uses to
                // confirm the field holds exactly one element.
                const Integer integer(d2i_ASN1_INTEGER(nullptr, &p, length));
                ASSERT_NE(integer, nullptr);
                uint64_t value = 0;
                ASSERT_EQ(ASN1_INTEGER_get_uint64(&value, integer.get()), 1);
                EXPECT_EQ(value, field.number);
            } else {
                const OctetString string(d2i_ASN1_OCTET_STRING(nullptr, &p, length));
                ASSERT_NE(string, nullptr);
                EXPECT_TRUE(ConstSlice(field.value) == ConstSlice(ASN1_STRING_get0_data(string.get()),
                                                                  uint32_t(ASN1_STRING_length(string.get()))));
            }
            EXPECT_EQ(p, fieldEnd) << "one inner element fills the field";
        }
        EXPECT_EQ(p, end);
    }
}

TEST(MessageAndOpenSsl, BodyWrittenByOpenSslIsRead) {
    for (const messagetest::MessageCase& c : messagetest::messageCases()) {
        SCOPED_TRACE(c.name);
        ByteArray fields;
        for (const messagetest::Field& field : c.fields) {
            const ByteArray inner = field.integer ? opensslInteger(field.number) : opensslOctetString(field.value);
            // constructed = 1 gives the A0 + number form that the builder writes for its fields.
            fields.append(opensslHeader(1, inner.s, field.key - 0xA0, V_ASN1_CONTEXT_SPECIFIC));
            fields.append(inner);
        }
        ByteArray plain;
        appendUInt32LE(plain, uint32_t(c.type));
        plain.append(opensslHeader(1, fields.s, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL));
        plain.append(fields);

        const Message message(plain);
        EXPECT_EQ(message.type(), c.type);
        for (const messagetest::Field& field : c.fields) {
            if (field.integer)
                EXPECT_EQ(message.uint(field.key), field.number);
            else
                EXPECT_TRUE(message.bytes(field.key) == field.value);
        }
        // Equality with the builder's output shows both sides produce identical DER for the same
        // fields.
        EXPECT_TRUE(plain == c.builder().buildPlain()) << "both write the same DER";
    }
}

} // namespace
