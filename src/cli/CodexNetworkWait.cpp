// Ending a Codex turn that waits for the network for too long.
#include "cli/CodexNetworkWait.h"

#include "cli/OutputText.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QJsonObject>

namespace tandro {

namespace {

std::optional<QJsonObject> eventOf(const QString &line)
{
    const QString trimmed = trimSpacesAndTabs(line);
    if (!trimmed.startsWith(u'{')) {
        return std::nullopt;
    }
    std::optional<QJsonObject> event = parseJsonObjectLine(trimmed);
    if (!event || !json::lenientString(*event, KeyType)) {
        return std::nullopt;
    }
    return event;
}

std::optional<QString> errorMessage(const QJsonObject &event)
{
    if (json::lenientString(event, KeyType) != u"error") {
        return std::nullopt;
    }
    return json::lenientString(event, KeyMessage);
}

bool saysWaitingForNetwork(const QJsonObject &event)
{
    const std::optional<QString> message = errorMessage(event);
    return message && message->contains(QLatin1StringView("waiting for network"), Qt::CaseInsensitive);
}

// "Reconnecting... 2/5 (…)" and "Reconnecting... waiting for network (…)".
bool saysReconnecting(const QJsonObject &event)
{
    const std::optional<QString> message = errorMessage(event);
    return message && trimSpacesAndTabs(*message).startsWith(QLatin1StringView("reconnecting"), Qt::CaseInsensitive);
}

// An error event, or an item that is an error (such as the notice of falling back to another transport): Codex
// telling of its trouble, not getting on with the turn.
bool isErrorNotice(const QJsonObject &event)
{
    if (errorMessage(event)) {
        return true;
    }
    const std::optional<QJsonObject> item = json::lenientObject(event, KeyItem);
    return item && json::lenientString(*item, KeyType) == u"error";
}

} // namespace

bool isWaitingForNetworkEvent(const QString &line)
{
    const std::optional<QJsonObject> event = eventOf(line);
    return event && saysWaitingForNetwork(*event);
}

CodexNetworkWait::CodexNetworkWait(std::function<void()> onGiveUp, SteadyClock &clock, Nanoseconds limit)
    : m_onGiveUp(std::move(onGiveUp))
    , m_clock(clock)
    , m_limit(limit)
{}

CodexNetworkWait::~CodexNetworkWait()
{
    stopWaiting();
}

void CodexNetworkWait::takeLine(const QString &line)
{
    if (m_hasGivenUp) {
        return;
    }
    const std::optional<QJsonObject> event = eventOf(line);
    if (!event) {
        return;
    }
    if (!saysReconnecting(*event)) {
        if (!isErrorNotice(*event)) {
            stopWaiting();
        }
        return;
    }
    if (isWaiting()) {
        return; // the wait counts from its first reconnect
    }
    m_giveUp = m_clock.schedule(m_clock.now() + m_limit, [this] {
        m_giveUp = 0;
        m_hasGivenUp = true;
        if (m_onGiveUp) {
            m_onGiveUp();
        }
    });
}

void CodexNetworkWait::stopWaiting()
{
    if (m_giveUp != 0) {
        m_clock.unschedule(std::exchange(m_giveUp, 0));
    }
}

} // namespace tandro
