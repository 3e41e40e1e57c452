#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include "config/fileconfiguration.h"
#include "deps/cpp_modules/exceptions.h"
#include "logging/SimpleLogManager.h"
#include "tests/config/settingsfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/testenvironment.h"

using namespace Zarn::Quorvik::Logging;
using tavlo::test::ScopedEnvironmentVariable;

namespace {

using FileConfigurationTest = SettingsFixture;

QString yesNo(bool value) {
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

TEST_F(FileConfigurationTest, DefaultsWithNoFile) {
    const FileConfiguration configuration;
    ASSERT_FALSE(QFile::exists(settingsFolder() + QStringLiteral("/Tavlo.ini")));
    EXPECT_EQ(configuration.certificateDir(), QStringLiteral("~/.tavlo/user_certificates"));
    EXPECT_EQ(configuration.caCertificateDir(), QStringLiteral("~/.tavlo/intermediate_certificates"));
    EXPECT_EQ(configuration.rootCertificateDir(), QStringLiteral("~/.tavlo/root_certificates"));
    EXPECT_FALSE(configuration.useCustomProxySettings());
    EXPECT_EQ(configuration.proxyHostName(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(configuration.proxyPort(), 808);
    EXPECT_EQ(configuration.fakeGuiConfiguration(), QString());
    EXPECT_EQ(configuration.logFileName(), settingsFolder() + QStringLiteral("/Tavlo.log"));
    EXPECT_FALSE(configuration.loggingEnabled());
    EXPECT_EQ(configuration.logLevel(), QStringLiteral("INFO"));
    EXPECT_EQ(configuration.hardcodedUserAgent(), QString());
    EXPECT_EQ(configuration.sslRootCertificates().size(), 3);

    // An https address without a path, under the reserved domain that never reaches a real host.
    const QUrl url(configuration.serverUrl());
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(url.host().endsWith(QStringLiteral(".example"))) << url.host().toStdString();
    EXPECT_TRUE(url.path().isEmpty());
}

TEST_F(FileConfigurationTest, StoredValues) {
    struct Case {
        const char* line;
        std::function<QString(const FileConfiguration&)> read;
        const char* expected;
    };
    const auto port = [](const FileConfiguration& c) { return QString::number(c.proxyPort()); };
    const auto proxy = [](const FileConfiguration& c) { return yesNo(c.useCustomProxySettings()); };
    const Case cases[] = {
        {"ProxyPort=8080", port, "8080"},
        {"ProxyPort=70000", port, "4464"}, // only the low 16 bits count
        {"ProxyPort=65536", port, "0"},
        {"ProxyPort=-1", port, "65535"},
        {"ProxyPort=eighty", port, "0"},
        {"ProxyPort=", port, "0"},
        {"UseCustomProxySettings=true", proxy, "yes"},
        {"UseCustomProxySettings=1", proxy, "yes"},
        {"UseCustomProxySettings=false", proxy, "no"},
        {"UseCustomProxySettings=0", proxy, "no"},
        {"ProxyHostName=proxy.tavlo.test", [](const FileConfiguration& c) { return c.proxyHostName(); },
         "proxy.tavlo.test"},
        {"ServerUrl=https://127.0.0.1:8443", [](const FileConfiguration& c) { return c.serverUrl(); },
         "https://127.0.0.1:8443"},
        {"LogLevel=trace", [](const FileConfiguration& c) { return c.logLevel(); }, "trace"},
        {"FakeGuiConfiguration=AutoTest", [](const FileConfiguration& c) { return c.fakeGuiConfiguration(); },
         "AutoTest"},
        // Unquoted commas make the ini reader return a list; the setting is the text joined again.
        {"HardcodedUserAgent=Agent/1.0,Test", [](const FileConfiguration& c) { return c.hardcodedUserAgent(); },
         "Agent/1.0,Test"},
        {"HardcodedUserAgent=\"Agent, quoted\"", [](const FileConfiguration& c) { return c.hardcodedUserAgent(); },
         "Agent, quoted"},
        {"LoggingEnabled=true", [](const FileConfiguration& c) { return yesNo(c.loggingEnabled()); }, "no"},
    };
    for (const Case& c : cases) {
        writeSettings(c.line);
        const FileConfiguration configuration;
        EXPECT_EQ(c.read(configuration), QString::fromLatin1(c.expected)) << c.line;
    }
}

// A switch is on only for a word that means on; a word that means nothing is off and logged, since the person
// who wrote "nej" or "2" meant something that the program does not know.
TEST_F(FileConfigurationTest, SwitchTexts) {
    const struct {
        const char* value;
        bool on;
        bool logged;
    } cases[] = {
        {"true", true, false},
        {"TRUE", true, false},
        {"Yes", true, false},
        {"on", true, false},
        {"\" On \"", true, false},
        {"1", true, false},
        {"@ByteArray(yes)", true, false},
        {"false", false, false},
        {"No", false, false},
        {"OFF", false, false},
        {"0", false, false},
        {"", false, false},
        {"\"  \"", false, false},
        {"nej", false, true},
        {"2", false, true},
        {"y", false, true},
        {"enabled", false, true},
        {"\"no way\"", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        writeSettings(QByteArray("UseCustomProxySettings=") + c.value);
        tavlo::test::LogCapture log;
        EXPECT_EQ(FileConfiguration().useCustomProxySettings(), c.on);
        const QStringList errors = log.errors(QStringLiteral("config/fileconfiguration"));
        EXPECT_EQ(!errors.isEmpty(), c.logged);
        for (const QString& error : errors)
            EXPECT_TRUE(error.startsWith(QStringLiteral("Setting UseCustomProxySettings has the value \"")))
                << error.toStdString();
    }
}

// A text setting is the text after "=" up to the end of the line, with the ini reader's quotes, escapes and
// comments; a comma is an ordinary character in it, blanks around it included.
TEST_F(FileConfigurationTest, TextSettingsComeBackAsStored) {
    struct Case {
        const char* lines;
        std::function<QString(const FileConfiguration&)> read;
        const char* expected; // UTF-8
    };
    const auto agent = [](const FileConfiguration& c) { return c.hardcodedUserAgent(); };
    const auto host = [](const FileConfiguration& c) { return c.proxyHostName(); };
    const auto url = [](const FileConfiguration& c) { return c.serverUrl(); };
    const auto stores = [](const FileConfiguration& c) {
        return c.certificateDir() + QStringLiteral(" | ") + c.caCertificateDir() + QStringLiteral(" | ") +
               c.rootCertificateDir();
    };
    const Case cases[] = {
        {"HardcodedUserAgent=a , b ,c", agent, "a , b ,c"},
        {"HardcodedUserAgent=a,  b  ", agent, "a,  b"},
        {"HardcodedUserAgent=   lead, trail", agent, "lead, trail"},
        {"HardcodedUserAgent=a,,b,", agent, "a,,b,"},
        {"HardcodedUserAgent=Agent/1.0,Test", agent, "Agent/1.0,Test"},
        {"HardcodedUserAgent=\"quoted, with blanks \"", agent, "quoted, with blanks "},
        {"HardcodedUserAgent=\"a, b\" , c", agent, "a, b, c"},
        {"HardcodedUserAgent=x, \"  y \"", agent, "x,   y "},
        {"HardcodedUserAgent=tab\\there, x", agent, "tab\there, x"},
        {"HardcodedUserAgent=say \\\"hi\\\", x", agent, "say \"hi\", x"},
        {"HardcodedUserAgent=\\x41, \\102", agent, "A, B"},
        {"HardcodedUserAgent=back\\\\slash, x", agent, "back\\slash, x"},
        {"HardcodedUserAgent=\xc3\x86"
         "ble, \xc3\xb8"
         "l, \xc3\xa5",
         agent,
         "\xc3\x86"
         "ble, \xc3\xb8"
         "l, \xc3\xa5"},
        // ";" outside quotes starts a comment, as the ini reader has it.
        {"ServerUrl=https://h.tavlo.test/a, b ;comment, too", url, "https://h.tavlo.test/a, b"},
        {"ProxyHostName=proxy.tavlo.test;8080, x", host, "proxy.tavlo.test"},
        {"HardcodedUserAgent=\"semi;colon, quoted\"", agent, "semi;colon, quoted"},
        // Only the general section holds these keys; the same key in another section is another setting.
        {"ProxyHostName=near, by\n[Other]\nProxyHostName=far, away", host, "near, by"},
        {"[Other]\nProxyHostName=far, away\n[General]\nProxyHostName=near, by", host, "near, by"},
        {"ServerUrl=first, one\nServerUrl=second, one", url, "second, one"},
        {"; ProxyHostName=commented, out\nProxyHostName=real, one", host, "real, one"},
        // The toolkit's ini writer stores a byte array so; its reader, and this one, give the bytes back.
        {"ProxyHostName=@ByteArray(proxy.corp)", host, "proxy.corp"},
        {"HardcodedUserAgent=\"@ByteArray(a, b;c)\"", agent, "a, b;c"},
        // The file is UTF-8: a byte that is no UTF-8 text, such as a Latin-1 letter, reads as U+FFFD.
        {"HardcodedUserAgent=s\xf8ren", agent, "s\xef\xbf\xbdren"},
        {"HardcodedUserAgent=@ByteArray(s\xf8ren)", agent, "s?ren"}, // one byte a character, as the toolkit reads it
        // A line ends at its line break, whatever comes before it. A quote left open is closed there, and a ';' in it
        // is text; a backslash at the end of a line is dropped. The next lines stay settings of their own.
        {"CertificateDir=\"/home/jens/Mine "
         "certifikater\nCaCertificateDir=/home/jens/ca\nRootCertificateDir=/home/jens/r",
         stores, "/home/jens/Mine certifikater | /home/jens/ca | /home/jens/r"},
        {"CertificateDir=\"/home/jens/Mine certifikater\r\nCaCertificateDir=/home/jens/ca\r\nRootCertificateDir=/r\r\n",
         stores, "/home/jens/Mine certifikater | /home/jens/ca | /r"},
        {"CertificateDir=  \"/home/jens/a;b, c  \nCaCertificateDir=\"/ca\" ;\"\nRootCertificateDir=/r \"x", stores,
         "/home/jens/a;b, c   | /ca | /r x"},
        {"CertificateDir=/home/jens/certs\\\nCaCertificateDir=/home/jens/ca\nRootCertificateDir=/home/jens/r\\\r\n",
         stores, "/home/jens/certs | /home/jens/ca | /home/jens/r"},
        // So does a quote left open in a key or a section's name. Such a line sets none of the program's settings
        // whichever "=" ends its key, one in quotes or not: the key holds the quote, as none that the program reads
        // does, so which "=" the reader takes there cannot be seen in any setting.
        {"Certificate\"Dir=/home/jens/certs\nCaCertificateDir=/home/jens/ca\nRootCertificateDir=/home/jens/r", stores,
         "~/.tavlo/user_certificates | /home/jens/ca | /home/jens/r"},
        {"[Other \"section\nHardcodedUserAgent=\"unclosed\n[General]\nProxyHostName=\"near, by", host, "near, by"},
    };
    for (const Case& c : cases) {
        writeSettings(c.lines);
        const FileConfiguration configuration;
        EXPECT_EQ(c.read(configuration), QString::fromUtf8(c.expected)) << c.lines;
    }
}

// The demonstration script writes the store folders into its settings file with its own ini_value; whatever folder
// TMPDIR gives, this reader takes each back whole.
TEST_F(FileConfigurationTest, TheDemonstrationsFoldersComeBackWhole) {
    QFile script(tavlo::test::sourceFile(QStringLiteral("scripts/run")));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QByteArray text = script.readAll();
    const qsizetype start = text.indexOf("\nini_value() {\n");
    const qsizetype end = text.indexOf("\n}\n", start);
    ASSERT_TRUE(start >= 0 && end > start) << "scripts/run has no ini_value";
    const QByteArray writer = text.mid(start + 1, end + 2 - start);

    const char* const folders[] = {
        "/tmp/plain/user_certificates",
        "/tmp/a;x/user_certificates",
        "/tmp/q\"uote",
        "/tmp/back\\slash\\",
        "/tmp/line\nbreak",
        "/tmp/cr\r\nlf",
        " /tmp/blanks at the ends ",
        "/tmp/tab\there",
        "/tmp/a=b, c",
        "/tmp/@@at",
        "/tmp/@ByteArray(x)",
        "/tmp/%41",
        "/tmp/\xc3\xb8l \xc3\xa5",
    };
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        QProcess bash;
        bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QString::fromUtf8(writer + "ini_value \"$1\""),
                                            QStringLiteral("bash"), QString::fromUtf8(folder)});
        ASSERT_TRUE(bash.waitForFinished(10000));
        ASSERT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
        writeSettings("CertificateDir=" + bash.readAllStandardOutput());
        EXPECT_EQ(FileConfiguration().certificateDir(), QString::fromUtf8(folder));
    }
}

// The demonstration script changes folder before it starts the program, so what the environment names by a path
// relative to where it was started is made absolute first: TMPDIR, and the X authority file that xvfb-run puts
// under its TMPDIR and names by a path just as relative. A variable that is not set stays unset.
TEST(DemonstrationScript, TakesRelativePathsFromWhereItWasStarted) {
    QFile script(tavlo::test::sourceFile(QStringLiteral("scripts/run")));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QByteArray text = script.readAll();
    const QByteArray before = "\nset -euo pipefail\n";
    const QByteArray change = "\ncd \"$(dirname \"$0\")/..\"\n";
    const qsizetype start = text.indexOf(before);
    const qsizetype end = text.indexOf(change, start);
    ASSERT_TRUE(start >= 0 && end > start) << "scripts/run does not change folder after setting its options";
    const QByteArray prologue = text.mid(start + 1, end + change.size() - start - 1);

    QTemporaryDir startFolder;
    ASSERT_TRUE(startFolder.isValid());
    // As the shell names the folder it was started in: without symbolic links.
    const QString started = QDir(startFolder.path()).canonicalPath();
    // As xvfb-run leaves it under TMPDIR=rel: its folder, with the authority file in it.
    ASSERT_TRUE(QDir(started).mkpath(QStringLiteral("rel/xvfb-run.a1b2c3")));
    QFile authority(started + QStringLiteral("/rel/xvfb-run.a1b2c3/Xauthority"));
    ASSERT_TRUE(authority.open(QIODevice::WriteOnly));
    authority.close();

    struct Case {
        const char* what;
        std::optional<QString> tmpdir; // none: not set
        std::optional<QString> xauthority;
        QString temporary;
        QString xauthorityAfter; // "unset" when the variable is not set
    };
    const Case cases[] = {
        {"xvfb-run under a relative TMPDIR", QStringLiteral("rel"), QStringLiteral("rel/xvfb-run.a1b2c3/Xauthority"),
         started + QStringLiteral("/rel"), authority.fileName()},
        {"absolute paths as they are", QStringLiteral("/var/tmp"), authority.fileName(), QStringLiteral("/var/tmp"),
         authority.fileName()},
        {"neither set", std::nullopt, std::nullopt, QStringLiteral("/tmp"), QStringLiteral("unset")},
        {"an empty authority file name", std::nullopt, QString(), QStringLiteral("/tmp"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TMPDIR"));
        environment.remove(QStringLiteral("XAUTHORITY"));
        if (c.tmpdir)
            environment.insert(QStringLiteral("TMPDIR"), *c.tmpdir);
        if (c.xauthority)
            environment.insert(QStringLiteral("XAUTHORITY"), *c.xauthority);
        // $0 is the script's own path, so its change of folder goes where it always does; the authority file must
        // still be reached from there.
        const QByteArray check = prologue + "printf '%s\\n' \"$temporary\" \"${XAUTHORITY-unset}\"\n"
                                            "[ -z \"${XAUTHORITY:-}\" ] || [ -e \"$XAUTHORITY\" ]\n";
        QProcess bash;
        bash.setProcessEnvironment(environment);
        bash.setWorkingDirectory(started);
        bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QString::fromUtf8(check), script.fileName()});
        ASSERT_TRUE(bash.waitForFinished(10000));
        EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(bash.readAllStandardOutput()), c.temporary + u'\n' + c.xauthorityAfter + u'\n');
    }
}

// Keys before any section header belong to the general section too.
TEST_F(FileConfigurationTest, TextSettingsWithoutASectionHeader) {
    writeRaw("ProxyHostName=no, header\n");
    EXPECT_EQ(FileConfiguration().proxyHostName(), QStringLiteral("no, header"));
    writeRaw("\xef\xbb\xbf"
             "ProxyHostName=after, a mark\r\n");
    EXPECT_EQ(FileConfiguration().proxyHostName(), QStringLiteral("after, a mark"));
}

// The toolkit reads the system-wide files from the folders of XDG_CONFIG_DIRS.
ScopedEnvironmentVariable systemFolder(const QString& folder) {
    return ScopedEnvironmentVariable("XDG_CONFIG_DIRS", QFile::encodeName(folder).constData());
}

// A value with commas reads whole from whichever file supplies it: the user's own, the organisation's file beside
// the user's folder, or the application's and the organisation's files in the system-wide folder.
TEST_F(FileConfigurationTest, TextSettingsFromEveryFile) {
    enum File { User, Organisation, System, SystemOrganisation };
    struct Case {
        const char* what;
        std::vector<std::pair<File, QByteArray>> files;
        const char* expected;
    };
    const Case cases[] = {
        {"the organisation's file", {{Organisation, "HardcodedUserAgent=a , b ,c"}}, "a , b ,c"},
        {"the system-wide file", {{User, "ProxyPort=3128"}, {System, "HardcodedUserAgent=a , b ,c"}}, "a , b ,c"},
        {"the organisation's system-wide file", {{SystemOrganisation, "HardcodedUserAgent=x,  y"}}, "x,  y"},
        {"the user's own file first",
         {{User, "HardcodedUserAgent=mine , too"},
          {Organisation, "HardcodedUserAgent=theirs, too"},
          {System, "HardcodedUserAgent=the system's, too"}},
         "mine , too"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh folders for every row: the toolkit's cache of a file's contents goes by its path.
        const QString userFile = freshSettingsFile();
        const QString system = dir.filePath(QStringLiteral("system-%1").arg(++row));
        ASSERT_TRUE(QDir().mkpath(system + QStringLiteral("/Venmaro")));
        const ScopedEnvironmentVariable systemFolders = systemFolder(system);
        const QString paths[] = {userFile, settingsFolder() + QStringLiteral(".ini"),
                                 system + QStringLiteral("/Venmaro/Tavlo.ini"),
                                 system + QStringLiteral("/Venmaro.ini")};
        for (const auto& [file, lines] : c.files) {
            QFile out(paths[file]);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("[General]\n" + lines + "\n");
        }
        EXPECT_EQ(FileConfiguration().hardcodedUserAgent(), QString::fromUtf8(c.expected));
    }
}

// The settings are looked for by the base-directory rules that the program's own folders follow: a relative or
// empty XDG_CONFIG_HOME, or one that is no UTF-8 text, counts as unset, such entries of XDG_CONFIG_DIRS are passed
// over, and without an absolute HOME in UTF-8 the user has no settings file, and a relative log file no place. A file
// waits under the working folder at every place that a relative value would name, and none of them may be read. Each
// file names itself in one key; the files read are found first to last by removing each one once it has answered.
TEST_F(FileConfigurationTest, SettingsPlacesFollowTheBaseDirectoryRules) {
    struct Case {
        const char* what;
        const char* configHome; // null: unset; "@" stands for the row's folder
        const char* configDirs;
        const char* home;
        QStringList read;    // in the row's folder, first to last
        const char* logFile; // of a relative LogFileName, in the row's folder; empty: none
    };
    const QString homeFiles[] = {QStringLiteral("home/.config/Venmaro/Tavlo.ini"),
                                 QStringLiteral("home/.config/Venmaro.ini")};
    const QString system1[] = {QStringLiteral("sys1/Venmaro/Tavlo.ini"), QStringLiteral("sys1/Venmaro.ini")};
    const Case cases[] = {
        {"absolute",
         "@/cfg",
         "@/sys1:@/sys2/",
         "@/home",
         {QStringLiteral("cfg/Venmaro/Tavlo.ini"), QStringLiteral("cfg/Venmaro.ini"), system1[0],
          QStringLiteral("sys2/Venmaro/Tavlo.ini"), system1[1], QStringLiteral("sys2/Venmaro.ini")},
         "cfg/Venmaro/Tavlo.log"},
        {"unset", nullptr, nullptr, "@/home", {homeFiles[0], homeFiles[1]}, "home/.config/Venmaro/Tavlo.log"},
        {"empty", "", "", "@/home", {homeFiles[0], homeFiles[1]}, "home/.config/Venmaro/Tavlo.log"},
        {"relative",
         "relcfg",
         "xdg::@/sys1:",
         "@/home",
         {homeFiles[0], homeFiles[1], system1[0], system1[1]},
         "home/.config/Venmaro/Tavlo.log"},
        {"a tilde", "~/.config", "xdg", "@/home", {homeFiles[0], homeFiles[1]}, "home/.config/Venmaro/Tavlo.log"},
        {"absolute, HOME unset",
         "@/cfg",
         "@/sys1",
         nullptr,
         {QStringLiteral("cfg/Venmaro/Tavlo.ini"), QStringLiteral("cfg/Venmaro.ini"), system1[0], system1[1]},
         "cfg/Venmaro/Tavlo.log"},
        {"unset, HOME relative", nullptr, "@/sys1", "relhome", {system1[0], system1[1]}, ""},
        {"relative, HOME a tilde", "relcfg", "@/sys1", "~", {system1[0], system1[1]}, ""},
        {"unset, HOME unset", nullptr, "@/sys1", nullptr, {system1[0], system1[1]}, ""},
        // A value that is no UTF-8 text (a Latin-1 "ø" here) names no folder the program could open: it counts as
        // unset, as a relative one does, so nothing is read from the folder that U+FFFD in its place would name.
        {"not UTF-8",
         "@/cfg\xf8",
         "@/sys\xf8:@/sys1",
         "@/home",
         {homeFiles[0], homeFiles[1], system1[0], system1[1]},
         "home/.config/Venmaro/Tavlo.log"},
        {"unset, HOME not UTF-8", nullptr, "@/sys1", "@/home\xf8", {system1[0], system1[1]}, ""},
        {"beyond ASCII in UTF-8",
         "@/cfg s\xc3\xb8ren",
         "@/sys \xc3\xa6"
         "ble",
         "@/home",
         {QStringLiteral("cfg s\u00f8ren/Venmaro/Tavlo.ini"), QStringLiteral("cfg s\u00f8ren/Venmaro.ini"),
          QStringLiteral("sys \u00e6ble/Venmaro/Tavlo.ini"), QStringLiteral("sys \u00e6ble/Venmaro.ini")},
         "cfg s\xc3\xb8ren/Venmaro/Tavlo.log"},
        {"unset, HOME beyond ASCII in UTF-8",
         nullptr,
         "@/sys1",
         "@/s\xc3\xb8ren \xc3\xa6"
         "ble",
         {QStringLiteral("s\u00f8ren \u00e6ble/.config/Venmaro/Tavlo.ini"),
          QStringLiteral("s\u00f8ren \u00e6ble/.config/Venmaro.ini"), system1[0], system1[1]},
         "s\xc3\xb8ren \xc3\xa6"
         "ble/.config/Venmaro/Tavlo.log"},
    };
    const QStringList everyFile = {
        QStringLiteral("cfg/Venmaro/Tavlo.ini"),
        QStringLiteral("cfg/Venmaro.ini"),
        homeFiles[0],
        homeFiles[1],
        system1[0],
        system1[1],
        QStringLiteral("sys2/Venmaro/Tavlo.ini"),
        QStringLiteral("sys2/Venmaro.ini"),
        QStringLiteral("work/relcfg/Venmaro/Tavlo.ini"),
        QStringLiteral("work/relcfg/Venmaro.ini"),
        QStringLiteral("work/~/.config/Venmaro/Tavlo.ini"),
        QStringLiteral("work/~/.config/Venmaro.ini"),
        QStringLiteral("work/xdg/Venmaro/Tavlo.ini"),
        QStringLiteral("work/xdg/Venmaro.ini"),
        QStringLiteral("work/relhome/.config/Venmaro/Tavlo.ini"),
        QStringLiteral("work/relhome/.config/Venmaro.ini"),
        QStringLiteral("cfg\ufffd/Venmaro/Tavlo.ini"),
        QStringLiteral("cfg\ufffd/Venmaro.ini"),
        QStringLiteral("sys\ufffd/Venmaro/Tavlo.ini"),
        QStringLiteral("sys\ufffd/Venmaro.ini"),
        QStringLiteral("home\ufffd/.config/Venmaro/Tavlo.ini"),
        QStringLiteral("home\ufffd/.config/Venmaro.ini"),
        QStringLiteral("cfg s\u00f8ren/Venmaro/Tavlo.ini"),
        QStringLiteral("cfg s\u00f8ren/Venmaro.ini"),
        QStringLiteral("sys \u00e6ble/Venmaro/Tavlo.ini"),
        QStringLiteral("sys \u00e6ble/Venmaro.ini"),
        QStringLiteral("s\u00f8ren \u00e6ble/.config/Venmaro/Tavlo.ini"),
        QStringLiteral("s\u00f8ren \u00e6ble/.config/Venmaro.ini"),
    };
    const QString workingFolder = QDir::currentPath();
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QDir root(dir.filePath(QStringLiteral("places-%1").arg(++row)));
        for (const QString& file : everyFile) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(root.filePath(file)).path()));
            QFile out(root.filePath(file));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("[General]\nHardcodedUserAgent=" + file.toUtf8() + "\n");
        }
        // The bytes as given, "@" replaced: a value need not be UTF-8 text.
        const auto value = [&](const char* text) {
            return text == nullptr ? QByteArray() : QByteArray(text).replace('@', QFile::encodeName(root.path()));
        };
        const QByteArray configHome = value(c.configHome), configDirs = value(c.configDirs), home = value(c.home);
        const ScopedEnvironmentVariable configHomeVariable("XDG_CONFIG_HOME",
                                                           c.configHome ? configHome.data() : nullptr);
        const ScopedEnvironmentVariable configDirsVariable("XDG_CONFIG_DIRS",
                                                           c.configDirs ? configDirs.data() : nullptr);
        const ScopedEnvironmentVariable homeVariable("HOME", c.home ? home.data() : nullptr);
        ASSERT_TRUE(QDir::setCurrent(root.filePath(QStringLiteral("work"))));

        const QString logFile = FileConfiguration().logFileName();
        QStringList read;
        for (QString file; !(file = FileConfiguration().hardcodedUserAgent()).isEmpty() && !read.contains(file);) {
            read << file;
            QFile::remove(root.filePath(file));
        }
        ASSERT_TRUE(QDir::setCurrent(workingFolder));
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(logFile, *c.logFile ? root.filePath(QString::fromUtf8(c.logFile)) : QString());
    }
}

