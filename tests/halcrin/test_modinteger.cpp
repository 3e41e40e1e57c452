/*
 * Checks ModInteger, a number kept with its modulus, through its hex encodings. The constructor
 * reduces its value at once and throws MapException on a zero modulus. fromBytes stores the bytes
 * as given until add, mul or exp reduces the result. Results take the receiver's modulus, whatever
 * the other operand's, and leave both operands unchanged. Zero, however reached, encodes as no
 * bytes unsigned and as one 00 byte signed, and the signed form adds a 00 byte in front of a value
 * whose top bit is set.
 */
#include <gtest/gtest.h>

#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "halcrin/biginteger.h"
#include "halcrin/modinteger.h"

namespace {

BigInteger number(const std::string& hex) {
    return BigInteger::fromBytes(fromHex(hex));
}

std::string hexOf(const ModInteger& n) {
    return toHex(n.toBytes());
}

TEST(ModInteger, ConstructorReducesOnlyWhenNeeded) {
    EXPECT_EQ(hexOf(ModInteger(BigInteger(7), BigInteger(5))), "02");
    EXPECT_EQ(hexOf(ModInteger(BigInteger(3), BigInteger(5))), "03");
    const ModInteger five(BigInteger(5), BigInteger(5));
    // A value equal to the modulus reduces to zero, which encodes as no bytes at all.
    EXPECT_EQ(hexOf(five), "");
    EXPECT_TRUE(five.isZero());
}

TEST(ModInteger, FromBytesKeepsTheValueUntilAnOperationReduces) {
    const BigInteger five(5);
    const ModInteger seven = ModInteger::fromBytes(fromHex("07"), five);
    EXPECT_EQ(hexOf(seven), "07");
    // Adding zero and multiplying or raising by one keep the value, so these calls show only the
    // reduction 7 mod 5 = 2.
    EXPECT_EQ(hexOf(seven.add(ModInteger(BigInteger(0), five))), "02");
    EXPECT_EQ(hexOf(seven.mul(ModInteger(BigInteger(1), five))), "02");
    EXPECT_EQ(hexOf(seven.exp(ModInteger(BigInteger(1), five))), "02");
    // Even unreduced operands give the residue.
    EXPECT_EQ(hexOf(ModInteger::fromBytes(fromHex("ff"), five).add(seven)), "02");
    // No reduction happens, so even a zero modulus is no error here.
    EXPECT_EQ(hexOf(ModInteger::fromBytes(fromHex("07"), BigInteger(0))), "07");
}

TEST(ModInteger, ZeroByEveryRoute) {
    const BigInteger seven(7);
    const ModInteger zeros[] = {
        ModInteger::fromBytes(ByteArray(), seven),
        ModInteger::fromBytes(fromHex("0000"), seven),
        ModInteger(BigInteger(14), seven),
        ModInteger(BigInteger(3), seven).add(ModInteger(BigInteger(4), seven)),
        ModInteger(BigInteger(0), seven).exp(ModInteger(BigInteger(5), seven)),
    };
    for (const ModInteger& zero : zeros) {
        EXPECT_TRUE(zero.isZero());
        EXPECT_EQ(toHex(zero.toBytes()), "");
        EXPECT_EQ(toHex(zero.toSignedBytes()), "00");
    }
    EXPECT_FALSE(ModInteger(BigInteger(1), seven).isZero());
}

TEST(ModInteger, Encodings) {
    const BigInteger modulus = number("010000");
    struct Case {
        std::string value;
        std::string bytes;
        std::string signedBytes;
    };
    // The modulus 0x010000 lies above every value, so only the encodings differ. 00ff loses its
    // zero byte unsigned, and 80, with its top bit set, gains one signed.
    const Case cases[] = {{"80", "80", "0080"}, {"7f", "7f", "7f"}, {"00ff", "ff", "00ff"}, {"7fff", "7fff", "7fff"}};
    for (const Case& c : cases) {
        const ModInteger n = ModInteger::fromBytes(fromHex(c.value), modulus);
        EXPECT_EQ(toHex(n.toBytes()), c.bytes);
        EXPECT_EQ(toHex(n.toSignedBytes()), c.signedBytes);
    }
}

// The other operand's modulus is ignored: results are in the receiver's.
TEST(ModInteger, OperationsWorkInTheReceiversModulus) {
    const ModInteger a(BigInteger(4), BigInteger(7));
    const ModInteger b(BigInteger(5), BigInteger(11));
    const ModInteger product = a.mul(b);
    const ModInteger sum = a.add(b);
    const ModInteger power = a.exp(b);
    EXPECT_EQ(hexOf(product), "06"); // 20 mod 7
    EXPECT_EQ(hexOf(sum), "02");     // 9 mod 7
    EXPECT_EQ(hexOf(power), "02");   // 1024 mod 7
    for (const ModInteger* result : {&product, &sum, &power}) {
        EXPECT_TRUE(result->modulus == BigInteger(7));
    }
    EXPECT_EQ(hexOf(a), "04"); // operands unchanged
    EXPECT_EQ(hexOf(b), "05");
}

TEST(ModInteger, ZeroModulusRaises) {
    EXPECT_THROW(ModInteger(BigInteger(3), BigInteger(0)), MapException);
    // fromBytes does no reduction, so a zero modulus passes here; mul and exp reduce and throw.
    const ModInteger unreduced = ModInteger::fromBytes(fromHex("03"), BigInteger(0));
    EXPECT_THROW(unreduced.mul(unreduced), MapException);
    EXPECT_THROW(unreduced.exp(unreduced), MapException);
}

} // namespace
