// The app draws every screen a person opens on a real X server with a window manager (Xvfb and openbox) without a Qt
// warning: the palette opened and closed, a task's detail with its composer, its options and its send-time list (also
// closed faster than the motion), the completion-note card, the analytics screen, the settings window with every
// pane, and the listener's tray window. Qt's messages are read in the app's own process, so a painter or effect
// warning at any step fails the walk and names the step; and no screen holds a widget Qt would paint outside the fade
// it comes and goes in.
#include "ListenerShellX11.h"

#include "analytics/AnalyticsView.h"
#include "app/AppCommands.h"
#include "app/ListenerTray.h"
#include "app/XvfbChild.h"
#include "detail/ComposerChip.h"
#include "detail/DelegationComposer.h"
#include "detail/DetailPopover.h"
#include "detail/DetailView.h"
#include "detail/TransitionBox.h"
#include "listener/DelegateListenerController.h"
#include "listenerui/ListenerTrayWindow.h"
#include "model/delegation/RouteDraft.h"
#include "palette/CommandPalette.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsWindow.h"
#include "store/StoreTestSeam.h"
#include "support/Painting.h"

#include <QDir>
#include <QMap>
#include <QMutex>

#include <gtest/gtest.h>

#include <algorithm>

namespace tandro {
namespace {

using namespace std::chrono_literals;

constexpr char PaintingChildVariable[] = "TANDRO_PAINTING_X11_CHILD";

TEST(PaintingX11, UnderXvfbWithAWindowManager)
{
    if (qEnvironmentVariableIsSet(PaintingChildVariable)) {
        GTEST_SKIP() << "this is the child; its cases are PaintingX11Child";
    }
    test::runChildUnderXvfb(PaintingChildVariable, QStringLiteral("PaintingX11Child.*"), QStringLiteral("1600x1000x24"),
                            test::WindowManager::openbox);
}

// Every warning Qt gives while installed (a painter, an effect drawn inside another, a layout, a connection), with
// the step the walk was at; each message is passed on to the handler before, so the output shows them too. The
// app's own categories log what it does and are not Qt's complaints; the note that the session has no runtime folder
// is about the machine, not the app.
class QtWarnings
{
public:
    QtWarnings()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&QtWarnings::handle);
    }
    ~QtWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QtWarnings(const QtWarnings &) = delete;
    QtWarnings &operator=(const QtWarnings &) = delete;

    void setStep(const QString &step)
    {
        const QMutexLocker lock(&m_mutex);
        m_step = step;
    }
    // The warnings so far, each after the step it came in.
    QStringList warnings() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_warnings;
    }
    // How many came at each step, and the first ones.
    QString report() const
    {
        const QStringList all = warnings();
        QMap<QString, int> steps;
        for (const QString &warning : all) {
            ++steps[warning.section(QStringLiteral(": "), 0, 0)];
        }
        QString text = QString::number(all.size()) + QStringLiteral(" Qt warnings\n");
        for (auto step = steps.cbegin(); step != steps.cend(); ++step) {
            text += QStringLiteral("  %1 at %2\n").arg(step.value()).arg(step.key());
        }
        return text + all.mid(0, 12).join(u'\n');
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtWarnings *self = s_current;
        if (self == nullptr) {
            return;
        }
        const bool ours = context.category != nullptr && QByteArrayView(context.category).startsWith("tandro");
        const bool machine = message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR"));
        if (type != QtDebugMsg && type != QtInfoMsg && !ours && !machine) {
            const QMutexLocker lock(&self->m_mutex);
            self->m_warnings.append(self->m_step + QStringLiteral(": ") + message);
        }
        if (self->m_previous != nullptr) {
            self->m_previous(type, context, message);
        }
    }

    static inline QtWarnings *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QString m_step = QStringLiteral("start-up");
    QStringList m_warnings;
};

class PaintingX11Child : public test::ListenerTrayShellX11
{
protected:
    PaintingX11Child()
        : ListenerTrayShellX11(PaintingChildVariable)
    {}

    void TearDown() override
    {
        if (!IsSkipped()) {
            EXPECT_TRUE(qtWarnings.warnings().isEmpty()) << qtWarnings.report().toStdString();
        }
        ListenerTrayShellX11::TearDown();
    }