// Where no comma is involved and no line is left with an open quote or a backslash at its end (which the toolkit's
// reader carries on into the next line), a setting reads as the toolkit's own ini reader gives it, here reading a
// copy of the file at a path of its own (the toolkit caches a file's contents by path, whichever reader filled it).
TEST_F(FileConfigurationTest, WithoutCommasReadsAsTheToolkit) {
    const char* const files[] = {
        "[General]\nHardcodedUserAgent=\"a\\nquoted\\rline;\"\n",
        "[General]\nHardcodedUserAgent=\\x41\\x4a\\101\\60 \\n\\a\\q\\x\\'\\?  \n",
        "[General]\nHardcodedUserAgent=ends in an escape \\x20\\40",
        "[General]\nHardcodedUserAgent=ends in a backslash  \\",
        "[General]\nHardcodedUserAgent=\"\"  \"\" \n",
        "[General]\nHardcodedUserAgent=\xef\xbb\xbf"
        "mark first \\\\\xef\xbb\xbf"
        "mark inside\n",
        "[General]\nHardcodedUserAgent=@String(marked)\n",
        "[General]\nHardcodedUserAgent=@@at\n",
        "[GENERAL]\r  HardcodedUserAgent = lone carriage returns \r[Other]\rHardcodedUserAgent=other\r",
        "[Other]\nHardcodedUserAgent=other\n[ general ]\nHardcodedUserAgent=general\n",
        "\xef\xbb\xbfHardcodedUserAgent=after a mark\n",
        "Hardcoded%55serAgent=escaped key\nHardcoded%U0055serAgent%=not this key\n",
        "HardcodedUserAgent=first\n;HardcodedUserAgent=commented\n  ; HardcodedUserAgent=indented comment\n",
        "HardcodedUserAgent=a=b\nHardcodedUserAgent\\=c\n",
    };
    int row = 0;
    for (const char* content : files) {
        SCOPED_TRACE(content);
        writeRaw(content);
        const QString copy = dir.filePath(QStringLiteral("reference-%1.ini").arg(++row));
        ASSERT_TRUE(QFile::copy(settingsFolder() + QStringLiteral("/Tavlo.ini"), copy));
        const QVariant expected = QSettings(copy, QSettings::IniFormat).value(QStringLiteral("HardcodedUserAgent"));
        ASSERT_EQ(expected.typeId(), QMetaType::QString);
        EXPECT_EQ(FileConfiguration().hardcodedUserAgent(), expected.toString());
    }
}

