#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include "tests/support/testpki.h"

class QTcpServer;

namespace tavlo {
namespace test {

// A peer on loopback that misbehaves on purpose, for tests of what the transport bounds and closes. Once a
// client has sent something it answers with an opening (a status line, or a whole reply written byte for byte)
// and then a filler without end (header lines, unless told otherwise), as fast as the connection takes it, or it
// closes the connection; with no opening it never answers at all. Over TLS it plays a server, in the clear a proxy.
// It counts what it sent and received and the connections that the client still holds open. Lives on the thread
// that creates it, like HttpsTestServer.
class HostilePeer : public QObject {
    Q_OBJECT
public:
    // identity: the server's certificate and key for TLS; nullptr: in the clear.
    explicit HostilePeer(const QByteArray& opening, const TestIdentity* identity = nullptr, QObject* parent = nullptr);
    ~HostilePeer() override;

    // Listens on 127.0.0.1 on a free port. False when it cannot.
    bool listen();
    quint16 port() const;

    // Answers after the opening, each sent when the client has spoken again after the one before (as a SOCKS5
    // proxy answers the greeting, then the connect request); the filler or the close follows the last.
    void setFurtherAnswers(const QList<QByteArray>& answers) { _furtherAnswers = answers; }
    // What follows the last answer, again and again (by default header lines of about 1 kB each); empty: nothing.
    void setFiller(const QByteArray& filler) { _filler = filler; }
    // Closes each connection once its last answer is sent, instead of sending the filler.
    void setCloseWhenAnswered(bool close) { _closeWhenAnswered = close; }

    // Connections accepted so far, and those of them that the client has not closed yet.
    int accepted() const { return _accepted; }
    int open() const { return _open; }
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
    bool _closeWhenAnswered = false;
    int _accepted = 0;
    int _open = 0;
    qint64 _bytesSent = 0;
    qint64 _bytesReceived = 0;
};

} // namespace test
} // namespace tavlo
