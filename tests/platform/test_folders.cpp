#include <gtest/gtest.h>

#include "platform/folders.h"
#include "tests/support/testenvironment.h"

using tavlo::test::ScopedEnvironmentVariable;

namespace {

TEST(ApplicationDataFolders, FollowTheEnvironment) {
    struct Case {
        const char* variable; // null: unset
        const char* home;
        const char* expected; // empty: cannot be had
    };
    const Case cases[] = {
        {"/data/here", "/home/u", "/data/here"},
        {"/data/here/", nullptr, "/data/here"},
        {nullptr, "/home/u", "/home/u/%1"},
        {"", "/home/u", "/home/u/%1"},
        {"relative/data", "/home/u", "/home/u/%1"}, // a relative variable is ignored
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {"relative/data", "relative/home", ""},
        // A value that is no UTF-8 text is ignored as well: the folder it names cannot be opened by its name, and the
        // name with U+FFFD in place of the stray byte would be another folder.
        {"/data/s\xf8ren", "/home/u", "/home/u/%1"},
        {"/data/\xed\xa0\x80", "/home/u", "/home/u/%1"}, // a surrogate
        {"/data/\xc0\xaf", "/home/u", "/home/u/%1"},     // an overlong "/"
        {nullptr, "/home/s\xf8ren", ""},
        {"/data/s\xf8ren", "/home/s\xf8ren", ""},
        {"relative/data", "/home/s\xf8ren", ""},
        {"/data/s\xc3\xb8ren \xc3\xa6"
         "ble",
         "/home/s\xf8ren",
         "/data/s\xc3\xb8ren \xc3\xa6"
         "ble"},
        {nullptr,
         "/home/s\xc3\xb8ren \xc3\xa6"
         "ble",
         "/home/s\xc3\xb8ren \xc3\xa6"
         "ble/%1"},
    };
    struct Folder {
        const char* variable;
        const char* defaultUnderHome;
        QString (*lookup)();
    };
    const Folder folders[] = {{"XDG_DATA_HOME", ".local/share", platform::lowIntegrityApplicationDataFolder},
                              {"XDG_CONFIG_HOME", ".config", platform::roamingApplicationDataFolder}};
    for (const Folder& folder : folders) {
        for (const Case& c : cases) {
            ScopedEnvironmentVariable variable(folder.variable, c.variable);
            ScopedEnvironmentVariable home("HOME", c.home);
            QString expected = QString::fromUtf8(c.expected);
            if (expected.contains(QLatin1String("%1")))
                expected = expected.arg(QLatin1String(folder.defaultUnderHome));
            EXPECT_EQ(folder.lookup(), expected) << folder.variable << "=" << (c.variable ? c.variable : "(unset)")
                                                 << " HOME=" << (c.home ? c.home : "(unset)");
        }
    }
}

// Unlike the user's folders, the system-wide ones never fall back to a folder under HOME.
TEST(ApplicationDataFolders, SystemSettingsFolders) {
    struct Case {
        const char* variable; // null: unset
        QStringList expected;
    };
    const QStringList etc{QStringLiteral("/etc/xdg")};
    const Case cases[] = {
        {nullptr, etc},
        {"", etc},
        {"/a:/b/", {QStringLiteral("/a"), QStringLiteral("/b")}},
        {"xdg:/a::~/b:/b", {QStringLiteral("/a"), QStringLiteral("/b")}}, // relative and empty entries passed over
        {"xdg:~", etc},
        // Entries that are no UTF-8 text are passed over too; others beyond ASCII are kept.
        {"/a:/s\xf8ren:/b", {QStringLiteral("/a"), QStringLiteral("/b")}},
        {"/s\xf8ren", etc},
        {"/s\xc3\xb8ren:/\xc3\xa6"
         "ble/",
         {QStringLiteral("/s\u00f8ren"), QStringLiteral("/\u00e6ble")}},
    };
    for (const Case& c : cases) {
        ScopedEnvironmentVariable variable("XDG_CONFIG_DIRS", c.variable);
        ScopedEnvironmentVariable home("HOME", "/home/u");
        EXPECT_EQ(platform::systemSettingsFolders(), c.expected) << (c.variable ? c.variable : "(unset)");
    }
}

} // namespace
