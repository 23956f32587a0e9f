/*
 * Sorts activities into calendar days, titles those days, and measures and draws one activity as a
 * row with an actor icon, a sentence of up to two lines and a detail line. ActivityRowLook holds
 * the row's geometry and drawing; the item delegate and the ActivityRow widget both hand their
 * work to it, so a list and a standalone row look alike. Its height and paint functions share the
 * same line breaking and text width, and must keep doing so or the text would no longer fit the
 * height reserved for it. Current time, zone and locale come from TimeContext where the caller
 * passes none.
 */
#include "analytics/ActivityHistory.h"

#include "platform/DateFormat.h"
#include "platform/Formatters.h"
#include "platform/TimeContext.h"
#include "ui/AgentLogo.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QMap>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace tandro {
namespace {

QFont sentenceFont()
{
    return Theme::font(TextStyle::body);
}

QFont historyDetailFont()
{
    return Theme::font(TextStyle::caption);
}

// The sentence's lines (at most two, the second shortened when more follows) in `width`.
QStringList sentenceLines(const QString &text, double width)
{
    const QFont font = sentenceFont();
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    // The first line is broken by the layout. The second takes all the remaining text, not just
    // what fits, so that elidedText can see the overflow and end it with an ellipsis; laying out a
    // third line is therefore never needed.
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // A line has no length until its width is set, so this must come before the text range is
        // read and before the next line is created.
        line.setLineWidth(std::max(1.0, width));
        if (lines.size() == 1) {
            lines.append(QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // The range of a wrapped line can include the space at the break, which trimming removes.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

double textWidth(double width)
{
    // Takes off what paint places beside the text: both margins, the icon's frame and the gap
    // after it. The floor of 1 keeps a very narrow row from giving a zero or negative width.
    return std::max(1.0, width - ActorIcon::frame(ActivityRowLook::iconSize) - ActivityRowLook::spacing -
                             2 * ActivityRowLook::margin);
}

} // namespace

// ActivityDay

QList<ActivityDay> ActivityDay::group(const QList<Activity> &activities, const QTimeZone &zone)
{
    // The key is the date in `zone`, so an activity at 23:30 UTC belongs to the next day in a zone
    // two hours ahead. The map iterates with the oldest date first, and prepending below turns
    // that into newest first.
    QMap<QDate, QList<Activity>> byDay;
    for (const Activity &activity : activities) {
        byDay[activity.createdAt.toTimeZone(zone).date()].append(activity);
    }
    QList<ActivityDay> days;
    days.reserve(byDay.size());
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it) {
        QList<Activity> entries = it.value();
        // The stable sort leaves activities with the same time in the order they were passed in.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Activity &a, const Activity &b) { return a.createdAt > b.createdAt; });
        // startOfDay gives the first moment that exists on that date, which is not 00:00 where a
        // clock change skips midnight.
        days.prepend(ActivityDay{it.key().startOfDay(zone), std::move(entries)});
    }
    return days;
}

QList<ActivityDay> ActivityDay::group(const QList<Activity> &activities)
{
    return group(activities, TimeContext::timeZone());
}

QString ActivityDay::title(const QDateTime &now, const QTimeZone &zone, const QLocale &locale) const
{
    const QDate today = now.toTimeZone(zone).date();
    // `day` is the start of a day in the zone used for grouping, so the same zone is needed here.
    // Midnight in a zone ahead of UTC, read in UTC, would fall on the previous date.
    const QDate date = day.toTimeZone(zone).date();
    if (date == today) {
        return QStringLiteral("Today");
    }
    // Tested before the year, so on 1 January the day before is still "Yesterday", while 30
    // December gets the form with its year.
    if (date == today.addDays(-1)) {
        return QStringLiteral("Yesterday");
    }
    if (date.year() == today.year()) {
        return formatLocalizedDate(date, DateFields::fullWeekdayMonthDay, locale);
    }
    return formatLocalizedDate(date, DateFields::monthDayYear, locale);
}

QString ActivityDay::title() const
{
    return title(TimeContext::now(), TimeContext::timeZone(), TimeContext::locale());
}

// ActorIcon

ActorIcon::ActorIcon(Activity activity, double size, QWidget *parent)
    : QWidget(parent)
    , m_activity(std::move(activity))
    , m_size(size)
{
    // sizeHint reads `m_size`, which the initialiser list has already set.
    setFixedSize(sizeHint());
    setAccessibleName(activityActorLabel(m_activity));
}

// No symbol means an agent, for which paint draws the agent's mark instead. The widget source is
// tested before the device, so a widget activity shows the widget symbol whatever device it names.
std::optional<QString> ActorIcon::symbol(const Activity &activity)
{
    if (activity.actor == Activity::Actor::agent) {
        return std::nullopt;
    }
    if (activity.source == Activity::Source::widget) {
        return QStringLiteral("widget.small");
    }
    if (!activity.device) {
        return QStringLiteral("person");
    }
    switch (*activity.device) {
    case DeviceKind::mac:
        return QStringLiteral("macbook");
    case DeviceKind::iphone:
        return QStringLiteral("iphone");
    case DeviceKind::ipad:
        return QStringLiteral("ipad");
    }
    // Reached only when the device matches none of the cases above.
    return QStringLiteral("person");
}

void ActorIcon::paint(QPainter &painter, const QRectF &area, const Activity &activity, double size,
                      const QPalette &palette)
{
    // The icon is centred in `area` at its own frame size, so a larger area moves it but does not
    // scale it.
    const QRectF square(area.center() - QPointF(frame(size) / 2, frame(size) / 2), QSizeF(frame(size), frame(size)));
    const std::optional<QString> name = symbol(activity);
    if (!name) {
        AgentMark::paint(painter, square, activity.agentLabel, size, palette);
        return;
    }
    Symbols::paint(painter, *name, square, symbolSize(size), Theme::label(palette, Hierarchy::secondary));
}

QSize ActorIcon::sizeHint() const
{
    const int side = qRound(frame(m_size));
    return {side, side};
}

void ActorIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(rect()), m_activity, m_size, palette());
}

