#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include "protocol/qeventloopwithtimeout.h"

namespace {

TEST(QEventLoopWithTimeout, QuitEndsTheWaitWithoutTimeOut) {
    QEventLoopWithTimeout loop(60000);
    QTimer::singleShot(0, &loop, &QEventLoopWithTimeout::quit);
    loop.exec();
    EXPECT_FALSE(loop.timedOut());
}

TEST(QEventLoopWithTimeout, TimeOutEndsTheWaitAndSaysSo) {
    QEventLoopWithTimeout loop(50);
    QElapsedTimer clock;
    clock.start();
    loop.exec();
    EXPECT_TRUE(loop.timedOut());
    EXPECT_GE(clock.elapsed(), 40);
}

TEST(QEventLoopWithTimeout, EventsRunWhileWaiting) {
    QEventLoopWithTimeout loop(60000);
    bool ran = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(ran);
}

// The time-out of a first wait that ended early must not cut a second wait short: timers fire in the order
// of their deadlines, so a left-over timer would always win against the later quit.
TEST(QEventLoopWithTimeout, AnEarlierWaitLeavesNoTimeOutBehind) {
    QEventLoopWithTimeout loop(300);
    QTimer::singleShot(0, &loop, &QEventLoopWithTimeout::quit);
    loop.exec();
    ASSERT_FALSE(loop.timedOut());

    QEventLoop pause;
    QTimer::singleShot(200, &pause, &QEventLoop::quit);
    pause.exec();

    QTimer::singleShot(250, &loop, &QEventLoopWithTimeout::quit);
    loop.exec();
    EXPECT_FALSE(loop.timedOut());
}

} // namespace
