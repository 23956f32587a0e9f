// The panel's keys, where Undo and Redo go, the screens other parts of the app bring the panel to, and files
// pasted into the open task.
#include "workspace/WorkspaceController.h"

#include "model/QueryMatching.h"
#include "platform/Text.h"
#include "platform/TimeContext.h"
#include "ui/KeyTable.h"
#include "ui/PanelHost.h"
#include "ui/Popover.h"
#include "ui/ShortcutStore.h"
#include "workspace/PasteImport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tandro {
namespace {

// The stored key codes the router tests itself.
constexpr quint16 ReturnKey = 36;
constexpr quint16 KeypadEnterKey = 76;
constexpr quint16 EscapeKey = 53;
constexpr quint16 DownKey = 125;
constexpr quint16 UpKey = 126;

std::optional<quint16> keyCodeOf(const QKeyEvent *event)
{
    return keyCodeForQtKey(event->key(), event->modifiers().testFlag(Qt::KeypadModifier));
}

bool isEditableText(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto *text = qobject_cast<const QTextEdit *>(widget)) {
        return !text->isReadOnly();
    }
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget)) {
        return !plain->isReadOnly();
    }
    return false;
}

bool hasSelectedText(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget)) {
        return line->hasSelectedText();
    }
    if (const auto *text = qobject_cast<const QTextEdit *>(widget)) {
        return text->textCursor().hasSelection();
    }
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget)) {
        return plain->textCursor().hasSelection();
    }
    return false;
}

// The active window is the visible quick panel.
bool panelIsKeyWindow()
{
    const PanelHost *host = PanelHost::current();
    return host != nullptr && host->isVisible() && QApplication::activeWindow() == host->panelWidget();
}

// Ctrl+V and nothing else held (Shift+Ctrl+V pastes plain text, never files), whatever the layout's V key types
// with the modifiers.
bool isPaste(const QKeyEvent *event)
{
    const std::optional<Shortcut> pressed = Shortcut::fromEvent(event);
    return pressed && pressed->modifiers == ShortcutModifiers{ModifierKey::command} &&
           pressed->character == QLatin1StringView("v");
}

// The standard action sent to the focused widget, or to the nearest widget above it that has it; nothing when none
// has it.
void sendToFocusedText(const char *action)
{
    const QByteArray signature = QByteArray(action) + "()";
    for (QWidget *widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget()) {
        if (widget->metaObject()->indexOfMethod(signature.constData()) >= 0) {
            QMetaObject::invokeMethod(widget, action);
            return;
        }
    }
}

} // namespace

ShortcutStore &WorkspaceController::shortcutStore() const
{
    return m_shortcuts != nullptr ? *m_shortcuts : ShortcutStore::shared();
}

bool WorkspaceController::handleKeyDown(QKeyEvent *event)
{
    // A menu or a popover open over the panel, or a dialog that blocks it, takes its own keys, as menus and alerts do
    // elsewhere. A popover's from the moment it shows: the desktop hands its window the keys a moment later, and an
    // Escape meant for it must not close what the panel shows.
    if (QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr ||
        Popover::anyShows()) {
        return false;
    }
    if (m_notice) {
        return false;
    }
    const std::optional<ShortcutAction> action = shortcutStore().actionForEvent(event);
    if (m_keyInterceptor) {
        return m_keyInterceptor(event);
    }
    // Without a Store the panel shows sign-in, the onboarding or a spinner; with one it may still show another page
    // (a reset's new password, another user's loading or unavailable page). That page's own controls take its keys,
    // never the hidden list.
    if (!m_store || !m_showsWorkspace) {
        return false;
    }
    // The combination being recorded must reach the recorder.
    if (isRecordingShortcut()) {
        return false;
    }
    // The palette watches its own keys.
    if (m_palette) {
        return false;
    }
    const std::optional<quint16> code = keyCodeOf(event);
    // A card whose task went shows nothing, so it takes no key either.
    if (m_notingCompletion && m_store && m_store->task(*m_notingCompletion)) {
        if (code == EscapeKey) {
            setNotingCompletion(std::nullopt);
            return true;
        }
        return false;
    }
    if (m_editingTask) {
        if (code == EscapeKey) {
            if (m_delegateComposer) {
                setDelegateComposer(std::nullopt);
            } else {
                setEditingTask(std::nullopt);
            }
            return true;
        }
        if (action == ShortcutAction::toggleDone) {
            toggleDone();
            return true;
        }
        if (action == ShortcutAction::commandPalette) {
            setPalette(PaletteMode::of(PaletteMode::Kind::actions));
            return true;
        }
        if (isPaste(event) && panelIsKeyWindow()) {
            return pasteIntoOpenTask();
        }
        return false;
    }
    if (m_showsAnalytics) {
        if (code == EscapeKey) {
            setShowsAnalytics(false);
            return true;
        }
        // Typing never reaches the hidden list's field; the screen's own controls take Tab, the arrows, Space and
        // Return, and Ctrl combinations still reach the menus.
        if (const QWidget *focus = QApplication::focusWidget(); focus != nullptr && !isEditableText(focus)) {
            return false;
        }
        return !event->modifiers().testFlag(Qt::ControlModifier);
    }
    return handleListKey(event, action);
}