// A file that the toolkit's own ini writer made reads as the toolkit's reader gives it back: a byte array, which the
// writer marks as such and escapes byte by byte, is its bytes, and a text setting is their UTF-8 text. The file is
// written at a path of its own and copied, so that no copy of the toolkit's is at the path that is read.
TEST_F(FileConfigurationTest, ByteArraysAsTheToolkitWritesThem) {
    struct Case {
        const char* key;
        QByteArray stored;
        std::function<QString(const FileConfiguration&)> read;
        const char* expected; // UTF-8
    };
    const Case cases[] = {
        {"ProxyHostName", "proxy.corp", [](const FileConfiguration& c) { return c.proxyHostName(); }, "proxy.corp"},
        {"HardcodedUserAgent", "a, b;c \"d\"", [](const FileConfiguration& c) { return c.hardcodedUserAgent(); },
         "a, b;c \"d\""},
        {"HardcodedUserAgent",
         "\xc3\x86"
         "ble\t\x01",
         [](const FileConfiguration& c) { return c.hardcodedUserAgent(); },
         "\xc3\x86"
         "ble\t\x01"},
        {"ServerUrl", "  https://h.tavlo.test", [](const FileConfiguration& c) { return c.serverUrl(); },
         "  https://h.tavlo.test"},
        {"ProxyPort", "3128", [](const FileConfiguration& c) { return QString::number(c.proxyPort()); }, "3128"},
        {"UseCustomProxySettings", "false",
         [](const FileConfiguration& c) { return yesNo(c.useCustomProxySettings()); }, "no"},
        {"hParams", "AAEC",
         [](const FileConfiguration& c) { return QString::fromStdString(toHex(c.hParams(), false)); }, "000102"},
        // The writer escapes a line break, so no value it writes goes on past its line.
        {"CertificateDir", "/tmp/line\nbreak\r\nend\\", [](const FileConfiguration& c) { return c.certificateDir(); },
         "/tmp/line\nbreak\r\nend\\"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString written = dir.filePath(QStringLiteral("written-%1.ini").arg(++row));
        {
            QSettings writer(written, QSettings::IniFormat);
            writer.setValue(QLatin1String(c.key), c.stored);
        }
        const QString path = freshSettingsFile();
        ASSERT_TRUE(QFile::copy(written, path));
        EXPECT_EQ(c.read(FileConfiguration()), QString::fromUtf8(c.expected));
    }
}

TEST_F(FileConfigurationTest, LogFileNameWithACommaKeepsItsBlanks) {
    writeSettings("LogFileName=my, log.txt");
    EXPECT_EQ(FileConfiguration().logFileName(), settingsFolder() + QStringLiteral("/my, log.txt"));
}

TEST_F(FileConfigurationTest, LogFileNameIsAbsolute) {
    const QString absolute = dir.filePath(QStringLiteral("elsewhere/own.log"));
    struct Case {
        QString stored;
        QString expectedInSettingsFolder; // empty: the stored name itself
    };
    const Case cases[] = {
        {QStringLiteral("custom.log"), QStringLiteral("/custom.log")},
        {QStringLiteral("logs/custom.log"), QStringLiteral("/logs/custom.log")},
        {absolute, QString()},
    };
    for (const Case& c : cases) {
        writeSettings("LogFileName=" + c.stored.toUtf8());
        const QString expected =
            c.expectedInSettingsFolder.isEmpty() ? c.stored : settingsFolder() + c.expectedInSettingsFolder;
        EXPECT_EQ(FileConfiguration().logFileName(), expected);
    }
}

TEST_F(FileConfigurationTest, RootCertificateList) {
    const QList<QSslCertificate> defaults = FileConfiguration().sslRootCertificates();
    ASSERT_EQ(defaults.size(), 3);
    const QByteArray a = defaults[0].toDer().toBase64();
    const QByteArray b = defaults[1].toDer().toBase64();
    const QByteArray c = defaults[2].toDer().toBase64();
    const QByteArray damaged = b.left(b.size() / 2);

    struct Case {
        QByteArray stored;
        QList<QSslCertificate> expected;
    };
    const Case cases[] = {
        {"", {}},
        {",,,", {}},
        {a, {defaults[0]}},
        {c + "," + a, {defaults[2], defaults[0]}},
        {a + "," + damaged + "," + c, {defaults[0], defaults[2]}},
        {a + ",bm90IGEgY2VydGlmaWNhdGU=," + c + ",", {defaults[0], defaults[2]}},
        {"\"" + a + "," + b + "\"", {defaults[0], defaults[1]}},
    };
    for (const Case& test : cases) {
        writeSettings("sslRootCert=" + test.stored);
        EXPECT_EQ(FileConfiguration().sslRootCertificates(), test.expected) << test.stored.left(60).toStdString();
    }
}

TEST_F(FileConfigurationTest, KeyMaterialFromTheFile) {
    writeSettings("SrpModulus=00ff10\n"
                  "ServerOuterPublicKey=0A0b\n"
                  "ServerInnerPublicKey=\n"
                  "hParams=AAEC\n"
                  "sigParams=/w==\n"
                  "paramCert=MAA=\n");
    const FileConfiguration configuration;
    EXPECT_EQ(configuration.srpModulus(), ByteArray(fromHex("00ff10")));
    EXPECT_EQ(configuration.serverOuterPublicKey(), ByteArray(fromHex("0a0b")));
    EXPECT_EQ(configuration.serverInnerPublicKey().size(), 0u);
    EXPECT_EQ(configuration.hParams(), ByteArray(fromHex("000102")));
    EXPECT_EQ(configuration.sigParams(), ByteArray(fromHex("ff")));
    EXPECT_EQ(configuration.paramCert(), ByteArray(fromHex("3000")));
}

TEST_F(FileConfigurationTest, MalformedKeyMaterialThrowsTheDecodersError) {
    struct Case {
        const char* line;
        std::function<void(const FileConfiguration&)> read;
        const char* message;
    };
    const Case cases[] = {
        {"SrpModulus=00EX", [](const FileConfiguration& c) { c.srpModulus(); }, "non-hex char found"},
        {"SrpModulus=00E", [](const FileConfiguration& c) { c.srpModulus(); }, "hex digits should come in pairs"},
        {"ServerOuterPublicKey=30-82", [](const FileConfiguration& c) { c.serverOuterPublicKey(); },
         "non-hex char found"},
        {"ServerInnerPublicKey=3g", [](const FileConfiguration& c) { c.serverInnerPublicKey(); }, "non-hex char found"},
        {"hParams=AA*A", [](const FileConfiguration& c) { c.hParams(); }, "Malformatted base64"},
        {"sigParams=A===", [](const FileConfiguration& c) { c.sigParams(); }, "Malformatted base64"},
        {"paramCert=AAAA!", [](const FileConfiguration& c) { c.paramCert(); }, "Malformatted base64"},
    };
    for (const Case& c : cases) {
        writeSettings(c.line);
        const FileConfiguration configuration;
        try {
            c.read(configuration);
            ADD_FAILURE() << c.line << ": no exception";
        } catch (const root_exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QLatin1String(c.message))) << c.line << ": " << e.what();
        }
    }
    writeSettings("SrpModulus=00EX");
    EXPECT_THROW(FileConfiguration().srpModulus(), bad_parameter);
    writeSettings("hParams=AA*A");
    EXPECT_THROW(FileConfiguration().hParams(), base64::bad_format);
}

