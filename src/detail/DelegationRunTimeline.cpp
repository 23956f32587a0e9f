// The run timeline: reading the Store, the sections, and the buttons that act on the run or its task.
#include "detail/DelegationRunTimeline.h"

#include "detail/DelegationRunStatus.h"
#include "detail/InlineMarkdown.h"
#include "detail/LineLimitedLabel.h"
#include "detail/RunEvents.h"
#include "platform/TimeContext.h"
#include "store/Store.h"
#include "ui/AgentLogo.h"
#include "ui/ShimmerText.h"
#include "ui/Symbols.h"
#include "ui/TextLabel.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace tandro {
namespace {

// Builds and keeps up to date the column of sections that tells of a delegated task's runs. Each
// Store signal leads to refresh, which gathers the runs, events, route and Mac names into a Shown
// value, has runTimelineLook turn the input into texts and a list of sections, and compares the
// result with the Shown on screen. Only a difference goes on to rebuild, which clears the column
// and has makeSection create each section's widgets anew. The rows of earlier attempts are the
// exception: they are moved out before the clearing and taken back by run id. Buttons call the
// Store or the retry callback, and any change comes back through the signals.
constexpr qreal BoxRadius = 10;
constexpr int BoxPadding = 12;
// Multiplied by the line spacing and rounded down for a height limit: at a spacing of 14.3 pixels,
// 4 × 14.3 = 57.2 becomes 57, so no strip of a fifth line shows.
constexpr int WaitingOnLines = 4;

// Text on a continuous rounded rectangle filled with a tint at low opacity.
class TintedBox final : public QWidget
{
public:
    TintedBox(RunTint tint, double opacity, QWidget *parent)
        : QWidget(parent)
        , m_tint(tint)
        , m_opacity(opacity)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        // The layout is installed here because callers add their text through box->layout(), which
        // would be null without it.
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(BoxPadding, BoxPadding, BoxPadding, BoxPadding);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The tint is resolved on each paint, from the palette of that moment, so the box keeps
        // only the tint's name and its opacity and needs no handling of palette changes.
        painter.setBrush(Theme::withOpacity(runTintColor(m_tint, palette()), m_opacity));
        painter.drawRoundedRect(QRectF(rect()), BoxRadius, BoxRadius);
    }

private:
    RunTint m_tint;
    double m_opacity;
};

// Plain text that wraps as far as it needs, in a style and level.
QWidget *wrappedText(const QString &text, TextStyle style, Hierarchy level, QWidget *parent)
{
    // INT_MAX as the line limit turns the line-limited label into one that in practice wraps
    // without being cut.
    auto *label = new LineLimitedLabel(Theme::font(style), level, INT_MAX, parent);
    label->setText(text);
    return label;
}

QWidget *callout(const RunCallout &callout, QWidget *parent)
{
    auto *box = new TintedBox(callout.tint, 0.12, parent);
    QWidget *text = wrappedText(callout.text, TextStyle::subheadline, Hierarchy::primary, box);
    box->layout()->addWidget(text);
    // The box carries the text as its accessible name too, so that it can be read as one element.
    box->setAccessibleName(callout.text);
    return box;
}

QWidget *heading(const QString &text, QWidget *parent)
{
    auto *label = new TextLabel(Theme::font(TextStyle::footnote, QFont::DemiBold), Hierarchy::secondary, parent);
    label->setText(text);
    return label;
}

QVBoxLayout *stack(QWidget *section, int spacing)
{
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // An aligned layout keeps its preferred height at the top of the widget. Without this, spare
    // height would be shared out among the rows and pull them apart.
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

QWidget *section(QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setAttribute(Qt::WA_TranslucentBackground);
    return widget;
}

// Buttons kept to their own width on the leading side. The stretch after them also keeps the row from capping the
// column's width at theirs.
void buttonRow(QVBoxLayout *column, int spacing, std::initializer_list<QWidget *> buttons)
{
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget *button : buttons) {
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);
}

} // namespace

