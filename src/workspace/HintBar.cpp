// The hint bar under the list.
#include "workspace/HintBar.h"

#include "store/Store.h"
#include "ui/KeyHint.h"
#include "ui/ShortcutStore.h"
#include "ui/Theme.h"
#include "workspace/WorkspaceController.h"

#include <QPainter>

namespace tandro {
namespace {

// Turns the controller's state and the user's bindings into a strip of key hints with an optional
// selection count. The static content() builds a plain value, and refresh() compares it with the
// one on show and, on a difference, updates the accessible name, the KeyHint children and their
// places. The children draw the hints, while paintEvent() draws the background, the top line and
// the count. The constructor connects only binding changes, so a change of selection or rows needs
// a call of refresh() from elsewhere.
constexpr int Height = 32;
constexpr int PaddingX = 14;
constexpr int HintSpacing = 14;

QFont countFont()
{
    return Theme::font(TextStyle::caption);
}

} // namespace

QString HintBar::keysText(const Shortcut &shortcut)
{
    return shortcut.displayText();
}

std::optional<QString> HintBar::moveKeys(const std::optional<Shortcut> &up, const std::optional<Shortcut> &down)
{
    if (up && down && up->modifiers == down->modifiers && up->keyName() == QStringLiteral("↑") &&
        down->keyName() == QStringLiteral("↓")) {
        const QString modifiers = up->modifiers.names();
        // Without modifiers the plus is left out too, so bare arrows read "↑↓" and not "+↑↓".
        return (modifiers.isEmpty() ? QString() : modifiers + u'+') + QStringLiteral("↑↓");
    }
    QStringList keys;
    for (const std::optional<Shortcut> &shortcut : {up, down}) {
        if (shortcut) {
            keys.append(keysText(*shortcut));
        }
    }
    // With neither move bound, nullopt makes content() drop the Move hint instead of showing a
    // label without keys.
    if (keys.isEmpty()) {
        return std::nullopt;
    }
    return keys.join(u' ');
}

HintBar::Content HintBar::content(const WorkspaceController &controller, const ShortcutStore &shortcuts)
{
    Content content;
    const qsizetype selected = controller.selectedRows().size();
    if (selected >= 2) {
        content.count = QString::number(selected) + QStringLiteral(" selected");
    }
    content.hints.append({QStringLiteral("⏎"), controller.returnKeyTitle()});
    if (const std::optional<Shortcut> done = shortcuts.shortcut(ShortcutAction::toggleDone)) {
        content.hints.append({keysText(*done), QStringLiteral("Done")});
    }
    const std::optional<TaskItem> task = controller.selectedTask();
    // A recurring task gets no note hint, nor does any task while text input handles undo. For a
    // task already done the label shrinks to "Note".
    if (task && !task->recurrence && !controller.textHandlesUndo()) {
        if (const std::optional<Shortcut> note = shortcuts.shortcut(ShortcutAction::completeWithNote)) {
            content.hints.append({keysText(*note), task->status == TaskStatus::done ? QStringLiteral("Note")
                                                                                    : QStringLiteral("Done + Note")});
        }
    }
    if (controller.canMoveSelectedTask()) {
        if (const std::optional<QString> keys =
                moveKeys(shortcuts.shortcut(ShortcutAction::moveUp), shortcuts.shortcut(ShortcutAction::moveDown))) {
            content.hints.append({*keys, QStringLiteral("Move")});
        }
    }
    if (const std::optional<Shortcut> actions = shortcuts.shortcut(ShortcutAction::commandPalette)) {
        content.hints.append({keysText(*actions), QStringLiteral("Actions")});
    }
    return content;
}

HintBar::HintBar(WorkspaceController &controller, ShortcutStore &shortcuts, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_shortcuts(shortcuts)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(Height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&shortcuts, &ShortcutStore::overridesChanged, this, &HintBar::refresh);
    refresh();
}

void HintBar::refresh()
{
    Content next = content(m_controller, m_shortcuts);
    if (next == m_content) {
        return;
    }
    m_content = std::move(next);
    QStringList spoken;
    if (m_content.count) {
        spoken.append(*m_content.count);
    }
    for (const Hint &hint : std::as_const(m_content.hints)) {
        spoken.append(hint.label + QStringLiteral(": ") + hint.keys);
    }
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    // Surplus widgets go from the end, so the list is never longer than the content afterwards. In
    // the loop below, an index equal to the list's size therefore means exactly one widget to
    // append.
    while (m_hints.size() > m_content.hints.size()) {
        delete m_hints.takeLast();
    }
    for (qsizetype i = 0; i < m_content.hints.size(); ++i) {
        const Hint &hint = m_content.hints[i];
        if (i == m_hints.size()) {
            m_hints.append(new KeyHint(hint.keys, hint.label, this));
        } else if (m_hints[i]->keys() != hint.keys || m_hints[i]->label() != hint.label) {
            m_hints[i]->setHint(hint.keys, hint.label);
        }
    }
    // Must follow the loop: it reads the widths of the updated hints, and its setVisible() is what
    // shows a KeyHint created after the bar itself was shown.
    placeHints();
    update();
}

void HintBar::placeHints()
{
    // Left of the hints: the padding, and the count with a gap after it.
    const int left =
        PaddingX + (m_content.count ? QFontMetrics(countFont()).horizontalAdvance(*m_content.count) + HintSpacing : 0);
    int right = width() - PaddingX;
    bool fits = true;
    for (qsizetype i = m_hints.size() - 1; i >= 0; --i) {
        KeyHint *hint = m_hints[i];
        right -= hint->width();
        // Once one hint fails to fit, every hint left of it is hidden, even a narrower one. With a
        // width of 200, no count and hints 80 and 100 wide, the last lands at 186 - 100 = 86; the
        // next would start at 72 - 80 = -8, below the padding of 14, and is hidden.
        fits = fits && right >= left;
        if (fits) {
            hint->move(right, (height() - hint->height()) / 2);
        }
        hint->setVisible(fits);
        right -= HintSpacing;
    }
}

QSize HintBar::sizeHint() const
{
    return {320, Height};
}

void HintBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colors = palette();
    painter.fillRect(rect(), Theme::withOpacity(colors.color(QPalette::Text), 0.025));
    painter.fillRect(QRectF(0, 0, width(), 1), Theme::withOpacity(Theme::separator(colors), 0.5));
    if (m_content.count) {
        // The same font placeHints() measures with; another one would make the reserved space
        // differ from the drawn text.
        painter.setFont(countFont());
        painter.setPen(Theme::label(colors, Hierarchy::secondary));
        painter.drawText(QRectF(PaddingX, 0, width() / 2.0, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         *m_content.count);
    }
}

void HintBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Called directly because refresh() returns early when the content is unchanged, and a resize
    // changes only the room.
    placeHints();
}

} // namespace tandro
