// The send-time list: its rows, the picked-time row and the short wait before it closes.
#include "detail/SendTimesList.h"

#include "detail/ChoiceHighlight.h"
#include "detail/ComposerChip.h"
#include "detail/DetailViewState.h"
#include "detail/SendTimes.h"
#include "platform/Async.h"
#include "platform/DateFormat.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "store/StoreAnimation.h"
#include "ui/Divider.h"
#include "ui/SpringAnimation.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"
#include "workspace/WorkspaceController.h"

#include <QDateTimeEdit>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tandro {
namespace {

// Builds the rows and the picker of the list and keeps them in step with the controller's send
// time. A clicked row or an edited picker only writes that time; the controller's change signal
// then leads to a refresh, which sets the marks, the fill and the picker from the stored value.
// Only a click also starts the delayed close. Showing the list makes the rows anew, while a
// refresh does so only when their number is off. Picker values pass through a zone-less wall clock
// in both directions, and setting the picker from code is kept silent so it does not count as a
// choice.
constexpr int RowWidth = SendTimesList::Width - 2 * 6;

OptionRow::IconPainter symbolIcon(const QString &name)
{
    // The name is captured by value because the painter runs later, when the reference passed in
    // may be gone.
    return [name](QPainter &painter, const QRectF &area, const QPalette &palette) {
        Symbols::paint(painter, name, area, Theme::pixelSize(TextStyle::caption),
                       Theme::label(palette, Hierarchy::secondary));
    };
}

// A symbol in a fixed slot.
class SymbolMark final : public QWidget
{
public:
    SymbolMark(QString name, qreal size, bool accent, QWidget *parent)
        : QWidget(parent)
        , m_name(std::move(name))
        , m_size(size)
        , m_accent(accent)
    {
        setFixedSize(18, 18);
        // Clicks on the symbol go through to the row beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Symbols::paint(painter, m_name, QRectF(rect()), m_size,
                       m_accent ? Theme::accent(palette()) : Theme::label(palette(), Hierarchy::secondary));
    }

private:
    QString m_name;
    qreal m_size;
    bool m_accent;
};

// The picker edits the wall-clock time of the user's zone, which may not be the machine's: it is handed the local
// date and time as a zone-less value and what it gives back is read in the user's zone.
QDateTime wallClock(const QDateTime &instant)
{
    const QDateTime local = TimeContext::toLocal(instant);
    return QDateTime(local.date(), local.time(), Qt::LocalTime);
}

QDateTime instantOf(const QDateTime &wall)
{
    // Only the date and the digits of the time are taken. Converting `wall` itself would read it
    // in the machine's zone and move the send by the difference between the two zones.
    return QDateTime(wall.date(), wall.time(), TimeContext::timeZone()).toUTC();
}

// The parameters are taken by value so that they live in the coroutine's frame across the wait;
// references to a caller's locals could dangle by then.
QCoro::Task<> closeAfterChoice(QPointer<DetailViewState> state, SteadyClock *clock, CancelToken token)
{
    try {
        co_await sleepFor(*clock, sendTimes::CloseDelay, token);
    } catch (const CancelledError &) {
        // closes all the same
    }
    // The state may be destroyed during the wait, so the guarded pointer is tested after it, not
    // before.
    if (state != nullptr) {
        state->setShowsSendTimes(false);
    }
}

} // namespace

