#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/httpreply.h"
#include "tests/protocol/replyframings.h"

using tavlo::test::ReplyBounds;
using tavlo::test::replyFramings;
using tavlo::test::smallReplyBounds;
using tavlo::test::tunnelAnswers;

namespace {

using State = HttpReplyReader::State;

// How a reader ended, in the transport's words: what it says after "Could not post to <url>: ", or "" with the
// body for an answer. The transport refuses a content coding itself, from what the reader tells.
std::string verdict(const HttpReplyReader& reader) {
    switch (reader.state()) {
    case State::Reading:
        return "still reading";
    case State::Failed:
        return reader.failure().toStdString();
    case State::TooLarge:
        return "the reply is larger than " + std::to_string(reader.maxBody()) + " bytes";
    case State::Done:
        break;
    }
    const QByteArray coding = reader.contentEncoding();
    if (!coding.isEmpty() && coding.compare("identity", Qt::CaseInsensitive) != 0)
        return "the reply is compressed (Content-Encoding: " + coding.toStdString() + ")";
    return "";
}

// The reader's own bounds first, then the small ones that the tables hold for.
std::vector<ReplyBounds> allBounds() {
    std::vector<ReplyBounds> all = {{HttpReplyReader::maxHeadBytes, HttpReplyReader::maxBodyBytes}};
    all.insert(all.end(), smallReplyBounds().begin(), smallReplyBounds().end());
    return all;
}

// Feeds the bytes in pieces of the given size (0: in one piece), then the end of the connection where asked; what
// the reader keeps stays within its bounds after every piece.
HttpReplyReader readInPieces(HttpReplyReader::Kind kind, const QByteArray& bytes, qsizetype piece, bool ends,
                             qsizetype* taken = nullptr, const ReplyBounds& bounds = allBounds().front()) {
    HttpReplyReader reader(kind, bounds.head, bounds.body);
    qsizetype total = 0;
    for (qsizetype at = 0; at < bytes.size(); at += piece == 0 ? bytes.size() : piece) {
        total += reader.feed(bytes.mid(at, piece == 0 ? bytes.size() : piece));
        if (reader.lineBytesCounted() > bounds.head || reader.body().size() > bounds.body) {
            ADD_FAILURE() << "past a bound after " << total << " bytes";
            break;
        }
    }
    if (ends)
        reader.connectionEnded();
    if (taken != nullptr)
        *taken = total;
    return reader;
}

// The framings as servers send them, read whole and a byte at a time, with the same outcome either way, by readers
// with their own bounds and with small ones.
TEST(HttpReplyReader, ReadsTheFramings) {
    for (const ReplyBounds& bounds : allBounds()) {
        SCOPED_TRACE("bounds " + std::to_string(bounds.head) + ", " + std::to_string(bounds.body));
        for (const auto& c : replyFramings(bounds.head, bounds.body)) {
            SCOPED_TRACE(c.name);
            for (const qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
                SCOPED_TRACE(piece);
                const HttpReplyReader reader =
                    readInPieces(HttpReplyReader::Kind::Reply, c.reply, piece, c.closes, nullptr, bounds);
                EXPECT_EQ(verdict(reader), c.refusal);
                if (c.refusal.empty()) {
                    EXPECT_EQ(reader.status(), 200);
                    EXPECT_EQ(reader.body(), c.body);
                }
            }
        }
    }
}

// What follows a reply's end, or a proxy's answer, is not taken: after a tunnel's answer it is TLS.
TEST(HttpReplyReader, TakesNothingBeyondTheEnd) {
    const QByteArray after = QByteArray::fromHex("16030100") + "more";
    for (const ReplyBounds& bounds : allBounds()) {
        SCOPED_TRACE("head bound " + std::to_string(bounds.head));
        for (const auto& c : tunnelAnswers(bounds.head)) {
            SCOPED_TRACE(c.name);
            qsizetype taken = 0;
            const HttpReplyReader reader =
                readInPieces(HttpReplyReader::Kind::TunnelAnswer, c.answer + after, 0, false, &taken, bounds);
            if (c.refusal.empty()) {
                EXPECT_EQ(reader.state(), State::Done);
                EXPECT_EQ(taken, c.answer.size());
            } else {
                EXPECT_EQ(reader.state(), State::Failed);
                EXPECT_EQ(reader.failure().toStdString(), c.refusal);
            }
        }
    }
    const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    HttpReplyReader reader;
    EXPECT_EQ(reader.feed(reply + "HTTP/1.1 200 OK\r\n"), reply.size());
    EXPECT_EQ(reader.feed("more"), 0);
    EXPECT_EQ(reader.body(), "hello");
}

// A head line that never ends is refused once it passes the bound, having kept no more than the bound, however the
// bytes come; so is a body without a length once it passes its own.
TEST(HttpReplyReader, EndlessInputIsCutOffAtTheBound) {
    for (const qsizetype piece : {qsizetype(1000), qsizetype(16 * 1024)}) {
        SCOPED_TRACE(piece);
        HttpReplyReader head;
        head.feed("HTTP/1.1 200 OK\r\nX-Long: ");
        qsizetype fed = 0;
        while (!head.ended() && fed < 4 * HttpReplyReader::maxHeadBytes)
            fed += head.feed(QByteArray(piece, 'a'));
        EXPECT_EQ(head.failure(),
                  QStringLiteral("the reply's status line and header lines are larger than 65536 bytes"));
        EXPECT_LE(fed, HttpReplyReader::maxHeadBytes + piece);

        HttpReplyReader body;
        body.feed("HTTP/1.1 200 OK\r\n\r\n");
        fed = 0;
        while (!body.ended() && fed < 4 * HttpReplyReader::maxBodyBytes)
            fed += body.feed(QByteArray(piece, 'a'));
        EXPECT_EQ(body.state(), State::TooLarge);
        EXPECT_EQ(fed, HttpReplyReader::maxBodyBytes + 1);
        EXPECT_TRUE(body.body().isEmpty());
    }
}

} // namespace