    void xdo(const QStringList &arguments)
    {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0) << arguments.join(u' ').toStdString();
        test::waitUntil([] { return false; }, 100ms);
    }
    void press(const QString &key) { xdo({QStringLiteral("key"), key}); }
    void clickAt(QPoint global)
    {
        xdo({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())});
        xdo({QStringLiteral("click"), QStringLiteral("1")});
    }
    void clickOn(QWidget *widget) { clickAt(widget->mapToGlobal(widget->rect().center())); }
    void step(const QString &name) { qtWarnings.setStep(name); }
    // Lets a screen's motion run its course on screen, frame by frame, as a person sees it.
    static void watchFrames(std::chrono::milliseconds time = 700ms)
    {
        test::waitUntil([] { return false; }, time);
    }
    // No layer of the workspace is still coming or going.
    bool layersAtRest() const
    {
        const QList<QWidget *> layers = workspace()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        return std::none_of(layers.cbegin(), layers.cend(),
                            [](const QWidget *layer) { return layer->graphicsEffect() != nullptr; });
    }

    // Nothing in `layer` is painted outside the fade it comes and goes in.
    static void expectNothingOpaque(const QWidget *layer, const char *what)
    {
        const QStringList opaque = test::opaqueWidgetsIn(layer);
        EXPECT_TRUE(opaque.isEmpty()) << what << " paints outside its fade: " << opaque.join(u',').toStdString();
    }

    SettingsWindow &settings() const { return *shell->settingsWindow(); }
    CommandPalette *palette() const { return qobject_cast<CommandPalette *>(workspace()->paletteLayer()); }
    DetailView *detail() const { return qobject_cast<DetailView *>(workspace()->detailLayer()); }

    QtWarnings qtWarnings;
};

