#pragma once

#include <QApplication>
#include <QTest>

#include "tests/support/testenvironment.h"

// QTEST_MAIN with private temporary folders for settings, data and home.
#define TAVLO_QTEST_MAIN(TestObject)                                                                                   \
    int main(int argc, char** argv) {                                                                                  \
        tavlo::test::prepareTestEnvironment();                                                                         \
        QApplication application(argc, argv);                                                                          \
        QTEST_DISABLE_KEYPAD_NAVIGATION                                                                                \
        TestObject test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