// Instances share the toolkit's copy of the file: one made after the file changed reads it again, and an older
// one, which reads each value when asked, sees the change as well.
TEST_F(FileConfigurationTest, ReadsEachValueWhenAsked) {
    const FileConfiguration configuration;
    EXPECT_EQ(configuration.proxyPort(), 808);
    ASSERT_TRUE(QDir().mkpath(settingsFolder()));
    QFile file(settingsFolder() + QStringLiteral("/Tavlo.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nProxyPort=3128\nProxyHostName=a, b\n");
    file.close();
    EXPECT_EQ(FileConfiguration().proxyPort(), 3128);
    EXPECT_EQ(configuration.proxyPort(), 3128);
    EXPECT_EQ(configuration.proxyHostName(), QStringLiteral("a, b"));
}

TEST_F(FileConfigurationTest, SummaryText) {
    EXPECT_EQ(FileConfiguration().configurationSummaryText(),
              QStringLiteral("Using custom proxy settings: no\n"
                             "Custom proxy host name: 127.0.0.1\n"
                             "Custom proxy port: 808\n"
                             "Signature server URL: https://login.tavlo.example\n"));
    writeSettings("UseCustomProxySettings=true\nProxyHostName=proxy.tavlo.test\nProxyPort=70000\n"
                  "ServerUrl=https://127.0.0.1:8443");
    EXPECT_EQ(FileConfiguration().configurationSummaryText(),
              QStringLiteral("Using custom proxy settings: yes\n"
                             "Custom proxy host name: proxy.tavlo.test\n"
                             "Custom proxy port: 4464\n"
                             "Signature server URL: https://127.0.0.1:8443\n"));
}

TEST_F(FileConfigurationTest, ConfiguresTheLogManagerSwitchedOff) {
    writeSettings("LogLevel=TRACE\nLogFileName=run.log\nLoggingEnabled=true");
    Internal::FileBasedConcurrencyAwareLoggerConfiguration loggerConfiguration(QStringLiteral("dizuRO.log"),
                                                                               QStringLiteral("DizuRO"), 5);
    Internal::FileBasedConcurrencyAwareLoggerFactory factory(&loggerConfiguration);
    SimpleLogManager manager(&factory, &loggerConfiguration);
    IQuorvikLogger* logger = manager.getLogger("app/main");
    manager.setEnabled(true);

    const FileConfiguration configuration;
    manager.configure(ConfigurationLogSettings(configuration), "Ulmerak");

    EXPECT_EQ(loggerConfiguration.getValue(QStringLiteral("filename")), settingsFolder() + QStringLiteral("/run.log"));
    EXPECT_EQ(loggerConfiguration.getValue(QStringLiteral("appname")), QStringLiteral("Ulmerak"));
    EXPECT_FALSE(logger->isEnabled());
    EXPECT_EQ(logger->level(), 0);
    logger->error(1, "not written");
    EXPECT_FALSE(QFile::exists(settingsFolder() + QStringLiteral("/run.log")));
}

TEST_F(FileConfigurationTest, SystemInformationEndsWithTheSettingsAsTheyStand) {
    writeSettings("UseCustomProxySettings=true\nProxyPort=3128");
    const QString expected = FileConfiguration().configurationSummaryText();
    ASSERT_TRUE(expected.contains(QStringLiteral("port: 3128\n")));
    EXPECT_TRUE(getLogManager()->systemInformationText().endsWith(expected +
                                                                  QStringLiteral("*** SYSTEM INFORMATION END ***\n")));
}

// Runs work on a thread of its own and waits a while: a read that blocks (on a pipe) fails the test instead of
// hanging it. The pipe is then opened for writing and closed again, which lets the blocked read see an empty
// file and end.
bool finishesPromptly(const QString& path, const std::function<void()>& work) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const bool prompt = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    thread.join();
    return prompt;
}

