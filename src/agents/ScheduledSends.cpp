// The scheduled-sends sheet and the editor of one send.
#include "agents/ScheduledSends.h"

#include "agents/AgentsPaneRules.h"
#include "model/Reminder.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "ui/AgentLogo.h"
#include "ui/Divider.h"
#include "ui/GrowingTextEdit.h"
#include "ui/Pill.h"
#include "ui/ShimmerText.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/WrapLayout.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace tandro {

namespace {

using State = ScheduledDelegation::State;

// A preset pill lights up when its time is less than a minute from the chosen one. A preset of
// 9:00:00 matches a choice of 9:00:59, but not one of 9:01:00.
constexpr qint64 PresetMatchMs = 60 * 1000;
constexpr int ErrorLines = 3;

// Widens the field to show any date and time of its format whole in its font: Qt measures only the first and the
// last it accepts, and another month's name or another hour may take more room.
void fitTimeField(QDateTimeEdit &field)
{
    const QFontMetrics metrics(field.font());
    const auto advance = [&](const QDateTime &at) {
        // The added space is part of each width compared below, so it cancels out when `measured`
        // is taken from `widest`.
        return metrics.horizontalAdvance(field.locale().toString(at, field.displayFormat()) + u' ');
    };
    int widest = 0;
    // Tries 24 texts, such as "Sep 28, 10:58 PM". Day 28 exists in every month and has two digits,
    // and hours 10 and 22 both show as a two-digit hour, one before noon and one after.
    for (int month = 1; month <= 12; ++month) {
        for (const int hour : {10, 22}) {
            widest = std::max(widest, advance(QDateTime(QDate(2000, month, 28), QTime(hour, 58))));
        }
    }
    // The width the size hint already allows for. Only the excess is added: with a widest text of
    // 130, a measured one of 118 and a hint of 150, the minimum becomes 162. The field's format,
    // font and range must be set before the call, since each of them changes these widths.
    const int measured = std::max(advance(field.minimumDateTime()), advance(field.maximumDateTime()));
    field.setMinimumWidth(field.sizeHint().width() + std::max(0, widest - measured));
}

QPushButton *smallButton(const QString &title)
{
    auto *button = new QPushButton(title);
    button->setFont(Theme::font(TextStyle::callout));
    // Inside a dialog a push button is auto-default and could take the Return key; the sheet keeps
    // that for its own "Done" button.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Builds the controls first, connects them next, and calls refresh() last, because refresh()
// writes to nearly every control and needs them to exist. The Store may be null; the texts are
// then still filled in, but the action buttons stay disabled.
ScheduledSendEditor::ScheduledSendEditor(Store *store, const ScheduledDelegation &scheduled,
                                         std::function<void()> onDone, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_scheduled(scheduled)
    , m_onDone(std::move(onDone))
{
    // One reading of the clock serves the initial time, the presets and the field's minimum, so
    // they can't disagree by the time it takes to build the editor.
    const QDateTime now = TimeContext::now();
    m_sendAt = initialSendTime(scheduled, now);

    // What and where.
    m_mark = new AgentMark(routeName(), 14);
    // Records the name the mark was drawn with, so that refresh() replaces the mark only after the
    // name changes.
    m_shownRoute = routeName();
    m_title = new TextLabel(Theme::font(TextStyle::callout, QFont::Medium), Hierarchy::primary);
    m_title->setElideMode(Qt::ElideRight);
    m_status = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary);
    m_status->setWordWrap(true);
    m_shimmer = new ShimmerText(QString(), nullptr, nullptr, ShimmerSweep::DefaultDuration);
    m_shimmer->setFont(Theme::font(TextStyle::caption));
    m_error = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary);
    m_error->setWordWrap(true);
    // Caps the error at three lines plus two pixels: with a line spacing of 14 that is 44 pixels.
    // A long message from a failed send can't push the rest of the editor down.
    m_error->setMaximumHeight(QFontMetrics(m_error->font()).lineSpacing() * ErrorLines + 2);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    texts->addWidget(m_shimmer);
    texts->addWidget(m_error);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(8);
    top->addWidget(m_mark, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    // The field, the time and the actions.
    m_editPart = new QWidget;
    m_field = new GrowingTextEdit(1, 4);
    m_field->setFont(Theme::font(TextStyle::callout));
    m_field->setPlainText(scheduled.message);
    m_field->setAccessibleName(QStringLiteral("Instructions"));
    auto *timeRow = new QWidget;
    auto *pillGlass = new PillGlass(timeRow);
    // Every pill and the field at the width its text asks for; what does not fit beside the others goes below them.
    auto *timeLine = new WrapLayout(5, timeRow);
    for (const ReminderPreset &preset : reminderPresets(now)) {
        auto *pill = new Pill(preset.title, timeRow);
        pill->setGlass(pillGlass, QStringLiteral("pill"));
        pill->setAccessibleName(preset.title);
        timeLine->addWidget(pill);
        // m_pills and m_presetTimes are filled together and share their indexes; refresh() uses
        // the index of a pill to find its time.
        m_pills.append(pill);
        m_presetTimes.append(preset.date);
        connect(pill, &Pill::clicked, this, [this, at = preset.date] { setSendAt(at); });
    }
    m_timeField = new QDateTimeEdit;
    m_timeField->setCalendarPopup(true);
    m_timeField->setDisplayFormat(QStringLiteral("MMM d, h:mm AP"));
    m_timeField->setAccessibleName(QStringLiteral("Send time"));
    // The field works in local time, while the handler below turns the user's choice into UTC. The
    // minimum comes before fitTimeField, which measures it.
    m_timeField->setMinimumDateTime(TimeContext::toLocal(now));
    fitTimeField(*m_timeField);
    timeLine->addWidget(m_timeField);
    m_cancel = smallButton(cancelSendTitle(scheduled.status));
    // The destructive role: the title in red.
    m_cancel->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; }").arg(Theme::system(SystemColor::red, palette()).name()));
    m_sendNow = smallButton(QStringLiteral("Send Now"));
    m_reschedule = smallButton(rescheduleTitle(scheduled.status));
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_sendNow);
    buttons->addWidget(m_reschedule);
    auto *editColumn = new QVBoxLayout(m_editPart);
    editColumn->setContentsMargins(0, 0, 0, 0);
    editColumn->setSpacing(10);
    editColumn->addWidget(m_field);
    editColumn->addWidget(timeRow);
    editColumn->addLayout(buttons);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addLayout(top);
    column->addWidget(m_editPart);

