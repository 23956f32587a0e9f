// DelegationRunTimeline: what an agent did with a delegated task: the latest run in full (who runs it, where, since
// when, its phase), what to do next as it stands (wait for a Mac, cancel, ask for a progress summary, retry, mark
// the task done, follow up), its event track, and the earlier attempts. RunActionButton is its borderless
// button; SelectableRunText the texts to select in it.
#pragma once

#include "detail/LinkedTextView.h"
#include "detail/RunTexts.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace tandro {

class EarlierRunRow;
class ReduceMotion;
class RunEventList;
class Store;

// Main thread. A symbol and a text without a frame, in its font; a destructive one is drawn in red. Disabled, it
// fades. Its accessible name is its text.
class RunActionButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr qreal Spacing = 5;

    RunActionButton(const QString &text, const QString &symbolName, bool destructive, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QString m_symbolName;
    bool m_destructive;
    bool m_keyboardFocus = false;
};

// Main thread. Selectable text as tall as it wraps: plain (a progress summary, what a run waits on) or an agent's
// answer read as inline Markdown, whose links go through openExternalLink.
class SelectableRunText final : public LinkedTextView
{
    Q_OBJECT

public:
    enum class Format { plain, inlineMarkdown };

    SelectableRunText(const QString &text, Format format, const QFont &font, Hierarchy level,
                      QWidget *parent = nullptr);
    const QString &sourceText() const { return m_text; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    QString m_text;
    Format m_format;
    Hierarchy m_level;
};

// Main thread. Keeps nothing of the runs: every change of the Store's runs, events, routes, listeners or tasks reads
// them again, and a change that alters nothing shown leaves the widgets as they are. The earlier attempts keep their
// open state while their runs stay. Buttons call the Store (or `retry`) without waiting.
class DelegationRunTimeline final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int SectionSpacing = 20;

    // `retry` empty: no retry is offered.
    DelegationRunTimeline(Store &store, const QUuid &taskId, std::function<void()> retry, QWidget *parent = nullptr,
                          ReduceMotion *motion = nullptr);

    // Reads the Store again (each change of it does this).
    void refresh();

    // None in the empty state.
    const std::optional<RunTimelineLook> &look() const { return m_look; }
    // The shown button with this text, if any.
    RunActionButton *button(const QString &text) const;
    RunEventList *activity() const { return m_activity; }
    QList<EarlierRunRow *> earlierRows() const;

private:
    struct Shown
    {
        RunTimelineInput input;
        QList<DelegationRunEvent> events;
        QList<DelegationRun> earlier;
        QList<QList<DelegationRunEvent>> earlierEvents;
        QList<std::optional<QString>> earlierMacs;
        RunTimelineLook look;

        bool operator==(const Shown &) const = default;
    };

    void rebuild(const Shown &shown);
    void clearSections();
    QWidget *makeSection(TimelineSection section, const Shown &shown);
    QWidget *makeHeader(const RunTimelineLook &look);
    RunActionButton *addButton(QWidget *parent, const QString &text, const QString &symbol, bool destructive,
                               TextStyle style, std::function<void()> action);

    QPointer<Store> m_store;
    QUuid m_taskId;
    std::function<void()> m_retry;
    ReduceMotion *m_motion;
    QVBoxLayout *m_column;
    std::optional<Shown> m_shown;
    bool m_emptyShown = false;
    std::optional<RunTimelineLook> m_look;
    RunEventList *m_activity = nullptr;
    QHash<QUuid, EarlierRunRow *> m_earlierRows; // kept across rebuilds while their runs stay
    QList<QPointer<RunActionButton>> m_buttons;
};

} // namespace tandro
