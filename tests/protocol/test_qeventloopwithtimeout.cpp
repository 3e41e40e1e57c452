#include <algorithm>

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
// of their deadlines, so a left-over timer would always win against the later quit. The second wait starts halfway
// through the first one's time-out and is quit, by the clock of the first, a quarter of a time-out after the
// left-over would have fired: a quarter before its own time-out at the earliest, since a late start only puts
// that off. Wide margins, so that a slow machine can neither fire the left-over after the quit nor the second
// wait's own time-out before it.
TEST(QEventLoopWithTimeout, AnEarlierWaitLeavesNoTimeOutBehind) {
    constexpr int timeoutMs = 2000;
    QEventLoopWithTimeout loop(timeoutMs);
    QElapsedTimer sinceFirstWait;
    sinceFirstWait.start();
    QTimer::singleShot(0, &loop, &QEventLoopWithTimeout::quit);
    loop.exec();
    ASSERT_FALSE(loop.timedOut());

    QEventLoop pause;
    QTimer::singleShot(timeoutMs / 2, Qt::PreciseTimer, &pause, &QEventLoop::quit);
    pause.exec();

    const qint64 quitAt = timeoutMs + timeoutMs / 4;
    QTimer::singleShot(int(std::max<qint64>(0, quitAt - sinceFirstWait.elapsed())), Qt::PreciseTimer, &loop,
                       &QEventLoopWithTimeout::quit);
    loop.exec();
    EXPECT_FALSE(loop.timedOut());
}

} // namespace
