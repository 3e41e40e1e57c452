/*
 * Fills caller buffers from a platform random provider. A fresh context is acquired for each call
 * and released before the call returns. Every failure is logged at error level and raised as
 * std::runtime_error with a fixed message through fail.
 */
#include "halcrin/securerandomnumbergenerator.h"

#include <stdexcept>

#include <QString>

#include "logging/SimpleLogManager.h"

static Zarn::Quorvik::Logging::IQuorvikLogger* const logger =
    Zarn::Quorvik::Logging::getLogManager()->getLogger("halcrin/securerandomnumbergenerator");

namespace {

// Logs and throws the same text, so the log line and the exception message always match; it never
// returns.
[[noreturn]] void fail(int line, const char* text) {
    logger->error(line, text);
    throw std::runtime_error(text);
}

} // namespace

SecureRandomNumberGenerator::SecureRandomNumberGenerator() : _provider(platform::systemRandomProvider()) {}

SecureRandomNumberGenerator::SecureRandomNumberGenerator(platform::RandomProvider& provider) : _provider(provider) {}

void SecureRandomNumberGenerator::GenerateBytes(const Slice& s) {
    logger->trace(__LINE__,
                  QStringLiteral("%1 Win32 enter").arg(QStringLiteral("SecureRandomNumberGenerator::GenerateBytes")));
    // The context is released explicitly on each path that gets past acquisition, so that the
    // release result can be checked.
    std::unique_ptr<platform::RandomContext> context = _provider.acquire();
    if (!context) {
        fail(__LINE__, "CryptAcquireContext failed");
    }
    if (!context->generate(s.data(), s.size())) {
        // The context is released before the failure is reported; its own result no longer matters.
        context->release();
        fail(__LINE__, "CryptGenRandom failed");
    }
    if (!context->release()) {
        fail(__LINE__, "CryptReleaseContext failed");
    }
}
