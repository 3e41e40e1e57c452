#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include "tests/support/httpstestserver.h"

class QTcpServer;

namespace tavlo {
namespace test {

// A plain HTTP proxy on loopback that understands only CONNECT, and a SOCKS5 proxy (without authentication,
// CONNECT only) on the same port, for tests of proxy selection. It records
// every request it reads and tunnels to loopback addresses and to the hosts it has been told about: the name
// server.tavlo.test (and any other mapped with mapHost) leads to an address of this machine, so a client can
// reach the loopback server through it by name, as it would reach a real server (Qt's application-wide proxy
// lookup goes around proxies for loopback addresses). Anything else is answered with an error: 405 for other methods,
// 502 for hosts it does not know or cannot reach. Lives on the thread that creates it, like HttpsTestServer.
class RecordingConnectProxy : public QObject {
    Q_OBJECT
public:
    explicit RecordingConnectProxy(QObject* parent = nullptr);
    ~RecordingConnectProxy() override;

    // Listens on 127.0.0.1 on a free port. False when it cannot.
    bool listen();
    quint16 port() const;

    void mapHost(const QString& name, const QHostAddress& address);

    // Every request head read, in order; the body is empty (a tunnel's bytes are not recorded). A SOCKS5 connect
    // is recorded with the method "SOCKS5" and its target as "host:port".
    QList<HttpRequest> requests() const { return _requests; }
    // The tunnel targets ("host:port") of CONNECT requests and SOCKS5 connects, in order: a name where the client
    // left the lookup to the proxy.
    QList<QByteArray> connectTargets() const;
    // Tunnels established so far.
    int tunnels() const { return _tunnels; }

private:
    class Connection;
    friend class Connection;

    void acceptPending();

    QTcpServer* _server;
    QHash<QString, QHostAddress> _hosts;
    QList<HttpRequest> _requests;
    int _tunnels = 0;
};

} // namespace test
} // namespace tavlo
