// The glyph's mood, flashes, attention and easing.
#include "listenerui/ListenerGlyphModel.h"

#include "listener/DelegateListenerController.h"
#include "platform/Observable.h"
#include "platform/TimeContext.h"
#include "ui/ReduceMotion.h"

#include <QTimer>

#include <cmath>
#include <numbers>

namespace tandro {
namespace {

// The glyph's state is derived from the listener in two stages. A change in the listener or in the
// motion setting calls update(), which works out the mood, the motion setting, the flash and the
// attention flag and then starts the clock. Each clock tick asks poseAt() for the target those
// values give at that moment, moves the stored pose part of the way there, and stops the clock
// once nothing moves. Drawing code therefore sees an eased pose, while mood and attention change
// at once.
bool isBlocked(const DelegateDispatch &dispatch)
{
    return dispatch.outcome == QStringLiteral("blocked");
}

} // namespace

QString glyphToolTip(const ListenerMood &mood, bool needsAttention)
{
    QString sentence;
    switch (mood.kind) {
    case ListenerMood::Kind::signedOut:
        sentence = QStringLiteral("Tandro: signed out");
        break;
    case ListenerMood::Kind::offline:
        sentence = QStringLiteral("Tandro: listening, reconnecting");
        break;
    case ListenerMood::Kind::listening:
        sentence = QStringLiteral("Tandro: listening for delegated tasks");
        break;
    case ListenerMood::Kind::running:
        sentence = mood.count == 1 ? QStringLiteral("Tandro: running a delegated task")
                                   : QStringLiteral("Tandro: running %1 delegated tasks").arg(mood.count);
        break;
    }
    if (needsAttention) {
        sentence += QStringLiteral(", a run needs you");
    }
    return sentence;
}

ListenerGlyphModel::ListenerGlyphModel(DelegateListenerController &listener, ReduceMotion *motion,
                                       std::function<QDateTime()> now, QObject *parent)
    : QObject(parent)
    , m_listener(&listener)
    , m_motion(motion)
    , m_now(now ? std::move(now) : std::function<QDateTime()>(&TimeContext::now))
    , m_clock(new QTimer(this))
{
    m_clock->setInterval(1000 / FramesPerSecond);
    m_clock->setTimerType(Qt::PreciseTimer);
    connect(m_clock, &QTimer::timeout, this, &ListenerGlyphModel::tick);
    // Both marks must be set before update() runs, because it compares finish times with them.
    // Starting them at launch keeps runs that ended earlier from flashing or raising the attention
    // dot.
    m_launchedAt = m_now();
    m_seenAt = m_launchedAt;
    for (auto signal :
         {&DelegateListenerController::userIdChanged, &DelegateListenerController::runningChanged,
          &DelegateListenerController::isConnectedChanged, &DelegateListenerController::reduceMenuBarMotionChanged,
          &DelegateListenerController::recentChanged}) {
        connect(&listener, signal, this, &ListenerGlyphModel::update);
    }
    if (motion != nullptr) {
        connect(motion, &ReduceMotion::isOnChanged, this, &ListenerGlyphModel::update);
    }
    // The signals report only later changes, so the listener's present state is read once here.
    update();
}

ListenerGlyphModel::~ListenerGlyphModel() = default;

bool ListenerGlyphModel::isClockRunning() const
{
    return m_clock->isActive();
}

void ListenerGlyphModel::update()
{
    if (!m_listener) {
        return;
    }
    const DelegateListenerController &listener = *m_listener;
    const QDateTime now = m_now();

    ListenerMood mood;
    // The order decides which mood wins: signed out hides everything else, and runs in progress
    // hide a lost connection, so "offline" appears only when nothing is running.
    if (!listener.userId()) {
        mood = ListenerMood::signedOut();
    } else if (!listener.running().isEmpty()) {
        mood = ListenerMood::running(int(listener.running().size()));
    } else {
        mood = listener.isConnected() ? ListenerMood::listening() : ListenerMood::offline();
    }
    publish(this, m_mood, mood, &ListenerGlyphModel::moodChanged);

    m_reducesMotion = listener.reduceMenuBarMotion() || (m_motion && m_motion->isOn());

    for (const DelegateDispatch &dispatch : listener.recent()) {
        // A dispatch can stay in the recent list over many updates. Remembering its id lets it
        // start a flash once at most, instead of restarting it on every change.
        if (m_flashed.contains(dispatch.id)) {
            continue;
        }
        const bool ended =
            dispatch.status == DelegateDispatch::Status::done || dispatch.status == DelegateDispatch::Status::failed;
        // A run that has not ended is left out of the set, so a later update can still flash it.
        if (!dispatch.finishedAt || !ended) {
            continue;
        }
        // The id is stored even when the test below turns the flash down, so an old or blocked run
        // is settled for good. A run that ended 59 s ago flashes, one that ended 60 s ago does
        // not. If several qualify in one pass, the last in the list sets the flash.
        m_flashed.insert(dispatch.id);
        const QDateTime &finished = *dispatch.finishedAt;
        if (finished > m_launchedAt && finished.msecsTo(now) < FlashWindowMs && !isBlocked(dispatch)) {
            const ListenerGlyph::Pose pose = dispatch.status == DelegateDispatch::Status::done
                                                 ? ListenerGlyph::Pose::done()
                                                 : ListenerGlyph::Pose::failed();
            m_flash = std::make_pair(pose, now.addMSecs(FlashMs));
        }
    }

    bool attention = false;
    for (const DelegateDispatch &dispatch : listener.recent()) {
        if (dispatch.status == DelegateDispatch::Status::failed || isBlocked(dispatch)) {
            // The comparison is strict, so a run that ended exactly at the seen mark counts as
            // seen. Without a finish time the creation time stands in.
            if (dispatch.finishedAt.value_or(dispatch.createdAt) > m_seenAt) {
                attention = true;
                break;
            }
        }
    }
    publish(this, m_needsAttention, attention, &ListenerGlyphModel::needsAttentionChanged);

    startClock();
}

void ListenerGlyphModel::markSeen()
{
    // The mark has to move before update(), which recomputes attention from scratch against it.
    m_seenAt = m_now();
    update();
}

ListenerGlyph::Pose ListenerGlyphModel::poseAt(const QDateTime &moment) const
{
    // A flash replaces the whole pose, so the mood's hollow, broken and badge values below are not
    // applied until it ends.
    if (m_flash && m_flash->second > moment) {
        return m_flash->first;
    }
    ListenerGlyph::Pose pose = ListenerGlyph::Pose::rest();
    if (m_mood.kind == ListenerMood::Kind::running) {
        if (m_reducesMotion) {
            pose = ListenerGlyph::Pose::runningStill();
        } else {
            const double t = ListenerGlyph::referenceSeconds(moment);
            const double phase = 2 * std::numbers::pi * t / BouncePeriod;
            // The sine is shifted to 0 … 1 and scaled, so each length swings between 3.2 and 10.6.
            // The right bar runs 0.85 of a half turn ahead, which keeps the two nearly opposite:
            // at phase 0 they are 6.9 and about 8.6, a quarter period later 10.6 and about 3.6.
            pose.left.length = (std::sin(phase) * 0.5 + 0.5) * 7.4 + 3.2;
            pose.right.length = (std::sin(phase + 0.85 * std::numbers::pi) * 0.5 + 0.5) * 7.4 + 3.2;
        }
    }
    pose.hollow = m_mood.kind == ListenerMood::Kind::signedOut ? 1 : 0;
    pose.broken = m_mood.kind == ListenerMood::Kind::offline ? 1 : 0;
    pose.badge = m_needsAttention ? 1 : 0;
    return pose;
}

void ListenerGlyphModel::startClock()
{
    // Starting an active QTimer restarts its interval, so frequent updates would keep putting off
    // the next tick.
    if (!m_clock->isActive()) {
        m_clock->start();
    }
}

void ListenerGlyphModel::tick()
{
    const QDateTime now = m_now();
    // The flash is dropped before the target is taken, and the same tick then heads back to the
    // mood's pose.
    if (m_flash && m_flash->second <= now) {
        m_flash.reset();
    }
    const ListenerGlyph::Pose target = poseAt(now);
    ListenerGlyph::Pose next = m_pose.mixed(target, Ease);
    // A flash keeps the clock going even after the pose has reached it, since its end is noticed
    // only by a tick.
    const bool moving = m_flash || (m_mood.kind == ListenerMood::Kind::running && !m_reducesMotion);
    // Each tick leaves 0.76 of the distance, so easing alone never quite arrives: a value 1 away
    // needs 17 ticks, a little over half a second, to come within 0.01. Snapping to the target
    // then gives exact numbers and lets the clock stop.
    if (!moving && next.isClose(target)) {
        next = target;
        m_clock->stop();
    }
    publish(this, m_pose, next, &ListenerGlyphModel::poseChanged);
}

} // namespace tandro
