#include "tests/protocol/replyframings.h"

namespace tavlo {
namespace test {

const std::vector<ReplyFraming>& replyFramings() {
    static const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    static const std::vector<ReplyFraming> all = {
        {"an interim answer first", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 5\r\n\r\nhello", "",
         "hello"},
        {"chunks with extensions and trailers",
         ok + "Transfer-Encoding: chunked\r\n\r\n3;x=1\r\nhel\r\n2\r\nlo\r\n0\r\nX-Sum: 1\r\n\r\n", "", "hello"},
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
        {"a length past the bound", ok + "Content-Length: 1048577\r\n\r\nhello",
         "the reply is larger than 1048576 bytes"},
        {"a length cut short by the end of the connection",
         ok + "Content-Length: 10\r\n\r\nhello",
         "the connection closed before the reply was complete",
         {},
         true},
        {"chunks cut short by the end of the connection",
         ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
         "the connection closed before the reply was complete",
         {},
         true},
        {"no length, ended by the end of the connection", ok + "\r\nhello", "", "hello", true},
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
        {"a chunk that is no chunk", ok + "Transfer-Encoding: chunked\r\n\r\nfive\r\nhello\r\n",
         "the reply's chunks are not valid"},
        {"a chunk longer than it says", ok + "Transfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n",
         "the reply's chunks are not valid"},
        {"a chunk line past the bound",
         ok + "Transfer-Encoding: chunked\r\n\r\n5;" + QByteArray(64 * 1024, 'x') + "\r\nhello\r\n0\r\n\r\n",
         "a chunk line of the reply is longer than 65536 bytes"},
        {"trailer lines past the bound",
         ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n" +
             QByteArray("X-Trailer: " + QByteArray(1000, 'a') + "\r\n").repeated(70) + "\r\n",
         "the reply's trailer lines are larger than 65536 bytes"},
        {"a header line that is no header", ok + "Content-Length 5\r\n\r\nhello",
         "the reply has a header line that is no header"},
        // The bound holds for a line whose end never comes as for whole lines.
        {"a head line past the bound without a line end",
         ok + "X-Long: " + QByteArray(64 * 1024, 'a'),
         "the reply's status line and header lines are larger than 65536 bytes",
         {},
         true},
        {"no HTTP", "SSH-2.0-OpenSSH_9.2\r\n", "the reply is not HTTP/1.x"},
    };
    return all;
}

const std::vector<TunnelAnswer>& tunnelAnswers() {
    static const std::vector<TunnelAnswer> all = {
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
         "HTTP/1.1 200 Connection established\r\nX-Long: " + QByteArray(64 * 1024, 'a'),
         "the proxy's answer to the tunnel request is larger than 65536 bytes"},
    };
    return all;
}

} // namespace test
} // namespace tavlo