TEST_F(PaintingX11Child, EveryScreenOpenedAndClosedWithoutAQtWarning)
{
    signUpToTheList();
    ASSERT_FALSE(HasFatalFailure());
    Store &store = *controller->store();
    StoreTestSeam(store).setAgentAPIURL(backend->url().resolved(QUrl(QStringLiteral("/api/agent"))));
    RouteDraft draft;
    draft.name = QStringLiteral("Claude on any Mac");
    draft.kind = Webhook::Kind::mac;
    const Webhook route = test::run(store.createWebhook(draft), 10s);
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Water the plants")});
    press(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([&store] { return store.tasks().size() == 1; }, 5s));
    const QUuid id = store.tasks().first().id;
    ASSERT_TRUE(test::waitUntil([this] { return controller->selectedTask().has_value(); }, 2s));

    // The palette, opened and closed twice with the keys.
    for (int round = 1; round <= 2; ++round) {
        step(QStringLiteral("palette opening %1").arg(round));
        press(QStringLiteral("ctrl+k"));
        ASSERT_TRUE(test::waitUntil([this] { return palette() != nullptr; }, 5s)) << "Ctrl+K opens the palette";
        CommandPalette *card = palette();
        ASSERT_TRUE(test::waitUntil([card] { return card->appearProgress() >= 1.0; }, 5s));
        ASSERT_TRUE(test::waitUntil([this] { return layersAtRest(); }, 5s));
        expectNothingOpaque(card, "the palette");
        step(QStringLiteral("palette closing %1").arg(round));
        QPointer<CommandPalette> closing = card;
        press(QStringLiteral("Escape"));
        ASSERT_TRUE(test::waitUntil([&closing] { return closing.isNull(); }, 5s)) << "Esc closes the palette";
    }

    // The task's detail, its composer and the composer's send-time list.
    step(QStringLiteral("detail opening"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([this, &id] { return controller->editingTask() == id && detail() != nullptr; }, 5s));
    ASSERT_TRUE(test::waitUntil([this] { return layersAtRest(); }, 5s));
    step(QStringLiteral("composer opening"));
    controller->setDelegateComposer(route.id);
    DelegationComposer *composer = detail()->composer();
    ASSERT_TRUE(test::waitUntil(
        [this, composer] { return composer->isVisible() && !detail()->composerTransition()->isMoving(); }, 5s));
    step(QStringLiteral("send-time list"));
    clickOn(composer->sendTimeChip());
    ASSERT_TRUE(test::waitUntil([composer] { return composer->sendTimesPopover() != nullptr; }, 5s));
    watchFrames();
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([composer] { return composer->sendTimesPopover() == nullptr; }, 5s));
    step(QStringLiteral("options"));
    clickOn(composer->optionsChip());
    ASSERT_TRUE(test::waitUntil([composer] { return composer->optionsTransition()->isPresent(); }, 5s));
    watchFrames();
    expectNothingOpaque(detail(), "the detail");
    EXPECT_TRUE(panel().grab().save(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("painting-composer-on-x11.png"))));
    step(QStringLiteral("composer closing"));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([this] { return !controller->delegateComposer().has_value(); }, 5s));
    watchFrames();
    step(QStringLiteral("detail closing"));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([this] { return !controller->editingTask().has_value(); }, 5s));
    ASSERT_TRUE(test::waitUntil([this] { return layersAtRest() && detail() == nullptr; }, 5s));

    // Quicker than the motion: the composer still sinking away while the detail leaves, the options still fading
    // while the composer goes.
    step(QStringLiteral("detail, composer and options closed in one go"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(test::waitUntil([this, &id] { return controller->editingTask() == id && detail() != nullptr; }, 5s));
    ASSERT_TRUE(test::waitUntil([this] { return layersAtRest(); }, 5s));
    controller->setDelegateComposer(route.id);
    composer = detail()->composer();
    ASSERT_TRUE(test::waitUntil([composer] { return composer->isVisible(); }, 5s));
    clickOn(composer->optionsChip());
    xdo({QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("Escape")});
    ASSERT_TRUE(test::waitUntil([this] { return !controller->editingTask().has_value(); }, 5s));
    ASSERT_TRUE(test::waitUntil([this] { return layersAtRest() && detail() == nullptr; }, 5s));

    // The completion-note card over the list.
    step(QStringLiteral("completion note card"));
    controller->setNotingCompletion(id);
    ASSERT_TRUE(test::waitUntil([this] { return workspace()->cardLayer() != nullptr; }, 5s));
    ASSERT_TRUE(test::waitUntil([this] { return layersAtRest(); }, 5s));
    expectNothingOpaque(workspace()->cardLayer(), "the completion-note card");
    step(QStringLiteral("completion note card closing"));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([this] { return workspace()->cardLayer() == nullptr && layersAtRest(); }, 5s));

    // The analytics screen.
    step(QStringLiteral("analytics opening"));
    shell->commands()->action(MenuCommand::analytics)->trigger();
    ASSERT_TRUE(test::waitUntil([this] { return workspace()->analyticsLayer() != nullptr; }, 5s));
    ASSERT_TRUE(test::waitUntil([this] { return layersAtRest(); }, 5s));
    expectNothingOpaque(workspace()->analyticsLayer(), "the analytics screen");
    step(QStringLiteral("analytics closing"));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([this] { return !controller->showsAnalytics(); }, 5s));
    ASSERT_TRUE(test::waitUntil([this] { return layersAtRest(); }, 5s));

    // The settings window, every pane in turn by a click on its row, then closed with Ctrl+W.
    step(QStringLiteral("settings opening"));
    press(QStringLiteral("ctrl+comma"));
    ASSERT_TRUE(test::waitUntil([this] { return settings().isVisible() && settings().isActiveWindow(); }, 5s));
    SettingsSidebar &sidebar = *settings().sidebar();
    for (const SettingsPane pane : allSettingsPanes()) {
        const int at = sidebar.sidebarModel().rowOf(pane);
        if (at < 0) {
            continue; // Usage Limits, while no machine reports usage
        }
        step(QStringLiteral("settings pane ") + settingsPaneTitle(pane));
        const QModelIndex row = sidebar.sidebarModel().index(at);
        clickAt(sidebar.viewport()->mapToGlobal(sidebar.visualRect(row).center()));
        ASSERT_TRUE(test::waitUntil([this, pane] { return settings().shownPane() == pane; }, 5s))
            << settingsPaneTitle(pane).toStdString();
        watchFrames(300ms);
    }
    step(QStringLiteral("settings closing"));
    press(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(test::waitUntil([this] { return !settings().isVisible(); }, 5s));

    // The listener's tray window, opened by a click on its item and closed by another.
    step(QStringLiteral("tray window"));
    listener->setEnabled(true);
    ListenerTray &tray = *shell->tray();
    ASSERT_TRUE(test::waitUntil([&tray] { return tray.isShown() && trayItemDocked(); }, 10s));
    ASSERT_FALSE(tray.iconGeometry().isEmpty());
    ASSERT_TRUE(test::waitUntil([this] { return listener->isConnected(); }, 10s));
    ListenerTrayWindow &menu = *shell->listenerMenu();
    clickAt(tray.iconGeometry().center());
    ASSERT_TRUE(test::waitUntil([&menu] { return menu.isVisible() && menu.windowHandle()->isExposed(); }, 5s));
    watchFrames();
    step(QStringLiteral("tray window closing"));
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(test::waitUntil([&menu] { return !menu.isVisible(); }, 5s));
    step(QStringLiteral("end"));
}

} // namespace
} // namespace tandro