    // Connected after the first setPlainText, so filling in the stored message doesn't run it. The
    // cap comes before the refresh, so the comparison behind the Reschedule button sees the
    // shortened text.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        capInstructions();
        refresh();
    });
    connect(m_timeField, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &chosen) {
        const QDateTime instant = chosen.toUTC();
        // The field shows minutes: a time it shows unchanged keeps the seconds it was given.
        if (TimeContext::toLocal(m_sendAt).toString(m_timeField->displayFormat()) !=
            chosen.toString(m_timeField->displayFormat())) {
            // Assigned directly rather than through setSendAt, which would write the value back
            // into the field while the user is still editing it.
            m_sendAt = instant;
            refresh();
        }
    });
    connect(m_cancel, &QPushButton::clicked, this, &ScheduledSendEditor::cancelSend);
    connect(m_sendNow, &QPushButton::clicked, this, &ScheduledSendEditor::sendNow);
    connect(m_reschedule, &QPushButton::clicked, this, &ScheduledSendEditor::reschedule);
    // Each signal feeds a different part of refresh(): the send's status and error, the route's
    // name, and the task's title.
    if (m_store) {
        connect(m_store, &Store::scheduledDelegationsChanged, this, &ScheduledSendEditor::refresh);
        connect(m_store, &Store::webhooksChanged, this, &ScheduledSendEditor::refresh);
        connect(m_store, &Store::tasksChanged, this, &ScheduledSendEditor::refresh);
    }
    // The first pill follows the text in the tab order, or the time field when there are no
    // presets. The cast gives both branches of the conditional one pointer type.
    setTabOrder(m_field, m_pills.isEmpty() ? static_cast<QWidget *>(m_timeField) : m_pills.first());
    applyTime();
    refresh();
}

// Searches the Store's list by id and returns a copy. m_scheduled isn't updated after
// construction, so the fallback has the state the send had when the editor was made.
ScheduledDelegation ScheduledSendEditor::current() const
{
    if (m_store) {
        for (const ScheduledDelegation &send : m_store->scheduledDelegations()) {
            if (send.id == m_scheduled.id) {
                return send;
            }
        }
    }
    return m_scheduled;
}

// The entry point for a time set by code, such as a pill's. The field shows only minutes, but
// m_sendAt keeps the seconds of the given time.
void ScheduledSendEditor::setSendAt(const QDateTime &sendAt)
{
    m_sendAt = sendAt;
    applyTime();
    refresh();
}

QString ScheduledSendEditor::instructions() const
{
    return m_field->toPlainText();
}

// Compares with the live send, so a change that arrives through the Store can turn the Reschedule
// button on or off without an edit here.
bool ScheduledSendEditor::hasChanges() const
{
    return sendHasChanges(current(), m_sendAt, instructions());
}

