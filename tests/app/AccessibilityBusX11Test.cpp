// The running app as a screen reader uses it, over the real accessibility bus (AT-SPI) on Xvfb: the listener is
// switched on with its check box's Toggle action and the pane says "On · listening"; a running delegation's
// timeline opens from its run line and "Cancel run" pressed there stops the fake agent; the composer's Options chip
// says whether it is on and a chosen send time is checked and reads its time; a route row's edit button and a task
// row's status control, drawn inside their rows, are pressed; "Account" is heard with the address. Every window and
// popover the walk opens (the panel, the detail with its popovers, the palette, the tray window, Settings with every
// pane and its sheets) has a name for every control a person can act on, and no name or description in them holds
// markup.
#include "AccessibilityBus.h"
#include "ListenerShellX11.h"

#include "../listener/RunServiceSupport.h"
#include "detail/DelegationComposer.h"
#include "detail/DelegationRunStatus.h"
#include "detail/DetailPopover.h"
#include "detail/DetailView.h"
#include "detail/DetailViewState.h"
#include "detail/ScheduledSendLine.h"
#include "detail/SendTimes.h"
#include "listenerui/ListenerTrayWindow.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "settings/SettingsWindow.h"
#include "store/StoreTestSeam.h"
#include "ui/SettingsPane.h"
#include "workspace/PaletteMode.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <csignal>