// Settings come only from a regular file (a link to one included); anything else at the path reads as no file,
// without being opened: a pipe would block the start for ever.
TEST_F(FileConfigurationTest, SettingsPathThatIsNoRegularFile) {
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QByteArray pipe = QFile::encodeName(elsewhere + QStringLiteral("/pipe"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);

    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"a named pipe",
         [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a link to a named pipe",
         [&](const QString& path) { ASSERT_EQ(::symlink(pipe.constData(), QFile::encodeName(path).constData()), 0); }},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }},
        {"a link to a device",
         [](const QString& path) { ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(path).constData()), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = freshSettingsFile();
        // Before the path is made: the capture writes the settings summary, which reads the settings itself.
        tavlo::test::LogCapture log;
        c.make(path);
        quint16 port = 0;
        QString hostName;
        QString logFileName;
        const bool prompt = finishesPromptly(path, [&] {
            const FileConfiguration configuration;
            port = configuration.proxyPort();
            hostName = configuration.proxyHostName();
            logFileName = configuration.logFileName();
        });
        EXPECT_TRUE(prompt) << "reading the settings blocked";
        EXPECT_EQ(port, 808);
        EXPECT_EQ(hostName, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(logFileName, settingsFolder() + QStringLiteral("/Tavlo.log"));
        EXPECT_EQ(log.errors(QStringLiteral("config/fileconfiguration")),
                  QStringList{QStringLiteral("Settings file %1 is not a regular file; it is ignored.").arg(path)});
    }
}

