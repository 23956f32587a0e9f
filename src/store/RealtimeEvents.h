// Realtime change messages of tasks and attachments read as row events. Pure; any thread.
#pragma once

#include "backend/RealtimeChannel.h"
#include "store/RowEvents.h"

#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace tandro {

// The UUID under "id" of a record: a JSON string in the 36-character form, either case; nothing otherwise.
std::optional<QUuid> recordId(const QJsonObject &record);

// One change as a row event: an insert or update that decodes is an upsert (an update overlays the new row on the
// old one, so a message with only some columns still decodes); one that does not is a refetch of the new row's id;
// a delete removes the old row's id. Nothing when no usable id is left: the caller refreshes in full instead.
template <typename Row>
std::optional<RowEvent<Row>> decodeRowEvent(const ChangeMessage &message)
{
    const auto upsertOrRefetch = [&message](const QJsonObject &merged) -> std::optional<RowEvent<Row>> {
        try {
            return RowEvent<Row>::upsert(Row::fromJson(merged));
        } catch (const std::exception &) {
            if (const std::optional<QUuid> id = recordId(message.record)) {
                return RowEvent<Row>::refetch(*id);
            }
            return std::nullopt;
        }
    };
    switch (message.type) {
    case ChangeEvent::insert:
        return upsertOrRefetch(message.record);
    case ChangeEvent::update: {
        QJsonObject merged = message.oldRecord;
        for (auto it = message.record.begin(); it != message.record.end(); ++it) {
            merged.insert(it.key(), it.value());
        }
        return upsertOrRefetch(merged);
    }
    case ChangeEvent::remove:
        if (const std::optional<QUuid> id = recordId(message.oldRecord)) {
            return RowEvent<Row>::remove(*id);
        }
        return std::nullopt;
    case ChangeEvent::all:
        break;
    }
    return std::nullopt;
}

} // namespace tandro