// ActivityRowLook

QString ActivityRowLook::detailLine(const Activity &activity, const QDateTime &clock)
{
    return activityActorLabel(activity) + QStringLiteral(" \u00b7 ") +
           formatRelativeDate(activity.createdAt, clock, RelativeDateStyle::named, RelativeUnits::full);
}

// Must follow paint step by step: the sentence lines, the gap, one detail line and the margins. At
// least one sentence line is counted, and the extra 1 matches the pixel by which paint lowers the
// icon, which decides the height when the text is shorter.
double ActivityRowLook::height(const Activity &activity, double width)
{
    const double lines =
        static_cast<double>(std::max<qsizetype>(1, sentenceLines(activitySentence(activity), textWidth(width)).size()));
    const double text = lines * QFontMetricsF(sentenceFont()).lineSpacing() + lineSpacing +
                        QFontMetricsF(historyDetailFont()).lineSpacing();
    return 2 * margin + std::max(text, 1 + ActorIcon::frame(iconSize));
}

void ActivityRowLook::paint(QPainter &painter, const QRectF &area, const Activity &activity, const QDateTime &clock,
                            const QPalette &palette)
{
    // In a list the painter belongs to the view and goes on to draw other rows, so the font, pen
    // and render hint changed here are restored at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = area.adjusted(margin, margin, -margin, -margin);
    const double icon = ActorIcon::frame(iconSize);
    ActorIcon::paint(painter, QRectF(inner.left(), inner.top() + 1, icon, icon), activity, iconSize, palette);

    const double left = inner.left() + icon + spacing;
    // Takes the full area's width, not `inner`'s, because textWidth subtracts the margins itself.
    const double width = textWidth(area.width());
    double y = inner.top();
    const QFontMetricsF sentenceMetrics(sentenceFont());
    painter.setFont(sentenceFont());
    painter.setPen(Theme::label(palette, Hierarchy::primary));
    for (const QString &line : sentenceLines(activitySentence(activity), width)) {
        painter.drawText(QRectF(left, y, width, sentenceMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += sentenceMetrics.lineSpacing();
    }
    y += lineSpacing;
    const QFontMetricsF detailMetrics(historyDetailFont());
    painter.setFont(historyDetailFont());
    painter.setPen(Theme::label(palette, Hierarchy::secondary));
    painter.drawText(QRectF(left, y, width, detailMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                     detailMetrics.elidedText(detailLine(activity, clock), Qt::ElideRight, width));
    painter.restore();
}

// ActivityRowDelegate

ActivityRowDelegate::ActivityRowDelegate(int role, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_role(role)
{}

void ActivityRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(m_role);
    // A row whose data holds no Activity draws nothing, and sizeHint gives it zero height to
    // match.
    if (!value.canConvert<Activity>()) {
        return;
    }
    ActivityRowLook::paint(*painter, QRectF(option.rect), value.value<Activity>(), TimeContext::now(), option.palette);
}

QSize ActivityRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(m_role);
    // The option's rectangle can be empty when a size is asked for; wrapping then assumes 360, the
    // width ActivityRow::sizeHint also uses.
    const int width = option.rect.width() > 0 ? option.rect.width() : 360;
    if (!value.canConvert<Activity>()) {
        return {width, 0};
    }
    // Rounded up, since a fraction cut off the height would clip the row's bottom.
    return {width, qCeil(ActivityRowLook::height(value.value<Activity>(), width))};
}

// ActivityRow

ActivityRow::ActivityRow(Activity activity, QDateTime now, QWidget *parent)
    : QWidget(parent)
    , m_activity(std::move(activity))
    , m_now(std::move(now))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(activitySentence(m_activity) + QStringLiteral(", ") +
                      ActivityRowLook::detailLine(m_activity, TimeContext::now()));
}

QSize ActivityRow::sizeHint() const
{
    return {360, heightForWidth(360)};
}

int ActivityRow::heightForWidth(int width) const
{
    return qCeil(ActivityRowLook::height(m_activity, width));
}

void ActivityRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The time reads against the clock when drawn, not against when the row was made.
    ActivityRowLook::paint(painter, QRectF(rect()), m_activity, TimeContext::now(), palette());
}

} // namespace tandro
