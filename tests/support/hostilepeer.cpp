#include "tests/support/hostilepeer.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace tavlo {
namespace test {

namespace {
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
                send(_owner->_filler);
        });
        heard();
    }

private:
    void heard() {
        // What the client says is of no interest; it is counted and taken only so that it does not pile up.
        const qint64 heard = _socket->readAll().size();
        _owner->_bytesReceived += heard;
        if (heard == 0 || _owner->_opening.isEmpty() || _answers > _owner->_furtherAnswers.size())
            return;
        send(_answers == 0 ? _owner->_opening : _owner->_furtherAnswers.at(_answers - 1));
        if (++_answers <= _owner->_furtherAnswers.size())
            return;
        if (_owner->_closeWhenAnswered)
            _socket->disconnectFromHost();
        else if (!_owner->_filler.isEmpty())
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
    qsizetype _answers = 0; // sent so far, the opening first
    bool _gone = false;
};

HostilePeer::HostilePeer(const QByteArray& opening, const TestIdentity* identity, QObject* parent)
    : QObject(parent), _opening(opening),
      // Header lines of about 1 kB each, handed over 16 kB at a time.
      _filler(QByteArray("X-Filler: " + QByteArray(1000, 'a') + "\r\n").repeated(16)) {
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
