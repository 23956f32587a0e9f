// The Feature Requests pane in the running app on a real X server (Xvfb) against the local service, with real
// pointer and keys (XTest through xdotool): a feature suggested in the composer, voted for with a click on its vote
// button, opened with a click on its row and commented on with Return; the service holds all of it.
#include "SignedInPanelX11.h"

#include "app/XvfbChild.h"
#include "feedback/FeedbackComposer.h"
#include "feedback/FeedbackPane.h"
#include "feedback/FeedbackPostList.h"
#include "feedback/FeedbackPostSheet.h"
#include "feedback/FeedbackRows.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsWindow.h"
#include "ui/GrowingTextEdit.h"
#include "ui/TextLabel.h"

#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char FeedbackChildVariable[] = "TANDRO_FEEDBACK_X11_CHILD";

TEST(FeedbackX11, UnderXvfb)
{
    if (qEnvironmentVariableIsSet(FeedbackChildVariable)) {
        GTEST_SKIP() << "this is the child; its cases are FeedbackX11Child";
    }
    test::runChildUnderXvfb(FeedbackChildVariable, QStringLiteral("FeedbackX11Child.*"), QStringLiteral("1280x900x24"));
}

class FeedbackX11Child : public test::SignedInPanelX11
{
protected:
    FeedbackX11Child()
        : SignedInPanelX11(FeedbackChildVariable)
    {}

    void pointer(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0) << arguments.join(u' ').toStdString();
        test::waitUntil([] { return false; }, 100ms);
    }
    void clickOn(QWidget *widget, std::optional<QPoint> at = std::nullopt)
    {
        const QPoint global = widget->mapToGlobal(at.value_or(widget->rect().center()));
        pointer({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
        pointer({QStringLiteral("click"), QStringLiteral("1")});
    }
    void type(const QString &text)
    {
        keys({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    SettingsWindow &settings() const { return *shell->settingsWindow(); }
    QString picture(const QString &name) const
    {
        return QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"));
    }
};

TEST_F(FeedbackX11Child, SuggestVoteOpenAndComment)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    keys({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
    ASSERT_TRUE(test::waitUntil([this] { return settings().isVisible() && settings().isActiveWindow(); }, 5s));
    SettingsSidebar &sidebar = *settings().sidebar();
    const QModelIndex paneRow = sidebar.sidebarModel().index(sidebar.sidebarModel().rowOf(SettingsPane::feedback));
    const QRect paneRect = sidebar.visualRect(paneRow);
    clickOn(sidebar.viewport(), paneRect.center());
    ASSERT_TRUE(test::waitUntil([this] { return settings().shownPane() == SettingsPane::feedback; }, 3s));
    auto *pane = qobject_cast<FeedbackPane *>(settings().paneView());
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(test::waitUntil([pane] { return pane->board().hasLoaded(); }, 5s));
    EXPECT_EQ(pane->emptyLabel()->text(), QStringLiteral("No requests yet. Be the first."));

    // Suggest a feature: the composer, a typed title, Return.
    clickOn(pane->suggestButton());
    ASSERT_TRUE(test::waitUntil([pane] { return pane->composer() != nullptr && pane->composer()->isVisible(); }, 3s));
    FeedbackComposer *composer = pane->composer();
    clickOn(composer->titleField());
    type(QStringLiteral("Calendar sync"));
    ASSERT_TRUE(test::waitUntil([composer] { return composer->title() == QStringLiteral("Calendar sync"); }, 3s));
    EXPECT_TRUE(composer->postButton()->isEnabled());
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([pane] { return pane->composer() == nullptr && pane->rowCount() == 1; }, 5s));
    FeedbackPostList *list = pane->postList();
    EXPECT_EQ(list->post(0).title, QStringLiteral("Calendar sync"));
    EXPECT_EQ(pane->postSheet(), nullptr) << "the new request is not opened";

    // Vote with a click on the button, once the new row has grown in: the count moves at once and the write lands.
    ASSERT_TRUE(test::waitUntil([list] { return !list->isMoving(); }, 3s));
    clickOn(list->viewport(), list->voteRect(0).center());
    ASSERT_TRUE(test::waitUntil([list] { return list->post(0).votes == 1 && list->post(0).voted; }, 3s));
    EXPECT_EQ(pane->postSheet(), nullptr) << "the vote only votes";
    const QUuid id = list->post(0).id;
    ASSERT_TRUE(test::waitUntil([pane, id] { return !pane->board().hasVoteGoal(id); }, 5s));
    EXPECT_EQ(pane->board().errorMessage(), std::nullopt);

    // Open it with a click on its title and comment with Return.
    const QRect title = FeedbackPostRow(list->post(0), list->viewport()->width()).titleRect();
    clickOn(list->viewport(), list->rowRect(0).topLeft() + title.topLeft() + QPoint(6, title.height() / 2));
    ASSERT_TRUE(test::waitUntil([pane] { return pane->postSheet() != nullptr && pane->postSheet()->isVisible(); }, 3s));
    const QPointer<FeedbackPostSheet> sheet = pane->postSheet(); // Return outside its field closes it
    ASSERT_TRUE(test::waitUntil([sheet] { return sheet && sheet->hasLoaded(); }, 5s));
    EXPECT_EQ(sheet->commentsNote()->text(), QStringLiteral("No comments yet."));
    clickOn(sheet->commentField());
    type(QStringLiteral("Google and CalDAV both"));
    keys({QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(test::waitUntil([sheet] { return sheet && sheet->shownComments().size() == 1; }, 5s))
        << "the comment went in, and the sheet stayed";
    EXPECT_EQ(sheet->shownComments().first().body, QStringLiteral("Google and CalDAV both"));
    EXPECT_EQ(sheet->draft(), QString());
    EXPECT_EQ(list->post(0).comments, 1) << "the list behind counts it";
    EXPECT_TRUE(sheet->grab().save(picture(QStringLiteral("feedback-sheet-on-x11"))));

    // Done (Return outside the field) closes it; what the service holds comes back on a fresh load.
    clickOn(sheet->doneButton());
    ASSERT_TRUE(test::waitUntil([pane] { return pane->postSheet() == nullptr; }, 3s));
    test::run(pane->board().load(), 10s);
    ASSERT_EQ(pane->board().posts().size(), 1);
    const FeedbackPost stored = pane->board().posts().first();
    EXPECT_EQ(stored.votes, 1);
    EXPECT_TRUE(stored.voted);
    EXPECT_EQ(stored.comments, 1);
    EXPECT_TRUE(stored.mine);
    EXPECT_TRUE(settings().grab().save(picture(QStringLiteral("feedback-pane-on-x11"))));
}

} // namespace
} // namespace tandro
