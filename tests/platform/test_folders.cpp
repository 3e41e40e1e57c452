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

} // namespace
