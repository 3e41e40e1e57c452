#pragma once

#include <string>
#include <vector>

#include <QByteArray>
#include <QtGlobal>

namespace tavlo {
namespace test {

// A reply as a server frames it, byte for byte, and what the transport makes of it. Read by the reader's own
// tests, by the transport's tests through a real TLS server, and written out as seeds of the reply fuzzer.
struct ReplyFraming {
    const char* name;
    QByteArray reply;
    // What the transport says after "Could not post to <url>: "; empty: the body is the answer.
    std::string refusal;
    QByteArray body = {};
    // The server closes the connection after the reply; otherwise header lines follow it without end (what follows
    // a reply's end is never read).
    bool closes = false;
};

// The framings for a reader with the reader's own bounds, and for one with the given bounds: the rows that reach a
// bound are built from it and name it in their refusal.
const std::vector<ReplyFraming>& replyFramings();
std::vector<ReplyFraming> replyFramings(qint64 maxHead, qint64 maxBody);

// Bounds far smaller than the reader's own for which every row of the tables holds as well. The reader's tests read
// the tables with them, and the reply fuzzer's seeds are written with them, so that a fuzzer's inputs of a few kB
// reach every bound.
struct ReplyBounds {
    qint64 head;
    qint64 body;
};
const std::vector<ReplyBounds>& smallReplyBounds();

// A proxy's answer to the tunnel request and what the transport makes of it.
struct TunnelAnswer {
    const char* name;
    QByteArray answer;
    // After "Could not post to <url>: "; empty: the tunnel is open.
    std::string refusal;
};

const std::vector<TunnelAnswer>& tunnelAnswers();
std::vector<TunnelAnswer> tunnelAnswers(qint64 maxHead);

} // namespace test
} // namespace tavlo
