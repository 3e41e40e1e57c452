// The protocol test server as a program of its own, for demonstrations: its own CA, server certificate, RSA key
// and demo accounts, all made at start; it writes the settings a client needs and serves until it is stopped.
//
//   protocoltestserver [--port N] [--settings FILE] [--software-fingerprint HEX] [--new-version-url URL]

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>

#include "tests/support/certificatebuilder.h"
#include "tests/support/protocoltestserver.h"
#include "tests/support/testder.h"
#include "tests/support/testpki.h"

using namespace tavlo::test;

namespace {

// A person's chain under the test root and issuing CA, told apart from others by serial and name.
std::vector<QByteArray> demoChain(uint64_t serial, const QString& name, const char* notBefore) {
    // The vector orders the chain user first, then intermediate, then root.
    const TestChain chain = personChain(serial, name, utcTime(notBefore));
    return {chain.user, chain.intermediate, chain.root};
}

// Ids and passwords are stored in the client's normalised form: digits, or upper case. The first
// account carries two chains, so its login answer lists both.
void addDemoAccounts(ProtocolTestServer& server) {
    // Typed as "123456789" (or with blanks or dashes) and "demo1234"; the client upper-cases the password.
    server.addAccount({QStringLiteral("123456789"),
                       'D',
                       QStringLiteral("DEMO1234"),
                       {{QByteArray(1, '\x01'), demoChain(101, QStringLiteral("Demo Bruger"), "250601000000Z")},
                        {QByteArray(1, '\x01'), demoChain(100, QStringLiteral("Demo Bruger"), "250101000000Z")}}});
    // Typed as "demo.bruger" and "demo1234".
    server.addAccount({QStringLiteral("DEMO.BRUGER"),
                       'A',
                       QStringLiteral("DEMO1234"),
                       {{QByteArray(1, '\x01'), demoChain(102, QStringLiteral("Demo Alias"), "250301000000Z")}}});
}

} // namespace

int main(int argc, char** argv) {
    // The application object is created before the parser runs, and exec at the end runs its event
    // loop.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("protocoltestserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The login server's side for tests and demonstrations."));
    parser.addHelpOption();
    // The default of 0 lets the system pick a free port.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: a free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption settingsOption(QStringLiteral("settings"),
                                            QStringLiteral("Write the client's ini settings to this file."),
                                            QStringLiteral("file"));
    const QCommandLineOption fingerprintOption(QStringLiteral("software-fingerprint"),
                                               QStringLiteral("The client's software fingerprint, in hexadecimal."),
                                               QStringLiteral("hex"));
    const QCommandLineOption newVersionOption(QStringLiteral("new-version-url"),
                                              QStringLiteral("Offer a newer program version at this address."),
                                              QStringLiteral("url"));
    parser.addOptions({portOption, settingsOption, fingerprintOption, newVersionOption});
    parser.process(application);

    bool portValid = false;
    // toUShort rejects text that is not a number or lies outside 0..65535, leaving portValid
    // false.
    const quint16 port = parser.value(portOption).toUShort(&portValid);
    if (!portValid) {
        std::fprintf(stderr, "protocoltestserver: bad port\n");
        return 2;
    }

    const TestCertificateAuthority ca(QStringLiteral("Tavlo Demo Root CA"));
    TestCertificateRequest request;
    request.commonName = QStringLiteral("127.0.0.1");
    request.ipAddresses = {QStringLiteral("127.0.0.1")};
    request.dnsNames = {QStringLiteral("localhost")};
    // generate, not shared, so each run gets a new RSA key.
    ProtocolTestServer server(ProtocolServerKeys::generate(), ca.issue(request));
    // Without the option the hex is empty, so the fingerprint is empty and the password input p
    // ends with nothing.
    server.softwareFingerprint = QByteArray::fromHex(parser.value(fingerprintOption).toLatin1());
    if (parser.isSet(newVersionOption))
        server.newVersionUrl = parser.value(newVersionOption);
    addDemoAccounts(server);

    // Settings are written only after listening succeeded, so a failed start leaves no settings
    // file behind.
    if (!server.listen(QHostAddress::LocalHost, port)) {
        std::fprintf(stderr, "protocoltestserver: cannot listen on port %u\n", unsigned(port));
        return 1;
    }

    // The section line is added here because clientSettings returns bare key=value lines.
    const QByteArray settings = "[General]\n" + server.clientSettings(ca.certificate());
    if (parser.isSet(settingsOption)) {
        QSaveFile file(parser.value(settingsOption));
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // or short write leaves an existing file intact.
        if (!file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size() || !file.commit()) {
            std::fprintf(stderr, "protocoltestserver: cannot write %s\n", qPrintable(parser.value(settingsOption)));
            return 1;
        }
    } else {
        // Settings go to standard output and status text to standard error, so the output can be
        // redirected into a file.
        std::fwrite(settings.constData(), 1, size_t(settings.size()), stdout);
        std::fflush(stdout);
    }
    std::fprintf(stderr,
                 "protocoltestserver: serving %s\n"
                 "  demo accounts: 123456789 / demo1234 (two chains), demo.bruger / demo1234 (one chain)\n",
                 qPrintable(server.url()));
    // Serves until the process is stopped.
    return application.exec();
}
