// The scheduled-send line and the detail's list of them, with the send editor's popover.
#include "detail/ScheduledSendLine.h"

#include "detail/DetailPopover.h"
#include "detail/DetailViewState.h"
#include "model/Reminder.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "ui/AgentLogo.h"
#include "ui/LayoutRows.h"
#include "ui/LineLimitedLabel.h"
#include "ui/ShimmerText.h"
#include "ui/SoftButtonStyle.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tandro {
namespace {

constexpr int EditorWidth = 440;
constexpr int EditorPadding = 16;

// Both setSendEditorFactory and makeSendEditor go through this one function-local static, which is
// built on the first call and holds an empty std::function until one is set.
SendEditorFactory &editorFactory()
{
    static SendEditorFactory factory;
    return factory;
}

// A plain text button: the text in its font and colour, a trailing chevron when asked, the whole rectangle
// clickable.
class TextButton final : public SoftButton
{
public:
    enum class Ink { tint, secondary, tertiary };

    TextButton(const QString &title, const QFont &font, Ink ink, bool chevron, QWidget *parent, ReduceMotion *motion)
        : SoftButton(parent, motion)
        , m_ink(ink)
        , m_chevron(chevron)
    {
        setText(title);
        setAccessibleName(title);
        setFont(font);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }
    // Two pixels on each side of the text, and for the chevron a gap of 4 plus its 9: a text 100
    // wide asks for 104, or 117 with the chevron. paintLabel uses the same numbers, so a change
    // here needs one there.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int width = metrics.horizontalAdvance(text()) + 4;
        if (m_chevron) {
            width += 4 + ChevronSize;
        }
        return {width, metrics.height() + 4};
    }
    // The zero width lets a layout squeeze the button below its text; paintLabel then elides what
    // no longer fits.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintLabel(QPainter &painter, const QRectF &bounds) override
    {
        QColor color = m_ink == Ink::tint        ? Theme::accent(palette())
                       : m_ink == Ink::secondary ? Theme::label(palette(), Hierarchy::secondary)
                                                 : Theme::label(palette(), Hierarchy::tertiary);
        painter.setFont(font());
        painter.setPen(color);
        const qreal chevronRoom = m_chevron ? 4 + ChevronSize : 0;
        const QRectF textArea = bounds.adjusted(2, 0, -2 - chevronRoom, 0);
        const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, textArea.width());
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (m_chevron) {
            // Measured on the elided text, so the chevron follows the last visible character even
            // when the row stretches the button far beyond its text.
            const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(shown);
            const QRectF area(textArea.left() + textWidth + 4, bounds.center().y() - ChevronSize / 2, ChevronSize,
                              ChevronSize);
            Symbols::paint(painter, QStringLiteral("chevron.down"), area, ChevronSize,
                           Theme::label(palette(), Hierarchy::tertiary));
        }
    }
    QPainterPath focusShape() const override
    {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        return shape;
    }

private:
    static constexpr qreal ChevronSize = 9;
    Ink m_ink;
    bool m_chevron;
};

// What stands in the editor's popover until the agents pane's editor is plugged in: the send's line and Done.
QWidget *placeholderEditor(const ScheduledDelegation &send, std::function<void()> onDone, QWidget *parent)
{
    auto *editor = new QWidget(parent);
    editor->setObjectName(QStringLiteral("send-editor-placeholder"));
    auto *layout = new QVBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *when = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary, editor);
    when->setWordWrap(true);
    when->setText(QStringLiteral("Goes ") + relativeDateTimeLabel(send.sendAt, TimeContext::now()));
    layout->addWidget(when);
    if (!send.message.isEmpty()) {
        auto *message = new LineLimitedLabel(Theme::font(TextStyle::callout), Hierarchy::primary, 6, editor);
        message->setText(send.message);
        layout->addWidget(message);
    }
    auto *done = new QPushButton(QStringLiteral("Done"), editor);
    // Called without a check, so onDone must hold a callable; an empty std::function would throw.
    QObject::connect(done, &QPushButton::clicked, editor, [onDone] { onDone(); });
    layout->addWidget(done, 0, Qt::AlignRight);
    return editor;
}

} // namespace

// Affects only editors made afterwards; one already open keeps its content. Setting an empty
// factory brings the placeholder back.
void setSendEditorFactory(SendEditorFactory factory)
{
    editorFactory() = std::move(factory);
}

QWidget *makeSendEditor(const ScheduledDelegation &send, std::function<void()> onDone, QWidget *parent)
{
    if (editorFactory()) {
        return editorFactory()(send, std::move(onDone), parent);
    }
    return placeholderEditor(send, std::move(onDone), parent);
}

// --- One line

