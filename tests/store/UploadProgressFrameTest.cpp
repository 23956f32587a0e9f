// Upload progress gathered a frame at a time: a burst of reports is handed on once with the latest of each upload,
// a finished upload at once with what waited beside it, and nothing runs while nothing waits.
#include "store/UploadProgressFrame.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace tandro {
namespace {

TEST(UploadProgressFrame, ABurstIsHandedOnOnceAFrameAndTheEndAtOnce)
{
    QList<QHash<QUuid, double>> handed;
    UploadProgressFrame frame([&handed](const QHash<QUuid, double> &noted) { handed.append(noted); });
    const QUuid film = QUuid::createUuid();
    const QUuid photo = QUuid::createUuid();
    EXPECT_FALSE(frame.isWaiting());

    // Sixty reports in a burst, as a fast socket gives them, from two uploads.
    for (int n = 1; n <= 60; ++n) {
        frame.note(film, n / 100.0);
        frame.note(photo, n / 200.0);
    }
    EXPECT_TRUE(handed.isEmpty()) << "nothing within the frame";
    EXPECT_TRUE(frame.isWaiting());
    ASSERT_TRUE(test::waitUntil([&] { return !handed.isEmpty(); }));
    EXPECT_EQ(handed, (QList<QHash<QUuid, double>>{{{film, 0.6}, {photo, 0.3}}}));
    EXPECT_FALSE(frame.isWaiting()) << "no timer while nothing waits";

    // The film ends: handed on at once, with the photo's report that waited beside it; values stay within 0 to 1.
    frame.note(photo, 0.35);
    frame.note(film, 1.5);
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ(handed.last(), (QHash<QUuid, double>{{film, 1.0}, {photo, 0.35}}));
    EXPECT_FALSE(frame.isWaiting());
    frame.note(photo, -0.2);
    frame.flush();
    EXPECT_EQ(handed.last(), (QHash<QUuid, double>{{photo, 0.0}}));
    frame.flush();
    EXPECT_EQ(handed.size(), 3) << "an empty frame hands nothing on";
}

} // namespace
} // namespace tandro
