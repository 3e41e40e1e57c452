#include "tests/support/hostilepeer.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace tavlo {
namespace test {

namespace {
// Header lines of about 1 kB each, handed over 16 kB at a time.
const QByteArray fillerLines = QByteArray("X-Filler: " + QByteArray(1000, 'a') + "\r\n").repeated(16);

// What a socket still holds to send, the bytes of its TLS records included.
qint64 pending(QTcpSocket* socket) {
    const auto* tls = qobject_cast<QSslSocket*>(socket);
    return socket->bytesToWrite() + (tls != nullptr ? tls->encryptedBytesToWrite() : 0);
}
} // namespace

// One accepted connection: the opening once the client has spoken, then header lines whenever the connection
// has taken the last ones, until the client goes.
class HostilePeer::Connection : public QObject {
public:
    Connection(HostilePeer* owner, QTcpSocket* socket) : QObject(owner), _owner(owner), _socket(socket) {
        socket->setParent(this);
        ++_owner->_open;
        connect(socket, &QTcpSocket::readyRead, this, [this] { heard(); });
        connect(socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState)
                gone();
        });
        connect(&_feed, &QTimer::timeout, this, [this] {
            if (pending(_socket) == 0)
                send(fillerLines);
        });
        heard();
    }

private:
    void heard() {
        // What the client says is of no interest; it is taken only so that it does not pile up.
        if (_socket->readAll().isEmpty() || _owner->_opening.isEmpty() || _feed.isActive())
            return;
        send(_owner->_opening);
        _feed.start(0);
    }

    void send(const QByteArray& bytes) {
        _socket->write(bytes);
        _owner->_bytesSent += bytes.size();
    }

    void gone() {
        if (_gone)
            return;
        _gone = true;
        _feed.stop();
        --_owner->_open;
        deleteLater();
    }

    HostilePeer* _owner;
    QTcpSocket* _socket;
    QTimer _feed;
    bool _gone = false;
};

HostilePeer::HostilePeer(const QByteArray& opening, const TestIdentity* identity, QObject* parent)
    : QObject(parent), _opening(opening) {
    if (identity != nullptr) {
        auto* server = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(identity->certificate);
        configuration.setPrivateKey(identity->privateKey);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        _server = server;
    } else {
        _server = new QTcpServer(this);
    }
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, &HostilePeer::acceptPending);
}

HostilePeer::~HostilePeer() = default;

bool HostilePeer::listen() {
    return _server->listen(QHostAddress::LocalHost, 0);
}

quint16 HostilePeer::port() const {
    return _server->serverPort();
}

void HostilePeer::acceptPending() {
    while (_server->hasPendingConnections()) {
        ++_accepted;
        new Connection(this, _server->nextPendingConnection()); // owned by this peer as its Qt parent
    }
}

} // namespace test
} // namespace tavlo
