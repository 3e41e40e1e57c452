#pragma once

#include <string>
#include <vector>

#include <QByteArray>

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

const std::vector<ReplyFraming>& replyFramings();

// A proxy's answer to the tunnel request and what the transport makes of it.
struct TunnelAnswer {
    const char* name;
    QByteArray answer;
    // After "Could not post to <url>: "; empty: the tunnel is open.
    std::string refusal;
};

const std::vector<TunnelAnswer>& tunnelAnswers();

} // namespace test
} // namespace tavlo