namespace tandro {
namespace {

using namespace std::chrono_literals;
using test::AccessibleElement;

constexpr char AccessibilityBusChildVariable[] = "TANDRO_ACCESSIBILITY_BUS_CHILD";

// Whether `text` holds markup: a tag Qt would take for rich text at any of its '<' (a placeholder such as "<token>" in
// a sentence is none), or an escaped character.
bool holdsMarkup(const QString &text)
{
    static const QRegularExpression entity(QStringLiteral("&(lt|gt|amp|quot|apos|nbsp|#[0-9]+);"));
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        if (Qt::mightBeRichText(text.mid(at))) {
            return true;
        }
    }
    return text.contains(entity);
}

TEST(AccessibilityBus, MarkupIsToldFromPlainText)
{
    const struct
    {
        const char *text;
        bool markup;
    } cases[] = {
        {"<p style=\"white-space:pre\">Back to the list (esc)</p>", true},
        {"Alt- or Ctrl+Shift-click to combine <b>with</b> a project", true},
        {"Fish &amp; chips", true},
        {"Authorization: Bearer <token>", false},
        {"as BREVANTI_PARAM_<NAME> in its environment", false},
        {"3 < 4 and 5 > 2", false},
        {"Back to the list (esc)", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(holdsMarkup(QString::fromUtf8(c.text)), c.markup);
    }
}

TEST(AccessibilityBus, OnTheBusUnderXvfb)
{
    if (qEnvironmentVariableIsSet(AccessibilityBusChildVariable)) {
        GTEST_SKIP() << "this is the child; its cases are AccessibilityBusChild";
    }
    test::runChildOnAccessibilityBus(AccessibilityBusChildVariable, QStringLiteral("AccessibilityBusChild.*"),
                                     QStringLiteral("1280x900x24"));
}

class AccessibilityBusChild : public test::ListenerShellX11
{
protected:
    AccessibilityBusChild()
        : ListenerShellX11(AccessibilityBusChildVariable)
    {}

    void SetUp() override
    {
        ListenerShellX11::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        startListenerShell();
    }

    void TearDown() override
    {
        stopListenerShell();
        ListenerShellX11::TearDown();
    }

    // Reads the whole app from the bus and fails for every control a person can act on that has no name; the window
    // or popover named `window` must be on the bus, showing, with controls in it.
    void walk(const QString &window)
    {
        SCOPED_TRACE(window.toStdString());
        const std::optional<AccessibleElement> shown = reader.waitFor(
            [&window](const AccessibleElement &each) { return each.path.size() == 1 && each.name() == window; });
        ASSERT_TRUE(shown) << "no window \"" << window.toStdString()
                           << "\" on the bus: " << reader.lastError().toStdString();
        const QList<AccessibleElement> controls = test::ScreenReader::findAll(
            shown->node, [](const AccessibleElement &each) { return test::ScreenReader::isInteractive(each); });
        EXPECT_FALSE(controls.isEmpty()) << "nothing to act on in " << window.toStdString();
        QFile saved(QDir(QCoreApplication::applicationDirPath())
                        .filePath(QStringLiteral("accessibility-tree-%1.json").arg(walked.size())));
        if (saved.open(QIODevice::WriteOnly)) {
            saved.write(QJsonDocument(shown->node).toJson());
        }
        const QStringList unnamed = test::ScreenReader::unnamedControls(shown->node);
        EXPECT_TRUE(unnamed.isEmpty()) << "controls without a name in " << window.toStdString() << ":\n"
                                       << unnamed.join(u'\n').toStdString();
        // A screen reader reads out what it is handed: rich text's markup (a tooltip's, a label's) would be heard.
        const auto marked = [](const AccessibleElement &each) {
            return holdsMarkup(each.name()) || holdsMarkup(each.description());
        };
        QStringList markup;
        for (const AccessibleElement &each : test::ScreenReader::findAll(shown->node, marked)) {
            markup.append(each.where() + QStringLiteral(" \"") + each.name() + QStringLiteral("\": \"") +
                          each.description() + u'"');
        }
        EXPECT_FALSE(marked(*shown)) << "the window's own name or description holds markup";
        EXPECT_TRUE(markup.isEmpty()) << "names or descriptions holding markup in " << window.toStdString() << ":\n"
                                      << markup.join(u'\n').toStdString();
        walked.append(window);
    }

    // Presses `name` through the bus and fails with the probe's reason when it could not.
    void press(const QString &role, const QString &name, const QString &action = QStringLiteral("Press"),
               const QString &within = QString())
    {
        ASSERT_TRUE(reader.act(role, name, action, within))
            << action.toStdString() << " on " << role.toStdString() << " \"" << name.toStdString()
            << "\": " << reader.lastError().toStdString();
    }

    // The window-modal sheet or dialog in front of `window`, once it shows.
    QDialog *openDialogOver(QWidget *window)
    {
        QDialog *found = nullptr;
        test::waitUntil(
            [&] {
                for (QWidget *each : QApplication::topLevelWidgets()) {
                    auto *dialog = qobject_cast<QDialog *>(each);
                    if (dialog != nullptr && dialog->isVisible() && dialog->parentWidget() != nullptr &&
                        dialog->parentWidget()->window() == window) {
                        found = dialog;
                    }
                }
                return found != nullptr;
            },
            20s);
        return found;
    }

    // Walks the sheet a press on `opener` brings up in the settings window, then closes it with `close`.
    void walkSheet(const QString &opener, const QString &close = QStringLiteral("Cancel"),
                   const QString &role = QStringLiteral("push button"), const QString &action = QStringLiteral("Press"))
    {
        SCOPED_TRACE(opener.toStdString());
        press(role, opener, action);
        // Most sheets go as they close.
        const QPointer<QDialog> sheet = openDialogOver(settings());
        ASSERT_NE(sheet, nullptr) << "no sheet after " << opener.toStdString();
        const QString title = sheet->accessibleName().isEmpty() ? sheet->windowTitle() : sheet->accessibleName();
        walk(title);
        press(QStringLiteral("push button"), close, QStringLiteral("Press"), title);
        ASSERT_TRUE(test::waitUntil([&sheet] { return sheet.isNull() || !sheet->isVisible(); }, 20s));
    }

    SettingsWindow *settings() const { return shell->settingsWindow(); }
    DetailView *detail() const
    {
        WorkspaceView *shown = workspace();
        return shown != nullptr ? qobject_cast<DetailView *>(shown->detailLayer()) : nullptr;
    }
    void savePicture(QWidget *widget, const QString &name)
    {
        EXPECT_TRUE(widget->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(name)));
    }

    test::ScreenReader reader{QStringLiteral(TANDRO_ATSPI_PROBE)};
    QStringList walked;
};

TEST_F(AccessibilityBusChild, AScreenReaderFindsNamesAndWorksEveryControl)
{
    signUpToTheList();
    if (HasFatalFailure()) {
        return;
    }
    Store &store = *controller->store();
    StoreTestSeam(store).setAgentAPIURL(backend->url().resolved(QUrl(QStringLiteral("/api/agent"))));
    const QUuid userId = *session->userId();
    const QString pidFile = QDir(runHome.path()).filePath(QStringLiteral("agent.pid"));
    const QJsonObject webhook =
        test::runs::agentPost(*backend, *client, QStringLiteral("webhooks"),
                              QJsonObject{{"kind", "mac"},
                                          {"name", "Xvfb route"},
                                          {"runner", "claude"},
                                          {"params", QJsonObject{{"fake", "sleep"}, {"pid_file", pidFile}}}})
            .value(QStringLiteral("webhook"))
            .toObject();
    const QUuid route(webhook.value(QStringLiteral("id")).toString());
    const QUuid delegated = test::runs::RunService::insertTask(*client, userId, std::nullopt);
    const QUuid toComplete =
        test::runs::RunService::insertTask(*client, userId, std::nullopt, QStringLiteral("Write the release notes"));
    test::run(store.refresh(true), 20s);
    test::run(store.loadWebhooks(), 20s);
    ASSERT_TRUE(test::waitUntil(
        [&] { return store.task(delegated) && store.task(toComplete) && !store.webhooks().isEmpty(); }, 20s));
    const QString completeTitle = store.task(toComplete)->title;

    // The panel, its list's rows and their painted controls.
    walk(QStringLiteral("Tandro"));
    if (HasFatalFailure()) {
        return;
    }

    // The tray window; its settings button opens the listener pane.
    ListenerTrayWindow &tray = *shell->listenerMenu();
    tray.popUp(QRect());
    walk(QStringLiteral("Delegate Listener"));
    press(QStringLiteral("push button"), QStringLiteral("Delegate Listener settings…"));
    ASSERT_TRUE(test::waitUntil(
        [this] { return settings()->isVisible() && settings()->shownPane() == SettingsPane::listener; }, 20s));
    EXPECT_FALSE(tray.isVisible());

    // Listening switched on by the check box's Toggle action, as a screen reader does it.
    ASSERT_FALSE(listener->isEnabled());
    press(QStringLiteral("check box"), QStringLiteral("Listen for delegated tasks"), QStringLiteral("Toggle"));
    ASSERT_TRUE(test::waitUntil([this] { return listener->isEnabled(); }, 20s)) << "the Toggle switched it on";
    const std::optional<AccessibleElement> listening = reader.waitFor(
        [](const AccessibleElement &each) { return each.name().startsWith(QStringLiteral("On · listening")); }, 60s);
    ASSERT_TRUE(listening) << "the pane says it listens";
    savePicture(settings(), QStringLiteral("accessibility-listener-on.png"));

    // Every pane of Settings, and the sheets they open.
    for (const SettingsPane pane : allSettingsPanes()) {
        settings()->choose(pane);
        ASSERT_TRUE(test::waitUntil([&] { return settings()->shownPane() == pane; }, 10s));
        walk(settingsPaneTitle(pane));
        if (HasFatalFailure()) {
            return;
        }
        switch (pane) {
        case SettingsPane::account: {
            // The value row: "Account" heard together with the address.
            const std::optional<AccessibleElement> account = reader.waitFor([](const AccessibleElement &each) {
                return each.name() == QStringLiteral("Account") &&
                       each.description() == QStringLiteral("ada@example.com");
            });
            EXPECT_TRUE(account) << "the address is heard with its label";
            walkSheet(QStringLiteral("Delete account…"));
            break;
        }
        case SettingsPane::lists:
            // Rules show once rolling over is on, which the switch's Toggle does.
            press(QStringLiteral("check box"), QStringLiteral("Roll over unfinished tasks"), QStringLiteral("Toggle"));
            ASSERT_TRUE(reader.waitFor(QStringLiteral("push button"), QStringLiteral("New Rule…")));
            walkSheet(QStringLiteral("New Rule…"));
            break;
        case SettingsPane::files:
            // The lock's switch, toggled as a screen reader does once the pane knows the lock, asks for a password.
            ASSERT_TRUE(reader.waitFor([](const AccessibleElement &each) {
                return each.name() == QStringLiteral("Lock files") && each.hasAction(QStringLiteral("Toggle"));
            }));
            walkSheet(QStringLiteral("Lock files"), QStringLiteral("Cancel"), QStringLiteral("check box"),
                      QStringLiteral("Toggle"));
            break;
        case SettingsPane::filters:
            walkSheet(QStringLiteral("New filter…"));
            break;
        case SettingsPane::agents:
            // The route row's edit button, drawn in the row, opens the route's editor.
            walkSheet(QStringLiteral("Edit the route"), QStringLiteral("Done"));
            walkSheet(QStringLiteral("New agent key…"));
            break;
        case SettingsPane::feedback:
            walkSheet(QStringLiteral("Suggest a Feature…"));
            break;
        default:
            break;
        }
        if (HasFatalFailure()) {
            return;
        }
    }
    settings()->close();

    // A delegation the fake agent runs; its timeline opens from the detail's run line and "Cancel run" stops it.
    test::runs::agentPost(*backend, *client, QStringLiteral("delegate"),
                          QJsonObject{{"task_id", uuidText(delegated)}, {"webhook_id", uuidText(route)}});
    ASSERT_TRUE(test::waitUntil([this] { return listener->running().size() == 1; }, 30s));
    // The fake agent writes its process id as it starts.
    pid_t agent = 0;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QFile written(pidFile);
            agent = written.open(QIODevice::ReadOnly) ? pid_t(written.readAll().trimmed().toLongLong()) : 0;
            return agent > 0;
        },
        20s));
    ASSERT_GT(agent, 0);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const std::optional<TaskItem> task = store.task(delegated);
            return task && store.delegationStatus(*task).has_value();
        },
        30s));
    panel().show();
    controller->showTask(*store.task(delegated));
    controller->setEditingTask(delegated);
    ASSERT_TRUE(test::waitUntil([this] { return detail() != nullptr && detail()->isVisible(); }, 20s));
    walk(QStringLiteral("Tandro"));
    DelegationRunStatus *runLine = nullptr;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            runLine = detail()->runLinesHost()->findChild<DelegationRunStatus *>();
            return runLine != nullptr && runLine->isVisible() && !runLine->accessibleName().isEmpty();
        },
        20s));
    press(QStringLiteral("push button"), runLine->accessibleName());
    const std::optional<AccessibleElement> cancel =
        reader.waitFor(QStringLiteral("push button"), QStringLiteral("Cancel run"));
    ASSERT_TRUE(cancel) << "the timeline's controls are on the bus";
    walk(QStringLiteral("Run activity"));
    QWidget *focused = QApplication::focusWidget();
    EXPECT_TRUE(focused != nullptr && focused->window()->windowTitle() == QStringLiteral("Run activity"))
        << "the focus went into the popover";
    if (focused != nullptr) {
        savePicture(focused->window(), QStringLiteral("accessibility-run-timeline.png"));
    }
    press(QStringLiteral("push button"), QStringLiteral("Cancel run"));
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(agent, 0) != 0; }, 30s)) << "the agent got its stop";
    EXPECT_TRUE(test::waitUntil([this] { return listener->running().isEmpty(); }, 30s));

    // The composer: its Options chip says whether the options show.
    controller->setDelegateComposer(route);
    ASSERT_TRUE(test::waitUntil([this] { return detail()->composer() != nullptr; }, 20s));
    const auto optionsChip = [](bool on) {
        return [on](const AccessibleElement &each) {
            return each.role() == QStringLiteral("check box") && each.name() == QStringLiteral("Options") &&
                   each.is("checked") == on;
        };
    };
    ASSERT_TRUE(reader.waitFor(optionsChip(false))) << "the Options chip, off";
    press(QStringLiteral("check box"), QStringLiteral("Options"), QStringLiteral("Toggle"));
    EXPECT_TRUE(reader.waitFor(optionsChip(true))) << "the Options chip says it is on";
    EXPECT_TRUE(test::waitUntil([this] { return detail()->state().showsOverrides(); }, 20s));
    press(QStringLiteral("check box"), QStringLiteral("Options"), QStringLiteral("Toggle"));
    EXPECT_TRUE(reader.waitFor(optionsChip(false))) << "and that it is off again";

    // The composer's send times and a waiting send's editor, each a popover of the detail. A send time chosen there
    // is checked, and heard with its time, when the list shows again.
    press(QStringLiteral("push button"), QStringLiteral("When it goes: *"));
    walk(QStringLiteral("When it goes"));
    press(QStringLiteral("check box"), QStringLiteral("Tomorrow morning"), QStringLiteral("Toggle"),
          QStringLiteral("When it goes"));
    ASSERT_TRUE(test::waitUntil(
        [this] { return controller->delegateSendAt().has_value() && !detail()->state().showsSendTimes(); }, 20s))
        << "chosen, and the list closed after it";
    QString morningTime;
    for (const sendTimes::PresetRow &preset : sendTimes::presetRows(controller->delegateSendAt(), TimeContext::now())) {
        if (preset.title == QStringLiteral("Tomorrow morning")) {
            EXPECT_TRUE(preset.isOn);
            morningTime = preset.detail;
        }
    }
    ASSERT_FALSE(morningTime.isEmpty());
    press(QStringLiteral("push button"), QStringLiteral("When it goes: *"));
    const std::optional<AccessibleElement> chosen = reader.waitFor([](const AccessibleElement &each) {
        return each.role() == QStringLiteral("check box") && each.name() == QStringLiteral("Tomorrow morning") &&
               each.path.size() > 1 && each.path[1].endsWith(QStringLiteral("\"When it goes\""));
    });
    ASSERT_TRUE(chosen) << "the send times show again";
    EXPECT_TRUE(chosen->is("checked")) << "the chosen time is checked";
    EXPECT_EQ(chosen->description(), morningTime) << "and reads its time";
    if (QWidget *times = detail()->composer()->sendTimesPopover()) {
        savePicture(times, QStringLiteral("accessibility-composer-chosen-time.png"));
    }
    controller->setDelegateComposer(std::nullopt);
    const TaskItem waiting = *store.task(delegated);
    test::run(store.sendToRoute(waiting, store.webhooks().first(), QStringLiteral("Later"),
                                QDateTime::currentDateTimeUtc().addDays(1), {}),
              20s);
    test::run(store.loadScheduledDelegations(), 20s);
    ASSERT_TRUE(test::waitUntil(
        [this] {
            return !detail()->sendLines()->lines().isEmpty() && detail()->sendLines()->lines().first()->manageButton();
        },
        20s));
    press(QStringLiteral("push button"), detail()->sendLines()->lines().first()->manageButton()->accessibleName());
    walk(QStringLiteral("Scheduled send"));
    controller->setEditingTask(std::nullopt);

    // The task row's status control, drawn in the row, completes the task.
    ASSERT_TRUE(test::waitUntil([this] { return detail() == nullptr || !detail()->isVisible(); }, 20s));
    press(QStringLiteral("push button"), QStringLiteral("Complete"), QStringLiteral("Press"), completeTitle + u'*');
    EXPECT_TRUE(test::waitUntil(
        [&] { return store.task(toComplete) && store.task(toComplete)->status == TaskStatus::done; }, 20s));

    // The palette.
    controller->setPalette(PaletteMode::of(PaletteMode::Kind::actions));
    walk(QStringLiteral("Tandro"));
    controller->setPalette(std::nullopt);

    std::cout << "walked: " << walked.join(QStringLiteral(", ")).toStdString() << '\n';
}

} // namespace
} // namespace tandro
