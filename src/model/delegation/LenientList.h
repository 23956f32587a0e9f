// Decodes a JSON array of records, leaving out the elements that fail, so one bad row never costs the others.
#pragma once

#include "platform/Errors.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <concepts>

namespace tandro {

template <typename T>
concept DecodableRecord = requires(const QJsonObject &json)
{
    {
        T::fromJson(json)
        } -> std::convertible_to<T>;
};

// The elements that decoded, in their input order. Skipped elements (not an object, or an object whose decoding
// throws DecodeError) are not reported. Only decoded, never encoded.
template <DecodableRecord T>
struct LenientList
{
    QList<T> items;

    bool operator==(const LenientList &) const = default;

    // Throws DecodeError when the value is not an array; never for its elements. Every element is visited exactly
    // once, so it ends on any input.
    static LenientList fromJson(const QJsonValue &json)
    {
        if (!json.isArray()) {
            throw DecodeError(DecodeError::Kind::typeMismatch, QString(), QStringLiteral("Expected a JSON array."));
        }
        return fromJson(json.toArray());
    }

    static LenientList fromJson(const QJsonArray &array)
    {
        LenientList list;
        list.items.reserve(array.size());
        for (const QJsonValue &element : array) {
            if (!element.isObject()) {
                continue;
            }
            try {
                list.items.append(T::fromJson(element.toObject()));
            } catch (const DecodeError &) {
                // Left out by design: the rest of the list still loads.
            }
        }
        return list;
    }
};

} // namespace tandro
