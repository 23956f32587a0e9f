// Binds the typed-date readings to the moment and locale of each call, so a list built later reads its own now.
#include "palette/TypedReadings.h"

#include "model/TypedDate.h"
#include "platform/TimeContext.h"

namespace tandro {

PaletteReadings typedReadings()
{
    PaletteReadings readings;
    readings.typedDay = [](const QString &query) { return typedDay(query, TimeContext::now(), TimeContext::locale()); };
    readings.typedTime = [](const QString &query) {
        return typedTime(query, TimeContext::now(), TimeContext::locale());
    };
    return readings;
}

} // namespace tandro
