// Every input a fuzzer once crashed on, kept under tests/data/fuzz/<target>/, fed again through the entry
// point that found it. Under the sanitizers of the ci build a relapse fails the run as it did the fuzzer.
#include <algorithm>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "tests/fuzz/fuzztargets.h"
#include "tests/support/testenvironment.h"

namespace {

class FuzzRegression : public ::testing::TestWithParam<tavlo::fuzz::Target> {};

TEST_P(FuzzRegression, KeptInputsAreHandled) {
    const tavlo::fuzz::Target target = GetParam();
    const QDir folder(tavlo::test::sourceFile(QStringLiteral("tests/data/fuzz/") + QString::fromUtf8(target.name)));
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    if (names.isEmpty())
        GTEST_SKIP() << "no kept inputs for " << target.name;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        // A block of exactly the input's size, so that a read past its end is caught.
        const std::vector<uint8_t> input(contents.begin(), contents.end());
        target.run(input.data(), input.size());
    }
}

// A folder whose name matches no target would be skipped without a word.
TEST(FuzzRegressionFolders, EachNamesATarget) {
    const QDir root(tavlo::test::sourceFile(QStringLiteral("tests/data/fuzz")));
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto& all = tavlo::fuzz::targets();
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const tavlo::fuzz::Target& t) {
            return name == QString::fromUtf8(t.name);
        })) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, ::testing::ValuesIn(tavlo::fuzz::targets()),
                         [](const ::testing::TestParamInfo<tavlo::fuzz::Target>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
