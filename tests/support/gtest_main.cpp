#include <QApplication>

#include <gtest/gtest.h>

#include "tests/support/testenvironment.h"

int main(int argc, char** argv) {
    tavlo::test::prepareTestEnvironment();
    // Death tests re-run the binary rather than fork a process that already has Qt's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
