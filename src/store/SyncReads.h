// What one paged read of the incremental sync gives: the rows, the server's clock and the newest row stamp.
#pragma once

#include "store/SyncState.h"

#include <QDateTime>

#include <optional>

namespace tandro {

// A Page, and the newest "updated_at" among its rows. An attachment record does not carry its stamp, so the read
// takes it from each row beside the record; it stands in for the server's clock when an answer lacks a "Date".
template <typename Row>
struct StampedPage
{
    Page<Row> page;
    std::optional<QDateTime> latestStamp;

    bool operator==(const StampedPage &) const = default;
};

} // namespace tandro
