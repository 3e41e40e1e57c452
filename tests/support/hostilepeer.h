#pragma once

#include <QByteArray>
#include <QObject>

#include "tests/support/testpki.h"

class QTcpServer;

namespace tavlo {
namespace test {

// A peer on loopback that misbehaves on purpose, for tests of what the transport bounds and closes. Once a
// client has sent something it answers with an opening (a status line, or a whole reply written byte for byte)
// and then header lines without end, as fast as the connection takes them; with no opening it never answers at
// all. Over TLS it plays a server, in the
// clear a proxy. It counts what it sent and the connections that the client still holds open. Lives on the thread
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

    // Connections accepted so far, and those of them that the client has not closed yet.
    int accepted() const { return _accepted; }
    int open() const { return _open; }
    // Bytes handed to the connections so far (no more than the connections took).
    qint64 bytesSent() const { return _bytesSent; }

private:
    class Connection;
    friend class Connection;

    void acceptPending();

    QTcpServer* _server;
    QByteArray _opening;
    int _accepted = 0;
    int _open = 0;
    qint64 _bytesSent = 0;
};

} // namespace test
} // namespace tavlo
