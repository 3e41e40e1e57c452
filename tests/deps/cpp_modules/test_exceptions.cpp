/*
 * Checks the exception families: fixed what() texts, which catch clause each type reaches, the
 * code kept by MapException, and the listener hook of root_exception. CountingListener records how
 * often and with which message root_exception reports to it. Listeners are registered on
 * root_exception itself rather than on an instance, so the listener test removes its local
 * listener before leaving.
 */
#include <gtest/gtest.h>

#include "deps/cpp_modules/exceptions.h"

namespace {

struct CountingListener : ExceptionListener {
    int calls = 0;
    std::string lastMessage;
    // Each notification bumps the count and keeps a copy of e.message for the checks.
    void onException(root_exception& e) override {
        ++calls;
        lastMessage = e.message;
    }
};

TEST(Exceptions, FixedTexts) {
    EXPECT_STREQ(base64::bad_format().what(), "Malformatted base64 encoding. Decoding failed.");
    EXPECT_STREQ(CancelException().what(), "Cancelled by user");
    EXPECT_STREQ(bad_parameter("non-hex char found").what(), "non-hex char found");
    EXPECT_STREQ(asn1::parse_error("Expected end of data").what(), "Expected end of data");
}

// WrongOtpException takes a user text like LocalizedException, but it must pass a
// LocalizedException handler and reach the std::exception one with its technical text as what().
// reachedStd proves the outer handler ran.
TEST(Exceptions, WrongOtpIsNotLocalized) {
    bool reachedStd = false;
    try {
        try {
            throw WrongOtpException(QStringLiteral("Forkert nøgle"), "wrong otp");
        } catch (const LocalizedException&) {
            FAIL() << "WrongOtpException must pass a LocalizedException handler";
        }
    } catch (const std::exception& e) {
        reachedStd = true;
        EXPECT_STREQ(e.what(), "wrong otp");
    }
    EXPECT_TRUE(reachedStd);
}

TEST(Exceptions, SoftwareTooOldIsLocalized) {
    try {
        // The localized text lands in userText, the technical text in what(), and the url is
        // reached through a downcast.
        throw SoftwareTooOldException(QStringLiteral("Opdatér"), "too old",
                                      QStringLiteral("https://tavlo.example/new"));
    } catch (const LocalizedException& e) {
        EXPECT_EQ(e.userText, QStringLiteral("Opdatér"));
        EXPECT_STREQ(e.what(), "too old");
        const auto* old = dynamic_cast<const SoftwareTooOldException*>(&e);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(old->url, QStringLiteral("https://tavlo.example/new"));
    }
}

// Every application exception is caught through std::runtime_error, and the foundation ones through
// root_exception; the two families do not mix.
TEST(Exceptions, CaughtThroughTheirBases) {
    // root_exception is tried before std::runtime_error, so a type reported as "root" is caught
    // there whatever else it derives from. A type caught by neither yields "other".
    auto runtimeText = [](auto&& thrower) -> std::string {
        try {
            thrower();
        } catch (const root_exception&) {
            return "root";
        } catch (const std::runtime_error& e) {
            return e.what();
        } catch (...) {
        }
        return "other";
    };
    EXPECT_EQ(runtimeText([] { throw LocalizedException(QStringLiteral("a"), "localized"); }), "localized");
    EXPECT_EQ(runtimeText([] { throw WrongOtpException(QStringLiteral("a"), "otp"); }), "otp");
    EXPECT_EQ(runtimeText([] { throw ProtocolException("protocol"); }), "protocol");
    EXPECT_EQ(runtimeText([] { throw CancelException(); }), "Cancelled by user");
    EXPECT_EQ(runtimeText([] { throw MapException("map_exp failed", 64); }), "map_exp failed");
    // The three foundation exceptions must land in the root_exception clause.
    EXPECT_EQ(runtimeText([] { throw bad_parameter("x"); }), "root");
    EXPECT_EQ(runtimeText([] { throw base64::bad_format(); }), "root");
    EXPECT_EQ(runtimeText([] { throw asn1::parse_error("x"); }), "root");
}

TEST(Exceptions, MapExceptionKeepsCode) {
    try {
        throw MapException("map_mod failed", 64);
    } catch (const std::exception& e) {
        // The code survives catching as std::exception and is read back through a downcast.
        const auto* map = dynamic_cast<const MapException*>(&e);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->code, 64);
    }
}

// Notification happens on construction. The first bad_parameter brings the count to 1, while a
// copy and a root_exception built with false leave it there. Throwing bad_format brings it to 2,
// so the copy made for the throw is not counted. After removal, new exceptions are not reported.
TEST(Exceptions, ListenersNotifiedOnceOnConstruction) {
    CountingListener listener;
    root_exception::addListener(&listener);
    {
        bad_parameter e("hex digits should come in pairs");
        EXPECT_EQ(listener.calls, 1);
        EXPECT_EQ(listener.lastMessage, "hex digits should come in pairs");
        bad_parameter copy(e);
        EXPECT_EQ(listener.calls, 1);
        root_exception quiet("quiet", false);
        EXPECT_EQ(listener.calls, 1);
        try {
            throw base64::bad_format();
        } catch (const root_exception&) {
        }
        EXPECT_EQ(listener.calls, 2);
    }
    root_exception::removeListener(&listener);
    bad_parameter after("after");
    EXPECT_EQ(listener.calls, 2);
}

} // namespace
