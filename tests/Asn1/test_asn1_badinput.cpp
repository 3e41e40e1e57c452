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
#include "tests/support/mutations.h"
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
    for (const ByteArray& der : certificates()) {
        for (uint32_t i = 0; i < der.s; ++i) {
            for (const byte value : tavlo::test::derReplacements(der[i])) {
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
            SCOPED_TRACE("round " + std::to_string(round));
            walkBoth(tavlo::test::mutate(der, random));
        }
    }
}

} // namespace