SendTimesList::SendTimesList(DetailViewState &state, QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_state(state)
    , m_motion(motion)
    , m_highlight(new ChoiceHighlight(QStringLiteral("send"), this, motion))
{
    installStoreAnimationHook(); // a row chosen here moves the fill along the standard spring
    setFixedWidth(Width);
    auto *layout = new QVBoxLayout(this);
    // RowWidth takes these side margins off the list's width, 270 - 2 * 6 = 258, so the two have
    // to change together.
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(2);

    m_rowHost = new QWidget(this);
    auto *rows = new QVBoxLayout(m_rowHost);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    layout->addWidget(m_rowHost);

    auto *divider = new QWidget(this);
    auto *dividerLayout = new QVBoxLayout(divider);
    dividerLayout->setContentsMargins(8, 4, 8, 4);
    dividerLayout->addWidget(new Divider(Qt::Horizontal, 0.5, 0, divider));
    layout->addWidget(divider);

    auto *picked = new FieldOptionRow(QStringLiteral("Pick a date and time"), this);
    m_picked = picked;
    picked->setFixedHeight(34);
    picked->setToolTip(QStringLiteral("Pick a date and time"));
    auto *pickedLayout = new QHBoxLayout(picked);
    pickedLayout->setContentsMargins(8, 0, 8, 0);
    pickedLayout->setSpacing(9);
    pickedLayout->addWidget(
        new SymbolMark(QStringLiteral("calendar.badge.clock"), Theme::pixelSize(TextStyle::caption), false, picked));
    m_picker = new QDateTimeEdit(picked);
    m_picker->setCalendarPopup(true);
    m_picker->setLocale(TimeContext::locale());
    m_picker->setDisplayFormat(localizedShortDateTimePattern(TimeContext::locale()));
    m_picker->setTimeSpec(Qt::LocalTime);
    m_picker->setFont(Theme::font(TextStyle::caption));
    m_picker->setAccessibleName(QStringLiteral("Send at"));
    m_picker->setToolTip(QStringLiteral("Pick a date and time"));
    // A typed time counts once the edit ends (Return, or the field left): "4" on the way to "45" is a time too.
    m_picker->setKeyboardTracking(false);
    m_pickerOpacity = new QGraphicsOpacityEffect(m_picker);
    m_picker->setGraphicsEffect(m_pickerOpacity);
    pickedLayout->addWidget(m_picker);
    pickedLayout->addStretch(1);
    m_checkmark = new SymbolMark(QStringLiteral("checkmark"), Theme::pixelSize(TextStyle::caption), true, picked);
    pickedLayout->addWidget(m_checkmark);
    layout->addWidget(picked);

    // Runs for edits in the picker only, since refresh blocks the picker's signals while it sets
    // the value. The list is not closed from here, so the user can go on adjusting the time.
    connect(m_picker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &value) {
        if (WorkspaceController *controller = m_state.controller()) {
            controller->setDelegateSendAt(instantOf(value));
        }
    });
    if (WorkspaceController *controller = m_state.controller()) {
        // Passes on the spring of the change being made, if there is one: a row chosen here
        // changes the time inside the standard spring, while a change without a spring is shown at
        // once.
        connect(controller, &WorkspaceController::delegateSendAtChanged, this, [this] { refresh(Spring::ambient()); });
    }
    // Also makes the first rows: the list of rows is still empty, so its size cannot match the
    // presets plus one.
    refresh();
}

void SendTimesList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    rebuildRows(); // the presets move with the clock
    // Remaking the rows leaves the fill, the picker and the tab order as they were; this brings
    // them in line with the new rows.
    refresh();
}

