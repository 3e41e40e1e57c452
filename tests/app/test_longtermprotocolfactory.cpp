// The factories that hand out or drive login exchanges, against the protocol test server: a login that succeeds
// shows that a protocol was given the program's transport, random source, both fingerprints and settings.

#include <string>

#include <QPushButton>

#include <gtest/gtest.h>

#include "app/longtermprotocolfactoryimpl.h"
#include "app/otpproviderfactoryimpl.h"
#include "tavlo/quorvik_ivr.h"
#include "tests/protocol/loginfixture.h"

using namespace tavlo::test;

namespace {

// Passes every request on and remembers its path.
class RecordingSender : public ByteArraySender {
public:
    explicit RecordingSender(ByteArraySender& inner) : _inner(inner) {}
    ByteArray SendAndReceive(const std::string& path, const ByteArray& body) override {
        paths.push_back(path);
        return _inner.SendAndReceive(path, body);
    }
    std::vector<std::string> paths;

private:
    ByteArraySender& _inner;
};

// Passes every draw on and counts the bytes drawn.
class CountingRandom : public RandomNumberGenerator {
public:
    explicit CountingRandom(RandomNumberGenerator& inner) : _inner(inner) {}
    void GenerateBytes(const Slice& s) override {
        drawn += s.size();
        _inner.GenerateBytes(s);
    }
    std::size_t drawn = 0;

private:
    RandomNumberGenerator& _inner;
};

} // namespace

TEST_F(LoginTest, FactoryProtocolsShareTheServicesAndKeepTheirOwnState) {
    RecordingSender recording(sender);
    CountingRandom counting(random);
    LongTermProtocolFactoryImpl factory(&recording, &counting, &pcFingerprint, &softwareFingerprint, &configuration);
    LongTermProtocol first = factory.create();
    LongTermProtocol second = factory.create();

    // Each logs in on a handshake of its own, through the same services.
    for (LongTermProtocol* protocol : {&first, &second}) {
        const std::size_t drawnBefore = counting.drawn;
        protocol->Handshake(6, version);
        EXPECT_FALSE(protocol->GetCertificates(userId, password).chains().empty());
        EXPECT_GT(counting.drawn, drawnBefore);

        ASSERT_FALSE(server->records().isEmpty());
        const ProtocolRecord& m3 = server->records().back();
        EXPECT_EQ(m3.path, QStringLiteral("auth2stage3"));
        EXPECT_TRUE(m3.problems.isEmpty()) << m3.problems.join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(m3.passwordAccepted);
        EXPECT_EQ(m3.identifiers, toQByteArray(pcFingerprint.GetIdentifiers()));
        EXPECT_EQ(m3.sequence, 0u);
        EXPECT_EQ(m3.replySequence, 1u);
    }
    EXPECT_EQ(recording.paths, (std::vector<std::string>{"auth2", "auth2stage3", "auth2", "auth2stage3"}));
}

// The phone prompt asks for the call through the exchange it was made with.
TEST_F(LoginTest, PhonePromptUsesTheExchangeItWasGiven) {
    protocol.Handshake(6, version);
    protocol.GetCertificates(userId, password);
    const int requestsBefore = server->records().size();

    OtpProviderFactoryImpl factory(nullptr);
    QWidget parent;
    std::unique_ptr<OtpProvider> prompt(factory.createIvrProvider(0, &protocol, &parent));
    auto* dialog = dynamic_cast<Quorvik_IVR*>(prompt.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &parent);
    auto* phoneMe = dialog->findChild<QPushButton*>(QStringLiteral("btPhoneMe"));
    ASSERT_NE(phoneMe, nullptr);
    phoneMe->click();

    ASSERT_EQ(server->records().size(), requestsBefore + 1);
    const ProtocolRecord& request = server->records().back();
    EXPECT_EQ(request.path, QStringLiteral("TriggerIvr"));
    EXPECT_TRUE(request.problems.isEmpty()) << request.problems.join(QStringLiteral("; ")).toStdString();
    // The exchange's own sequence went on from its certificate request.
    EXPECT_EQ(request.sequence, 2u);
}
