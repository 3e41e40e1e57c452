/*
 * Points the log manager's file output into the object's temporary folder and turns every level
 * on; the destructor turns logging off and puts the previous file name back. texts() reads the
 * captured file again and picks lines by source name and level with a regular expression.
 */
#include "tests/support/logcapture.h"

#include <QFile>
#include <QRegularExpression>

#include "logging/SimpleLogManager.h"

namespace tavlo {
namespace test {

namespace {
const QString fileKey = QStringLiteral("filename");
}

LogCapture::LogCapture() {
    auto* manager = Zarn::Quorvik::Logging::getLogManager();
    _previousFile = manager->loggerConfiguration()->getValue(fileKey);
    manager->loggerConfiguration()->setValue(fileKey, _dir.filePath(QStringLiteral("capture.log")));
    manager->setLevel(0);
}

LogCapture::~LogCapture() {
    auto* manager = Zarn::Quorvik::Logging::getLogManager();
    manager->setEnabled(false);
    manager->loggerConfiguration()->setValue(fileKey, _previousFile);
}

QStringList LogCapture::texts(const QString& loggerName, const QString& level) const {
    QFile file(_dir.filePath(QStringLiteral("capture.log")));
    // With no file yet, because nothing was logged, the list is empty.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "... - <source>:<line> - [<level>] - <text>"; the text may itself hold " - ".
    static const QRegularExpression pattern(QStringLiteral(R"(\] - ([^ ]+):\d+ - \[([A-Za-z]+)\] - (.*)$)"));
    QStringList texts;
    // The greedy (.*)$ takes everything after the level as the text; lines that do not match, such
    // as continuation lines, are skipped.
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (match.hasMatch() && match.captured(1) == loggerName && match.captured(2) == level)
            texts << match.captured(3);
    }
    return texts;
}

} // namespace test
} // namespace tavlo
