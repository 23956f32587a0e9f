// ListenerGlyphModel: what the listener's tray glyph shows and how it moves: the listener's mood, a short tick or
// cross when a run has just ended, the attention dot for a failed or blocked run the user has not seen, and the
// pose eased towards its target 30 times a second while anything moves.
#pragma once

#include "listenerui/ListenerGlyph.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QTimer;

namespace tandro {

class DelegateListenerController;
class ReduceMotion;

// What the listener is doing, as the glyph and the window's header tell it.
struct ListenerMood
{
    enum class Kind { running, signedOut, offline, listening };

    Kind kind = Kind::listening;
    int count = 0; // runs in progress; only for `running`, always at least 1 there

    bool operator==(const ListenerMood &) const = default;
    static ListenerMood running(int count) { return {Kind::running, count}; }
    static ListenerMood signedOut() { return {Kind::signedOut, 0}; }
    static ListenerMood offline() { return {Kind::offline, 0}; }
    static ListenerMood listening() { return {Kind::listening, 0}; }
};

// The status sentence of a mood, with ", a run needs you" when a run does.
QString glyphToolTip(const ListenerMood &mood, bool needsAttention);

// Main thread; one per process, made by the app with the one listener and living as long as it. The animation
// timer runs only while the pose moves: a still mood settles within about a second and then costs nothing.
class ListenerGlyphModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(tandro::ListenerGlyph::Pose pose READ pose NOTIFY poseChanged)
    Q_PROPERTY(tandro::ListenerMood mood READ mood NOTIFY moodChanged)
    Q_PROPERTY(bool needsAttention READ needsAttention NOTIFY needsAttentionChanged)

public:
    static constexpr int FramesPerSecond = 30;
    static constexpr double Ease = 0.24;
    static constexpr qint64 FlashMs = 1600;
    static constexpr qint64 FlashWindowMs = 60'000;
    static constexpr double BouncePeriod = 1.15;

    // `motion` null: the desktop never asks for less motion. `now` null: TimeContext::now().
    ListenerGlyphModel(DelegateListenerController &listener, ReduceMotion *motion = nullptr,
                       std::function<QDateTime()> now = {}, QObject *parent = nullptr);
    ~ListenerGlyphModel() override;

    const ListenerGlyph::Pose &pose() const { return m_pose; }
    const ListenerMood &mood() const { return m_mood; }
    bool needsAttention() const { return m_needsAttention; }
    bool reducesMotion() const { return m_reducesMotion; }
    QString tooltip() const { return glyphToolTip(m_mood, m_needsAttention); }
    // The count beside the glyph: the running mood's count, else 0.
    int count() const { return m_mood.kind == ListenerMood::Kind::running ? m_mood.count : 0; }
    bool isClockRunning() const;
    // The flash in effect, if any: its pose and until when.
    const std::optional<std::pair<ListenerGlyph::Pose, QDateTime>> &flash() const { return m_flash; }

    // Recomputes mood, motion, flash and attention from the listener, then starts the clock. Runs on every change
    // the model watches.
    void update();
    // The window was opened: what ended before now has been seen.
    void markSeen();
    // The pose the glyph heads for at `moment`.
    ListenerGlyph::Pose poseAt(const QDateTime &moment) const;
    // One animation step; the timer's action.
    void tick();

signals:
    void poseChanged();
    void moodChanged();
    void needsAttentionChanged();

private:
    void startClock();

    QPointer<DelegateListenerController> m_listener;
    QPointer<ReduceMotion> m_motion;
    std::function<QDateTime()> m_now;
    QTimer *m_clock; // child
    ListenerGlyph::Pose m_pose = ListenerGlyph::Pose::rest();
    ListenerMood m_mood;
    bool m_needsAttention = false;
    std::optional<std::pair<ListenerGlyph::Pose, QDateTime>> m_flash;
    QSet<QUuid> m_flashed;
    QDateTime m_seenAt;
    QDateTime m_launchedAt;
    bool m_reducesMotion = false;
};

} // namespace tandro

Q_DECLARE_METATYPE(tandro::ListenerMood)
