// Replies written from a description that the input makes (interim answers, a status, header lines in any order,
// a framing by length, by chunks or by the end of the connection, a body, now and then one fault a broken server
// makes, and perhaps an end of the connection anywhere), read by a reader with the bounds the input chooses. The
// writer knows what it wrote, so it knows what the reader must make of it: the body, or the refusal and the byte at
// which it is due, or that the reader is still waiting. Where the reply fuzzer judges the reader by what holds for
// any bytes, this one holds it to the meaning of each framing.
#include <vector>

#include <QByteArray>
#include <QString>

#include "protocol/httpreply.h"
#include "tests/fuzz/fuzztargets.h"
#include "tests/fuzz/httpreplyinput.h"

namespace tavlo {
namespace fuzz {

namespace {

using State = HttpReplyReader::State;

// The input as a row of choices; once it is used up, every choice is the first.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : _data(data), _size(size) {}

    // A whole number below n (n at least 1).
    int pick(int n) {
        uint32_t value = 0;
        for (int span = n - 1; span > 0; span >>= 8)
            value = value << 8 | (_at < _size ? _data[_at++] : 0);
        return int(value % uint32_t(n));
    }
    bool oneIn(int n) { return pick(n) == 0; }

    // Bytes of any value, as many as asked for, made from one choice.
    QByteArray filler(int size) {
        uint32_t state = uint32_t(pick(65536)) * 2654435761u + 1;
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& byte : bytes) {
            state = state * 1103515245u + 12345u;
            byte = char(state >> 23);
        }
        return bytes;
    }

    // A short text of letters and digits.
    QByteArray token() {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-.";
        QByteArray text;
        for (int length = 1 + pick(8); length > 0; --length)
            text += letters[pick(int(sizeof letters) - 1)];
        return text;
    }

    // The name of a header field in a letter case of its own.
    QByteArray name(const char* name) {
        QByteArray text(name);
        for (char& c : text)
            if (oneIn(4))
                c = char(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
        return text;
    }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};

// What the reader must end in, and after how many bytes: a refusal is due at the byte that shows it, an answer at
// its last byte.
struct Outcome {
    State state = State::Reading;
    QString failure;
    qsizetype at = -1;
    QByteArray body;
};

// Writes a reply line by line and keeps count as the reader's bounds count: the lines of each stage against the head
// bound, the body against the body bound. The first thing that ends the reader settles the outcome; what is written
// after it is never read.
class ReplyWriter {
public:
    ReplyWriter(qint64 maxHead, qint64 maxBody) : _maxHead(maxHead), _maxBody(maxBody) {}

    bool settled() const { return _outcome.state != State::Reading; }
    const QByteArray& bytes() const { return _bytes; }
    qint64 maxBody() const { return _maxBody; }

    void newStage() { _stageBytes = 0; }

    // A line of the current stage, its end included; passing the bound fails with tooLong as soon as the bytes pass
    // it, otherwise the line fails with failure where one is given.
    void line(const QByteArray& text, const QString& tooLong, const QString& failure = {}) {
        const qsizetype start = _bytes.size();
        _bytes += text;
        if (settled())
            return;
        if (_stageBytes + text.size() > _maxHead)
            return settle(State::Failed, tooLong, start + (_maxHead - _stageBytes) + 1);
        _stageBytes += text.size();
        if (!failure.isEmpty())
            settle(State::Failed, failure, _bytes.size());
    }

    // Body bytes framed by a length or a chunk.
    void data(const QByteArray& bytes) {
        _bytes += bytes;
        if (!settled())
            _body += bytes;
    }

    // The body runs from here to the end of the connection.
    void toTheEnd(const QByteArray& bytes) {
        if (!settled())
            _toTheEndFrom = _bytes.size();
        _bytes += bytes;
    }

    // A length or a chunk declared here, after what has been read of the body.
    bool fits(qint64 size) {
        if (settled() || _body.size() + size <= _maxBody)
            return true;
        settle(State::TooLarge, {}, _bytes.size());
        return false;
    }

    void done() {
        if (!settled())
            settle(State::Done, {}, _bytes.size());
    }
    void fail(const QString& failure) {
        if (!settled())
            settle(State::Failed, failure, _bytes.size());
    }

    // What a reader that got the first length bytes must make of them, with or without an end of the connection after.
    Outcome expected(qsizetype length, bool ends) const {
        if (settled() && _outcome.at <= length)
            return _outcome;
        Outcome outcome;
        if (_toTheEndFrom >= 0 && length >= _toTheEndFrom) {
            const qsizetype bodySize = length - _toTheEndFrom;
            if (bodySize > _maxBody)
                return {State::TooLarge, {}, _toTheEndFrom + _maxBody + 1, {}};
            if (ends)
                return {State::Done, {}, length, _bytes.mid(_toTheEndFrom, bodySize)};
            return outcome;
        }
        if (ends) {
            outcome.state = State::Failed;
            outcome.failure = QStringLiteral("the connection closed before the reply was complete");
        }
        return outcome;
    }

private:
    void settle(State state, const QString& failure, qsizetype at) {
        _outcome = {state, failure, at, state == State::Done ? _body : QByteArray()};
    }

