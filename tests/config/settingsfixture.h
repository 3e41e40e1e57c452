#pragma once

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each test reads its own settings file, $folder/Venmaro/Tavlo.ini, never the user's. The toolkit's
// settings cache tells a rewritten file by its size and time, which two quick writes can share, so every
// write goes to a folder of its own.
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
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
    }

    QString _path;
    int _writes = 0;
};
