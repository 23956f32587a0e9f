// ActivityHistory: the account's changes grouped by calendar day, newest first, with a title for each day ("Today",
// "Yesterday" or a date), and the row that says who changed what and when, with the small icon of who did it (an
// agent's mark, the widget, or the user's laptop, phone or tablet). The History pane lists these rows.
#pragma once

#include "model/Activity.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QTimeZone>
#include <QWidget>

#include <optional>

namespace tandro {

// A calendar day's changes. Made by group, never empty.
struct ActivityDay
{
    QDateTime day;           // the instant the day starts
    QList<Activity> entries; // newest first; equal times keep their input order

    // Pure: the activities keyed by the day of their time in `zone`, newest day first.
    static QList<ActivityDay> group(const QList<Activity> &activities, const QTimeZone &zone);
    // In the user's current zone (TimeContext).
    static QList<ActivityDay> group(const QList<Activity> &activities);

    // "Today", "Yesterday", the weekday and date within the current year, else the date with its year.
    QString title(const QDateTime &now, const QTimeZone &zone, const QLocale &locale) const;
    // Against the current clock, zone and locale.
    QString title() const;

    bool operator==(const ActivityDay &) const = default;
};

// The icon of who made a change: an agent's mark for an agent (whatever it went through), else the widget symbol, else
// the user's device, else "person".
class ActorIcon final : public QWidget
{
    Q_OBJECT

public:
    ActorIcon(Activity activity, double size, QWidget *parent = nullptr);

    // The symbol for the activity; none for an agent, who shows its mark.
    static std::optional<QString> symbol(const Activity &activity);
    // The icon's square: size + 6 on each side.
    static double frame(double size) { return size + 6; }
    // A symbol is drawn at 0.8 × size.
    static double symbolSize(double size) { return 0.8 * size; }
    static void paint(QPainter &painter, const QRectF &area, const Activity &activity, double size,
                      const QPalette &palette);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Activity m_activity;
    double m_size;
};

// The row's drawing, shared by the delegate and the widget. The relative time is read against `clock`.
struct ActivityRowLook
{
    static constexpr double iconSize = 18;
    static constexpr double spacing = 12;
    static constexpr double lineSpacing = 3;
    static constexpr double margin = 6;

    static QString detailLine(const Activity &activity, const QDateTime &clock);
    static double height(const Activity &activity, double width);
    static void paint(QPainter &painter, const QRectF &area, const Activity &activity, const QDateTime &clock,
                      const QPalette &palette);
};

// Main thread. Draws the Activity in a model's `role` (default Qt::UserRole) as an ActivityRow.
class ActivityRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ActivityRowDelegate(int role = Qt::UserRole, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_role;
};

// Main thread. One change as a widget. `now` is when the caller made it; the row reads the current clock.
class ActivityRow final : public QWidget
{
    Q_OBJECT

public:
    ActivityRow(Activity activity, QDateTime now, QWidget *parent = nullptr);
    const Activity &activity() const { return m_activity; }
    const QDateTime &now() const { return m_now; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Activity m_activity;
    QDateTime m_now;
};

} // namespace tandro

Q_DECLARE_METATYPE(tandro::Activity)
