// Realtime change messages read as row events.
#include "store/RealtimeEvents.h"

#include "platform/Text.h"

namespace tandro {

std::optional<QUuid> recordId(const QJsonObject &record)
{
    const QJsonValue id = record.value(QLatin1StringView("id"));
    if (!id.isString()) {
        return std::nullopt;
    }
    return parseUuid(id.toString());
}

} // namespace tandro
