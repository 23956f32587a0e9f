// SIGTERM and SIGINT arrive as a Qt signal on the main thread, in the order they came.
#include "platform/TerminationSignals.h"

#include "support/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <signal.h>

namespace tandro {
namespace {

TEST(TerminationSignals, ArriveOnTheMainThread)
{
    TerminationSignals termination;
    ASSERT_TRUE(termination.isInstalled());
    QSignalSpy received(&termination, &TerminationSignals::received);
    ::raise(SIGTERM);
    ::raise(SIGINT);
    ASSERT_TRUE(test::waitUntil([&received] { return received.count() == 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(received.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(received.at(1).at(0).toInt(), SIGINT);
}

} // namespace
} // namespace tandro
