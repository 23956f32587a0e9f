// Fixtures of the detail tests, on those of the workspace (numbered rows, the one helper that fills a Store, a
// controller over a Store that reaches no service, on a test clock with zone, locale and "now" pinned): a route, a
// change made elsewhere, the uploads a Store started, a file to drop or choose, the detail's environment with links
// recorded instead of opened, and a window of the panel's size on glass in which the detail's views are shown.
#pragma once

#include "detail/DetailEnvironment.h"
#include "model/delegation/Webhook.h"
#include "store/StoreTestSeam.h"
#include "ui/Appearance.h"
#include "ui/ExternalLink.h"
#include "ui/PanelGlass.h"
#include "ui/ReduceMotion.h"
#include "ui/ShortcutStore.h"
#include "workspace/WorkspaceScreen.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tandro::test {

inline TaskItem task(int n, TaskStatus status = TaskStatus::todo)
{
    return numberedTask(n, status);
}

inline QUuid taskId(int n)
{
    return taskNumber(n);
}

inline Project project(int n, const QString &name, const QString &color = QStringLiteral("blue"))
{
    return numberedProject(n, name, color);
}

// Route `n`, a Mac route unless told otherwise.
inline Webhook route(int n, Webhook::Kind kind = Webhook::Kind::mac)
{
    Webhook item;
    item.id = numberedId(3, n);
    item.userId = WorkspaceUser;
    item.name = QStringLiteral("Route %1").arg(n);
    item.kind = kind;
    item.createdAt = utc("2025-02-01T09:00:00Z");
    return item;
}

// A change from elsewhere to one task.
inline void changeElsewhere(Store &store, const TaskItem &task)
{
    QList<TaskItem> tasks = store.tasks();
    for (TaskItem &each : tasks) {
        if (each.id == task.id) {
            each = task;
        }
    }
    StoreTestSeam(store).setTasks(tasks);
}

// The uploads a Store started, by file name in order, however soon each one ended (a test's uploads fail at once).
class UploadWatch
{
public:
    explicit UploadWatch(Store &store)
    {
        QObject::connect(&store, &Store::uploadsChanged, &m_context, [this, &store] {
            for (const FileUpload &upload : store.uploads()) {
                if (!m_seen.contains(upload.id)) {
                    m_seen.insert(upload.id);
                    m_names.append(upload.fileName);
                }
            }
        });
    }
    const QStringList &names() const { return m_names; }

private:
    QObject m_context;
    QSet<QUuid> m_seen;
    QStringList m_names;
};

// A file named `name` holding `contents` in `folder`; its path.
inline QString writeFile(const QTemporaryDir &folder, const QString &name, const QByteArray &contents = "x")
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
    return path;
}

// Lets the posted layout requests run through the detail's nested layouts, up and down again (a box without a
// layout of its own passes them on a round later): a bounded number of rounds, however busy the machine.
inline void relayout()
{
    for (int round = 0; round < 4; ++round) {
        drainEvents();
    }
}

inline UserSettings completionNotes(bool on)
{
    return settingsWith(true, on);
}

// The workspace's screen fixture (its controller and filled Store, key bindings, a motion reader without a desktop
// behind it, a window of the panel's size) with the detail's appearance, the links that would open recorded
// instead, and the window on glass for the detail's views.
class DetailFixture : public WorkspaceScreen
{
protected:
    DetailFixture()
        : appearance(std::make_unique<AppearanceSettings>(DefaultsStore::app()))
    {
        setExternalLinkOpenerForTesting([this](const QUrl &url) { opened.append(url); });
    }
    ~DetailFixture() override
    {
        // The views go while everything they were given is still here.
        qDeleteAll(window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
        drainEvents();
        setExternalLinkOpenerForTesting({});
        QApplication::setPalette(lightPalette());
    }

    // The Store filled as the workspace's tests fill it, and the routes given.
    Store &attach(const StoreRows &rows = {}, const QList<Webhook> &routes = {})
    {
        Store &store = WorkspaceFixture::attach(rows);
        StoreTestSeam(store).setWebhooks(routes);
        return store;
    }
    DetailEnvironment environment() { return {shortcuts.get(), &motion, appearance.get()}; }

    // Shows `view` over the whole window on the panel's glass, in the light or dark palette, the window active.
    void showInPanel(QWidget *view, bool dark = false)
    {
        window.setPalette(dark ? darkPalette() : lightPalette());
        QApplication::setPalette(window.palette());
        if (m_glass == nullptr) {
            m_glass = new GlassBackground(12, 0, *appearance, &window);
        }
        m_glass->setGeometry(window.rect());
        m_glass->lower();
        view->setParent(&window);
        view->setGeometry(window.rect());
        view->show();
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        drainEvents();
    }

    std::unique_ptr<AppearanceSettings> appearance;
    QList<QUrl> opened;

private:
    QPointer<GlassBackground> m_glass;
};

} // namespace tandro::test
