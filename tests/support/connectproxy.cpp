/*
 * Accepts loopback clients and, for each connection, reads either an HTTP request head or a SOCKS5
 * greeting and connect. It records what it read in the owner's request list, then either answers
 * with an error or opens an upstream socket to a loopback or mapped address. Once the upstream
 * connects, the connection counts a tunnel, sends the success reply and forwards bytes both ways.
 * Bytes the client sent early are held in the buffer and flushed at that point. Each Connection is
 * parented to the proxy and owns both of its sockets, so deleting it closes them.
 */
#include "tests/support/connectproxy.h"

#include <QtEndian>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace tavlo {
namespace test {

namespace {
// Bound on an unfinished HTTP head: a client that sends more than 64 KiB without a blank line gets
// 400.
constexpr int maxHeadBytes = 64 * 1024;
}

// One client connection: reads the request head, then either answers with an error or becomes a tunnel.
class RecordingConnectProxy::Connection : public QObject {
public:
    Connection(RecordingConnectProxy* owner, QTcpSocket* client)
        : QObject(owner), _owner(owner), _client(client), _upstream(new QTcpSocket(this)) {
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this] { fromClient(); });
        connect(client, &QTcpSocket::disconnected, this, [this] { finish(); });
        connect(_upstream, &QTcpSocket::connected, this, [this] { tunnelOpened(); });
        connect(_upstream, &QTcpSocket::readyRead, this, [this] { _client->write(_upstream->readAll()); });
        connect(_upstream, &QTcpSocket::disconnected, this, [this] { finish(); });
        // Before the tunnel is up, a failed upstream connect is reported to the client as 502;
        // afterwards an error just ends both sides.
        connect(_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (_finished)
                return;
            if (!_tunnel)
                answer(502, "Bad Gateway");
            else
                finish();
        });
        // Bytes may already be waiting before readyRead was connected, so the buffer is read once
        // here.
        fromClient();
    }