ScheduledDelegateStatus::ScheduledDelegateStatus(const ScheduledDelegation &scheduled,
                                                 const std::optional<QString> &agent, qreal iconSize,
                                                 const std::optional<QString> &when, std::function<void()> sendNow,
                                                 std::function<void()> cancel, std::function<void()> manage,
                                                 QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_scheduled(scheduled)
    , m_line(sendStatusLine(scheduled.status, agent, sendTiming(scheduled, when, TimeContext::now())))
{
    // The line is worked out once, in the initialiser list, and has no setter: a change in send,
    // agent or timing needs a new widget, which ScheduledSendLines::refresh makes. Just one of
    // m_shimmer, m_manage and m_text is set below, and the accessors return null for the other
    // two.
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    auto *row = new QHBoxLayout();
    row->setSpacing(7);
    row->addWidget(new AgentMark(agent, iconSize, this), 0, Qt::AlignVCenter);

    const QFont caption = Theme::font(TextStyle::caption);
    // Shimmering wins over manage, so a line in that state offers no way into the editor even
    // though the callback was given.
    if (m_line.shimmers) {
        m_shimmer = new ShimmerText(m_line.text, this, motion);
        m_shimmer->setFont(caption);
        row->addWidget(m_shimmer, 0, Qt::AlignVCenter);
    } else if (manage) {
        auto *button = new TextButton(m_line.text, caption, TextButton::Ink::secondary, true, this, motion);
        button->setToolTip(QStringLiteral("Reschedule or edit this send"));
        connect(button, &QAbstractButton::clicked, this, [manage] { manage(); });
        m_manage = button;
        row->addWidget(button, 1, Qt::AlignVCenter);
    } else {
        m_text = new TextLabel(caption, Hierarchy::secondary, this);
        m_text->setElideMode(Qt::ElideRight);
        m_text->setText(m_line.text);
        row->addWidget(m_text, 1, Qt::AlignVCenter);
    }
    const QFont footnote = Theme::font(TextStyle::footnote);
    if (m_line.showsSendNow) {
        m_sendNow = new TextButton(QStringLiteral("Send now"), footnote, TextButton::Ink::tint, false, this, motion);
        connect(m_sendNow, &QAbstractButton::clicked, this, [sendNow] { sendNow(); });
        row->addWidget(m_sendNow, 0, Qt::AlignVCenter);
    }
    m_cancel = new TextButton(m_line.cancelTitle, footnote, TextButton::Ink::tertiary, false, this, motion);
    connect(m_cancel, &QAbstractButton::clicked, this, [cancel] { cancel(); });
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    // The manage button and the plain text take the row's spare width themselves with stretch 1.
    // The shimmer has stretch 0, so an empty stretch at the end keeps the row packed to the left.
    if (m_manage == nullptr && m_text == nullptr) {
        row->addStretch(1);
    }
    stack->addLayout(row);

    if (const std::optional<QString> failure = sendFailureDetail(scheduled)) {
        m_failure = new LineLimitedLabel(caption, Hierarchy::tertiary, 3, this);
        // Its first three lines; the label also keeps a long line to three.
        m_failure->setText(failure->split(u'\n').mid(0, 3).join(u'\n'));
        stack->addWidget(m_failure);
    }
    setAccessibleName(m_line.text);
}

// --- The list

ScheduledSendLines::ScheduledSendLines(DetailViewState &state, DetailEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_environment(environment)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (Store *store = state.store()) {
        connect(store, &Store::scheduledDelegationsChanged, this, [this] { refresh(); });
        connect(store, &Store::webhooksChanged, this, [this] { refresh(); });
        // A send that waits for its blocker names it in its timing.
        connect(store, &Store::tasksChanged, this, [this] { refresh(true); });
    }
    connect(&state, &DetailViewState::managingSendChanged, this, &ScheduledSendLines::managingChanged);
    // The connection above reports only later changes; a send already being managed is picked up
    // by the last step of refresh.
    refresh();
}

ScheduledSendLines::~ScheduledSendLines() = default;

// A popover that is hidden but still held counts as closed.
DetailPopover *ScheduledSendLines::editorPopover() const
{
    return m_editor != nullptr && m_editor->isVisible() ? m_editor.data() : nullptr;
}

// Removes no row itself: rows change only in refresh, which runs on the Store's signals.
void ScheduledSendLines::cancelSend(const ScheduledDelegation &send)
{
    if (Store *store = m_state.store()) {
        store->withdrawScheduledSend(send);
    }
}

// Matches the existing rows to the Store's sends by id, in the Store's order, and keeps a row that
// would look the same. With rows A, B, C and sends B, changed C, D, row B stays, C is made again,
// D is new and A is dropped.
void ScheduledSendLines::refresh(bool tasksOnly)
{
    const QDate today = TimeContext::today();
    const bool sameDay = today == m_day;
    // none_of is true for an empty list, so a task change with no rows on the same day also ends
    // here. m_day starts as a null date, so the first pass never does.
    if (tasksOnly && sameDay && std::none_of(m_lines.cbegin(), m_lines.cend(), [](const ScheduledDelegateStatus *line) {
            return line->scheduled().waitForBlocker;
        })) {
        return; // a title keystroke: nothing here names it
    }
    m_day = today;
    Store *store = m_state.store();
    // Without a Store the list is empty, so the loop below, which uses the pointer unchecked, does
    // not run.
    const QList<ScheduledDelegation> sends =
        store ? store->scheduledSends(m_state.task().id) : QList<ScheduledDelegation>();
    QHash<QUuid, ScheduledDelegateStatus *> shown;
    shown.reserve(m_lines.size());
    for (ScheduledDelegateStatus *line : std::as_const(m_lines)) {
        shown.insert(line->scheduled().id, line);
    }
    const QDateTime now = TimeContext::now();
    QList<ScheduledDelegateStatus *> lines;
    lines.reserve(sends.size());
    for (const ScheduledDelegation &send : sends) {
        // take also removes the entry, and gives null for an id without a row. What is left in the
        // hash after the loop are the rows whose send is gone.
        ScheduledDelegateStatus *line = shown.take(send.id);
        // On the same day a task change cannot alter this row's timing, so the route lookup and
        // the timing are skipped.
        if (line != nullptr && tasksOnly && sameDay && !send.waitForBlocker && line->scheduled() == send) {
            lines.append(line);
            continue;
        }
        std::optional<QString> agent;
        for (const Webhook &route : store->webhooks()) {
            if (route.id == send.webhookId) {
                agent = route.name;
            }
        }
        const QString when = store->scheduledSendTiming(send);
        // Comparing the send alone is not enough: a renamed route or a new day can change the
        // line's text while the send stays equal.
        if (line != nullptr && line->scheduled() == send &&
            line->line() == sendStatusLine(send.status, agent, sendTiming(send, when, now))) {
            lines.append(line);
            continue;
        }
        if (line != nullptr) {
            dropRow(line);
        }
        // The callback may outlive the Store, so it holds a guarded pointer. It also holds a copy
        // of the send, which stays current because a row is kept only while its send compares
        // equal.
        QPointer<Store> guarded(store);
        line = new ScheduledDelegateStatus(
            send, agent, 14, when,
            [guarded, send] {
                if (guarded != nullptr) {
                    guarded->sendScheduledNow(send);
                }
            },
            [this, send] { cancelSend(send); }, [this, id = send.id] { m_state.setManagingSend(id); }, this,
            m_environment.motion);
        line->show();
        lines.append(line);
    }
    for (ScheduledDelegateStatus *gone : std::as_const(shown)) {
        dropRow(gone);
    }
    // The cast relies on the constructor having installed a QVBoxLayout.
    auto *column = static_cast<QBoxLayout *>(layout());
    for (int i = 0; i < lines.size(); ++i) {
        placeRow(*column, lines.at(i), i);
    }
    // Must come before managingChanged, which looks for its anchor in m_lines and would otherwise
    // find rows dropped above.
    m_lines = lines;
    setVisible(!sends.isEmpty());
    if (m_state.managingSend()) {
        managingChanged(); // the editor follows its line, or closes with it
    }
}

// Brings the popover in line with the managed id: keeps it for the same send, replaces it for
// another, and closes it when there is no id or no row for it. Runs on the state's signal and at
// the end of refresh.
void ScheduledSendLines::managingChanged()
{
    const std::optional<QUuid> id = m_state.managingSend();
    ScheduledDelegateStatus *anchor = nullptr;
    for (ScheduledDelegateStatus *line : std::as_const(m_lines)) {
        if (id && line->scheduled().id == *id) {
            anchor = line;
        }
    }
    if (m_editor != nullptr && anchor != nullptr && m_editorFor == id) {
        return; // the same send's editor stays, with whatever is typed in it
    }
    if (m_editor != nullptr) {
        const QSignalBlocker quiet(m_editor); // replaced, not dismissed
        m_editor->hide();
        // Done in the editor clears the managed id, which can lead here while the button's click
        // is still being delivered; deleting at once would destroy the button under its own
        // signal.
        m_editor->deleteLater();
        // The QPointer would clear itself only once the deferred deletion runs; until then the
        // next call would take the old popover for an open one.
        m_editor = nullptr;
    }
    if (anchor == nullptr) {
        // Clearing only when an id was set ends the recursion: the call this triggers finds no id
        // and returns.
        if (id) {
            m_state.setManagingSend(std::nullopt); // its send is gone
        }
        return;
    }
    // Read only while m_editor is set, so it may keep an old id after the editor closes.
    m_editorFor = id;
    // Its parent is the list, not the row, so making the row again does not take the open editor
    // and its typed text along.
    m_editor = new DetailPopover(EditorWidth, m_environment.appearanceSettings(), this);
    m_editor->setWindowTitle(QStringLiteral("Scheduled send"));
    // Done does not close the popover directly. It clears the managed id, and managingChanged then
    // hides and deletes the popover.
    m_editor->setContent(makeSendEditor(
                             anchor->scheduled(),
                             [state = QPointer<DetailViewState>(&m_state)] {
                                 if (state != nullptr) {
                                     state->setManagingSend(std::nullopt);
                                 }
                             },
                             m_editor),
                         EditorPadding);
    connect(m_editor, &DetailPopover::dismissed, this, [this, sendId = *id] {
        // If the managed send has already moved from A to B, a dismissal of A's popover must not
        // close B's editor.
        if (m_state.managingSend() == sendId) {
            m_state.setManagingSend(std::nullopt);
        }
    });
    m_editor->popUp(anchor);
}

} // namespace tandro
