#include "protocol/httpreply.h"

#include <cstring>

#include <QRegularExpression>

namespace {

// "HTTP/1.x 200 OK": the status code and the reason phrase. False for anything else.
bool parseStatusLine(const QByteArray& line, int& status, QByteArray& reason) {
    static const QRegularExpression form(QStringLiteral("^HTTP/1\\.[0-9] ([0-9]{3})(?: (.*))?$"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(line));
    if (!match.hasMatch())
        return false;
    status = match.captured(1).toInt();
    reason = match.captured(2).toLatin1();
    return true;
}

// A line without its end ("\r\n", or a bare "\n").
QByteArray chomped(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The values of a field as one list, as it reads in a message: the empty ones left out.
QByteArray joined(const QList<QByteArray>& values) {
    QByteArray text;
    for (const QByteArray& value : values) {
        if (value.isEmpty())
            continue;
        if (!text.isEmpty())
            text += ", ";
        text += value;
    }
    return text;
}

// The items of a comma-separated field, each trimmed, empty ones kept.
QList<QByteArray> items(const QList<QByteArray>& values) {
    QList<QByteArray> all;
    for (const QByteArray& value : values)
        for (const QByteArray& item : value.split(','))
            all << item.trimmed();
    return all;
}

bool named(const QByteArray& item, const char* name) {
    return item.compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

HttpReplyReader::HttpReplyReader(Kind kind) : HttpReplyReader(kind, maxHeadBytes, maxBodyBytes) {}

HttpReplyReader::HttpReplyReader(Kind kind, qint64 maxHead, qint64 maxBody)
    : _kind(kind), _maxHead(maxHead), _maxBody(maxBody),
      _stage(kind == Kind::TunnelAnswer ? Stage::TunnelHead : Stage::StatusLine) {}

qsizetype HttpReplyReader::feed(const char* data, qsizetype size) {
    qsizetype used = 0;
    while (_state == State::Reading && used < size) {
        const bool body = _stage == Stage::Body || _stage == Stage::ChunkData;
        used += body ? bodyBytes(data + used, size - used) : lineBytes(data + used, size - used);
    }
    return used;
}

void HttpReplyReader::connectionEnded() {
    if (_state != State::Reading)
        return;
    if (_stage == Stage::Body && _remaining < 0) {
        _state = State::Done;
        return;
    }
    fail(_kind == Kind::TunnelAnswer ? QStringLiteral("the connection closed before the proxy's answer was complete")
                                     : QStringLiteral("the connection closed before the reply was complete"));
}

QByteArray HttpReplyReader::contentEncoding() const {
    return joined(_contentEncodings);
}

// Takes bytes up to the end of a line, or all of them when none ends here, counted against the bound of the lines
// of the current stage before they are kept.
qsizetype HttpReplyReader::lineBytes(const char* data, qsizetype size) {
    const void* end = std::memchr(data, '\n', size_t(size));
    const qsizetype taken = end == nullptr ? size : static_cast<const char*>(end) - data + 1;
    if (_lineBytes + _line.size() + taken > _maxHead) {
        failTooLarge();
        return taken;
    }
    _line.append(data, taken);
    if (end == nullptr)
        return taken;
    const QByteArray whole = _line;
    _line.clear();
    _lineBytes += whole.size();
    line(chomped(whole));
    return taken;
}

// Takes body bytes, never more than the stage still expects (all of them to the end of the connection) and never
// more than one byte beyond the bound.
qsizetype HttpReplyReader::bodyBytes(const char* data, qsizetype size) {
    qint64 wanted = qMin<qint64>(size, _maxBody + 1 - _body.size());
    if (_remaining >= 0)
        wanted = qMin(wanted, _remaining);
    _body.append(data, qsizetype(wanted));
    if (_body.size() > _maxBody) {
        tooLarge();
        return qsizetype(wanted);
    }
    if (_remaining < 0)
        return qsizetype(wanted);
    _remaining -= wanted;
    if (_remaining > 0)
        return qsizetype(wanted);
    if (_stage == Stage::Body)
        _state = State::Done;
    else
        enter(Stage::ChunkEnd);
    return qsizetype(wanted);
}

void HttpReplyReader::line(const QByteArray& text) {
    switch (_stage) {
    case Stage::StatusLine:
        return statusLine(text);
    case Stage::Headers:
        return headerLine(text);
    case Stage::TunnelHead:
        return tunnelLine(text);
    case Stage::ChunkSize:
        return chunkSize(text);
    case Stage::ChunkEnd:
        if (!text.isEmpty())
            return fail(QStringLiteral("the reply's chunks are not valid"));
        return enter(Stage::ChunkSize);
    case Stage::Trailers:
        if (text.isEmpty())
            _state = State::Done;
        return;
    case Stage::Body:
    case Stage::ChunkData:
        break;
    }
}

void HttpReplyReader::statusLine(const QByteArray& text) {
    if (!parseStatusLine(text, _status, _reason))
        return fail(QStringLiteral("the reply is not HTTP/1.x"));
    _contentLengths.clear();
    _transferEncodings.clear();
    _contentEncodings.clear();
    _field = Field::Other;
    _stage = Stage::Headers; // the same bound for the whole head
}

void HttpReplyReader::headerLine(const QByteArray& text) {
    if (text.isEmpty())
        return headEnded();
    QList<QByteArray>* values = nullptr;
    const bool folded = text.startsWith(' ') || text.startsWith('\t');
    QByteArray value;
    if (folded) {
        value = text.trimmed();
    } else {
        const int colon = text.indexOf(':');
        if (colon <= 0)
            return fail(QStringLiteral("the reply has a header line that is no header"));
        const QByteArray name = text.left(colon).trimmed();
        _field = named(name, "Content-Length")      ? Field::ContentLength
                 : named(name, "Transfer-Encoding") ? Field::TransferEncoding
                 : named(name, "Content-Encoding")  ? Field::ContentEncoding
                                                    : Field::Other;
        value = text.mid(colon + 1).trimmed();
    }
    switch (_field) {
    case Field::ContentLength:
        values = &_contentLengths;
        break;
    case Field::TransferEncoding:
        values = &_transferEncodings;
        break;
    case Field::ContentEncoding:
        values = &_contentEncodings;
        break;
    case Field::Other:
        return;
    }
    // An obsolete folded line continues the value of the line before it, as one more item of its list.
    if (!folded)
        values->append(value);
    else if (values->last().isEmpty())
        values->last() = value;
    else
        values->last() += ", " + value;
}

// A proxy's answer: a 2xx status line, then header lines, which are of no interest, up to the empty line.
void HttpReplyReader::tunnelLine(const QByteArray& text) {
    if (!_statusRead) {
        int status = 0;
        QByteArray reason;
        if (!parseStatusLine(text, status, reason))
            return fail(QStringLiteral("the proxy's answer to the tunnel request is not HTTP"));
        if (status / 100 != 2)
            return fail(QStringLiteral("the proxy refused the tunnel: ") + QString::fromLatin1(text));
        _status = status;
        _reason = reason;
        _statusRead = true;
        return;
    }
    if (text.isEmpty())
        _state = State::Done;
}

void HttpReplyReader::headEnded() {
    // An interim answer ("100 Continue") comes before the real one, within the same bound.
    if (_status / 100 == 1 && _status != 101) {
        _stage = Stage::StatusLine;
        return;
    }
    if (_status == 204 || _status == 304) {
        _state = State::Done;
        return;
    }

    // "identity" is no coding at all. Chunked is the only one decoded; it may be applied only once, and any other
    // transfer coding compresses, which is refused as a content coding is.
    int chunked = 0;
    bool other = false;
    for (const QByteArray& coding : items(_transferEncodings)) {
        if (named(coding, "chunked"))
            ++chunked;
        else if (!coding.isEmpty() && !named(coding, "identity"))
            other = true;
    }
    const QString transferEncoding = QString::fromLatin1(joined(_transferEncodings));
    if (other)
        return fail(QStringLiteral("the reply is compressed (Transfer-Encoding: %1)").arg(transferEncoding));
    if (chunked > 1)
        return fail(QStringLiteral("the reply names the chunked transfer coding more than once "
                                   "(Transfer-Encoding: %1)")
                        .arg(transferEncoding));
    if (chunked == 1)
        return enter(Stage::ChunkSize);

    if (_contentLengths.isEmpty()) {
        _remaining = -1; // to the end of the connection
        return enter(Stage::Body);
    }
    // Repeated lengths must agree; a length is digits only, so an empty one is none and is refused rather than
    // taken for a body that runs to the end of the connection, which would take a cut reply for a whole one.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    QByteArray length;
    for (const QByteArray& value : items(_contentLengths)) {
        if (!digits.match(QString::fromLatin1(value)).hasMatch() || (!length.isEmpty() && value != length))
            return fail(QStringLiteral("the reply's Content-Length is not valid"));
        length = value;
    }
    _remaining = length.toLongLong();
    if (_remaining > _maxBody)
        return tooLarge();
    if (_remaining == 0) {
        _state = State::Done;
        return;
    }
    enter(Stage::Body);
}

void HttpReplyReader::chunkSize(const QByteArray& text) {
    const int extension = text.indexOf(';');
    const QByteArray size = (extension < 0 ? text : text.left(extension)).trimmed();
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,15}$"));
    if (!hex.match(QString::fromLatin1(size)).hasMatch())
        return fail(QStringLiteral("the reply's chunks are not valid"));
    _remaining = size.toLongLong(nullptr, 16);
    if (_remaining == 0)
        return enter(Stage::Trailers);
    // A chunk declared past the bound is refused before it arrives.
    if (_body.size() + _remaining > _maxBody)
        return tooLarge();
    enter(Stage::ChunkData);
}

void HttpReplyReader::enter(Stage stage) {
    _stage = stage;
    _lineBytes = 0;
}

void HttpReplyReader::fail(const QString& failure) {
    _failure = failure;
    _state = State::Failed;
}

void HttpReplyReader::tooLarge() {
    _body.clear();
    _state = State::TooLarge;
}

void HttpReplyReader::failTooLarge() {
    const qint64 bound = _maxHead;
    switch (_stage) {
    case Stage::StatusLine:
    case Stage::Headers:
        return fail(QStringLiteral("the reply's status line and header lines are larger than %1 bytes").arg(bound));
    case Stage::TunnelHead:
        return fail(QStringLiteral("the proxy's answer to the tunnel request is larger than %1 bytes").arg(bound));
    case Stage::Trailers:
        return fail(QStringLiteral("the reply's trailer lines are larger than %1 bytes").arg(bound));
    case Stage::ChunkSize:
    case Stage::ChunkEnd:
    case Stage::Body:
    case Stage::ChunkData:
        return fail(QStringLiteral("a chunk line of the reply is longer than %1 bytes").arg(bound));
    }
}
