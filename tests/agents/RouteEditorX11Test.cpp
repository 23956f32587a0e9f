// The route editor on a real X server (Xvfb, no window manager), signed in to the local service: real clicks and key
// presses through xdotool (XTest) type a URL route's name and URL, add it, generate its signing secret, copy it and
// close the sheet with Done.
#include "RouteEditorFixture.h"

#include "app/XvfbChild.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

namespace tandro::test {
namespace {

using namespace std::chrono_literals;

// Set in the child's environment and read by isChild(). It tells one test binary which of its two
// roles it is playing: starting the X server run, or clicking inside it.
constexpr char ChildVariable[] = "TANDRO_ROUTE_EDITOR_X11_CHILD";

bool isChild()
{
    return qEnvironmentVariableIsSet(ChildVariable);
}

TEST(RouteEditorX11, UnderXvfb)
{
    // Keeps the child from starting a child of its own if its filter ever lets this test in.
    if (isChild()) {
        GTEST_SKIP() << "this is the child; its cases are RouteEditorX11Child";
    }
    runChildUnderXvfb(ChildVariable, QStringLiteral("RouteEditorX11Child.*"), QStringLiteral("1280x800x24"));
}

class RouteEditorX11Child : public RouteEditorFixture
{
protected:
    void SetUp() override
    {
        // An ordinary run finds these cases too and has to pass over them. A skip in SetUp also
        // keeps the test body from running.
        if (!isChild()) {
            GTEST_SKIP() << "runs only in the Xvfb child";
        }
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty()) {
            GTEST_SKIP() << "xdotool is not installed, so nothing is clicked";
        }
    }

    // GoogleTest calls this after a skip as well, when neither sheet nor host was made; the null
    // check and reset() then have nothing to do.
    void TearDown() override
    {
        if (editor) {
            editor->close();
        }
        host.reset();
        drainEvents();
    }

    // Blocks until xdotool exits. The events it caused are handled only when the test next runs
    // its event loop, so the steps below wait for an effect and do not check at once.
    void xdo(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0) << arguments.join(u' ').toStdString();
    }

    // A real click in the middle of `widget`.
    void clickOn(QWidget *widget)
    {
        ASSERT_TRUE(widget->isVisible());
        // xdotool needs screen coordinates, and its click lands wherever the pointer is, so the
        // move has to come first.
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        xdo({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
        xdo({QStringLiteral("click"), QStringLiteral("1")});
    }

    // The keys go to whatever holds the focus, with 20 ms between them, so the caller must first
    // wait until the right field has it.
    void type(const QString &text)
    {
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }

    QString xdotool;
    std::unique_ptr<QWidget> host;
    QPointer<RouteEditor> editor;
};

TEST_F(RouteEditorX11Child, AddAUrlRouteGenerateItsSecretCopyItAndFinish)
{
    signUp();
    host = std::make_unique<QWidget>();
    host->setWindowTitle(QStringLiteral("Settings"));
    host->resize(760, 720);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    editor = new RouteEditor(controller.get(), listener.get(), std::nullopt, Webhook::Kind::url, host.get());
    editor->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    editor->activateWindow();
    // activateWindow() only asks for the focus. Keys typed before the X server has given it would
    // not reach the sheet.
    ASSERT_TRUE(waitUntil([this] { return QGuiApplication::focusWindow() == editor->windowHandle(); }, 5s));

    clickOn(editor->nameField());
    ASSERT_TRUE(waitUntil([this] { return editor->nameField()->hasFocus(); }, 5s));
    type(QStringLiteral("n8n"));
    // Waits on the model's draft and not on the field's text, which shows that the typed keys
    // reached what will be saved.
    ASSERT_TRUE(waitUntil([this] { return editor->model()->draft().name == u"n8n"; }, 5s));
    EXPECT_FALSE(editor->defaultButton()->isEnabled()) << "no URL yet";

    clickOn(editor->urlField());
    ASSERT_TRUE(waitUntil([this] { return editor->urlField()->hasFocus(); }, 5s));
    type(QStringLiteral("hooks.example.com/tandro"));
    ASSERT_TRUE(waitUntil([this] { return editor->defaultButton()->isEnabled(); }, 5s));
    EXPECT_EQ(editor->defaultButton()->text(), u"Add Route");

    clickOn(editor->defaultButton());
    // Steps that need an answer from the service get 10 seconds; those inside the sheet get 5.
    ASSERT_TRUE(waitUntil([this] { return editor->model()->hook().has_value(); }, 10s))
        << editor->model()->errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(editor->model()->hook()->url, u"https://hooks.example.com/tandro");
    ASSERT_TRUE(waitUntil([this] { return editor->primaryCredentialButton()->isVisible(); }, 5s));
    EXPECT_EQ(editor->primaryCredentialButton()->text(), u"Generate a Secret");

    clickOn(editor->primaryCredentialButton());
    ASSERT_TRUE(waitUntil([this] { return editor->copyButton()->isVisible(); }, 10s));
    // Read before the sheet closes, because the model goes with it.
    const QString secret = editor->model()->revealed().value().secret.value_or(QString());
    ASSERT_FALSE(secret.isEmpty());
    clickOn(editor->copyButton());
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text(QClipboard::Clipboard) == secret; }, 5s));

    EXPECT_EQ(editor->cancelButton()->text(), u"Done");
    clickOn(editor->cancelButton());
    EXPECT_TRUE(waitUntil([this] { return editor.isNull(); }, 5s)) << "Done closes the sheet";
    ASSERT_EQ(store()->webhooks().size(), 1);
    // The store's copy of the route has its hint by now, so a sheet opened on it later has
    // something to show in place of the secret.
    EXPECT_TRUE(store()->webhooks().first().secretHint.has_value());
}

} // namespace
} // namespace tandro::test
