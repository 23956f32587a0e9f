// Small helpers the delegation records share: the parameter map type, reading and writing parameter maps, the
// horizontal-whitespace trim and the line-break set.
#pragma once

#include "platform/EnumWords.h"
#include "platform/Errors.h"
#include "platform/Json.h"

#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

namespace tandro {

// Named parameters of a route, a send or a run. A sorted map, so equality and hashing never depend on the order in
// which entries were inserted.
using ParamMap = QMap<QString, QString>;

namespace coding {

// Removes spaces, tabs and the other horizontal white space (Unicode space separators) from both ends; line breaks
// stay. This is the "trimmed" of user-typed options, names and values.
QString trimBlanks(QStringView text);

// A line break: LF, VT, FF, CR, NEL (U+0085), the line separator (U+2028) or the paragraph separator (U+2029).
bool isLineBreak(QChar c);

// A parameter object whose values must all be texts; anything else fails (strict rows).
ParamMap requiredParams(const QJsonObject &object, QLatin1StringView key);
// A parameter object read leniently: missing, null, not an object or holding a non-text value give an empty map.
ParamMap lenientParams(const QJsonObject &object, QLatin1StringView key);
QJsonObject paramsToJson(const ParamMap &params);

// A list of texts that must all be texts.
QList<QString> requiredStringList(const QJsonObject &object, QLatin1StringView key);

} // namespace coding
} // namespace tandro