QString ScheduledSendEditor::routeName() const
{
    return sendRouteName(m_store ? m_store->webhooks() : QList<Webhook>(), m_scheduled.webhookId);
}

void ScheduledSendEditor::applyTime()
{
    // Without the blocker, a time below the field's minimum would come back through
    // dateTimeChanged as the clamped value and replace m_sendAt.
    const QSignalBlocker quiet(m_timeField);
    m_timeField->setDateTime(TimeContext::toLocal(m_sendAt));
}

void ScheduledSendEditor::capInstructions()
{
    const QString text = m_field->toPlainText();
    const QString capped = cappedInstructions(text);
    // The text is replaced only when the cap shortened it, since setPlainText throws away the undo
    // history and the cursor position.
    if (capped.size() != text.size()) {
        // Keeps setPlainText from emitting textChanged and entering the handler that called this
        // method a second time.
        const QSignalBlocker quiet(m_field);
        m_field->setPlainText(capped);
        m_field->moveCursor(QTextCursor::End);
    }
}

// Redraws from the live send, but doesn't write the instructions or the time field, so a change in
// the Store can't overwrite what the user has entered.
void ScheduledSendEditor::refresh()
{
    const ScheduledDelegation send = current();
    const QString route = routeName();
    // The mark takes its name at construction, so a new name needs a new mark. This check matters
    // because refresh() also runs on each edit of the text.
    if (route != m_shownRoute) {
        m_shownRoute = route;
        auto *mark = new AgentMark(route, 14);
        m_mark->parentWidget()->layout()->replaceWidget(m_mark, mark);
        delete m_mark;
        m_mark = mark;
    }
    std::optional<QString> title;
    if (m_store) {
        if (const std::optional<TaskItem> task = m_store->task(m_scheduled.taskId)) {
            title = task->title;
        }
    }
    m_title->setText(sendTaskTitle(title));
    // The Store is asked for the timing only while the send is pending; for another status the
    // line is built from an empty one.
    const QString timing = m_store && send.status == State::pending ? m_store->scheduledSendTiming(send) : QString();
    const SendEditorStatus line = sendStatusLine(send.status, route, timing);
    m_status->setText(line.text);
    // The label and the shimmer hold the same text, and exactly one of them is visible.
    m_status->setVisible(!line.shimmers);
    m_shimmer->setText(line.text);
    m_shimmer->setVisible(line.shimmers);
    // An error left over from an earlier attempt stays hidden unless the send's status is failed
    // now.
    const bool showsError = send.status == State::failed && send.lastError && !send.lastError->isEmpty();
    m_error->setText(showsError ? *send.lastError : QString());
    m_error->setVisible(showsError);

    const bool editable = sendIsEditable(send.status);
    // Hides the text, the times and the three buttons together, so a send that can't be edited
    // can't be cancelled or sent from here either.
    m_editPart->setVisible(editable);
    m_field->setPlaceholderText(QStringLiteral("Instructions for ") + route + QStringLiteral(" (optional)"));
    for (int i = 0; i < m_pills.size(); ++i) {
        m_pills.at(i)->setOn(std::llabs(m_presetTimes.at(i).msecsTo(m_sendAt)) < PresetMatchMs);
    }
    m_cancel->setText(cancelSendTitle(send.status));
    m_cancel->setAccessibleName(m_cancel->text());
    m_reschedule->setText(rescheduleTitle(send.status));
    m_reschedule->setAccessibleName(m_reschedule->text());
    m_reschedule->setEnabled(m_store && hasChanges());
    m_cancel->setEnabled(m_store != nullptr);
    m_sendNow->setEnabled(m_store != nullptr);
}

// The three actions share one shape: the Store call first, then `onDone`, which may be empty, as
// it is in the sheet. current() returns a copy, so the argument stays valid if the Store changes
// its list during the call.
void ScheduledSendEditor::cancelSend()
{
    if (m_store) {
        m_store->withdrawScheduledSend(current());
    }
    if (m_onDone) {
        m_onDone();
    }
}

// Passes the Store's copy alone; the chosen time and the text in the field are handed over only by
// reschedule().
void ScheduledSendEditor::sendNow()
{
    if (m_store) {
        m_store->sendScheduledNow(current());
    }
    if (m_onDone) {
        m_onDone();
    }
}

void ScheduledSendEditor::reschedule()
{
    if (m_store) {
        m_store->rescheduleSend(current(), m_sendAt, instructions(), false);
    }
    if (m_onDone) {
        m_onDone();
    }
}

