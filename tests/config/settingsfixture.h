#pragma once

#include <memory>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/testenvironment.h"

// Each test reads its own settings file, $folder/Venmaro/Tavlo.ini, never the user's: XDG_CONFIG_HOME names the
// folder for the test's run. The toolkit's settings cache tells a rewritten file by its size and time, which two
// quick writes can share, so every write goes to a folder of its own.
class SettingsFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        usePath(dir.filePath(QStringLiteral("0")));
    }

    QString settingsFolder() const { return _path + QStringLiteral("/Venmaro"); }

    // Writes the file as a person would, so values are read back exactly as the ini reader sees them.
    void writeSettings(const QByteArray& lines) { writeRaw("[General]\n" + lines + "\n"); }

    // The whole file as given, with no section header of the fixture's.
    void writeRaw(const QByteArray& content) {
        QFile file(freshSettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The path of the settings file in a folder of its own (which exists); nothing is at the path yet.
    QString freshSettingsFile() {
        usePath(dir.filePath(QString::number(++_writes)));
        EXPECT_TRUE(QDir().mkpath(settingsFolder()));
        return settingsFolder() + QStringLiteral("/Tavlo.ini");
    }

private:
    void usePath(const QString& path) {
        _path = path;
        if (_configHome == nullptr)
            _configHome = std::make_unique<tavlo::test::ScopedEnvironmentVariable>("XDG_CONFIG_HOME", nullptr);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
    }

    std::unique_ptr<tavlo::test::ScopedEnvironmentVariable> _configHome; // gives the variable back afterwards
    QString _path;
    int _writes = 0;
};