bool WorkspaceController::handleListKey(QKeyEvent *event, const std::optional<ShortcutAction> &action)
{
    if (action) {
        switch (*action) {
        case ShortcutAction::toggleDone:
            toggleDone();
            return true;
        case ShortcutAction::completeWithNote:
            if (const std::optional<TaskItem> task = selectedTask(); task && !task->recurrence && !textHandlesUndo()) {
                completeWithNote();
                return true;
            }
            break; // a plain key: with the default binding, Shift+Return on a repeating task opens it
        case ShortcutAction::moveUp:
            moveSelectedTask(-1);
            return true;
        case ShortcutAction::moveDown:
            moveSelectedTask(+1);
            return true;
        case ShortcutAction::deleteTask:
            if (hasSelectedText(QApplication::focusWidget())) {
                break; // the field cuts its selected text
            }
            deleteSelection();
            return true;
        case ShortcutAction::commandPalette:
            setPalette(PaletteMode::of(PaletteMode::Kind::actions));
            return true;
        case ShortcutAction::jumpToProject:
            setPalette(PaletteMode::of(PaletteMode::Kind::projects));
            return true;
        case ShortcutAction::nextCategory:
            stepCategory(+1);
            return true;
        case ShortcutAction::previousCategory:
            stepCategory(-1);
            return true;
        case ShortcutAction::undo:
            undo();
            return true;
        case ShortcutAction::redo:
            redo();
            return true;
        case ShortcutAction::showHide:
        case ShortcutAction::newTask:
        case ShortcutAction::moveToTodo:
        case ShortcutAction::moveToDoing:
        case ShortcutAction::moveToDraft:
        case ShortcutAction::moveToBacklog:
        case ShortcutAction::moveToDone:
        case ShortcutAction::copyToPrompt:
        case ShortcutAction::filterActive:
        case ShortcutAction::filterBacklog:
        case ShortcutAction::filterAll:
        case ShortcutAction::find:
        case ShortcutAction::refresh:
        case ShortcutAction::showBrevanti:
        case ShortcutAction::settings:
            break; // the menus serve these
        }
    }
    const std::optional<quint16> code = keyCodeOf(event);
    if (code == ReturnKey || code == KeypadEnterKey) {
        activateSelectedRow();
        return true;
    }
    if (code == EscapeKey) {
        if (selectedRows().size() >= 2) {
            clearSelectionAnchor();
            return true;
        }
        // Untrimmed: a search of blanks is text to clear too.
        if (m_searchText.isEmpty()) {
            return false;
        }
        setSearchText(QString());
        setSelectedIndex(0);
        return true;
    }
    if (code == DownKey || code == UpKey) {
        const int step = code == DownKey ? 1 : -1;
        if (event->modifiers().testFlag(Qt::ShiftModifier)) {
            extendSelectionBy(step);
        } else {
            stepSelection(step);
        }
        return true;
    }
    return false;
}

// --- Undo routing

bool WorkspaceController::isListCovered() const
{
    return m_editingTask || m_notingCompletion || m_palette || m_showsAnalytics || m_notice;
}

