/*
 * Builds the tables of HTTP replies and proxy tunnel answers, each with the refusal text the
 * transport must give or the body it must deliver. The builders that take bounds size and word the
 * rows that probe a bound from those bounds. The versions without parameters build once with
 * HttpReplyReader's own bounds and keep the result in a function-local static. smallReplyBounds
 * lists smaller head and body pairs for which the same rows hold, so the same tables run with
 * cheap sizes.
 */
#include "tests/protocol/replyframings.h"

#include "protocol/httpreply.h"

namespace tavlo {
namespace test {

namespace {

QByteArray number(qint64 value) {
    return QByteArray::number(value);
}

} // namespace

std::vector<ReplyFraming> replyFramings(qint64 maxHead, qint64 maxBody) {
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
    const std::string closedEarly = "the connection closed before the reply was complete";
    // With a body bound of 64 this reads "the reply is larger than 64 bytes".
    const std::string tooLarge = "the reply is larger than " + number(maxBody).toStdString() + " bytes";
    const std::string headTooLarge =
        "the reply's status line and header lines are larger than " + number(maxHead).toStdString() + " bytes";
    // Each chunk's lines ("1", then the empty line after its byte) are a stage of their own, bounded on their own:
    // together they pass the head bound, each stage stays far below it.
    const qint64 oneByteChunks = maxHead / 3;
    // One line is 13 + maxHead / 8 bytes, below the bound, but nine of them pass it. With a head
    // bound of 96 a line is 25 bytes and nine are 225.
    const QByteArray trailerLine = "X-Trailer: " + QByteArray(maxHead / 8, 'a') + "\r\n";
    // Row layout: name, the reply's bytes, the refusal (empty means the body is accepted), the
    // expected body, and whether the server closes the connection afterwards. Rows whose body ends
    // with the connection, or which expect the "closed" refusal, must close.
    return {
        {"an interim answer first", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 5\r\n\r\nhello", "",
         "hello"},
        // An interim answer's framing is not the reply's.
        {"an interim answer with a length", "HTTP/1.1 100 Continue\r\nContent-Length: 3\r\n\r\n" + ok + "\r\nhello", "",
         "hello", true},
        {"chunks with extensions and trailers", chunked + "3;x=1\r\nhel\r\n2\r\nlo\r\n0\r\nX-Sum: 1\r\n\r\n", "",
         "hello"},
        {"many one-byte chunks", chunked + QByteArray("1\r\nx\r\n").repeated(oneByteChunks) + "0\r\n\r\n", "",
         QByteArray(oneByteChunks, 'x')},
        {"bare line ends", "HTTP/1.0 200 OK\nContent-Length: 5\n\nhello", "", "hello"},
        {"folded header lines", ok + "Content-Length:\r\n 5\r\n\r\nhello", "", "hello"},
        {"lengths that agree", ok + "Content-Length: 5, 5\r\nContent-Length: 5\r\n\r\nhello", "", "hello"},
        {"lengths that disagree", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
         "the reply's Content-Length is not valid"},
        {"an empty length", ok + "Content-Length:\r\n\r\nhello", "the reply's Content-Length is not valid", {}, true},
        {"an empty length beside a valid one", ok + "Content-Length:\r\nContent-Length: 5\r\n\r\nhello",
         "the reply's Content-Length is not valid"},
        {"a length that is no number", ok + "Content-Length: 5x\r\n\r\nhello",
         "the reply's Content-Length is not valid"},
        {"a length at the bound", ok + "Content-Length: " + number(maxBody) + "\r\n\r\n" + QByteArray(maxBody, 'a'), "",
         QByteArray(maxBody, 'a')},
        {"a length past the bound", ok + "Content-Length: " + number(maxBody + 1) + "\r\n\r\nhello", tooLarge},
        {"a length cut short by the end of the connection",
         ok + "Content-Length: 10\r\n\r\nhello",
         closedEarly,
         {},
         true},
        // Neither an unfinished head nor a chunked body without its last chunk is an empty reply.
        {"a status line cut short by the end of the connection", "HTTP/1.1 20", closedEarly, {}, true},
        {"a head cut short by the end of the connection", ok + "Content-Length: 5\r\n", closedEarly, {}, true},
        {"an end of the connection before the first chunk", chunked, closedEarly, {}, true},
        {"chunks cut short by the end of the connection", chunked + "5\r\nhello\r\n", closedEarly, {}, true},
        {"no length, ended by the end of the connection", ok + "\r\nhello", "", "hello", true},
        {"no length, past the bound before the end of the connection",
         ok + "\r\n" + QByteArray(maxBody + 1, 'a'),
         tooLarge,
         {},
         true},
        {"identity beside a length", ok + "Transfer-Encoding: identity\r\nContent-Length: 5\r\n\r\nhello", "", "hello"},
        {"identity without a length", ok + "Transfer-Encoding: identity\r\n\r\nhello", "", "hello", true},
        {"identity and chunked", ok + "Transfer-Encoding: identity, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "",
         "hello"},
        {"chunked over a length",
         ok + "Content-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "", "hello"},
        {"chunked twice on one line", ok + "Transfer-Encoding: chunked, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "the reply names the chunked transfer coding more than once (Transfer-Encoding: chunked, chunked)"},
        {"chunked on two lines",
         ok + "Transfer-Encoding: chunked\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "the reply names the chunked transfer coding more than once (Transfer-Encoding: chunked, Chunked)"},
        {"a compressing transfer coding", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n",
         "the reply is compressed (Transfer-Encoding: gzip, chunked)"},
        {"a folded content coding", ok + "Content-Encoding: identity\r\n gzip\r\nContent-Length: 5\r\n\r\nhello",
         "the reply is compressed (Content-Encoding: identity, gzip)"},
        {"a chunk that is no chunk", chunked + "five\r\nhello\r\n", "the reply's chunks are not valid"},
        {"a chunk longer than it says", chunked + "3\r\nhello\r\n0\r\n\r\n", "the reply's chunks are not valid"},
        // Sixteen hexadecimal digits pass what a signed 64-bit number holds; read as 0 they would end the body.
        {"a chunk size of sixteen digits",
         chunked + "5\r\nhello\r\nffffffffffffffff\r\n\r\n",
         "the reply's chunks are not valid",
         {},
         true},
        // Refused as soon as it is declared, before a byte of it arrives.
        {"a chunk declared past the bound", chunked + QByteArray::number(maxBody + 1, 16) + "\r\nhello", tooLarge},
        {"a chunk line past the bound", chunked + "5;" + QByteArray(maxHead, 'x') + "\r\nhello\r\n0\r\n\r\n",
         "a chunk line of the reply is longer than " + number(maxHead).toStdString() + " bytes"},
        {"trailer lines past the bound", chunked + "5\r\nhello\r\n0\r\n" + trailerLine.repeated(9) + "\r\n",
         "the reply's trailer lines are larger than " + number(maxHead).toStdString() + " bytes"},
        {"a header line that is no header", ok + "Content-Length 5\r\n\r\nhello",
         "the reply has a header line that is no header"},
        // The bound holds for a line whose end never comes as for whole lines.
        {"a head line past the bound without a line end",
         ok + "X-Long: " + QByteArray(maxHead, 'a'),
         headTooLarge,
         {},
         true},
        {"header lines past the bound", ok + trailerLine.repeated(9) + "\r\nhello", headTooLarge},
        {"no HTTP", "SSH-2.0-OpenSSH_9.2\r\n", "the reply is not HTTP/1.x"},
    };
}

// The rows at the reader's real bounds. Some of these replies are large, which is why they are
// built only once.
const std::vector<ReplyFraming>& replyFramings() {
    static const std::vector<ReplyFraming> all =
        replyFramings(HttpReplyReader::maxHeadBytes, HttpReplyReader::maxBodyBytes);
    return all;
}

const std::vector<ReplyBounds>& smallReplyBounds() {
    // Pairs of head and body bounds. With {96, 64}, "a length at the bound" sends exactly 64 bytes
    // and expects all 64 back.
    static const std::vector<ReplyBounds> all = {{96, 64}, {160, 256}, {256, 1024}};
    return all;
}

// Only a 200 status opens the tunnel. An interim 100 answer is refused even though a 200 follows
// it, and its status line is quoted in the refusal.
std::vector<TunnelAnswer> tunnelAnswers(qint64 maxHead) {
    return {
        {"established", "HTTP/1.1 200 Connection established\r\n\r\n", ""},
        {"established with header lines", "HTTP/1.0 200 OK\nProxy-Agent: test\n\n", ""},
        {"authentication wanted",
         "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: "
         "0\r\n\r\n",
         "the proxy refused the tunnel: HTTP/1.1 407 Proxy Authentication Required"},
        {"forbidden", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
         "the proxy refused the tunnel: HTTP/1.1 403 Forbidden"},
        {"an interim answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n",
         "the proxy refused the tunnel: HTTP/1.1 100 Continue"},
        {"no HTTP", "SSH-2.0-OpenSSH_9.2\r\n", "the proxy's answer to the tunnel request is not HTTP"},
        {"a head line past the bound without a line end",
         "HTTP/1.1 200 Connection established\r\nX-Long: " + QByteArray(maxHead, 'a'),
         "the proxy's answer to the tunnel request is larger than " + number(maxHead).toStdString() + " bytes"},
    };
}

// Cached with the reader's own head bound, like the reply table.
const std::vector<TunnelAnswer>& tunnelAnswers() {
    static const std::vector<TunnelAnswer> all = tunnelAnswers(HttpReplyReader::maxHeadBytes);
    return all;
}

} // namespace test
} // namespace tavlo
