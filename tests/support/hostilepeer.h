#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSsl>

#include "tests/support/testpki.h"

class QTcpServer;

namespace tavlo {
namespace test {

// A peer on loopback that misbehaves on purpose, for tests of what the transport bounds and closes. Once a
// client has sent something it answers with an opening (a status line, or a whole reply written byte for byte)
// and then a filler without end (header lines, unless told otherwise), as fast as the connection takes it, or it
// ends the connection in one of the ways connections end; with no opening it never answers at all. Over TLS it plays a
// server, in the clear a proxy. It counts what it sent and received and the connections that the client still holds
// open. Lives on the thread that creates it, like HttpsTestServer.
class HostilePeer : public QObject {
    Q_OBJECT
public:
    // identity: the server's certificate and key for TLS; nullptr: in the clear.
    explicit HostilePeer(const QByteArray& opening, const TestIdentity* identity = nullptr, QObject* parent = nullptr);
    ~HostilePeer() override;

    // Listens on 127.0.0.1 on a free port. False when it cannot.
    bool listen();
    quint16 port() const;

    // The TLS versions the server's side speaks (by default those of Qt's default configuration); over TLS only.
    void setTlsProtocol(QSsl::SslProtocol protocol);

    // Answers after the opening, each sent when the client has spoken again after the one before (as a SOCKS5
    // proxy answers the greeting, then the connect request); the filler or the close follows the last.
    void setFurtherAnswers(const QList<QByteArray>& answers) { _furtherAnswers = answers; }
    // What follows the last answer, again and again (by default header lines of about 1 kB each); empty: nothing.
    void setFiller(const QByteArray& filler) { _filler = filler; }
    // How a connection ends once its last answer is sent, instead of going on with the filler.
    enum class Ending {
        None,  // it does not end: the filler follows
        Close, // a clean close: over TLS, its closing alert (close_notify) comes first
        Fin,   // the server's half of the TCP connection is closed (FIN) without TLS's closing alert
        Reset, // the connection is reset (RST) once the client's system has taken every byte sent
        Drop,  // the client's own system aborts its connection, as when the network under it goes; needs the right
               // to (CAP_NET_ADMIN): dropRefusal() says when it was not given
        Garble // bytes that are no TLS record follow, as a device on the way might write into the stream
    };
    void setEnding(Ending ending) { _ending = ending; }
    void setCloseWhenAnswered(bool close) { _ending = close ? Ending::Close : Ending::None; }

    // The errno with which the system refused the last Drop (then the connection was reset instead); 0: none.
    int dropRefusal() const { return _dropRefusal; }

    // Connections accepted so far, and those of them that the client has not closed yet.
    int accepted() const { return _accepted; }
    int open() const { return _open; }
    // Connections whose TLS handshake the server's side finished.
    int encrypted() const { return _encrypted; }
    // Bytes handed to the connections so far (no more than the connections took).
    qint64 bytesSent() const { return _bytesSent; }
    // Bytes the clients sent (over TLS, those inside it).
    qint64 bytesReceived() const { return _bytesReceived; }

private:
    class Connection;
    friend class Connection;

    void acceptPending();

    QTcpServer* _server;
    QByteArray _opening;
    QList<QByteArray> _furtherAnswers;
    QByteArray _filler;
    Ending _ending = Ending::None;
    int _dropRefusal = 0;
    int _accepted = 0;
    int _open = 0;
    int _encrypted = 0;
    qint64 _bytesSent = 0;
    qint64 _bytesReceived = 0;
};

} // namespace test
} // namespace tavlo