void SendTimesList::rebuildRows()
{
    // Later, not now: a row may be the one whose click is being answered.
    for (OptionRow *row : std::as_const(m_rows)) {
        // Deletion waits for the event loop, so the old rows are hidden now or they would still
        // show beside the new ones.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    const QDateTime now = TimeContext::now();
    WorkspaceController *controller = m_state.controller();
    const std::optional<QDateTime> sendAt = controller ? controller->delegateSendAt() : std::nullopt;

    auto add = [this](OptionRow *row, std::optional<QDateTime> date) {
        row->setFixedWidth(RowWidth);
        row->setFixedHeight(int(OptionRow::Height));
        row->setSharedFill(true);
        // Sends the row's key presses through eventFilter, which moves the focus with the arrow
        // keys.
        row->installEventFilter(this);
        // The date is copied into the handler, so a click sets the time the row was made with,
        // even if the clock has moved on since.
        connect(row, &QAbstractButton::clicked, this, [this, date] { choose(date); });
        m_rowHost->layout()->addWidget(row);
        row->show(); // at once, not when the layout gets to it: the first row takes the focus
        m_rows.append(row);
    };
    auto *nowRow = new OptionRow(QStringLiteral("Now"), std::nullopt, symbolIcon(QStringLiteral("paperplane")),
                                 m_rowHost, m_motion);
    nowRow->setOn(!sendAt.has_value());
    // "Now" has to be added first: refresh takes the first row for it and expects preset i at row
    // i + 1.
    add(nowRow, std::nullopt);
    for (const sendTimes::PresetRow &preset : sendTimes::presetRows(sendAt, now)) {
        auto *row =
            new OptionRow(preset.title, preset.detail, symbolIcon(QStringLiteral("clock")), m_rowHost, m_motion);
        row->setOn(preset.isOn);
        add(row, preset.date);
    }
}

SendTimesList::~SendTimesList()
{
    m_closing.cancel();
}

void SendTimesList::refresh()
{
    refresh(nullptr);
}

void SendTimesList::refresh(const Spring *spring)
{
    const QDateTime now = TimeContext::now();
    WorkspaceController *controller = m_state.controller();
    const std::optional<QDateTime> sendAt = controller ? controller->delegateSendAt() : std::nullopt;
    const QList<sendTimes::PresetRow> presets = sendTimes::presetRows(sendAt, now);
    // One row more than the presets, for "Now": three presets need four rows. When the count fits,
    // only the marks are updated, and titles and dates stay until the rows are next remade.
    if (m_rows.size() != presets.size() + 1) {
        rebuildRows();
    } else {
        m_rows.first()->setOn(!sendAt.has_value(), spring);
        for (qsizetype i = 0; i < presets.size(); ++i) {
            m_rows[i + 1]->setOn(presets[i].isOn, spring);
        }
    }
    const bool picked = sendTimes::customTimePicked(sendAt, now);
    QWidget *chosen = picked ? m_picked : nullptr;
    // The last row that is on gets the fill. Presets less than two minutes apart could both match
    // a time between them, and the later row then wins.
    for (OptionRow *row : std::as_const(m_rows)) {
        if (row->isOn()) {
            chosen = row;
        }
    }
    // A row chosen here slides the fill over; a time picked in the picker puts it there.
    m_highlight->follow(chosen, spring != nullptr);
    {
        // Without the blocker, setting the picker would write its value back as the send time.
        // With "Now" chosen the picker shows the first preset, so a mere refresh would schedule
        // the send for that preset.
        const QSignalBlocker quiet(m_picker);
        // The minimum is set before the value because the picker keeps its value within the range:
        // a send time already past is shown as the current moment.
        m_picker->setMinimumDateTime(wallClock(now));
        m_picker->setDateTime(wallClock(sendTimes::pickerTime(sendAt, now)));
    }
    m_pickerOpacity->setOpacity(picked ? 1 : 0.6);
    m_checkmark->setVisible(picked);
    m_picked->setOn(picked);
    // Set on each refresh because the last row may have just been replaced; Tab then leads from it
    // to the picker.
    setTabOrder(m_rows.isEmpty() ? nullptr : m_rows.last(), m_picker);
}

bool SendTimesList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The cast serves only to compare pointers; an object that is not one of the rows gives -1
        // and falls through to the base class.
        const qsizetype at = m_rows.indexOf(static_cast<OptionRow *>(watched));
        if (at >= 0 && (key == Qt::Key_Down || key == Qt::Key_Up)) {
            // The arrows walk the list: the rows, then the picker.
            const qsizetype next = at + (key == Qt::Key_Down ? 1 : -1);
            // With four rows, Down on row 3 gives 4, the row count, and goes to the picker. Up on
            // row 0 gives -1 and moves nothing, yet the key still counts as handled.
            if (next >= 0 && next < m_rows.size()) {
                m_rows[next]->setFocus(Qt::TabFocusReason);
            } else if (next == m_rows.size()) {
                m_picker->setFocus(Qt::TabFocusReason);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget *SendTimesList::pickedRow() const
{
    return m_picked;
}

bool SendTimesList::showsPickedCheckmark() const
{
    // Asks for the checkmark's own hidden flag, as isVisible() would also be false whenever the
    // list itself is not on screen.
    return !m_checkmark->isHidden();
}

void SendTimesList::choose(const std::optional<QDateTime> &sendAt)
{
    if (WorkspaceController *controller = m_state.controller()) {
        standardSpring([controller, &sendAt] { controller->setDelegateSendAt(sendAt); });
    }
    // Without a store the wait runs on the system clock, so the list still closes.
    SteadyClock *clock = m_state.store() != nullptr ? &m_state.store()->clock() : &SteadyClock::system();
    m_closing.cancel();
    m_closing = TaskHandle::start([state = QPointer<DetailViewState>(&m_state), clock](CancelToken token) {
        return closeAfterChoice(state, clock, std::move(token));
    });
}

} // namespace tandro