// A pipe in place of a fallback file (the organisation's beside the user's folder, or the system-wide ones) is
// passed over as well, and the user's own file still counts, read as ever.
TEST_F(FileConfigurationTest, FallbackFileThatIsNoRegularFile) {
    for (int which = 0; which < 3; ++which) {
        writeSettings("ProxyPort=3128\nProxyHostName=proxy , with blanks");
        const QString system = dir.filePath(QStringLiteral("system-%1").arg(which));
        ASSERT_TRUE(QDir().mkpath(system + QStringLiteral("/Venmaro")));
        const ScopedEnvironmentVariable systemFolders = systemFolder(system);
        const QString fallback =
            QStringList{settingsFolder() + QStringLiteral(".ini"), system + QStringLiteral("/Venmaro/Tavlo.ini"),
                        system + QStringLiteral("/Venmaro.ini")}[which];
        SCOPED_TRACE(fallback.toStdString());
        tavlo::test::LogCapture log;
        ASSERT_EQ(::mkfifo(QFile::encodeName(fallback).constData(), 0600), 0);
        quint16 port = 0;
        QString hostName;
        EXPECT_TRUE(finishesPromptly(fallback, [&] {
            const FileConfiguration configuration;
            port = configuration.proxyPort();
            hostName = configuration.proxyHostName();
        })) << "reading the settings blocked";
        EXPECT_EQ(port, 3128);
        EXPECT_EQ(hostName, QStringLiteral("proxy , with blanks"));
        EXPECT_EQ(log.errors(QStringLiteral("config/fileconfiguration")),
                  QStringList{QStringLiteral("Settings file %1 is not a regular file; it is ignored.").arg(fallback)});
    }
}

