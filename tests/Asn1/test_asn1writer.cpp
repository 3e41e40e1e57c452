/*
 * Checks the DER encoding side. Asn1PrimitiveObject and Asn1ConstructedObject build a tree whose
 * totalSize is computed from the tree when asked. write emits tag, length and contents through an
 * Asn1Writer that appends to a caller's ByteArray. Each written tree is compared as hex, and its
 * byte count against totalSize. Further cases cover length forms up to three length bytes,
 * ownership of children, and the out_of_range failures for tags wider than two bytes and lengths
 * of 2^24 or more, with what Asn1Object logs.
 */
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Asn1/Asn1ConstructedObject.h"
#include "Asn1/Asn1PrimitiveObject.h"
#include "Asn1/Asn1Writer.h"
#include "deps/cpp_modules/ByteArray.h"
#include "tests/support/logcapture.h"

using namespace asn1;

namespace {

// Every tree case also checks that the bytes written equal totalSize, so sizing and writing must
// agree.
std::string written(const Asn1Object& object) {
    ByteArray out;
    Asn1Writer writer(out);
    object.write(writer);
    EXPECT_EQ(out.s, object.totalSize());
    return toHex(out, true);
}

TEST(Asn1Writer, Trees) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Asn1Object>()> build;
        const char* expected;
    };
    const Case cases[] = {
        {"primitive", [] { return std::make_shared<Asn1PrimitiveObject>(0x04, fromHex("AA BB CC")); }, "0403AABBCC"},
        {"empty primitive", [] { return std::make_shared<Asn1PrimitiveObject>(0x05, ConstSlice()); }, "0500"},
        {"empty constructed", [] { return std::make_shared<Asn1ConstructedObject>(0x30); }, "3000"},
        {"nested",
         [] {
             auto root = std::make_shared<Asn1ConstructedObject>(0x30);
             // The inner element 02 01 05 sits in A1 03, which sits in 30 05, giving
             // 3005A103020105.
             root->addConstructed(0xA1)->addPrimitive(0x02, fromHex("05"));
             return root;
         },
         "3005A103020105"},
        {"children in insertion order, however added",
         [] {
             // Content is 02 01 01 (3) + 04 01 02 (3) + A5 03 02 01 0A (5) + 80 00 (2) = 13,
             // written as length 0D.
             auto root = std::make_shared<Asn1ConstructedObject>(0x30);
             root->addPrimitive(0x02, fromHex("01"));
             root->addChild(std::make_shared<Asn1PrimitiveObject>(0x04, fromHex("02")));
             Asn1ConstructedObject* field = root->addConstructed(0xA5);
             root->addPrimitive(0x80, ConstSlice());
             field->addPrimitive(0x02, fromHex("0A")); // a grandchild added after its uncle
             return root;
         },
         "300D020101040102A50302010A8000"},
        {"two-byte tags",
         [] {
             // The child 9F21 01 FF is four bytes, so the root writes BF22 then 04.
             auto root = std::make_shared<Asn1ConstructedObject>(0xBF22);
             root->addPrimitive(0x9F21, fromHex("FF"));
             return root;
         },
         "BF22049F2101FF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(*c.build()), c.expected) << c.name;
}

// Lengths up to 127 are one byte; above that come 0x81 to 0x83 and the minimal big-endian bytes,
// e.g. 128 is 81 80 and 65536 is 83 01 00 00.
TEST(Asn1Writer, LengthForms) {
    struct Case {
        uint32_t length;
        const char* field;
    };
    const Case cases[] = {{0, "00"},       {127, "7F"},       {128, "8180"},       {255, "81FF"},
                          {256, "820100"}, {65535, "82FFFF"}, {65536, "83010000"}, {0xFFFFFF, "83FFFFFF"}};
    for (const Case& c : cases) {
        ByteArray out;
        Asn1Writer(out).writeLength(c.length);
        EXPECT_EQ(toHex(out, true), c.field) << c.length;
        EXPECT_EQ(Asn1Object::lengthSize(c.length), out.s) << c.length;
    }
    // A whole element with a long form: header and content sizes add up.
    const Asn1PrimitiveObject object(0x04, ByteArray(300, 0x11));
    // 300 content bytes + tag 04 + length 82 01 2C, where 0x12C is 300: 304 in all.
    EXPECT_EQ(object.totalSize(), 304u);
    EXPECT_EQ(written(object).substr(0, 8), "0482012C");
}

// The writer appends after the buffer's existing DEAD rather than replacing it.
TEST(Asn1Writer, AppendsToWhatTheBufferHolds) {
    ByteArray out = fromHex("DEAD");
    Asn1Writer writer(out);
    Asn1PrimitiveObject(0x02, fromHex("05")).write(writer);
    writer.writeBytes(fromHex("BEEF"));
    EXPECT_EQ(toHex(out, true), "DEAD020105BEEF");
}

TEST(Asn1Writer, SizesFollowTheTreeAsItGrows) {
    Asn1ConstructedObject root(0x30);
    Asn1ConstructedObject* field = root.addConstructed(0xA0);
    // An empty A0 child is A0 00; wrapped in 30 02 it makes 4 bytes.
    EXPECT_EQ(root.totalSize(), 4u);
    field->addPrimitive(0x04, ByteArray(200));
    // 200 content bytes under 04 81 C8 make 203 (0xCB); A0 81 CB adds 3, giving 206.
    EXPECT_EQ(field->totalSize(), 206u);
    // The root's content is 206 (0xCE); 30 81 CE adds 3, giving 209. The root follows the child's
    // growth without being told.
    EXPECT_EQ(root.totalSize(), 209u);
    EXPECT_EQ(written(root).substr(0, 12), "3081CEA081CB");
}

// A child given to addChild stays alive as long as its parent does; one also held outside outlives
// the parent.
TEST(Asn1Writer, ParentOwnsItsChildren) {
    std::weak_ptr<Asn1Object> kept;
    std::weak_ptr<Asn1Object> dropped;
    auto shared = std::make_shared<Asn1PrimitiveObject>(0x02, fromHex("01"));
    {
        auto root = std::make_shared<Asn1ConstructedObject>(0x30);
        auto child = std::make_shared<Asn1PrimitiveObject>(0x04, fromHex("02"));
        dropped = child;
        kept = shared;
        root->addChild(child);
        root->addChild(shared);
        child.reset();
        EXPECT_FALSE(dropped.expired());
    }
    EXPECT_TRUE(dropped.expired());
    EXPECT_FALSE(kept.expired());
}

// Asn1Writer throws without logging. Asn1Object's static sizing functions log an error line first,
// with a slightly different message for tags.
TEST(Asn1Writer, Failures) {
    struct Case {
        const char* name;
        std::function<void()> operation;
        std::string text;
        QString logged; // null: nothing logged
    };
    const Case cases[] = {
        {"writing a three-byte tag",
         [] {
             ByteArray out;
             Asn1Writer(out).writeTag(0x10000);
         },
         "Three-byte tags are not supported", QString()},
        {"writing a negative tag",
         [] {
             ByteArray out;
             Asn1Writer(out).writeTag(-1);
         },
         "Three-byte tags are not supported", QString()},
        {"writing a four-byte length",
         [] {
             ByteArray out;
             Asn1Writer(out).writeLength(0x1000000);
         },
         "Lengths larger than 2^24 are not supported", QString()},
        {"sizing a three-byte tag", [] { Asn1Object::tagSize(0x10000); }, "Three-byte tags not supported",
         QStringLiteral("Three-byte tags not supported - invalid ASN1 ? - tag = 65536")},
        {"sizing a four-byte length", [] { Asn1Object::lengthSize(0x1000000); },
         "Lengths larger than 2^24 are not supported",
         QStringLiteral("Lengths larger than 2^24 are not supported (length=16777216)")},
        {"total size of a tree with a bad tag deep inside",
         [] {
             Asn1ConstructedObject root(0x30);
             root.addConstructed(0xA0)->addPrimitive(0x1FFFF, ConstSlice());
             // Sizing the root reaches the grandchild's tag 0x1FFFF, logged as 131071, and the
             // throw comes out of the outer call.
             root.totalSize();
         },
         "Three-byte tags not supported",
         QStringLiteral("Three-byte tags not supported - invalid ASN1 ? - tag = 131071")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavlo::test::LogCapture log;
        try {
            c.operation();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(e.what(), c.text);
        }
        EXPECT_EQ(log.errors(QStringLiteral("Asn1/Asn1Object")),
                  c.logged.isNull() ? QStringList() : QStringList{c.logged});
    }
}

// Each refused call throws before appending, so only the earlier 01 remains.
TEST(Asn1Writer, RefusedTagOrLengthWritesNothingOfItself) {
    ByteArray out = fromHex("01");
    Asn1Writer writer(out);
    EXPECT_THROW(writer.writeTag(0x10000), std::out_of_range);
    EXPECT_THROW(writer.writeLength(0x1000000), std::out_of_range);
    EXPECT_EQ(toHex(out), "01");
}

TEST(Asn1Writer, ContentOfTwoToTheTwentyFourBytesIsRefused) {
    auto root = std::make_shared<Asn1ConstructedObject>(0x30);
    // 0xFFFFFF - 5 content bytes + tag + 83 and three length bytes make a child of exactly
    // 0xFFFFFF; the root adds its own 5-byte header.
    root->addPrimitive(0x04, ByteArray(0xFFFFFF - 5)); // its element fills the largest writable length
    EXPECT_EQ(root->totalSize(), 5u + 0xFFFFFF);
    // Two more bytes push the root's content past 0xFFFFFF, so both sizing and writing refuse it.
    root->addPrimitive(0x05, ConstSlice());
    EXPECT_THROW(root->totalSize(), std::out_of_range);
    ByteArray out;
    Asn1Writer writer(out);
    EXPECT_THROW(root->write(writer), std::out_of_range);
}

} // namespace