private:
    void fromClient() {
        _buffer += _client->readAll();
        if (_tunnel) {
            _upstream->write(_buffer);
            _buffer.clear();
            return;
        }
        if (_headRead)
            return; // waiting for the upstream connection; keep what the client sends meanwhile
        // A first byte of 5 is the SOCKS version, which no HTTP method starts with, so one port
        // serves both protocols; once chosen, SOCKS stays chosen for every later read.
        if (_socks || (!_buffer.isEmpty() && _buffer.at(0) == 5)) {
            socks();
            return;
        }
        const int headEnd = _buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (_buffer.size() > maxHeadBytes)
                answer(400, "Bad Request");
            return;
        }
        // From here on fromClient no longer parses: bytes behind the head stay in _buffer for the
        // tunnel.
        _headRead = true;
        // Splitting on \n and trimming each line drops the \r of each CRLF; header lines without a
        // colon are skipped rather than rejected.
        const QList<QByteArray> lines = _buffer.left(headEnd).split('\n');
        // Removes the head and its blank line (4 bytes); what remains is data the client sent
        // ahead of the tunnel.
        _buffer.remove(0, headEnd + 4);
        HttpRequest request;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3) {
            answer(400, "Bad Request");
            return;
        }
        request.method = requestLine[0];
        request.target = requestLine[1];
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // Every well-formed head is recorded, including those answered with 405 below.
        _owner->_requests.append(request);
        if (request.method != "CONNECT") {
            answer(405, "Method Not Allowed");
            return;
        }
        openTunnel(request.target);
    }

    // A SOCKS5 client: the greeting (only "no authentication" is accepted), then one CONNECT to an IPv4 or IPv6
    // address or to a name, which this proxy resolves.
    void socks() {
        _socks = true;
        if (!_greeted) {
            // Waits until the whole greeting is in: the version, the method count, then that many
            // method bytes; for 05 01 00 that is 3 bytes.
            if (_buffer.size() < 2 || _buffer.size() < 2 + quint8(_buffer.at(1)))
                return;
            const QByteArray methods = _buffer.mid(2, quint8(_buffer.at(1)));
            _buffer.remove(0, 2 + methods.size());
            _greeted = true;
            if (!methods.contains('\0')) {
                _client->write(QByteArray::fromRawData("\x05\xff", 2));
                _client->disconnectFromHost();
                return;
            }
            _client->write(QByteArray::fromRawData("\x05\x00", 2));
        }
        // At least 5 bytes are needed before the address type (byte 3) and, for names, the name
        // length (byte 4) can be read.
        if (_buffer.size() < 5)
            return;
        const int type = _buffer.at(3);
        // IPv4 takes 4 address bytes and IPv6 16; any other type is read as a length-prefixed
        // name, so a 16-character name gives 17 and the request needs 4 + 17 + 2 = 23 bytes.
        const int addressBytes = type == 1 ? 4 : type == 4 ? 16 : 1 + quint8(_buffer.at(4));
        if (_buffer.size() < 4 + addressBytes + 2)
            return;
        QString host;
        if (type == 1)
            host = QHostAddress(qFromBigEndian<quint32>(_buffer.constData() + 4)).toString();
        else if (type == 4)
            host = QHostAddress(reinterpret_cast<const quint8*>(_buffer.constData() + 4)).toString();
        else
            host = QString::fromLatin1(_buffer.mid(5, addressBytes - 1));
        const quint16 port = qFromBigEndian<quint16>(_buffer.constData() + 4 + addressBytes);
        // Only version 5, command 1 and a known address type open a tunnel; anything else is still
        // recorded, then refused with 502.
        const bool connect = _buffer.at(0) == 5 && _buffer.at(1) == 1 && (type == 1 || type == 3 || type == 4);
        _buffer.remove(0, 4 + addressBytes + 2);
        _headRead = true;
        HttpRequest request;
        request.method = "SOCKS5";
        // IPv6 hosts are bracketed, as in [::1]:443, so that openTunnel's QUrl can split off the
        // port.
        request.target = (type == 4 ? '[' + host + ']' : host).toLatin1() + ':' + QByteArray::number(port);
        _owner->_requests.append(request);
        if (!connect) {
            answer(502, "Bad Gateway");
            return;
        }
        openTunnel(request.target);
    }

    // target: "host:port"; QUrl also takes bracketed IPv6 hosts apart.
    void openTunnel(const QByteArray& target) {
        const QUrl authority(QStringLiteral("tunnel://") + QString::fromLatin1(target));
        QHostAddress address(authority.host());
        // Loopback literals are dialled as given; any other host, name or literal, is dialled only
        // through the lowercase name map, and an unmapped one leaves a null address.
        if (!address.isLoopback()) {
            const auto mapped = _owner->_hosts.constFind(authority.host().toLower());
            address = mapped != _owner->_hosts.cend() ? mapped.value() : QHostAddress();
        }
        // QUrl reports a missing port as -1, which is caught here together with an unparsable
        // target.
        if (!authority.isValid() || authority.port() <= 0 || address.isNull()) {
            answer(502, "Bad Gateway");
            return;
        }
        _upstream->connectToHost(address, static_cast<quint16>(authority.port()));
    }

    void tunnelOpened() {
        _tunnel = true;
        // Counted only once the upstream connect has succeeded.
        ++_owner->_tunnels;
        if (_socks)
            _client->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        else
            _client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // Client bytes that arrived while the upstream was connecting are sent now, ahead of
        // anything read later.
        if (!_buffer.isEmpty()) {
            _upstream->write(_buffer);
            _buffer.clear();
        }
    }

    void answer(int status, const QByteArray& reason) {
        if (_finished)
            return;
        if (_socks) {
            // General failure, or host unreachable.
            _client->write(QByteArray(status == 502 ? "\x05\x04" : "\x05\x01", 2) + QByteArray("\x00\x01", 2) +
                           QByteArray(6, '\0'));
            _client->disconnectFromHost();
            return;
        }
        _client->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        _client->disconnectFromHost();
    }

    // Either side went away: let the other side's written bytes drain, then both close.
    void finish() {
        if (_finished)
            return;
        _finished = true;
        // Unread client bytes go upstream only when a tunnel exists; before that they would belong
        // to an unfinished head.
        if (_client->bytesAvailable() > 0 && _tunnel)
            _upstream->write(_client->readAll());
        if (_upstream->bytesAvailable() > 0)
            _client->write(_upstream->readAll());
        _client->disconnectFromHost();
        _upstream->disconnectFromHost();
        // Deferred so the signal handler that called finish returns before the sockets, children
        // of this object, are deleted.
        deleteLater();
    }

    RecordingConnectProxy* _owner;
    QTcpSocket* _client;
    QTcpSocket* _upstream;
    QByteArray _buffer;
    bool _headRead = false;
    bool _socks = false;
    bool _greeted = false;
    bool _tunnel = false;
    bool _finished = false;
};

RecordingConnectProxy::RecordingConnectProxy(QObject* parent) : QObject(parent), _server(new QTcpServer(this)) {
    mapHost(testServerHostName, QHostAddress(QHostAddress::LocalHost));
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, &RecordingConnectProxy::acceptPending);
}

RecordingConnectProxy::~RecordingConnectProxy() = default;

bool RecordingConnectProxy::listen() {
    // Port 0 lets the system pick a free port, which port() then reports.
    return _server->listen(QHostAddress::LocalHost, 0);
}

quint16 RecordingConnectProxy::port() const {
    return _server->serverPort();
}

void RecordingConnectProxy::mapHost(const QString& name, const QHostAddress& address) {
    // Lowercased here and in openTunnel, so names match case-insensitively.
    _hosts.insert(name.toLower(), address);
}

// Keeps only tunnel attempts: refused non-CONNECT methods are left out, while refused CONNECTs and
// SOCKS5 connects stay in.
QList<QByteArray> RecordingConnectProxy::connectTargets() const {
    QList<QByteArray> targets;
    for (const HttpRequest& request : _requests)
        if (request.method == "CONNECT" || request.method == "SOCKS5")
            targets << request.target;
    return targets;
}

void RecordingConnectProxy::acceptPending() {
    while (_server->hasPendingConnections())
        new Connection(this, _server->nextPendingConnection()); // owned by this proxy as its Qt parent
}

} // namespace test
} // namespace tavlo