// The fixed size policy makes sizeHint the button's exact size in a layout. The font is not set
// here: measuring and painting both read font() when they run, so a caller can set it after
// construction, as addButton does.
RunActionButton::RunActionButton(const QString &text, const QString &symbolName, bool destructive, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbolName(symbolName)
    , m_destructive(destructive)
{
    setText(text);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Must agree with paintEvent, which insets the content by 3 pixels on each side and gives the
// symbol a slot one line height wide plus Spacing. With a line height of 15 and a text 80 wide, a
// button with a symbol is 15 + 5 + 80 + 6 = 106 wide and 15 + 4 = 19 high; without a symbol it is
// 86 wide. Fractions are rounded up so that the text isn't clipped.
QSize RunActionButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal symbol = m_symbolName.isEmpty() ? 0 : metrics.height() + Spacing;
    return {int(std::ceil(symbol + metrics.horizontalAdvance(text()))) + 6, int(std::ceil(metrics.height())) + 4};
}

// Only focus that arrives by Tab or Shift+Tab sets the flag behind the focus ring. A click, a call
// to setFocus with another reason or the window becoming active again clears it, so the button can
// hold the focus without a ring.
void RunActionButton::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void RunActionButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

void RunActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colors = palette();
    // The ring is drawn before the opacity is lowered, so it keeps its strength on a pressed
    // button. The rectangle is drawn in by 1 pixel because half of the 2 pixel stroke falls
    // outside the path and would be clipped at the widget's edge.
    if (m_keyboardFocus && hasFocus()) {
        painter.setPen(QPen(Theme::withOpacity(Theme::accent(colors), 0.8), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
    // Disabled is tested first, so it decides the fade whatever the pressed state is. The opacity
    // applies to the symbol and the text alike, since both are painted after it.
    if (!isEnabled()) {
        painter.setOpacity(0.4);
    } else if (isDown()) {
        painter.setOpacity(0.6);
    }
    const QColor color = m_destructive ? Theme::system(SystemColor::red, colors) : Theme::accent(colors);
    const QFontMetricsF metrics(font());
    const QRectF area = QRectF(rect()).adjusted(3, 0, -3, 0);
    qreal x = area.left();
    if (!m_symbolName.isEmpty()) {
        // The symbol is 85 % of the line height, but x moves on by the full line height, as
        // sizeHint reckons. In the 106 pixel example the symbol is 12.75 in size, the text starts
        // at 3 + 20 = 23, and 80 pixels remain up to the right inset at 103.
        const qreal size = metrics.height() * 0.85;
        Symbols::paint(painter, m_symbolName, QRectF(x, area.top(), size, area.height()), size, color);
        x += metrics.height() + Spacing;
    }
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRectF(x, area.top(), area.right() - x, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

SelectableRunText::SelectableRunText(const QString &text, Format format, const QFont &font, Hierarchy level,
                                     QWidget *parent)
    : LinkedTextView(parent)
    , m_text(text)
    , m_format(format)
    , m_level(level)
{
    // Setting a different font can already reach changeEvent and so rebuild, which is why the
    // text, format and level are set in the initialiser list. The rebuild at the end of the
    // constructor is still needed for a font that equals the current one, where no event comes.
    setFont(font);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse |
                            Qt::LinksAccessibleByKeyboard);
    setAccessibleName(text);
    rebuild();
}

// The document holds resolved colours and its own default font, so neither follows the widget by
// itself. Both kinds of change therefore need a new document; the base class handles the event
// first.
void SelectableRunText::changeEvent(QEvent *event)
{
    LinkedTextView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        rebuild();
    }
}

void SelectableRunText::rebuild()
{
    auto *document = new QTextDocument(this);
    // QTextDocument has a margin by default. Without it the height is that of the lines alone,
    // which the height limit on the waiting-on text relies on.
    document->setDocumentMargin(0);
    document->setDefaultFont(font());
    QTextCursor cursor(document);
    QTextCharFormat base;
    base.setForeground(Theme::label(palette(), m_level));
    // Only agents' answers go through the Markdown parser. Plain text is taken as it is, so
    // asterisks or backticks in a progress summary or a command stay visible characters.
    const StyledText styled =
        m_format == Format::inlineMarkdown ? parseInlineMarkdown(m_text) : StyledText::plain(m_text);
    insertStyledText(cursor, styled, base, palette());
    adoptDocument(document);
}

DelegationRunTimeline::DelegationRunTimeline(Store &store, const QUuid &taskId, std::function<void()> retry,
                                             QWidget *parent, ReduceMotion *motion)
    : QWidget(parent)
    , m_store(&store)
    , m_taskId(taskId)
    , m_retry(std::move(retry))
    , m_motion(motion)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(Theme::font(TextStyle::body));
    // The column has to exist before the refresh at the end of the constructor, which already
    // fills it with sections or with the empty text.
    m_column = stack(this, SectionSpacing);
    // No timer of its own: the texts are read again whenever the Store's data behind them changes.
    for (auto signal : {&Store::runsChanged, &Store::runEventsChanged, &Store::webhooksChanged,
                        &Store::listenersChanged, &Store::tasksChanged}) {
        // The signals can share one loop because their member pointers have the same type; a
        // signal with other arguments would need a connect call of its own. With this object as
        // the receiver, the connections end when it is destroyed.
        connect(&store, signal, this, &DelegationRunTimeline::refresh);
    }
    refresh();
}

void DelegationRunTimeline::refresh()
{
    // The pointer is null once the Store is destroyed. A destroyed Store, an unknown task and a
    // task without runs all end in the same empty state.
    Store *store = m_store.data();
    const std::optional<TaskItem> task = store != nullptr ? store->task(m_taskId) : std::nullopt;
    const std::optional<DelegationRun> run = task ? store->latestRun(task->id) : std::nullopt;
    if (!run) {
        // Signals for other tasks arrive here too, so an empty text that already shows is left
        // alone. Otherwise the order matters: clearSections resets m_emptyShown, so it is set
        // afterwards, and m_shown is reset so that the first run to appear can't compare equal to
        // an old state and be skipped.
        if (m_emptyShown) {
            return;
        }
        clearSections();
        m_shown.reset();
        m_look.reset();
        m_emptyShown = true;
        auto *empty = new TextLabel(Theme::font(TextStyle::body), Hierarchy::secondary, this);
        empty->setText(QStringLiteral("No runs for this task yet."));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 40, 0, 40);
        m_column->addWidget(empty);
        return;
    }

    Shown shown;
    RunTimelineInput &input = shown.input;
    input.task = *task;
    input.run = *run;
    if (const std::optional<DelegateListener> listener = store->listener(run->listenerId)) {
        input.listenerName = listener->name;
    }
    input.online = store->isListenerOnline(run->webhookId);
    // The route stays unset when no webhook has the run's id, for example after it was removed,
    // and then no Mac name is looked up for it either.
    for (const Webhook &route : store->webhooks()) {
        if (route.id == run->webhookId) {
            input.route = route;
            break;
        }
    }
    if (input.route) {
        input.routeMac = store->routeMacName(*input.route);
    }
    const QList<DelegationRun> runs = store->runsForTask(task->id);
    // Takes runsForTask to list the latest run first, the same one that latestRun returns. Three
    // runs leave two earlier attempts, and a single run leaves an empty list, so hasEarlierRuns is
    // false.
    shown.earlier = runs.mid(1);
    input.hasEarlierRuns = !shown.earlier.isEmpty();
    // The retry button calls m_retry without a check, and calling an empty std::function throws.
    // The look must therefore have no retryTitle when canRetry is false.
    input.canRetry = bool(m_retry);
    shown.events = store->runEvents().value(run->id);
    for (const DelegationRun &earlier : shown.earlier) {
        // Each earlier run appends exactly one entry to both lists, an empty event list or an
        // unset name where nothing is known. The lists thus stay parallel to shown.earlier, and
        // makeSection can read all three with one index.
        shown.earlierEvents.append(store->runEvents().value(earlier.id));
        const std::optional<DelegateListener> listener = store->listener(earlier.listenerId);
        shown.earlierMacs.append(listener ? std::optional<QString>(listener->name) : std::nullopt);
    }
    shown.look = runTimelineLook(input, TimeContext::now());
    // The comparison covers the finished look as well as the data. A signal that changes nothing
    // here still causes a rebuild if a time text has moved on since the last one, and otherwise
    // the widgets stay as they are.
    if (m_shown && *m_shown == shown) {
        return;
    }
    rebuild(shown);
    // Stored only after the rebuild, which reads the value by reference; moving it earlier would
    // leave rebuild with an emptied one.
    m_shown = std::move(shown);
}

void DelegationRunTimeline::clearSections()
{
    // The earlier rows outlive the rebuild; everything else goes.
    for (EarlierRunRow *row : std::as_const(m_earlierRows)) {
        // A row is a child of its section and would be deleted along with it. Making this widget
        // its parent saves it and also marks it as not taken up, which rebuild looks for once the
        // new sections exist.
        row->hide();
        row->setParent(this);
    }
    // takeAt hands the layout item to the caller, hence the delete, but the widget remains a child
    // of this one. It is hidden at once because it lives until the event loop runs. Deleting it
    // directly would be dangerous: the Store may signal from within a button's call, and then that
    // button's click is still on the stack.
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_activity = nullptr;
    // The old buttons still exist at this point, so clearing the list now, and not when they are
    // deleted, is what keeps button() from returning one of them.
    m_buttons.clear();
    m_emptyShown = false;
}

void DelegationRunTimeline::rebuild(const Shown &shown)
{
    // Keep the keyboard where it was when the button it was on comes back.
    QString focused;
    for (const QPointer<RunActionButton> &button : std::as_const(m_buttons)) {
        if (button != nullptr && button->hasFocus()) {
            focused = button->objectName();
        }
    }
    clearSections();
    m_look = shown.look;
    for (const TimelineSection each : shown.look.sections) {
        m_column->addWidget(makeSection(each, shown));
    }
    // Rows of runs no longer earlier attempts go.
    for (auto it = m_earlierRows.begin(); it != m_earlierRows.end();) {
        // makeSection moves each row it uses into the new section, so a row whose parent is still
        // this widget belongs to no current earlier attempt. With rows for A and B and a new list
        // of only B, A is deleted and dropped from the hash, and B keeps its state.
        if (it.value()->parentWidget() == this) {
            it.value()->deleteLater();
            it = m_earlierRows.erase(it);
        } else {
            ++it;
        }
    }
    if (!focused.isEmpty()) {
        if (RunActionButton *again = findChild<RunActionButton *>(focused)) {
            if (again->isEnabled()) {
                again->setFocus(Qt::OtherFocusReason);
            }
        }
    }
}

RunActionButton *DelegationRunTimeline::addButton(QWidget *parent, const QString &text, const QString &symbol,
                                                  bool destructive, TextStyle style, std::function<void()> action)
{
    auto *button = new RunActionButton(text, symbol, destructive, parent);
    button->setFont(Theme::font(style, style == TextStyle::caption ? QFont::Normal : QFont::Medium));
    button->setObjectName(text);
    // The action is owned by the connection, so it must hold what it needs by value. The Store
    // buttons capture a QPointer to the Store and a copy of the run, and so act on the run they
    // were made for.
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    m_buttons.append(button);
    return button;
}

// Goes by the visible text, exactly as written. If two buttons have the same text, the one added
// first is returned.
RunActionButton *DelegationRunTimeline::button(const QString &text) const
{
    for (const QPointer<RunActionButton> &button : m_buttons) {
        if (button != nullptr && button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

QList<EarlierRunRow *> DelegationRunTimeline::earlierRows() const
{
    QList<EarlierRunRow *> rows;
    if (!m_shown) {
        return rows;
    }
    // A QHash has no useful order, so the rows are listed in the order of the shown runs. In the
    // empty state the list is empty even if rows are still kept in the hash.
    for (const DelegationRun &run : m_shown->earlier) {
        if (EarlierRunRow *row = m_earlierRows.value(run.id)) {
            rows.append(row);
        }
    }
    return rows;
}

QWidget *DelegationRunTimeline::makeHeader(const RunTimelineLook &look)
{
    QWidget *header = section(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    row->addWidget(new AgentMark(look.agentName, 30, header), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    auto *titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    auto *name = new TextLabel(Theme::font(TextStyle::headline), Hierarchy::primary, header);
    name->setText(look.agentName);
    name->setElideMode(Qt::ElideRight);
    titleRow->addWidget(name, 0, Qt::AlignVCenter);
    titleRow->addWidget(new PhaseBadge(look.phase, header), 0, Qt::AlignVCenter);
    // The stretch takes up the spare width, so the phase badge stays right beside the name instead
    // of drifting to the far edge.
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    texts->addWidget(wrappedText(look.runnerLine, TextStyle::subheadline, Hierarchy::secondary, header));
    texts->addWidget(wrappedText(look.timing, TextStyle::caption, Hierarchy::tertiary, header));
    row->addLayout(texts, 1);
    return header;
}

// Returns a new widget owned by this one, which rebuild adds to the column. Texts and enabled
// states come ready made from the look, so a change of wording or of what is offered belongs in
// runTimelineLook and not here.
QWidget *DelegationRunTimeline::makeSection(TimelineSection which, const Shown &shown)
{
    const RunTimelineLook &look = shown.look;
    const DelegationRun run = shown.input.run;
    const TaskItem task = shown.input.task;
    QPointer<Store> store = m_store;
    switch (which) {
    case TimelineSection::header:
        return makeHeader(look);
    case TimelineSection::waitingForMac: {
        QWidget *part = section(this);
        QVBoxLayout *column = stack(part, 10);
        column->addWidget(callout(look.waitingCallout, part));
        buttonRow(column, 0,
                  {addButton(part, QStringLiteral("Cancel run"), QStringLiteral("xmark"), true, TextStyle::subheadline,
                             [store, run] {
                                 if (store != nullptr) {
                                     store->cancelRun(run);
                                 }
                             })});
        return part;
    }
    case TimelineSection::backgroundWork: {
        QWidget *part = section(this);
        QVBoxLayout *column = stack(part, 6);
        column->addWidget(callout(look.backgroundCallout, part));
        if (look.waitingOn) {
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(Theme::pixelSize(TextStyle::caption));
            auto *text = new SelectableRunText(*look.waitingOn, SelectableRunText::Format::plain, mono,
                                               Hierarchy::secondary, part);
            // Whole lines only: the fifth and later are cut off below the fourth.
            text->setMaximumHeight(int(std::floor(WaitingOnLines * QFontMetricsF(mono).lineSpacing())));
            text->setObjectName(QStringLiteral("waiting-on"));
            column->addWidget(text);
        }
        return part;
    }
    case TimelineSection::runControls: {
        QWidget *part = section(this);
        QVBoxLayout *column = stack(part, 0);
        RunActionButton *summary = addButton(part, look.summaryTitle, QStringLiteral("text.append"), false,
                                             TextStyle::subheadline, [store, run] {
                                                 if (store != nullptr) {
                                                     store->requestProgressSummary(run);
                                                 }
                                             });
        summary->setEnabled(look.summaryEnabled);
        RunActionButton *cancel = addButton(part, look.cancelTitle, QStringLiteral("stop.circle"), true,
                                            TextStyle::subheadline, [store, run] {
                                                if (store != nullptr) {
                                                    store->cancelRun(run);
                                                }
                                            });
        cancel->setEnabled(look.cancelEnabled);
        buttonRow(column, 18, {summary, cancel});
        return part;
    }
    case TimelineSection::progressSummary: {
        QWidget *part = section(this);
        QVBoxLayout *column = stack(part, 8);
        auto *top = new QHBoxLayout();
        top->setContentsMargins(0, 0, 0, 0);
        top->addWidget(heading(QStringLiteral("Progress so far"), part));
        top->addStretch(1);
        if (look.summaryTime) {
            auto *time = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::tertiary, part);
            time->setText(*look.summaryTime);
            top->addWidget(time);
        }
        column->addLayout(top);
        // The reading line, the summary, the error and the button to ask again are tested
        // independently. An old summary can therefore stay visible, dimmed if the look says so,
        // while a new one is being read or after that failed.
        if (look.readingLine) {
            auto *reading = new ShimmerText(*look.readingLine, part, m_motion);
            reading->setFont(Theme::font(TextStyle::subheadline));
            column->addWidget(reading);
        }
        if (look.summary) {
            auto *box = new TintedBox(RunTint::accent, 0.08, part);
            box->layout()->addWidget(new SelectableRunText(*look.summary, SelectableRunText::Format::plain,
                                                           Theme::font(TextStyle::subheadline), Hierarchy::primary,
                                                           box));
            box->setObjectName(QStringLiteral("progress-summary"));
            if (look.summaryDimmed) {
                auto *dim = new QGraphicsOpacityEffect(box);
                dim->setOpacity(0.5);
                box->setGraphicsEffect(dim);
            }
            column->addWidget(box);
        }
        if (look.summaryErrorLine) {
            auto *error = new QLabel(part);
            // QLabel otherwise guesses the format, and an error message containing something like
            // a tag would be rendered as rich text.
            error->setTextFormat(Qt::PlainText);
            error->setWordWrap(true);
            error->setFont(Theme::font(TextStyle::caption));
            error->setText(*look.summaryErrorLine);
            QPalette orange = error->palette();
            orange.setColor(QPalette::WindowText, runTintColor(RunTint::orange, palette()));
            error->setPalette(orange);
            column->addWidget(error);
        }
        if (look.summarisesAgain) {
            buttonRow(
                column, 0,
                {addButton(part, QStringLiteral("Summarise again"), QString(), false, TextStyle::caption, [store, run] {
                    if (store != nullptr) {
                        store->requestProgressSummary(run);
                    }
                })});
        }
        return part;
    }
    case TimelineSection::failure: {
        QWidget *part = section(this);
        QVBoxLayout *column = stack(part, 10);
        column->addWidget(callout(look.failureCallout, part));
        if (look.wentBackToTodo) {
            column->addWidget(wrappedText(QStringLiteral("The task went back to To Do."), TextStyle::caption,
                                          Hierarchy::tertiary, part));
        }
        if (look.retryTitle) {
            std::function<void()> retry = m_retry;
            buttonRow(column, 0,
                      {addButton(part, *look.retryTitle, QStringLiteral("arrow.clockwise"), false,
                                 TextStyle::subheadline, [retry] { retry(); })});
        }
        return part;
    }
    case TimelineSection::cancellationNote:
        return callout(look.cancellationCallout, this);
    case TimelineSection::result: {
        QWidget *part = section(this);
        QVBoxLayout *column = stack(part, 10);
        if (look.reply) {
            // The heading is read without a check, so whoever fills the look must set saidHeading
            // whenever reply is set. The same holds for the section that needs the user.
            column->addWidget(heading(*look.saidHeading, part));
            column->addWidget(new SelectableRunText(*look.reply, SelectableRunText::Format::inlineMarkdown,
                                                    Theme::font(TextStyle::subheadline), Hierarchy::primary, part));
        }
        if (look.taskIsDone) {
            auto *done = new QWidget(part);
            auto *row = new QHBoxLayout(done);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(4);
            auto *mark = new QLabel(done);
            mark->setPixmap(Symbols::pixmap(QStringLiteral("checkmark.circle"), 10,
                                            Theme::label(palette(), Hierarchy::secondary), devicePixelRatioF()));
            row->addWidget(mark);
            auto *text = new TextLabel(Theme::font(TextStyle::caption), Hierarchy::secondary, done);
            text->setText(QStringLiteral("The task is done."));
            row->addWidget(text);
            row->addStretch(1);
            column->addWidget(done);
        } else {
            const std::optional<QString> note = look.completionNote;
            buttonRow(column, 0,
                      {addButton(part, look.markDoneTitle, QStringLiteral("checkmark.circle"), false,
                                 TextStyle::subheadline, [store, task, note] {
                                     if (store != nullptr) {
                                         // The task is fetched again at the click, so the status
                                         // is set on its current state and not on the copy from
                                         // when the button was made. That copy serves only if the
                                         // Store no longer finds the task.
                                         const std::optional<TaskItem> current = store->task(task.id);
                                         store->setStatus(TaskStatus::done, current.value_or(task), note);
                                     }
                                 })});
        }
        return part;
    }
    case TimelineSection::needsYou: {
        QWidget *part = section(this);
        QVBoxLayout *column = stack(part, 10);
        column->addWidget(callout(look.needsYouCallout, part));
        if (look.reply) {
            column->addWidget(heading(*look.saidHeading, part));
            column->addWidget(new SelectableRunText(*look.reply, SelectableRunText::Format::inlineMarkdown,
                                                    Theme::font(TextStyle::subheadline), Hierarchy::primary, part));
        }
        column->addWidget(wrappedText(look.needsYouCaption, TextStyle::caption, Hierarchy::tertiary, part));
        return part;
    }
    case TimelineSection::activity: {
        QWidget *part = section(this);
        QVBoxLayout *column = stack(part, 10);
        column->addWidget(heading(QStringLiteral("Activity"), part));
        // Kept as a plain pointer for activity(); the list belongs to the section, so
        // clearSections has to null the pointer before the section is deleted.
        m_activity = new RunEventList(run, shown.events, shown.input.listenerName, part, m_motion);
        column->addWidget(m_activity);
        return part;
    }
    case TimelineSection::earlierAttempts: {
        QWidget *part = section(this);
        QVBoxLayout *column = stack(part, 10);
        column->addWidget(heading(QStringLiteral("Earlier attempts"), part));
        for (qsizetype i = 0; i < shown.earlier.size(); ++i) {
            const DelegationRun &earlier = shown.earlier[i];
            EarlierRunRow *row = m_earlierRows.value(earlier.id);
            if (row == nullptr) {
                row = new EarlierRunRow(earlier, shown.earlierEvents[i], shown.earlierMacs[i], part, m_motion);
                m_earlierRows.insert(earlier.id, row);
            } else {
                row->setParent(part);
                // A kept row is given the new data instead of being replaced, which is how it
                // stays open or closed across rebuilds.
                row->setRun(earlier, shown.earlierEvents[i], shown.earlierMacs[i]);
            }
            column->addWidget(row);
            // clearSections hid the row, and setParent hides a widget as well. An explicitly
            // hidden child doesn't appear with its parent, so a reused row needs this call.
            row->show();
        }
        return part;
    }
    }
    // Every case returns. Leaving out a default label lets the compiler warn when a new
    // TimelineSection value has no case here.
    Q_UNREACHABLE();
    return nullptr;
}

} // namespace tandro
