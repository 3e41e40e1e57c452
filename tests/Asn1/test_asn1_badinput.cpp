// Damaged DER: every truncation and many mutations of certificates made by OpenSSL. The reader must end
// each with one of its own exceptions and texts, or succeed with views that lie inside the input. Each input
// sits in a heap block of exactly its size, so that the address sanitizer catches any read past it.

#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Asn1/Asn1Reader.h"
#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "tests/Asn1/certificatewalk.h"
#include "tests/support/testcertificates.h"

namespace {

ByteArray certificate(const QString& commonName, const QString& email) {
    const QByteArray der = tavlo::test::makeTestCertificate(commonName, email);
    return ByteArray(ConstSlice(reinterpret_cast<const byte*>(der.constData()), uint32_t(der.size())));
}

// Short names, and long ones that need two-byte lengths inside the name and the extensions.
std::vector<ByteArray> certificates() {
    return {
        certificate(QStringLiteral("Anna Testesen"), QStringLiteral("anna@example.org")),
        certificate(QString(64, QLatin1Char('n')), QString(200, QLatin1Char('e')) + QStringLiteral("@example.org"))};
}

bool inside(const ConstSlice& view, const ByteArray& data) {
    return view.s == 0 || (view.buf >= data.buf && view.buf + view.s <= data.buf + data.s);
}

void checkParts(const asn1test::CertificateParts& parts, const ByteArray& data) {
    for (const ConstSlice& view :
         {parts.tbs, parts.version, parts.serial, parts.tbsAlgorithm, parts.issuer, parts.notBefore, parts.notAfter,
          parts.subject, parts.publicKeyInfo, parts.signatureAlgorithm, parts.signature})
        EXPECT_TRUE(inside(view, data));
    for (const ConstSlice& view : parts.extensions)
        EXPECT_TRUE(inside(view, data));
}

// Runs both walks over data; fails the test on any outcome but success or one of the reader's own errors.
// Returns the error text, or an empty text on success.
std::string walkBoth(const ByteArray& data) {
    static const std::regex tagError(R"(Expected tag [0-9A-F]+ but got tag [0-9A-F]+ at position (\d+))");
    static const std::vector<std::string> rangeTexts = {
        "Unexpected end of data", "Only one- and two-byte tags are supported",
        "Indefinite length encoding is not supported", "Data sizes above 2^24 are not supported"};
    std::string first;
    const auto run = [&](const auto& walk) {
        try {
            walk();
        } catch (const std::out_of_range& e) {
            EXPECT_NE(std::find(rangeTexts.begin(), rangeTexts.end(), e.what()), rangeTexts.end()) << e.what();
            if (first.empty())
                first = e.what();
        } catch (const asn1::parse_error& e) {
            std::smatch match;
            const std::string text = e.what();
            if (std::regex_match(text, match, tagError))
                EXPECT_LT(std::stoul(match[1]), data.s) << text;
            else
                EXPECT_EQ(text, "Expected end of data");
            if (first.empty())
                first = text;
        }
    };
    run([&] { checkParts(asn1test::readCertificateParts(data), data); });
    run([&] {
        asn1test::walkElements(asn1::Asn1Reader(data),
                               [&](const ConstSlice& view) { EXPECT_TRUE(inside(view, data)); });
    });
    return first;
}

TEST(Asn1ReaderBadInput, ValidCertificatesWalkCleanly) {
    for (const ByteArray& der : certificates()) {
        EXPECT_EQ(walkBoth(der), "");
        EXPECT_GT(asn1test::walkElements(asn1::Asn1Reader(der), [](const ConstSlice&) {}), 20u);
    }
}

TEST(Asn1ReaderBadInput, EveryTruncationEndsTheData) {
    for (const ByteArray& der : certificates()) {
        for (uint32_t n = 0; n < der.s; ++n) {
            const ByteArray cut(der.buf, der.buf + n);
            EXPECT_EQ(walkBoth(cut), "Unexpected end of data") << "length " << n;
        }
    }
}

TEST(Asn1ReaderBadInput, EveryByteReplaced) {
    // Values that matter to a DER reader: tag forms, length forms, and small changes of the original.
    const byte fixed[] = {0x00, 0x01, 0x1F, 0x30, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0xFF};
    for (const ByteArray& der : certificates()) {
        for (uint32_t i = 0; i < der.s; ++i) {
            std::vector<byte> values(std::begin(fixed), std::end(fixed));
            values.push_back(byte(der[i] ^ 0x20));
            values.push_back(byte(der[i] + 1));
            values.push_back(byte(der[i] - 1));
            for (const byte value : values) {
                ByteArray changed(der);
                changed[i] = value;
                walkBoth(changed);
            }
        }
    }
}

TEST(Asn1ReaderBadInput, RandomMutations) {
    std::mt19937 random(20240611);
    for (const ByteArray& der : certificates()) {
        for (int round = 0; round < 4000; ++round) {
            std::vector<byte> bytes(der.begin(), der.end());
            const int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits && !bytes.empty(); ++e) {
                const size_t at = random() % bytes.size();
                switch (random() % 4) {
                case 0:
                    bytes[at] = byte(random());
                    break;
                case 1:
                    bytes.erase(bytes.begin() + long(at));
                    break;
                case 2:
                    bytes.insert(bytes.begin() + long(at), byte(random()));
                    break;
                default:
                    bytes.resize(at);
                }
            }
            const ByteArray mutated(bytes.data(), bytes.data() + bytes.size());
            SCOPED_TRACE("round " + std::to_string(round));
            walkBoth(mutated);
        }
    }
}

} // namespace