    qint64 _maxHead;
    qint64 _maxBody;
    QByteArray _bytes;
    qint64 _stageBytes = 0;
    QByteArray _body;
    qsizetype _toTheEndFrom = -1;
    Outcome _outcome;
};

struct Texts {
    QString head, chunkLine, trailers;
};

// Header lines that change nothing: other fields, some of them folded over two lines.
void otherLines(Choices& in, std::vector<QByteArray>& lines, const QByteArray& end) {
    for (int n = in.pick(3); n > 0; --n) {
        QByteArray line = "X-" + in.token() + ":" + (in.oneIn(2) ? " " : "") + in.token() + end;
        if (in.oneIn(4))
            line += " " + in.token() + end;
        lines.push_back(line);
    }
}

// The lines in an order the input chooses; a line that is no header, where there is one, fails where it stands,
// unless the bound comes first.
std::vector<QByteArray> writeLines(Choices& in, ReplyWriter& writer, std::vector<QByteArray> lines, const Texts& texts,
                                   const QByteArray& noHeader = {}) {
    if (!noHeader.isEmpty())
        lines.push_back(noHeader);
    std::vector<QByteArray> written;
    while (!lines.empty()) {
        const auto next = lines.begin() + in.pick(int(lines.size()));
        writer.line(*next, texts.head,
                    *next == noHeader ? QStringLiteral("the reply has a header line that is no header") : QString());
        written.push_back(*next);
        lines.erase(next);
    }
    return written;
}

// A chunk size in hexadecimal, in either letter case, with leading zeros up to fifteen digits; sixteen digits pass
// what the reader takes.
QByteArray chunkSize(Choices& in, qint64 size, bool tooManyDigits) {
    QByteArray digits = QByteArray::number(size, 16);
    if (in.oneIn(2))
        digits = digits.toUpper();
    const int zeros = tooManyDigits ? 16 - int(digits.size()) : in.pick(16 - int(digits.size()));
    return QByteArray(zeros, '0') + digits + (in.oneIn(4) ? ";" + in.token() + "=" + in.token() : QByteArray());
}

void writeChunks(Choices& in, ReplyWriter& writer, const QByteArray& body, const QByteArray& end, const Texts& texts) {
    static const QString invalid = QStringLiteral("the reply's chunks are not valid");
    const int fault = in.pick(24); // 0: sixteen digits, 1: a chunk longer than it says, 2: a size that is no number
    qsizetype at = 0;
    while (at < body.size() && !writer.settled()) {
        const qsizetype size = 1 + in.pick(int(qMin<qsizetype>(body.size() - at, 300)));
        writer.newStage();
        if (fault == 2 && in.oneIn(2)) {
            writer.line("x" + QByteArray::number(size, 16) + end, texts.chunkLine, invalid);
            break;
        }
        writer.line(chunkSize(in, size, fault == 0) + end, texts.chunkLine, fault == 0 ? invalid : QString());
        if (!writer.fits(size))
            return;
        writer.data(body.mid(at, size));
        at += size;
        writer.newStage();
        if (fault == 1) {
            writer.line(in.token() + end, texts.chunkLine, invalid);
            break;
        }
        writer.line(end, texts.chunkLine);
    }
    writer.newStage();
    writer.line(QByteArray(1 + in.pick(3), '0') + end, texts.chunkLine);
    writer.newStage();
    for (int n = in.pick(3); n > 0; --n)
        writer.line("X-" + in.token() + ": " + in.token() + end, texts.trailers);
    writer.line(end, texts.trailers);
    writer.done();
}

} // namespace

// The first byte chooses the bounds as the reply fuzzer's does; the rest are the choices.
void fuzzHttpReplyWritten(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096)
        return;
    const qint64 maxHead = replyHeadBound(data[0]);
    const qint64 maxBody = replyBodyBound(data[0]);
    Choices in(data + 1, size - 1);
    ReplyWriter writer(maxHead, maxBody);
    const Texts texts{QStringLiteral("the reply's status line and header lines are larger than %1 bytes").arg(maxHead),
                      QStringLiteral("a chunk line of the reply is longer than %1 bytes").arg(maxHead),
                      QStringLiteral("the reply's trailer lines are larger than %1 bytes").arg(maxHead)};
    const QByteArray end = in.oneIn(3) ? "\n" : "\r\n";
    const QByteArray version = in.oneIn(4) ? "HTTP/1.0 " : "HTTP/1.1 ";

    // Interim answers, whose framing is not the reply's.
    static const char* const interim[] = {"100 Continue", "102 Processing", "103 Early Hints"};
    for (int n = in.pick(3); n > 0; --n) {
        std::vector<QByteArray> lines;
        if (in.oneIn(2))
            lines.push_back(in.name("Content-Length") + ": " + QByteArray::number(in.pick(100)) + end);
        if (in.oneIn(3))
            lines.push_back(in.name("Transfer-Encoding") + ": chunked" + end);
        otherLines(in, lines, end);
        writer.line(version + interim[in.pick(3)] + end, texts.head);
        writeLines(in, writer, lines, texts);
        writer.line(end, texts.head);
    }

