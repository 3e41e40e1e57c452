/*
 * Runs one SendAndReceive and turns either its reply or the exception it throws into a
 * TransportOutcome value, so tables of cases can compare replies, localized errors and plain
 * failures as data.
 */
#pragma once

#include <string>

#include <QString>

#include "deps/cpp_modules/ByteArray.h"
#include "deps/cpp_modules/exceptions.h"
#include "protocol/bytearraysender.h"

namespace tavlo {
namespace test {

// What one SendAndReceive ended with, so that tables of cases can compare outcomes.
struct TransportOutcome {
    enum Kind { Reply, Localized, Failure };
    Kind kind = Reply;
    QByteArray reply;
    std::string technical;
    QString userText;
};

// kind stays Reply unless a handler below sets it; an exception that is neither a
// LocalizedException nor a std::runtime_error is not caught here and reaches the test.
inline TransportOutcome sendAndReceive(ByteArraySender& sender, const std::string& path, const QByteArray& body) {
    TransportOutcome outcome;
    try {
        outcome.reply = toQByteArray(sender.SendAndReceive(path, ByteArray(sliceOf(body))));
    } catch (const LocalizedException& e) {
        outcome.kind = TransportOutcome::Localized;
        outcome.technical = e.what();
        outcome.userText = e.userText;
    } catch (const std::runtime_error& e) {
        outcome.kind = TransportOutcome::Failure;
        outcome.technical = e.what();
    }
    return outcome;
}

inline const QString connectionUserText = QStringLiteral("Tjek om din computer er forbundet til internettet.");

} // namespace test
} // namespace tavlo