// With XDG_CONFIG_DIRS=A:B the settings come from six files, read in the toolkit's order: the user's own and the
// organisation's beside it, then the application's file in A and in B, then the organisation's in A and in B. A
// named pipe in any one place is passed over with a line in the log, and every other file still gives its keys in
// that order: key k is in files k to 5, so it reads from file k, or from the next file when file k is the pipe,
// the user's own value first of all.
TEST_F(FileConfigurationTest, AFileThatIsNoRegularFileIsPassedOverInEveryPlace) {
    using Getter = QString (FileConfiguration::*)() const;
    const std::pair<Getter, QString> keys[] = {
        {&FileConfiguration::certificateDir, QStringLiteral("~/.tavlo/user_certificates")},
        {&FileConfiguration::caCertificateDir, QStringLiteral("~/.tavlo/intermediate_certificates")},
        {&FileConfiguration::rootCertificateDir, QStringLiteral("~/.tavlo/root_certificates")},
        {&FileConfiguration::logLevel, QStringLiteral("INFO")},
        {&FileConfiguration::hardcodedUserAgent, QString()},
        {&FileConfiguration::fakeGuiConfiguration, QString()},
    };
    const char* const keyNames[] = {"CertificateDir", "CaCertificateDir",   "RootCertificateDir",
                                    "LogLevel",       "HardcodedUserAgent", "FakeGuiConfiguration"};
    const char* const places[] = {"the user's file",      "the user's organisation file", "A's application file",
                                  "B's application file", "A's organisation file",        "B's organisation file"};
    // -1: no pipe at all, the order as the toolkit reads it.
    for (int pipe = -1; pipe < 6; ++pipe) {
        SCOPED_TRACE(pipe < 0 ? "no pipe" : places[pipe]);
        const QString userFile = freshSettingsFile();
        const QString a = dir.filePath(QStringLiteral("a%1").arg(pipe + 1));
        const QString b = dir.filePath(QStringLiteral("b%1").arg(pipe + 1));
        ASSERT_TRUE(QDir().mkpath(a + QStringLiteral("/Venmaro")));
        ASSERT_TRUE(QDir().mkpath(b + QStringLiteral("/Venmaro")));
        const ScopedEnvironmentVariable systemFolders("XDG_CONFIG_DIRS", QFile::encodeName(a + u':' + b).constData());
        const QString files[] = {userFile,
                                 settingsFolder() + QStringLiteral(".ini"),
                                 a + QStringLiteral("/Venmaro/Tavlo.ini"),
                                 b + QStringLiteral("/Venmaro/Tavlo.ini"),
                                 a + QStringLiteral("/Venmaro.ini"),
                                 b + QStringLiteral("/Venmaro.ini")};
        for (int file = 0; file < 6; ++file) {
            QByteArray lines = "[General]\n";
            for (int key = 0; key <= file; ++key)
                lines += QByteArray(keyNames[key]) + "=" + places[file] + " key " + QByteArray::number(key) + "\n";
            QFile out(files[file]);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(lines);
        }
        // Before the pipe is made: the capture writes the settings summary, which reads the settings itself.
        tavlo::test::LogCapture log;
        if (pipe >= 0) {
            ASSERT_TRUE(QFile::remove(files[pipe]));
            ASSERT_EQ(::mkfifo(QFile::encodeName(files[pipe]).constData(), 0600), 0);
        } else {
            // Without commas the toolkit's own reader sees the same files: its order is the one to keep. It reads
            // marked copies at paths of their own, since it keeps a file it has parsed by its path, whatever the
            // format, and would hand the program's reader its own parse of the files.
            const QString copies = dir.filePath(QStringLiteral("toolkit"));
            const QString copiedFiles[] = {
                copies + QStringLiteral("/user/Venmaro/Tavlo.ini"), copies + QStringLiteral("/user/Venmaro.ini"),
                copies + QStringLiteral("/a/Venmaro/Tavlo.ini"),    copies + QStringLiteral("/b/Venmaro/Tavlo.ini"),
                copies + QStringLiteral("/a/Venmaro.ini"),          copies + QStringLiteral("/b/Venmaro.ini")};
            for (int file = 0; file < 6; ++file) {
                ASSERT_TRUE(QDir().mkpath(QFileInfo(copiedFiles[file]).path()));
                QFile in(files[file]);
                QFile out(copiedFiles[file]);
                ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
                out.write(in.readAll().replace("\n", " copy\n").replace("[General] copy", "[General]"));
            }
            QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, copies + QStringLiteral("/user"));
            {
                const ScopedEnvironmentVariable copiedFolders(
                    "XDG_CONFIG_DIRS",
                    QFile::encodeName(copies + QStringLiteral("/a:") + copies + QStringLiteral("/b")).constData());
                const QSettings toolkit(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Venmaro"),
                                        QStringLiteral("Tavlo"));
                EXPECT_EQ(toolkit.fileName(), copiedFiles[0]);
                for (int key = 0; key < 6; ++key)
                    EXPECT_EQ(toolkit.value(QLatin1String(keyNames[key])).toString(),
                              QStringLiteral("%1 key %2 copy").arg(QString::fromUtf8(places[key])).arg(key))
                        << keyNames[key];
            }
        }
        QStringList read;
        const bool prompt = finishesPromptly(pipe < 0 ? QString() : files[pipe], [&] {
            const FileConfiguration configuration;
            for (const auto& key : keys)
                read << (configuration.*key.first)();
        });
        EXPECT_TRUE(prompt) << "reading the settings blocked";
        for (int key = 0; key < 6; ++key) {
            const int from = key == pipe ? key + 1 : key;
            const QString expected = from == 6
                                         ? keys[key].second
                                         : QStringLiteral("%1 key %2").arg(QString::fromUtf8(places[from])).arg(key);
            EXPECT_EQ(read.value(key), expected) << keyNames[key];
        }
        const QStringList expectedLog =
            pipe < 0 ? QStringList()
                     : QStringList{
                           QStringLiteral("Settings file %1 is not a regular file; it is ignored.").arg(files[pipe])};
        EXPECT_EQ(log.errors(QStringLiteral("config/fileconfiguration")), expectedLog);
    }
}

TEST_F(FileConfigurationTest, SettingsFileReachedThroughALink) {
    writeSettings("ProxyPort=3128");
    const QString target = settingsFolder() + QStringLiteral("/Tavlo.ini");
    const QString path = freshSettingsFile();
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    tavlo::test::LogCapture log;
    EXPECT_EQ(FileConfiguration().proxyPort(), 3128);
    EXPECT_TRUE(log.errors(QStringLiteral("config/fileconfiguration")).isEmpty());
}

} // namespace
