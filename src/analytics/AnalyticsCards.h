// AnalyticsCards: the cards of the analytics screen, each a view over one Analytics value: the hero number, the four
// tiles, the day-by-day heat map with the picked day's tasks, the last fortnight, the week's rhythm, who did the work
// and where it went, the footnote, the empty state, and the person-or-agent mark in front of a name. A card keeps
// at most one pick (a day or a bar), which survives a new Analytics value and goes with the card.
#pragma once

#include "analytics/Analytics.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace tandro {

class ChartCard;
class ChartKey;
class ContributionGrid;
class DayBars;
class SplitBar;
class StatTile;
class TextLabel;
class WeekdayBars;

// Return and Enter, with no modifier, click a button of the screen that has the focus, as Space does; true when
// the key did.
bool clickOnReturn(QAbstractButton &button, QKeyEvent *event);

// Main thread. 18 wide: an agent's mark at 15 (its brand's logo, else the generic one) or the person symbol at 12.
class CompletionMark final : public QWidget
{
    Q_OBJECT

public:
    CompletionMark(bool isAgent, QString name, QWidget *parent = nullptr);
    static constexpr double width = 18;
    static void paint(QPainter &painter, const QRectF &area, bool isAgent, const QString &name,
                      const QPalette &palette);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isAgent;
    QString m_name;
};

// Main thread. The total in large type over its caption, read as one element.
class AnalyticsHero final : public QWidget
{
    Q_OBJECT

public:
    explicit AnalyticsHero(QWidget *parent = nullptr);
    void setAnalytics(const Analytics &analytics);
    QLabel *numberLabel() const { return m_number; }
    TextLabel *captionLabel() const { return m_caption; }

private:
    QLabel *m_number;
    TextLabel *m_caption;
};

// Main thread. Four tiles in one row, or two rows of two.
class AnalyticsTiles final : public QWidget
{
    Q_OBJECT

public:
    explicit AnalyticsTiles(bool inOneRow, QWidget *parent = nullptr);
    void setAnalytics(const Analytics &analytics);
    const QList<StatTile *> &tiles() const { return m_tiles; }

private:
    QList<StatTile *> m_tiles;
};

// Main thread. One finished task of the picked day: its mark, its title and the time it was finished; the whole row
// is the button.
class CompletionRow final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CompletionRow(Analytics::Completion completion, QWidget *parent = nullptr);
    const Analytics::Completion &completion() const { return m_completion; }
    QString timeText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Analytics::Completion m_completion;
};

// Main thread.
class AnalyticsDayCard final : public QWidget
{
    Q_OBJECT

public:
    // `taskExists` says whether the store still has a task; `openTask` opens one that it has.
    AnalyticsDayCard(std::function<bool(const QUuid &)> taskExists, std::function<void(const QUuid &)> openTask,
                     QWidget *parent = nullptr);
    void setAnalytics(const Analytics &analytics);
    std::optional<QDate> pickedDay() const;
    void setPickedDay(const std::optional<QDate> &day);
    // Opens the completion's task when the store still has it; a task deleted since is left alone.
    void openCompletion(const Analytics::Completion &completion);

    ChartCard *card() const { return m_card; }
    ContributionGrid *grid() const { return m_grid; }
    QWidget *pickedSection() const { return m_section; }
    QLabel *pickedTitle() const { return m_pickedTitle; }
    QLabel *pickedCount() const { return m_pickedCount; }
    QLabel *dayOffLabel() const { return m_dayOff; }
    QLabel *overflowLabel() const { return m_overflow; }
    QList<CompletionRow *> rows() const { return m_rows; }

private:
    void showPickedDay();

    std::function<bool(const QUuid &)> m_taskExists;
    std::function<void(const QUuid &)> m_openTask;
    Analytics m_analytics;
    ChartCard *m_card;
    ContributionGrid *m_grid;
    QWidget *m_divider;
    QWidget *m_section;
    QLabel *m_pickedTitle;
    QLabel *m_pickedCount;
    QLabel *m_dayOff;
    QLabel *m_overflow;
    QVBoxLayout *m_rowsLayout;
    QList<CompletionRow *> m_rows;
};

// Main thread.
class AnalyticsFortnightCard final : public QWidget
{
    Q_OBJECT

public:
    explicit AnalyticsFortnightCard(QWidget *parent = nullptr);
    void setAnalytics(const Analytics &analytics);
    std::optional<QDate> pickedBar() const;
    void setPickedBar(const std::optional<QDate> &day);
    ChartCard *card() const { return m_card; }
    DayBars *bars() const { return m_bars; }

private:
    void updateSubtitle();
    QList<Analytics::DayBar> m_recent;
    ChartCard *m_card;
    DayBars *m_bars;
    ChartKey *m_youKey;
    ChartKey *m_agentsKey;
};

// Main thread.
class AnalyticsRhythmCard final : public QWidget
{
    Q_OBJECT

public:
    explicit AnalyticsRhythmCard(double height, QWidget *parent = nullptr);
    void setAnalytics(const Analytics &analytics);
    ChartCard *card() const { return m_card; }
    WeekdayBars *bars() const { return m_bars; }

private:
    ChartCard *m_card;
    WeekdayBars *m_bars;
};

// Main thread.
class AnalyticsContributorsCard final : public QWidget
{
    Q_OBJECT

public:
    explicit AnalyticsContributorsCard(QWidget *parent = nullptr);
    void setAnalytics(const Analytics &analytics);
    ChartCard *card() const { return m_card; }
    SplitBar *splitBar() const { return m_split; }
    int rowCount() const;

private:
    ChartCard *m_card;
    SplitBar *m_split;
    ChartKey *m_youKey;
    ChartKey *m_agentsKey;
    QVBoxLayout *m_rows;
};

// Main thread.
class AnalyticsProjectsCard final : public QWidget
{
    Q_OBJECT

public:
    explicit AnalyticsProjectsCard(QWidget *parent = nullptr);
    void setAnalytics(const Analytics &analytics);
    ChartCard *card() const { return m_card; }
    int rowCount() const;

private:
    ChartCard *m_card;
    QVBoxLayout *m_rows;
};

// The footnote under the cards.
QWidget *makeAnalyticsFootnote(QWidget *parent);

// Main thread. "Loading…", or "Nothing finished yet" with a word on how the page fills in.
class AnalyticsEmptyState final : public QWidget
{
    Q_OBJECT

public:
    explicit AnalyticsEmptyState(QWidget *parent = nullptr);
    void setLoading(bool isLoading);
    QLabel *headline() const { return m_headline; }
    QLabel *explanation() const { return m_explanation; }

private:
    QLabel *m_headline;
    QLabel *m_explanation;
};

} // namespace tandro
