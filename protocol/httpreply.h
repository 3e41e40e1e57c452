#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads one HTTP/1.x reply, or a proxy's answer to a tunnel request, from the bytes of a connection as they
// arrive, apart from the socket that delivers them. Everything it keeps is bounded as it arrives: the head (the
// status lines and header lines, interim answers included), each chunk line and the trailers by the head bound
// (maxHeadBytes unless told otherwise), the body by the body bound (maxBodyBytes). It takes nothing beyond the end
// of what it reads, so that what follows a proxy's answer is left for TLS.
class HttpReplyReader {
public:
    // The most that the status line and header lines of a reply may take, from the server or from a proxy
    // answering the tunnel request; a real one takes a few hundred bytes.
    static constexpr qint64 maxHeadBytes = 64 * 1024;
    // The most a reply body may hold. A real answer is a few tens of kB (a certificate list of several chains);
    // without a bound a broken or hostile server could fill the memory within the wait.
    static constexpr qint64 maxBodyBytes = 1024 * 1024;

    enum class Kind {
        Reply,       // a server's reply to a request: status line, header lines, body
        TunnelAnswer // a proxy's answer to CONNECT: a 2xx status line and header lines, nothing after them
    };
    enum class State {
        Reading,
        Done,
        Failed,  // failure() says what is wrong
        TooLarge // the body, declared or received, passes maxBody()
    };

    explicit HttpReplyReader(Kind kind = Kind::Reply);
    // With bounds of its own, as small as a test or a fuzzer wants them, so that it can reach them.
    HttpReplyReader(Kind kind, qint64 maxHead, qint64 maxBody);

    // Takes bytes as they arrived; returns how many it took: all of them, unless what it reads ended among them.
    // Once it has ended it takes nothing.
    qsizetype feed(const char* data, qsizetype size);
    qsizetype feed(const QByteArray& bytes) { return feed(bytes.constData(), bytes.size()); }
    // The peer closed the connection: a body that runs to the end of the connection is whole with it, anything
    // else still being read is cut short.
    void connectionEnded();

    State state() const { return _state; }
    bool ended() const { return _state != State::Reading; }
    // For Failed: what is wrong, as a technical text.
    const QString& failure() const { return _failure; }
    // The status line's code and reason phrase (of the final answer, past any interim one).
    int status() const { return _status; }
    const QByteArray& reason() const { return _reason; }
    // The content codings the reply names, as sent ("" when it names none).
    QByteArray contentEncoding() const;
    // The body as far as it has been read; never more than maxBody() (empty once TooLarge).
    const QByteArray& body() const { return _body; }

    qint64 maxHead() const { return _maxHead; }
    qint64 maxBody() const { return _maxBody; }
    // What the lines of the current stage have taken so far, the start of a line whose end has not arrived
    // included: what the head bound is held against. Never more than maxHead().
    qint64 lineBytesCounted() const { return _lineBytes + _line.size(); }

private:
    enum class Stage { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, TunnelHead };
    // The header field that a folded continuation line adds to.
    enum class Field { Other, ContentLength, TransferEncoding, ContentEncoding };

    qsizetype lineBytes(const char* data, qsizetype size);
    qsizetype bodyBytes(const char* data, qsizetype size);
    void line(const QByteArray& text);
    void statusLine(const QByteArray& text);
    void headerLine(const QByteArray& text);
    void tunnelLine(const QByteArray& text);
    void headEnded();
    void chunkSize(const QByteArray& text);
    void enter(Stage stage);
    void fail(const QString& failure);
    // The body passes its bound: what was kept of it goes.
    void tooLarge();
    // The bound of the lines of the current stage has been passed.
    void failTooLarge();

    Kind _kind;
    qint64 _maxHead;
    qint64 _maxBody;
    State _state = State::Reading;
    Stage _stage;
    QString _failure;
    QByteArray _line;         // the start of a line whose end has not arrived
    qint64 _lineBytes = 0;    // of the whole lines of the current stage (the whole head for a head)
    bool _statusRead = false; // of a tunnel answer

    int _status = 0;
    QByteArray _reason;
    Field _field = Field::Other;
    // The values of each field, one per header line or folded line.
    QList<QByteArray> _contentLengths;
    QList<QByteArray> _transferEncodings;
    QList<QByteArray> _contentEncodings;
    qint64 _remaining = -1; // of the body or the chunk; -1: up to the end of the connection
    QByteArray _body;
};
