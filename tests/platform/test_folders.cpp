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
            QString expected = QString::fromLatin1(c.expected);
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
    };
    for (const Case& c : cases) {
        ScopedEnvironmentVariable variable("XDG_CONFIG_DIRS", c.variable);
        ScopedEnvironmentVariable home("HOME", "/home/u");
        EXPECT_EQ(platform::systemSettingsFolders(), c.expected) << (c.variable ? c.variable : "(unset)");
    }
}

} // namespace
