#include "tests/support/hostilepeer.h"

#include <cerrno>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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

// What the system has sent of a socket's bytes without the peer's system having taken them yet, or still holds.
int unacknowledged(QTcpSocket* socket) {
    int bytes = 0;
    return ::ioctl(int(socket->socketDescriptor()), SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

// Has the system abort the TCP connection from one IPv4 address and port to another, as it aborts those whose
// network has gone (the owner reads ECONNABORTED), the way "ss -K" does. Returns 0, or the errno of the refusal.
int abortConnection(const QHostAddress& source, quint16 sourcePort, const QHostAddress& destination,
                    quint16 destinationPort) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DESTROY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(sourcePort);
    message.request.id.idiag_dport = htons(destinationPort);
    message.request.id.idiag_src[0] = htonl(source.toIPv4Address());
    message.request.id.idiag_dst[0] = htonl(destination.toIPv4Address());
    message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return errno;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    int refusal = 0;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        refusal = errno;
    } else {
        struct {
            nlmsghdr header;
            nlmsgerr error;
        } answer{};
        if (::recv(fd, &answer, sizeof answer, 0) < 0)
            refusal = errno;
        else
            refusal = answer.header.nlmsg_type == NLMSG_ERROR ? -answer.error.error : EPROTO;
    }
    ::close(fd);
    return refusal;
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
        connect(&_end, &QTimer::timeout, this, [this] {
            if (pending(_socket) == 0 && unacknowledged(_socket) == 0)
                end();
        });
        // QSslServer hands a connection over only once the server's side has finished the handshake.
        if (const auto* tls = qobject_cast<QSslSocket*>(socket); tls != nullptr && tls->isEncrypted())
            ++_owner->_encrypted;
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
        if (_owner->_ending == Ending::Close)
            _socket->disconnectFromHost();
        else if (_owner->_ending != Ending::None)
            _end.start(1); // once the client's system has every byte sent
        else if (!_owner->_filler.isEmpty())
            _feed.start(0);
    }

    void end() {
        _end.stop();
        const int fd = int(_socket->socketDescriptor());
        switch (_owner->_ending) {
        case Ending::None:
        case Ending::Close:
            return;
        case Ending::Fin:
            ::shutdown(fd, SHUT_WR);
            return;
        case Ending::Garble: {
            // The head of a TLS application-data record of 16 bytes, and 16 bytes that no key sealed.
            const QByteArray junk = QByteArray("\x17\x03\x03\x00\x10", 5) + QByteArray(16, 'x');
            if (::write(fd, junk.constData(), size_t(junk.size())) == junk.size())
                _owner->_bytesSent += junk.size();
            return;
        }
        case Ending::Drop:
            _owner->_dropRefusal = abortConnection(_socket->peerAddress(), _socket->peerPort(), _socket->localAddress(),
                                                   _socket->localPort());
            if (_owner->_dropRefusal == 0) {
                _socket->abort();
                return;
            }
            [[fallthrough]];
        case Ending::Reset: {
            const linger now{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            _socket->abort();
            return;
        }
        }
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
        _end.stop();
        --_owner->_open;
        deleteLater();
    }

    HostilePeer* _owner;
    QTcpSocket* _socket;
    QTimer _feed;
    QTimer _end;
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

void HostilePeer::setTlsProtocol(QSsl::SslProtocol protocol) {
    auto* server = qobject_cast<QSslServer*>(_server);
    QSslConfiguration configuration = server->sslConfiguration();
    configuration.setProtocol(protocol);
    server->setSslConfiguration(configuration);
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
