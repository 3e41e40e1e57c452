// The server's certificate list and the ordering of a chain into user, intermediate and root.

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "certificates/usercertificates.h"
#include "deps/cpp_modules/exceptions.h"
#include "tests/certificates/opensslview.h"
#include "tests/support/certificatebuilder.h"
#include "tests/support/mutations.h"
#include "tests/support/testder.h"

using certtest::bytes;
using certtest::qbytes;
using namespace tavlo::test;

namespace {

// One-octet INTEGER contents for a chain's state. ReadsChainsInTheServersOrder shows 0x01 read as
// a false state and 0x02 as a true one, and RefusesMalformedLists shows that 0, 3, two octets and
// no octets are all refused.
const QByteArray stateCurrent("\x01", 1);
const QByteArray stateOther("\x02", 1);

// Turns the parser's ByteArrays into QByteArrays in the same order, so results can be compared
// with the builder's output in a single EXPECT_EQ.
std::vector<QByteArray> qbytesOf(const std::vector<ByteArray>& certificates) {
    std::vector<QByteArray> out;
    for (const ByteArray& certificate : certificates)
        out.push_back(qbytes(certificate));
    return out;
}

// The inverse of qbytesOf: it feeds builder output, in the given order, to functions that take
// ByteArrays.
std::vector<ByteArray> bytesOf(const std::vector<QByteArray>& certificates) {
    std::vector<ByteArray> out;
    for (const QByteArray& certificate : certificates)
        out.push_back(bytes(certificate));
    return out;
}

// A chain whose names do not fit together: a second issuing CA under another name, and certificates issued
// by it.
TestName otherIntermediateName() {
    // A name whose CN differs from every name in the standard chain. Set as an issuer, it gives a
    // certificate whose issuer matches no subject among the other two.
    return {printableAttribute("C", QStringLiteral("DK")), printableAttribute("O", QStringLiteral("Tavlo Test")),
            utf8Attribute("CN", QStringLiteral("Tavlo Test Udstedende CA 2"))};
}

// Returns the exception text, or "ordered" when nothing is thrown. A case that should fail but
// does not then shows up as a plain string mismatch.
std::string orderError(const std::vector<QByteArray>& certificates) {
    try {
        orderCertificateChain(bytesOf(certificates));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "ordered";
}

} // namespace

// Chains come back in list order, and each chain's certificates stay in the order the server sent
// them, root first or user first alike. A chain with no certificates is kept, and an empty list
// gives no chains.
TEST(UserCertificates, ReadsChainsInTheServersOrder) {
    const TestChain first = standardChain();
    TestChain secondSpecs = standardChainSpecs();
    // A different serial and policy make the second user certificate differ in bytes from the
    // first, so a mix-up between the two chains would show.
    secondSpecs.userSpec.serial = 0x5A3C0F02;
    secondSpecs.userSpec.policies = {employeePolicy};
    const TestChain second = build(secondSpecs);

    const QByteArray list = certificateList({
        {stateCurrent, {first.root, first.intermediate, first.user}},
        {stateOther, {second.user, second.intermediate, second.root}},
        {stateCurrent, {}},
    });
    const UserCertificates certificates(bytes(list));
    const std::vector<CertificateChain>& chains = certificates.chains();
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_FALSE(chains[0].state);
    EXPECT_TRUE(chains[1].state);
    EXPECT_FALSE(chains[2].state);
    EXPECT_EQ(qbytesOf(chains[0].certificates), (std::vector<QByteArray>{first.root, first.intermediate, first.user}));
    EXPECT_EQ(qbytesOf(chains[1].certificates),
              (std::vector<QByteArray>{second.user, second.intermediate, second.root}));
    EXPECT_TRUE(chains[2].certificates.empty());

    // certificateList({}) is a list with no chains, and it reads without error.
    EXPECT_TRUE(UserCertificates(bytes(certificateList({}))).chains().empty());
}

// The chains own their certificates: they stay readable after the message bytes are gone.
TEST(UserCertificates, ChainsOwnTheirBytes) {
    const TestChain chain = standardChain();
    std::vector<CertificateChain> chains;
    {
        ByteArray list = bytes(certificateList({{stateCurrent, {chain.user}}}));
        // The chains are copied out of a temporary UserCertificates, and the source buffer is
        // zeroed next. If the certificates pointed into the buffer, the comparison below would see
        // zeros.
        chains = UserCertificates(list).chains();
        std::fill(list.begin(), list.end(), byte(0));
    }
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(qbytes(chains[0].certificates[0]), chain.user);
}

TEST(UserCertificates, RefusesMalformedLists) {
    const QByteArray certificate = standardChain().user;
    const QByteArray sound = certificateList({{stateCurrent, {certificate}}});
    // Builds a one-chain list straight from raw elements, bypassing certificateList, so the inside
    // of a chain can be malformed at will.
    auto chainOf = [](const QByteArray& state, const QByteArray& certificates) {
        return derSequence({derSequence({state, certificates})});
    };
    // The well-formed state element: context tag [1] around an INTEGER with the value 1.
    const QByteArray stateElement = derElement(0xA1, derElement(0x02, stateCurrent));
    // The well-formed certificates element: context tag [2] around an OCTET STRING that holds an
    // empty SEQUENCE of certificates.
    const QByteArray emptyCertificates = derElement(0xA2, derElement(0x04, derSequence({})));
    struct Case {
        const char* name;
        QByteArray list;
        const char* error;
        bool protocolError;
    };
    // Only a bad state value is a ProtocolException. Every structural fault comes from the DER
    // reader, whose messages begin with the texts given here and then name the tags and position,
    // as the full "not a SEQUENCE" message shows.
    const Case cases[] = {
        {"state 3", certificateList({{QByteArray("\x03", 1), {certificate}}}), "Invalid CertificateChain state", true},
        {"state 0", certificateList({{QByteArray(1, '\0'), {}}}), "Invalid CertificateChain state", true},
        {"state of two octets", certificateList({{QByteArray::fromHex("0001"), {}}}), "Invalid CertificateChain state",
         true},
        {"state without octets", certificateList({{QByteArray(), {}}}), "Invalid CertificateChain state", true},
        {"octets after the certificate", certificateList({{stateCurrent, {certificate + QByteArray(1, '\0')}}}),
         "Expected end of data", false},
        {"a certificate that is no SEQUENCE", certificateList({{stateCurrent, {QByteArray::fromHex("0400")}}}),
         "Expected tag 30", false},
        {"an empty certificate entry", certificateList({{stateCurrent, {QByteArray()}}}), "Unexpected end of data",
         false},
        {"octets after the list", sound + QByteArray(1, '\0'), "Expected end of data", false},
        {"list cut short", sound.chopped(1), "Unexpected end of data", false},
        {"not a SEQUENCE", derElement(0x31, QByteArray()), "Expected tag 30 but got tag 31 at position 0", false},
        {"chain without certificates element", derSequence({derSequence({stateElement})}), "Unexpected end of data",
         false},
        {"elements of a chain swapped", derSequence({derSequence({emptyCertificates, stateElement})}),
         "Expected tag A1", false},
        {"a third element in a chain", derSequence({derSequence({stateElement, emptyCertificates, stateElement})}),
         "Expected end of data", false},
        {"more inside the state element",
         chainOf(derElement(0xA1, derElement(0x02, stateCurrent) + derElement(0x05, QByteArray())), emptyCertificates),
         "Expected end of data", false},
        {"more inside the certificates element",
         chainOf(stateElement, derElement(0xA2, derElement(0x04, derSequence({})) + derElement(0x05, QByteArray()))),
         "Expected end of data", false},
        {"more inside the OCTET STRING",
         chainOf(stateElement, derElement(0xA2, derElement(0x04, derSequence({}) + derElement(0x05, QByteArray())))),
         "Expected end of data", false},
        {"state as a bare INTEGER", chainOf(derElement(0x02, stateCurrent), emptyCertificates), "Expected tag A1",
         false},
        {"certificates without their OCTET STRING", chainOf(stateElement, derElement(0xA2, derSequence({}))),
         "Expected tag 04", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            UserCertificates certificates(bytes(c.list));
            ADD_FAILURE() << "read";
        } catch (const std::exception& e) {
            // rfind(prefix, 0) == 0 holds only when the message starts with the prefix, so the tag
            // and position details after it may vary.
            EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
            // Checks the exception's dynamic type, so state errors and reader errors stay
            // distinguishable to callers.
            EXPECT_EQ(dynamic_cast<const ProtocolException*>(&e) != nullptr, c.protocolError);
        }
    }
}

TEST(UserCertificates, DamagedListsEndInAnException) {
    const TestChain chain = standardChain();
    const QByteArray list = certificateList({{stateCurrent, {chain.root, chain.intermediate, chain.user}}});
    // A fixed seed makes the 2000 damaged lists the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(106);
    for (int round = 0; round < 2000; ++round) {
        // Damages the valid three-certificate list (mutate is called with 64), then either reads
        // it or throws one of the three caught types. Any other exception, or a crash, fails the
        // test.
        const ByteArray damaged = mutate(bytes(list), random, 64);
        try {
            UserCertificates certificates(damaged);
            // A list that still reads must not yield a certificate longer than the damaged input
            // itself.
            for (const CertificateChain& c : certificates.chains())
                for (const ByteArray& certificate : c.certificates)
                    EXPECT_LE(certificate.size(), damaged.size());
        } catch (const std::runtime_error&) {
        } catch (const std::out_of_range&) {
        } catch (const asn1::parse_error&) {
        }
    }
}

TEST(OrderCertificateChain, EveryInputOrderGivesUserIntermediateRoot) {
    const TestChain chain = standardChain();
    std::vector<QByteArray> input = {chain.user, chain.intermediate, chain.root};
    // next_permutation walks from the lexicographically smallest order, so sorting first makes the
    // loop visit all 3! = 6 input orders.
    std::sort(input.begin(), input.end());
    do {
        EXPECT_EQ(qbytesOf(orderCertificateChain(bytesOf(input))),
                  (std::vector<QByteArray>{chain.user, chain.intermediate, chain.root}));
    } while (std::next_permutation(input.begin(), input.end()));
}

// A user certificate that carries the root's subject is still one certificate of three: the result holds
// each input once, and the user certificate first.
TEST(OrderCertificateChain, UserWithTheRootsSubjectIsTakenOnce) {
    TestChain specs = standardChainSpecs();
    // The user certificate now has the root's subject. An ordering that matched roles by subject
    // alone could pick a certificate twice or lose one.
    specs.userSpec.subject = specs.rootSpec.subject;
    const TestChain chain = build(specs);
    std::vector<QByteArray> input = {chain.root, chain.user, chain.intermediate};
    std::sort(input.begin(), input.end());
    do {
        EXPECT_EQ(qbytesOf(orderCertificateChain(bytesOf(input))),
                  (std::vector<QByteArray>{chain.user, chain.intermediate, chain.root}));
    } while (std::next_permutation(input.begin(), input.end()));
}

TEST(OrderCertificateChain, RefusesChainsWithoutTheThreeRoles) {
    const TestChain chain = standardChain();

    TestChain specs = standardChainSpecs();
    specs.intermediateSpec.issuer = otherIntermediateName(); // not issued by the root
    const TestChain orphanIntermediate = build(specs);

    specs = standardChainSpecs();
    specs.userSpec.issuer = otherIntermediateName(); // issued by another intermediate
    const TestChain foreignUser = build(specs);

    specs = standardChainSpecs();
    specs.rootSpec.issuer = otherIntermediateName(); // a "root" that names another issuer
    const TestChain noRoot = build(specs);

    // The root's spec with only the subject changed.
    CertificateSpec selfIssued = standardChainSpecs().rootSpec;
    selfIssued.subject = otherIntermediateName();
    const QByteArray anotherRoot = makeCertificate(selfIssued);

    struct Case {
        const char* name;
        std::vector<QByteArray> certificates;
        const char* error;
    };
    // The count is checked first: four certificates that include a full valid chain still get the
    // count message. Exact messages are compared, so the role checks behind them must keep their
    // wording.
    const Case cases[] = {
        {"no certificates", {}, "The certificate list must contain 3 certificates."},
        {"two", {chain.user, chain.root}, "The certificate list must contain 3 certificates."},
        {"four",
         {chain.user, chain.intermediate, chain.root, chain.root},
         "The certificate list must contain 3 certificates."},
        {"three self-issued",
         {chain.root, anotherRoot, chain.root},
         "The certificate list must contain an intermediate certificate."},
        {"intermediate not issued by the root",
         {orphanIntermediate.user, orphanIntermediate.intermediate, orphanIntermediate.root},
         "The certificate list must contain an intermediate certificate."},
        {"user issued by another intermediate",
         {foreignUser.user, foreignUser.intermediate, foreignUser.root},
         "The certificate list must contain a user certificate."},
        {"no self-issued certificate",
         {noRoot.user, noRoot.intermediate, noRoot.root},
         "The certificate list must contain a root certificate."},
        {"user certificate twice",
         {chain.user, chain.user, chain.root},
         "The certificate list must contain an intermediate certificate."},
        {"not a certificate", {chain.user, chain.intermediate, QByteArray::fromHex("3000")}, "Unexpected end of data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole message exactly, unlike the prefix check used for the reader errors.
        EXPECT_EQ(orderError(c.certificates), c.error);
    }
}

// Same role order as orderCertificateChain, but on parsed certificates, with identity checked by
// serial number. Two certificates throw runtime_error.
TEST(SortCertificates, ReturnsParsedCertificatesInRoleOrder) {
    const TestChain chain = standardChain();
    const X509Certificate user = parseCertificate(bytes(chain.user));
    const X509Certificate intermediate = parseCertificate(bytes(chain.intermediate));
    const X509Certificate root = parseCertificate(bytes(chain.root));
    const QList<X509Certificate> sorted = sortCertificates({intermediate, root, user});
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_EQ(sorted[0].serialNumber, user.serialNumber);
    EXPECT_EQ(sorted[1].serialNumber, intermediate.serialNumber);
    EXPECT_EQ(sorted[2].serialNumber, root.serialNumber);
    EXPECT_THROW(sortCertificates({user, root}), std::runtime_error);
}

TEST(ChainRoles, SelfIssuedAndIssuerOf) {
    const TestChain chain = standardChain();
    const X509Certificate user = parseCertificate(bytes(chain.user));
    const X509Certificate intermediate = parseCertificate(bytes(chain.intermediate));
    const X509Certificate root = parseCertificate(bytes(chain.root));
    EXPECT_TRUE(isSelfIssued(root));
    EXPECT_FALSE(isSelfIssued(intermediate));
    EXPECT_FALSE(isSelfIssued(user));
    EXPECT_TRUE(isIssuerOf(root, intermediate));
    EXPECT_TRUE(isIssuerOf(intermediate, user));
    EXPECT_FALSE(isIssuerOf(root, user));
    EXPECT_FALSE(isIssuerOf(user, intermediate));
    // The root's issuer equals its own subject, yet isIssuerOf does not count a certificate as its
    // own issuer.
    EXPECT_FALSE(isIssuerOf(root, root)) << "a self-issued certificate has no issuer among the others";
}
