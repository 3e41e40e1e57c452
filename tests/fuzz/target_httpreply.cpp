// An HTTP reply, or a proxy's answer to the tunnel request, as a connection delivers it: read in one piece and in
// pieces of other sizes, which must end alike, the body never past its bound, and a reader that has ended taking
// nothing more.
#include <QByteArray>
#include <QString>

#include "protocol/httpreply.h"
#include "tests/fuzz/fuzztargets.h"

namespace tavlo {
namespace fuzz {

namespace {

struct Reading {
    HttpReplyReader reader;
    qsizetype taken = 0;
};

// Feeds bytes in pieces whose sizes come from the seed (0: in one piece), checking each feed.
Reading read(HttpReplyReader::Kind kind, const char* bytes, qsizetype size, uint8_t seed, bool ends) {
    Reading reading{HttpReplyReader(kind)};
    uint32_t state = seed;
    for (qsizetype at = 0; at < size;) {
        qsizetype piece = size - at;
        if (seed != 0) {
            state = state * 1103515245u + 12345u;
            piece = qMin<qsizetype>(piece, 1 + qsizetype((state >> 16) % (seed % 64 + 1)));
        }
        const bool endedBefore = reading.reader.ended();
        const qsizetype taken = reading.reader.feed(bytes + at, piece);
        // All of it, unless the reader ended on the way; nothing once it has ended.
        TAVLO_FUZZ_CHECK(taken >= 0 && taken <= piece);
        TAVLO_FUZZ_CHECK(taken == piece || reading.reader.ended());
        TAVLO_FUZZ_CHECK(!endedBefore || taken == 0);
        TAVLO_FUZZ_CHECK(reading.reader.body().size() <= HttpReplyReader::maxBodyBytes);
        reading.taken += taken;
        at += piece;
    }
    if (ends)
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
    if (a.reader.state() == HttpReplyReader::State::Done)
        TAVLO_FUZZ_CHECK(a.taken == b.taken);
}

void checkEnd(HttpReplyReader::Kind kind, const HttpReplyReader& reader) {
    using State = HttpReplyReader::State;
    TAVLO_FUZZ_CHECK((reader.state() == State::Failed) == !reader.failure().isEmpty());
    if (reader.state() == State::TooLarge)
        TAVLO_FUZZ_CHECK(reader.body().isEmpty());
    if (reader.state() != State::Done)
        return;
    if (kind == HttpReplyReader::Kind::TunnelAnswer) {
        TAVLO_FUZZ_CHECK(reader.status() / 100 == 2);
        TAVLO_FUZZ_CHECK(reader.body().isEmpty());
    } else {
        // An interim answer is never the reply. (A status below 100 is read, and refused by the transport as any
        // status outside 2xx and 3xx is.)
        TAVLO_FUZZ_CHECK(reader.status() / 100 != 1 || reader.status() == 101);
    }
}

} // namespace

// The first byte picks the reader (bit 0: a proxy's answer) and whether the connection ends after the bytes
// (bit 1); the second seeds the sizes of the pieces; the rest is what the connection delivers.
void fuzzHttpReply(const uint8_t* data, size_t size) {
    if (size < 2 || size > size_t(8 * HttpReplyReader::maxBodyBytes))
        return;
    const auto kind = (data[0] & 1) != 0 ? HttpReplyReader::Kind::TunnelAnswer : HttpReplyReader::Kind::Reply;
    const bool ends = (data[0] & 2) != 0;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const qsizetype length = qsizetype(size - 2);

    const Reading whole = read(kind, bytes, length, 0, ends);
    checkEnd(kind, whole.reader);
    checkAlike(whole, read(kind, bytes, length, data[1] == 0 ? 1 : data[1], ends));
    checkAlike(whole, read(kind, bytes, length, 1, ends));

    // An ended reader stays as it is, whatever comes after.
    if (whole.reader.ended()) {
        HttpReplyReader after = whole.reader;
        TAVLO_FUZZ_CHECK(after.feed(bytes, length) == 0);
        after.connectionEnded();
        checkAlike(whole, Reading{after, whole.taken});
    }
}

} // namespace fuzz
} // namespace tavlo
