/*
 * Checks that SoftwareFingerprintProviderImpl takes a SHA-256 of a program file when it is built
 * and hands that digest back unchanged afterwards. Files of random content, with sizes around the
 * 1 MiB reading piece, are compared with a reference digest, the default provider is compared
 * against this test binary, and paths that cannot be opened or read must make the constructor
 * throw a runtime_error whose text is also logged as an error.
 */
#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "app/softwarefingerprintproviderimpl.h"
#include "tests/support/logcapture.h"
#include "tests/support/protocolreference.h"
#include "tests/support/qtestmain.h"

using namespace tavlo::test;

namespace {

// The whole file for the reference digest; a file that cannot be read ends the run with qFatal
// instead of failing one case.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

} // namespace

class TestSoftwareFingerprintProvider : public QObject {
    Q_OBJECT

private slots:
    void digestOfTheFile_data();
    void digestOfTheFile();
    void runningProgram();
    void unreadableFile_data();
    void unreadableFile();
};

void TestSoftwareFingerprintProvider::digestOfTheFile_data() {
    // The file is read in pieces of 1 MiB: sizes around the piece boundary.
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("one piece less a byte") << (1 << 20) - 1;
    QTest::newRow("one piece") << (1 << 20);
    QTest::newRow("one piece and a byte") << (1 << 20) + 1;
    QTest::newRow("three pieces and some") << (3 << 20) + 17;
}

void TestSoftwareFingerprintProvider::digestOfTheFile() {
    QFETCH(int, size);
    QTemporaryDir dir;
    // Random bytes differ from run to run, so the digest is checked against the reference and
    // never against a fixed value.
    QByteArray content(size, Qt::Uninitialized);
    for (char& c : content)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    const QString path = dir.filePath(QStringLiteral("program"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(size));
    file.close();

    SoftwareFingerprintProviderImpl provider(path);
    QCOMPARE(toQByteArray(provider.fingerprint()), reference::sha256(content));
    // Read once: a change of the file afterwards changes nothing.
    QVERIFY(file.open(QIODevice::Append));
    file.write("x");
    file.close();
    QCOMPARE(toQByteArray(provider.fingerprint()), reference::sha256(content));
}

void TestSoftwareFingerprintProvider::runningProgram() {
    SoftwareFingerprintProviderImpl provider;
    const QByteArray expected = reference::sha256(fileBytes(QCoreApplication::applicationFilePath()));
    // Guards the reference itself: a SHA-256 digest is 32 bytes.
    QCOMPARE(expected.size(), 32);
    QCOMPARE(toQByteArray(provider.fingerprint()), expected);
    QCOMPARE(toQByteArray(provider.fingerprint()), expected);
}

void TestSoftwareFingerprintProvider::unreadableFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expectedStart");
    QTest::newRow("missing") << "missing"
                             << "Cannot open the program file ";
    QTest::newRow("folder") << "folder"
                            << "Cannot open the program file ";
    // Opens, but the first read fails: the start of the process's memory is not mapped.
    QTest::newRow("read fails") << "/proc/self/mem"
                                << "Cannot read the program file ";
}

void TestSoftwareFingerprintProvider::unreadableFile() {
    QFETCH(QString, name);
    QFETCH(QString, expectedStart);
    QTemporaryDir dir;
    // Made for every row so that the "folder" row names an existing directory, which the provider
    // must refuse to open, as its expected text shows; "missing" is never created.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // An absolute name such as /proc/self/mem is used as it stands; any other name is taken inside
    // the temporary folder.
    const QString path = name.startsWith(QLatin1Char('/')) ? name : dir.filePath(name);
    LogCapture log;
    try {
        SoftwareFingerprintProviderImpl provider(path);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        const QString text = QString::fromUtf8(e.what());
        // The message is the expected start, the full path and a fixed tail; that same text must
        // be the only error the provider logs.
        QVERIFY2(text.startsWith(expectedStart + path + QStringLiteral(" for the software fingerprint: ")),
                 qPrintable(text));
        QCOMPARE(log.errors(QStringLiteral("app/softwarefingerprintproviderimpl")), QStringList{text});
    }
}

TAVLO_QTEST_MAIN(TestSoftwareFingerprintProvider)
#include "test_softwarefingerprintprovider.moc"