bool WorkspaceController::textHandlesUndo() const
{
    if (isListCovered() || !m_showsWorkspace) {
        return true;
    }
    // The list in front in the panel owns undo, even while the search field has the caret.
    if (panelIsKeyWindow()) {
        return false;
    }
    return QApplication::activeWindow() != nullptr && isEditableText(QApplication::focusWidget());
}

QString WorkspaceController::undoTitle() const
{
    if (textHandlesUndo() || !m_store) {
        return QStringLiteral("Undo");
    }
    const std::optional<QString> name = m_store->undoTitle();
    return name ? QStringLiteral("Undo ") + *name : QStringLiteral("Undo");
}

QString WorkspaceController::redoTitle() const
{
    if (textHandlesUndo() || !m_store) {
        return QStringLiteral("Redo");
    }
    const std::optional<QString> name = m_store->redoTitle();
    return name ? QStringLiteral("Redo ") + *name : QStringLiteral("Redo");
}

bool WorkspaceController::canUndo() const
{
    return textHandlesUndo() || (m_store && !m_store->undoStack().isEmpty());
}

bool WorkspaceController::canRedo() const
{
    return textHandlesUndo() || (m_store && !m_store->redoStack().isEmpty());
}

void WorkspaceController::performUndoRedo(const char *textAction, void (Store::*storeAction)())
{
    if (textHandlesUndo()) {
        sendToFocusedText(textAction);
        return;
    }
    if (m_store) {
        (m_store->*storeAction)();
    }
    clampSelection();
}

void WorkspaceController::undo()
{
    performUndoRedo("undo", &Store::undo);
}

void WorkspaceController::redo()
{
    performUndoRedo("redo", &Store::redo);
}

// --- Screens

void WorkspaceController::openSettings(const std::function<void()> &openSettingsWindow)
{
    setIsShowingSettings(true);
    setPalette(std::nullopt);
    if (PanelHost *panel = PanelHost::current()) {
        panel->endMove();
        panel->hide();
    }
    if (openSettingsWindow) {
        openSettingsWindow();
    }
}

void WorkspaceController::showAnalytics()
{
    setPalette(std::nullopt);
    setEditingTask(std::nullopt);
    setShowsAnalytics(true);
    if (PanelHost *panel = PanelHost::current()) {
        panel->show();
    }
}

void WorkspaceController::showTask(const TaskItem &given)
{
    // The Store's copy decides where the task is listed now.
    const TaskItem task = m_store ? m_store->task(given.id).value_or(given) : given;
    if (const std::optional<QUuid> &project = m_sidebar.projectId(); project && task.projectId != project) {
        setSidebar(SidebarItem::all());
    }
    // Asked of the list rather than of the query's rules alone: a filter that hides chains holds back a blocked task
    // its rules accept, and choosing it would leave the cursor off the task.
    const QDateTime now = TimeContext::now();
    const DayCalendar calendar = DayCalendar::current();
    const TaskScope scope = m_sidebar.scope();
    const TaskLookup lookup = m_store ? m_store->taskLookup() : makeTaskLookup({});
    const auto shows = [&](const TaskQuery &query) { return listShowsTask(query, task, scope, lookup, now, calendar); };
    if (!shows(query())) {
        TaskFilter chosen = TaskFilter::all();
        if (m_store) {
            for (const TaskFilter &filter : m_store->sidebarFilters()) {
                if (shows(m_store->filterQuery(filter))) {
                    chosen = filter;
                    break;
                }
            }
        }
        setFilter(chosen);
    }
    setSearchText(QString());
    setShowsAnalytics(false);
    if (PanelHost *panel = PanelHost::current()) {
        panel->show();
    }
    selectRow(uuidText(task.id));
}

// --- Paste

bool WorkspaceController::pasteIntoOpenTask()
{
    const std::optional<TaskItem> task = openTask();
    if (!task) {
        return false;
    }
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr) {
        return false;
    }
    const QList<FileSource> sources = pasteboardFileSources(*data, TimeContext::toLocal(TimeContext::now()));
    if (sources.isEmpty()) {
        return false;
    }
    for (const FileSource &source : sources) {
        m_store->attachFile(source, *task);
    }
    return true;
}

} // namespace tandro