ScheduledSendsSheet::ScheduledSendsSheet(Store *store, QWidget *parent)
    : SettingsSheet(Size, parent)
    , m_store(store)
{
    setWindowTitle(QStringLiteral("Waiting to send"));
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always present keeps the content's width steady as sends come and go.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    auto *title = new TextLabel(Theme::font(TextStyle::title3, QFont::DemiBold), Hierarchy::primary);
    title->setText(QStringLiteral("Waiting to send"));
    auto *caption = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary);
    caption->setText(QStringLiteral("Scheduled delegates, in the order they go out. The server sends each at its "
                                    "moment, with both apps closed."));
    caption->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(4);
    column->addWidget(caption);
    column->addSpacing(14);
    m_empty = new TextLabel(Theme::font(TextStyle::callout), Hierarchy::secondary);
    m_empty->setText(QStringLiteral("Nothing waiting. Pick a time under “Delegate to AI” on a task and the send "
                                    "shows up here until it goes."));
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(0, 20, 0, 20);
    column->addWidget(m_empty);
    // Lies between the empty text and the stretch, so the entries gather at the top of the sheet.
    m_list = new QVBoxLayout;
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    column->addLayout(m_list);
    column->addStretch(1);
    scroll->setWidget(content);
    setBody(scroll);
    connect(setDefaultButton(QStringLiteral("Done")), &QPushButton::clicked, this, &QDialog::accept);
    if (m_store) {
        connect(m_store, &Store::scheduledDelegationsChanged, this, &ScheduledSendsSheet::refresh);
    }
    refresh();
}

// Relies on each id in m_order having an entry, which refresh() ensures before it returns; a
// missing one would be a null pointer here.
QList<ScheduledSendEditor *> ScheduledSendsSheet::editors() const
{
    QList<ScheduledSendEditor *> shown;
    for (const QUuid &id : m_order) {
        shown.append(m_entries.value(id)->findChild<ScheduledSendEditor *>());
    }
    return shown;
}

void ScheduledSendsSheet::showEvent(QShowEvent *event)
{
    SettingsSheet::showEvent(event);
    // Cancels the load of an earlier showing before starting another. The result isn't read here:
    // the list redraws when scheduledDelegationsChanged arrives.
    m_loading.cancel();
    m_loading = TaskHandle::start([store = m_store](CancelToken token) -> QCoro::Task<> {
        if (store) {
            co_await store->loadScheduledDelegations(token);
        }
    });
}

void ScheduledSendsSheet::hideEvent(QHideEvent *event)
{
    m_loading.cancel();
    SettingsSheet::hideEvent(event);
}

// Brings the entries in line with the Store in three steps: drop those gone, make the new ones,
// then lay them out again if the order changed. With A, B, C shown and C, A, D open, B is dropped,
// D is made, A and C leave the layout, and C, A, D are added in turn. A and C keep their editors.
void ScheduledSendsSheet::refresh()
{
    const QList<ScheduledDelegation> open = m_store ? m_store->openScheduledSends() : QList<ScheduledDelegation>();
    QList<QUuid> order;
    for (const ScheduledDelegation &send : open) {
        order.append(send.id);
    }
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!order.contains(it.key())) {
            // Later: the change may come from inside this editor's own action.
            m_list->removeWidget(it.value());
            // Hidden at once, because deleteLater leaves the widget alive until control returns to
            // the event loop.
            it.value()->hide();
            it.value()->deleteLater();
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    for (const ScheduledDelegation &send : open) {
        // An existing editor is kept as it is, with the user's edits; it follows the Store through
        // its own connections.
        if (m_entries.contains(send.id)) {
            continue;
        }
        auto *entry = new QWidget;
        auto *entryColumn = new QVBoxLayout(entry);
        entryColumn->setContentsMargins(0, 12, 0, 0);
        entryColumn->setSpacing(12);
        entryColumn->addWidget(new ScheduledSendEditor(m_store, send, {}));
        entryColumn->addWidget(new Divider(Qt::Horizontal, 1));
        m_entries.insert(send.id, entry);
    }
    // An added or removed id makes the lists differ too, so this branch is also where new entries
    // enter the layout.
    if (order != m_order) {
        for (const QUuid &id : std::as_const(m_order)) {
            // m_order still has the ids whose entries were erased above; for those value() gives
            // null.
            if (QWidget *entry = m_entries.value(id)) {
                m_list->removeWidget(entry);
            }
        }
        for (const QUuid &id : order) {
            m_list->addWidget(m_entries.value(id));
        }
        m_order = order;
    }
    m_empty->setVisible(open.isEmpty());
}

} // namespace tandro
