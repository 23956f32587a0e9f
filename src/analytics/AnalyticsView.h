// AnalyticsView: the full-panel analytics screen: a header with the back button, the cards over the Store's
// finished tasks in a scrolling column, and a footer with the Escape hint. It reads the Store and writes nothing;
// besides closing, its one way out is opening a finished task, which the frame that made it carries out.
#pragma once

#include "analytics/Analytics.h"
#include "platform/Async.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace tandro {

class AnalyticsContributorsCard;
class AnalyticsDayCard;
class AnalyticsEmptyState;
class AnalyticsFortnightCard;
class AnalyticsHero;
class AnalyticsProjectsCard;
class AnalyticsRhythmCard;
class AnalyticsTiles;
class Store;

// Main thread. The round back button: a soft circle with the "go back" chevron.
class AnalyticsBackButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit AnalyticsBackButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

// Main thread. Made anew each time the screen shows, so its picks start empty; the first statistics are computed
// when it is shown, and a change to the tasks, the completion log or the projects recomputes them once per turn of
// the event loop. Each time it comes on screen it takes the keyboard, at its back button, unless the focus is
// already on one of its controls: Tab walks its controls from there.
class AnalyticsView final : public QWidget
{
    Q_OBJECT

public:
    AnalyticsView(Store *store, std::function<void()> close, std::function<void(const QUuid &)> openTask,
                  QWidget *parent = nullptr);
    ~AnalyticsView() override;

    const std::optional<Analytics> &analytics() const { return m_analytics; }
    // How many times the statistics have been computed.
    int computations() const { return m_computations; }
    // Rebuilds the statistics from the Store now, with the current time and calendar.
    void recompute();

    bool isLoading() const { return !m_analytics.has_value(); }
    bool hasData() const { return m_analytics && m_analytics->total != 0; }

    AnalyticsBackButton *backButton() const { return m_back; }
    QScrollArea *scrollArea() const { return m_scroll; }
    AnalyticsEmptyState *emptyState() const { return m_empty; }
    AnalyticsHero *hero() const { return m_hero; }
    AnalyticsTiles *tiles() const { return m_tiles; }
    AnalyticsDayCard *dayCard() const { return m_dayCard; }
    AnalyticsFortnightCard *fortnightCard() const { return m_fortnight; }
    AnalyticsRhythmCard *rhythmCard() const { return m_rhythm; }
    AnalyticsContributorsCard *contributorsCard() const { return m_contributors; }
    AnalyticsProjectsCard *projectsCard() const { return m_projects; }
    const TaskHandle &logLoad() const { return m_logLoad; }

signals:
    // After each computation has been laid out.
    void recomputed();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRecompute();
    void buildCards();
    void present();

    QPointer<Store> m_store;
    std::function<void()> m_close;
    std::function<void(const QUuid &)> m_openTask;
    std::optional<Analytics> m_analytics;
    int m_computations = 0;
    bool m_shown = false;
    bool m_recomputePending = false;
    qint64 m_seenTaskRevision = -1;
    TaskHandle m_logLoad;

    AnalyticsBackButton *m_back;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QWidget *m_footer;
    AnalyticsEmptyState *m_empty;
    QWidget *m_cards = nullptr; // built with the first data, then updated in place
    AnalyticsHero *m_hero = nullptr;
    AnalyticsTiles *m_tiles = nullptr;
    AnalyticsDayCard *m_dayCard = nullptr;
    AnalyticsFortnightCard *m_fortnight = nullptr;
    AnalyticsRhythmCard *m_rhythm = nullptr;
    AnalyticsContributorsCard *m_contributors = nullptr;
    AnalyticsProjectsCard *m_projects = nullptr;
};

} // namespace tandro