    static const int statuses[] = {200, 200, 201, 204, 301, 304, 404, 500, 101};
    const int status = statuses[in.pick(9)];
    writer.line(version + QByteArray::number(status) + (in.oneIn(4) ? QByteArray() : " " + in.token()) + end,
                texts.head);

    const QByteArray body = in.filler(in.pick(int(qMin<qint64>(2 * maxBody + 2, 3000))));
    const bool noBody = status == 204 || status == 304;
    enum Framing { Length, Chunks, ToTheEnd } framing = Framing(in.pick(3));
    std::vector<QByteArray> lines;
    otherLines(in, lines, end);
    // Now and then one fault of the head; each is refused when the head ends, except a line that is no header.
    const int fault = in.pick(16); // 0: no header, 1: lengths that disagree, 2: chunked twice, 3: an empty length
    QString headFailure;
    if (framing == Length) {
        const QByteArray length = QByteArray::number(body.size());
        if (in.oneIn(3))
            lines.push_back(in.name("Content-Length") + ":" + end + " " + length + end); // folded
        else
            lines.push_back(in.name("Content-Length") + ": " + length + (in.oneIn(3) ? ", " + length : "") + end);
        if (fault == 1 || fault == 3) {
            lines.push_back(in.name("Content-Length") + ": " +
                            (fault == 1 ? QByteArray::number(body.size() + 1 + in.pick(9)) : QByteArray()) + end);
            headFailure = QStringLiteral("the reply's Content-Length is not valid");
        }
        if (in.oneIn(4))
            lines.push_back(in.name("Transfer-Encoding") + ": identity" + end);
    } else if (framing == Chunks) {
        // Chunks win over a length, which is then never read.
        if (in.oneIn(4))
            lines.push_back(in.name("Content-Length") + ": " + in.token() + end);
        lines.push_back(in.name("Transfer-Encoding") + ": " + (in.oneIn(4) ? "identity, chunked" : "chunked") + end);
        if (fault == 2)
            lines.push_back(in.name("Transfer-Encoding") + ": Chunked" + end);
    } else if (in.oneIn(4)) {
        lines.push_back(in.name("Transfer-Encoding") + ": identity" + end);
    }
    const std::vector<QByteArray> written = writeLines(in, writer, lines, texts, fault == 0 ? in.token() + end : "");
    if (framing == Chunks && fault == 2) {
        // Named in the order the lines came.
        QByteArrayList codings;
        for (const QByteArray& line : written)
            if (line.toLower().startsWith("transfer-encoding:"))
                codings << line.mid(line.indexOf(':') + 1).trimmed();
        headFailure = QStringLiteral("the reply names the chunked transfer coding more than once (Transfer-Encoding: "
                                     "%1)")
                          .arg(QString::fromLatin1(codings.join(", ")));
    }
    writer.line(end, texts.head);

    // The head has ended: what it says about the body.
    if (noBody) {
        writer.done();
    } else if (!headFailure.isEmpty()) {
        writer.fail(headFailure);
    } else if (framing == Length) {
        if (body.isEmpty())
            writer.done();
        else if (writer.fits(body.size())) {
            writer.data(body);
            writer.done();
        }
    } else if (framing == Chunks) {
        writeChunks(in, writer, body, end, texts);
    } else {
        writer.toTheEnd(body);
    }
    // What follows the end of a reply is never read.
    if (writer.settled() && in.oneIn(2))
        writer.data(in.filler(1 + in.pick(64)));

    // The connection ends after all of it, or before, at any byte.
    qsizetype length = writer.bytes().size();
    bool ends = framing == ToTheEnd || in.oneIn(2);
    if (in.oneIn(3)) {
        length = in.pick(int(length) + 1);
        ends = true;
    }
    const Outcome expected = writer.expected(length, ends);

    const char* bytes = writer.bytes().constData();
    for (const int piece : {0, 1, 1 + in.pick(32)}) {
        HttpReplyReader reader(HttpReplyReader::Kind::Reply, maxHead, maxBody);
        qsizetype taken = 0;
        for (qsizetype at = 0; at < length; at += piece == 0 ? length : piece)
            taken += reader.feed(bytes + at, piece == 0 ? length - at : qMin<qsizetype>(piece, length - at));
        if (ends)
            reader.connectionEnded();
        TAVLO_FUZZ_CHECK(reader.state() == expected.state);
        TAVLO_FUZZ_CHECK(reader.failure() == expected.failure);
        if (expected.state == State::Done) {
            TAVLO_FUZZ_CHECK(reader.status() == status);
            TAVLO_FUZZ_CHECK(reader.body() == expected.body);
            TAVLO_FUZZ_CHECK(taken == expected.at);
        }
    }
}

} // namespace fuzz
} // namespace tavlo
