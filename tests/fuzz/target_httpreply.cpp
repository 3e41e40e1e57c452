// An HTTP reply, or a proxy's answer to the tunnel request, as a connection delivers it, read by readers with the
// bounds the input chooses. Besides the reader's own promises (pieces of any size end alike, nothing kept passes a
// bound, an ended reader takes nothing more) the target judges what was read: a reply cut before its framing ends is
// never whole, a body that runs to the end of the connection holds every byte before the end, and a bound changes an
// outcome only where something passed it.
#include <QByteArray>
#include <QString>

#include "protocol/httpreply.h"
#include "tests/fuzz/fuzztargets.h"
#include "tests/fuzz/httpreplyinput.h"

namespace tavlo {
namespace fuzz {

namespace {

using State = HttpReplyReader::State;

struct Bounds {
    qint64 head;
    qint64 body;
};

struct Reading {
    HttpReplyReader reader;
    qsizetype taken = 0;
    // Read byte by byte: the most that the lines of one stage took at any moment, the byte that ended a stage
    // included (the count starts again with the next stage, which a body stage holds at 0).
    qint64 mostLineBytes = 0;
};

// Feeds bytes in pieces whose sizes come from the seed: 0 in one piece, 1 (or a multiple of 64) byte by byte,
// otherwise pieces of 1 to seed % 64 bytes. Each feed is checked.
Reading read(HttpReplyReader::Kind kind, const Bounds& bounds, const char* bytes, qsizetype size, uint32_t seed,
             bool ends) {
    Reading reading{HttpReplyReader(kind, bounds.head, bounds.body)};
    const uint32_t span = seed % 64;
    uint32_t state = seed;
    for (qsizetype at = 0; at < size;) {
        qsizetype piece = size - at;
        if (seed != 0) {
            state = state * 1103515245u + 12345u;
            piece = qMin<qsizetype>(piece, 1 + qsizetype(span == 0 ? 0 : (state >> 16) % span));
        }
        const bool endedBefore = reading.reader.ended();
        const qint64 linesBefore = reading.reader.lineBytesCounted();
        const qsizetype taken = reading.reader.feed(bytes + at, piece);
        // All of it, unless the reader ended on the way; nothing once it has ended.
        TAVLO_FUZZ_CHECK(taken >= 0 && taken <= piece);
        TAVLO_FUZZ_CHECK(taken == piece || reading.reader.ended());
        TAVLO_FUZZ_CHECK(!endedBefore || taken == 0);
        // Nothing kept passes a bound, at any moment.
        TAVLO_FUZZ_CHECK(reading.reader.lineBytesCounted() <= bounds.head);
        TAVLO_FUZZ_CHECK(reading.reader.body().size() <= bounds.body);
        reading.mostLineBytes =
            qMax(reading.mostLineBytes, qMax(reading.reader.lineBytesCounted(), linesBefore + taken));
        reading.taken += taken;
        at += piece;
    }
    if (ends)
        reading.reader.connectionEnded();
    return reading;
}

Reading ended(Reading reading) {
    reading.reader.connectionEnded();
    return reading;
}

void checkAlike(const Reading& a, const Reading& b) {
    TAVLO_FUZZ_CHECK(a.reader.state() == b.reader.state());
    TAVLO_FUZZ_CHECK(a.reader.failure() == b.reader.failure());
    TAVLO_FUZZ_CHECK(a.reader.status() == b.reader.status());
    TAVLO_FUZZ_CHECK(a.reader.reason() == b.reader.reason());
    TAVLO_FUZZ_CHECK(a.reader.contentEncoding() == b.reader.contentEncoding());
    TAVLO_FUZZ_CHECK(a.reader.body() == b.reader.body());
    // Where the reply ends is where what follows it starts (TLS, after a proxy's answer).
    if (a.reader.state() == State::Done)
        TAVLO_FUZZ_CHECK(a.taken == b.taken);
}

void checkEnd(HttpReplyReader::Kind kind, const Reading& reading, qsizetype size) {
    const HttpReplyReader& reader = reading.reader;
    TAVLO_FUZZ_CHECK((reader.state() == State::Failed) == !reader.failure().isEmpty());
    if (reader.state() == State::TooLarge)
        TAVLO_FUZZ_CHECK(reader.body().isEmpty());
    if (reader.state() != State::Done)
        return;
    TAVLO_FUZZ_CHECK(reading.taken <= size && reader.body().size() <= reading.taken);
    if (kind == HttpReplyReader::Kind::TunnelAnswer) {
        TAVLO_FUZZ_CHECK(reader.status() / 100 == 2);
        TAVLO_FUZZ_CHECK(reader.body().isEmpty());
    } else {
        // An interim answer is never the reply. (A status below 100 is read, and refused by the transport as any
        // status outside 2xx and 3xx is.)
        TAVLO_FUZZ_CHECK(reader.status() / 100 != 1 || reader.status() == 101);
    }
}

bool closedEarly(const HttpReplyReader& reader) {
    return reader.state() == State::Failed &&
           (reader.failure() == QLatin1String("the connection closed before the reply was complete") ||
            reader.failure() == QLatin1String("the connection closed before the proxy's answer was complete"));
}

// A failure for the bound of the lines: the head, a chunk line or the trailers, or a proxy's answer.
bool passedLineBound(const HttpReplyReader& reader) {
    if (reader.state() != State::Failed)
        return false;
    for (const char* text :
         {"the reply's status line and header lines are larger than %1 bytes",
          "a chunk line of the reply is longer than %1 bytes", "the reply's trailer lines are larger than %1 bytes",
          "the proxy's answer to the tunnel request is larger than %1 bytes"})
        if (reader.failure() == QString::fromLatin1(text).arg(reader.maxHead()))
            return true;
    return false;
}

} // namespace

void fuzzHttpReply(const uint8_t* data, size_t size) {
    if (size < 2 || size > size_t(8 * HttpReplyReader::maxBodyBytes))
        return;
    const uint8_t mode = data[0];
    const auto kind =
        (mode & replyTunnelAnswer) != 0 ? HttpReplyReader::Kind::TunnelAnswer : HttpReplyReader::Kind::Reply;
    const bool ends = (mode & replyConnectionEnds) != 0;
    const Bounds bounds{replyHeadBound(mode), replyBodyBound(mode)};
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const qsizetype length = qsizetype(size - 2);

    // Byte by byte, so that mostLineBytes sees every moment.
    const Reading open = read(kind, bounds, bytes, length, 1, false);
    const Reading closed = ended(open);
    const Reading& whole = ends ? closed : open;
    checkEnd(kind, whole, length);
    checkAlike(whole, read(kind, bounds, bytes, length, 0, ends));
    checkAlike(whole, read(kind, bounds, bytes, length, data[1] == 0 ? 1 : data[1], ends));

    // An ended reader stays as it is, whatever comes after.
    if (whole.reader.ended()) {
        Reading after = whole;
        TAVLO_FUZZ_CHECK(after.reader.feed(bytes, length) == 0);
        after.reader.connectionEnded();
        checkAlike(whole, after);
    }

    // A reply that ends by its own framing is cut short by an end of the connection at any byte before that: never
    // whole, never empty, never too large.
    if (open.reader.state() == State::Done && open.taken > 0) {
        const qsizetype cuts[] = {open.taken - 1, qsizetype((data[1] * 2654435761u) % uint32_t(open.taken))};
        for (const qsizetype cut : cuts) {
            const Reading part = read(kind, bounds, bytes, cut, 0, false);
            TAVLO_FUZZ_CHECK(part.reader.state() == State::Reading);
            TAVLO_FUZZ_CHECK(closedEarly(ended(part).reader));
        }
    }

    // A body that the end of the connection ends holds every byte that came before the end: one more byte is one more
    // byte of the body, or the one that passes its bound.
    if (open.reader.state() == State::Reading && closed.reader.state() == State::Done) {
        Reading longer = open;
        TAVLO_FUZZ_CHECK(longer.reader.feed("Z", 1) == 1);
        longer.reader.connectionEnded();
        if (closed.reader.body().size() + 1 > bounds.body) {
            TAVLO_FUZZ_CHECK(longer.reader.state() == State::TooLarge);
        } else {
            TAVLO_FUZZ_CHECK(longer.reader.state() == State::Done);
            TAVLO_FUZZ_CHECK(longer.reader.body() == closed.reader.body() + 'Z');
        }
    }

    // A bound changes the outcome only where it is passed: a reader with the reader's own body bound reads alike
    // unless this one's body passed its bound, which it did exactly when that reader's body passes it.
    if (bounds.body != HttpReplyReader::maxBodyBytes) {
        const Reading wide = read(kind, {bounds.head, HttpReplyReader::maxBodyBytes}, bytes, length, 0, ends);
        if (whole.reader.state() != State::TooLarge)
            checkAlike(whole, wide);
        if (wide.reader.state() == State::Done)
            TAVLO_FUZZ_CHECK((whole.reader.state() == State::TooLarge) == (wide.reader.body().size() > bounds.body));
        if (wide.reader.state() == State::TooLarge)
            TAVLO_FUZZ_CHECK(whole.reader.state() == State::TooLarge);
    }
    // Likewise the head bound: the lines of some stage passed it exactly when a reader with the reader's own bound saw
    // them take more.
    if (bounds.head != HttpReplyReader::maxHeadBytes) {
        const Reading wide = read(kind, {HttpReplyReader::maxHeadBytes, bounds.body}, bytes, length, 1, ends);
        if (!passedLineBound(whole.reader))
            checkAlike(whole, wide);
        TAVLO_FUZZ_CHECK(passedLineBound(whole.reader) == (wide.mostLineBytes > bounds.head));
    }
}

} // namespace fuzz
} // namespace tavlo
