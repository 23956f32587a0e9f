// The main panel's controller: its fields, the attached Store and the actions the menus invoke.
#include "workspace/MacController.h"

#include "store/Store.h"
#include "ui/PanelHost.h"

#include <QApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tandro {
namespace {

Q_LOGGING_CATEGORY(lcController, "tandro.app.controller")

QCoro::Task<> refreshStore(QPointer<MacController> controller)
{
    if (!controller) {
        co_return;
    }
    try {
        co_await controller->refresh();
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        qCWarning(lcController) << "a refresh failed:" << error.what();
    }
}

} // namespace

void startStoreRefresh(MacController &controller)
{
    if (controller.store() == nullptr) {
        return;
    }
    TaskHandle::start(
        [controller = QPointer(&controller)](CancelToken) -> QCoro::Task<> { return refreshStore(controller); });
}

WorkSelection WorkSelection::of(const WorkCategory &category)
{
    switch (category.kind) {
    case WorkCategory::Kind::customFilter:
        return {Item::customFilter, category.kind, category.id};
    case WorkCategory::Kind::project:
        return {Item::project, category.kind, category.id};
    case WorkCategory::Kind::active:
    case WorkCategory::Kind::backlog:
    case WorkCategory::Kind::all:
        return {Item::allTasks, category.kind, QString()};
    }
    return {};
}

MacController::MacController(QObject *parent)
    : QObject(parent)
{}

MacController::~MacController() = default;

void MacController::setStore(Store *store)
{
    if (store == m_store) {
        return;
    }
    if (m_store) {
        disconnect(m_store, nullptr, this, nullptr);
    }
    m_store = store;
    if (store != nullptr) {
        connect(store, &Store::undoStackChanged, this, &MacController::stateChanged);
        connect(store, &Store::redoStackChanged, this, &MacController::stateChanged);
        connect(store, &QObject::destroyed, this, [this] {
            emit storeChanged();
            emit stateChanged();
        });
    }
    emit storeChanged();
    emit stateChanged();
}

void MacController::setIsShowingSettings(bool showing)
{
    if (showing == m_isShowingSettings) {
        return;
    }
    m_isShowingSettings = showing;
    emit isShowingSettingsChanged();
}

void MacController::setSearchText(const QString &text)
{
    if (text == m_searchText) {
        return;
    }
    m_searchText = text;
    emit searchTextChanged();
}

void MacController::setSelectedIndex(int index)
{
    // The range anchor lives with the workspace's list; it is forgotten there on this signal.
    if (index == m_selectedIndex) {
        return;
    }
    m_selectedIndex = index;
    emit selectedIndexChanged();
    emit stateChanged();
}

std::optional<TaskItem> MacController::selectedTask() const
{
    return std::nullopt; // the workspace's rows fill this
}

bool MacController::textHandlesUndo() const
{
    const QWidget *focus = QApplication::focusWidget();
    if (focus == nullptr) {
        return false;
    }
    if (const auto *line = qobject_cast<const QLineEdit *>(focus)) {
        return !line->isReadOnly();
    }
    if (const auto *text = qobject_cast<const QTextEdit *>(focus)) {
        return !text->isReadOnly();
    }
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(focus)) {
        return !plain->isReadOnly();
    }
    return false;
}

QString MacController::undoTitle() const
{
    if (textHandlesUndo() || !m_store) {
        return QStringLiteral("Undo");
    }
    const std::optional<QString> name = m_store->undoTitle();
    return name ? QStringLiteral("Undo ") + *name : QStringLiteral("Undo");
}

QString MacController::redoTitle() const
{
    if (textHandlesUndo() || !m_store) {
        return QStringLiteral("Redo");
    }
    const std::optional<QString> name = m_store->redoTitle();
    return name ? QStringLiteral("Redo ") + *name : QStringLiteral("Redo");
}

bool MacController::canUndo() const
{
    if (textHandlesUndo()) {
        return true;
    }
    return m_store && !m_store->undoStack().isEmpty();
}

bool MacController::canRedo() const
{
    if (textHandlesUndo()) {
        return true;
    }
    return m_store && !m_store->redoStack().isEmpty();
}

void MacController::undo()
{
    if (textHandlesUndo()) {
        QWidget *focus = QApplication::focusWidget();
        QMetaObject::invokeMethod(focus, "undo");
        return;
    }
    if (m_store) {
        m_store->undo(); // keeping the selection in range is the workspace's
    }
}

void MacController::redo()
{
    if (textHandlesUndo()) {
        QWidget *focus = QApplication::focusWidget();
        QMetaObject::invokeMethod(focus, "redo");
        return;
    }
    if (m_store) {
        m_store->redo();
    }
}

bool MacController::canMoveSelectedTask() const
{
    return false; // the workspace's manual order fills this
}

bool MacController::handleKeyDown(QKeyEvent *)
{
    return false; // the workspace's list keys fill this
}

void MacController::focusSearch()
{
    // The workspace's search field fills this.
}

void MacController::openSettings(const std::function<void()> &openSettingsWindow)
{
    setIsShowingSettings(true);
    // Closing the command palette comes with the palette.
    if (PanelHost *panel = PanelHost::current()) {
        panel->hide();
    }
    if (openSettingsWindow) {
        openSettingsWindow();
    }
}

void MacController::showAnalytics()
{
    // The analytics screen fills this; the panel comes forward already.
    if (PanelHost *panel = PanelHost::current()) {
        panel->show();
    }
}

void MacController::toggleDone()
{
    // The workspace's task actions fill this.
}

void MacController::completeWithNote()
{
    // The workspace's completion-note card fills this.
}

void MacController::copyToPrompt()
{
    // The workspace's copy-to-prompt fills this.
}

void MacController::deleteSelection()
{
    // The workspace's task actions fill this.
}

void MacController::moveSelection(TaskStatus)
{
    // The workspace's task actions fill this.
}

void MacController::moveSelectedTask(int)
{
    // The workspace's manual order fills this.
}

void MacController::stepCategory(int)
{
    // The workspace's sidebar fills this.
}

void MacController::applySelection(const WorkSelection &)
{
    // The workspace's sidebar fills this; row 0 is selected already.
    setSelectedIndex(0);
}

QCoro::Task<> MacController::refresh()
{
    if (!m_store) {
        co_return;
    }
    QPointer<Store> store = m_store;
    co_await store->refresh(false);
}

} // namespace tandro
