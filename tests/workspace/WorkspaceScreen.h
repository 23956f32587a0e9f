// The workspace screen on the offscreen platform for the view tests: a controller over a filled Store (from
// WorkspaceFixture), the workspace in a panel-sized window, the app's shortcut store over the test's defaults, a
// motion reader with no desktop behind it, and the panel's key routing (each key press offered to the controller
// first, as the quick panel's monitor does).
#pragma once

#include "WorkspaceFixture.h"
#include "ui/Appearance.h"
#include "ui/ReduceMotion.h"
#include "ui/ShortcutStore.h"
#include "workspace/TaskListView.h"
#include "workspace/WorkspaceView.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace tandro::test {

// Offers every key press to the controller while the window shows, and swallows those it takes.
class PanelKeys final : public QObject
{
public:
    PanelKeys(WorkspaceController &controller, QWidget &window)
        : m_controller(controller)
        , m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~PanelKeys() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !m_window.isVisible() || !watched->isWidgetType() ||
            static_cast<QWidget *>(watched)->window() != &m_window) {
            return false;
        }
        return m_controller.handleKeyDown(static_cast<QKeyEvent *>(event));
    }

private:
    WorkspaceController &m_controller;
    QWidget &m_window;
};

class WorkspaceScreen : public WorkspaceFixture
{
protected:
    WorkspaceScreen()
        : motion(QDBusConnection(QStringLiteral("workspace-tests-without-a-bus")))
    {
        shortcuts = std::make_unique<ShortcutStore>(DefaultsStore::app());
        window.resize(720, 480);
        window.setAutoFillBackground(true);
        window.setPalette(lightPalette());
    }
    ~WorkspaceScreen() override
    {
        keys.reset();
        delete workspace;
    }

    // The workspace for the attached Store, shown and active.
    WorkspaceView &open(const WorkspaceFactories &factories = {})
    {
        workspace = new WorkspaceView(controller, store(), factories, {shortcuts.get(), &clock, &motion}, &window);
        workspace->setGeometry(window.rect());
        keys = std::make_unique<PanelKeys>(controller, window);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        drainEvents();
        return *workspace;
    }
    TaskListView &list() { return *workspace->list(); }
    // The field holds the window's keyboard focus (an alert over the window, as a failed write may bring, leaves it
    // there for the window's return).
    bool caretInField() { return window.focusWidget() == &field(); }
    QLineEdit &field() { return *workspace->searchField(); }
    QWidget &viewport() { return *list().viewport(); }
    // The centre of the row with that id, in the viewport.
    QPoint rowCentre(const QString &id)
    {
        const int row = list().listModel().indexOfId(id);
        EXPECT_GE(row, 0) << id.toStdString();
        return list().rowRect(row).center();
    }
    void click(QWidget &widget, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(&widget, Qt::LeftButton, modifiers, at);
        drainEvents();
    }
    // Waits for every animation of the window to reach its last frame.
    void settle()
    {
        EXPECT_TRUE(waitUntil(
            [this] {
                const QList<QAbstractAnimation *> running = window.findChildren<QAbstractAnimation *>();
                return std::none_of(running.cbegin(), running.cend(), [](QAbstractAnimation *animation) {
                    return animation->state() == QAbstractAnimation::Running && animation->loopCount() >= 0;
                });
            },
            std::chrono::seconds(3)));
    }
    // Saves what a person sees into the build folder, once the motion has settled.
    QString savePicture(const QString &name)
    {
        settle();
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(window.grab().save(path));
        return path;
    }

    ReduceMotion motion;
    std::unique_ptr<ShortcutStore> shortcuts;
    QWidget window;
    WorkspaceView *workspace = nullptr;
    std::unique_ptr<PanelKeys> keys;
};

} // namespace tandro::test
