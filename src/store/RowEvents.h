// How rows learnt from the backend (sync, refetch, realtime) are applied to a local row array: the change events,
// the one merge that leaves rows with an unconfirmed local change alone, the full-list reconcile, and the cache of
// row positions by id. Pure and main-thread agnostic; the Store binds its pending test to them.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <type_traits>

namespace tandro {

// One change to apply locally to a row type with a UUID `id` and field-by-field equality (TaskItem, Attachment).
template <typename Row>
struct RowEvent
{
    enum class Kind {
        upsert,  // the row now has this value
        remove,  // the row with this id no longer exists
        refetch, // the row must be read again; the merge ignores it, the incoming flush collects it
    };

    Kind kind = Kind::upsert;
    QUuid id;
    Row row; // the value of an upsert

    static RowEvent upsert(Row row)
    {
        const QUuid id = row.id;
        return RowEvent{Kind::upsert, id, std::move(row)};
    }
    static RowEvent remove(const QUuid &id) { return RowEvent{Kind::remove, id, Row()}; }
    static RowEvent refetch(const QUuid &id) { return RowEvent{Kind::refetch, id, Row()}; }

    bool operator==(const RowEvent &) const = default;
};

// Whether a row has a local write in flight or was deleted on this device: the merge never touches such a row.
using PendingTest = std::function<bool(const QUuid &id)>;

// Whether an upsert carries an older value of its row than one the server sent before: the merge skips it, so a
// read that started before a change and lands after it cannot take the change back.
template <typename Row>
using StaleTest = std::function<bool(const Row &row)>;

// The events applied in order to a copy of `rows`, or nothing when that changes nothing (so callers skip publishing,
// animating and saving). Within one list the last event for an id decides; an upsert equal to the local row changes
// nothing; a row appended by an earlier upsert can be replaced or removed by a later event. With duplicate ids the
// first row is the one replaced, and a removal removes every row of that id. Events for pending ids are skipped, and
// so are stale upserts.
template <typename Row>
std::optional<QList<Row>> mergeRowEvents(const QList<RowEvent<Row>> &events, const QList<Row> &rows,
                                         const PendingTest &isPending,
                                         const std::type_identity_t<StaleTest<Row>> &isStale = {})
{
    if (events.isEmpty()) {
        return std::nullopt;
    }
    QHash<QUuid, qsizetype> positions;
    positions.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!positions.contains(rows.at(i).id)) {
            positions.insert(rows.at(i).id, i);
        }
    }
    QList<Row> working = rows; // shared until the first write
    QSet<QUuid> removed;
    bool changed = false;
    for (const RowEvent<Row> &event : events) {
        switch (event.kind) {
        case RowEvent<Row>::Kind::upsert: {
            if (isPending(event.id) || (isStale && isStale(event.row))) {
                break;
            }
            const auto found = positions.constFind(event.id);
            if (found == positions.constEnd()) {
                positions.insert(event.id, working.size());
                working.append(event.row);
                changed = true;
            } else if (removed.remove(event.id)) {
                working[*found] = event.row;
                changed = true;
            } else if (!(working.at(*found) == event.row)) {
                working[*found] = event.row;
                changed = true;
            }
            break;
        }
        case RowEvent<Row>::Kind::remove:
            if (isPending(event.id) || !positions.contains(event.id)) {
                break;
            }
            if (!removed.contains(event.id)) {
                removed.insert(event.id);
                changed = true;
            }
            break;
        case RowEvent<Row>::Kind::refetch:
            break;
        }
    }
    if (!changed) {
        return std::nullopt;
    }
    if (!removed.isEmpty()) {
        working.removeIf([&removed](const Row &row) { return removed.contains(row.id); });
    }
    return working;
}

// The fetched list is the whole server table: an upsert per fetched row, then a removal per local row the server no
// longer has, merged as above.
template <typename Row>
std::optional<QList<Row>> reconcileRows(const QList<Row> &rows, const QList<Row> &fetched, const PendingTest &isPending,
                                        const std::type_identity_t<StaleTest<Row>> &isStale = {})
{
    QList<RowEvent<Row>> events;
    events.reserve(fetched.size());
    QSet<QUuid> fetchedIds;
    fetchedIds.reserve(fetched.size());
    for (const Row &row : fetched) {
        fetchedIds.insert(row.id);
        events.append(RowEvent<Row>::upsert(row));
    }
    for (const Row &row : rows) {
        if (!fetchedIds.contains(row.id)) {
            events.append(RowEvent<Row>::remove(row.id));
        }
    }
    return mergeRowEvents(events, rows, isPending, isStale);
}

// One upsert per row, in order.
template <typename Row>
QList<RowEvent<Row>> upsertEvents(const QList<Row> &rows)
{
    QList<RowEvent<Row>> events;
    events.reserve(rows.size());
    for (const Row &row : rows) {
        events.append(RowEvent<Row>::upsert(row));
    }
    return events;
}

// One removal per id.
template <typename Row>
QList<RowEvent<Row>> deleteEvents(const QSet<QUuid> &ids)
{
    QList<RowEvent<Row>> events;
    events.reserve(ids.size());
    for (const QUuid &id : ids) {
        events.append(RowEvent<Row>::remove(id));
    }
    return events;
}

// The one position where `after` holds a new value of the row `before` has there, every other row being equal and
// in its place; nothing when the arrays differ in size, in more or fewer rows, or in an id. A caller can then take in
// the change row by row instead of as a new array.
template <typename Row>
std::optional<qsizetype> soleReplacedRow(const QList<Row> &before, const QList<Row> &after)
{
    if (before.size() != after.size()) {
        return std::nullopt;
    }
    std::optional<qsizetype> replaced;
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before.at(i) == after.at(i)) {
            continue;
        }
        if (replaced || before.at(i).id != after.at(i).id) {
            return std::nullopt;
        }
        replaced = i;
    }
    return replaced;
}

// Positions of the row ids in one row array, checked against the array's revision (which its owner advances on
// every assignment). A hit is one hash lookup and one id comparison; a miss after a change rebuilds once.
struct RowIndex
{
    QHash<QUuid, qsizetype> positions;
    qint64 revision = -1;

    template <typename Row>
    std::optional<qsizetype> position(const QUuid &id, const QList<Row> &rows, qint64 rowsRevision)
    {
        if (const auto found = positions.constFind(id);
            found != positions.constEnd() && *found < rows.size() && rows.at(*found).id == id) {
            return *found;
        }
        if (rowsRevision == revision) {
            return std::nullopt;
        }
        positions.clear();
        positions.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!positions.contains(rows.at(i).id)) {
                positions.insert(rows.at(i).id, i);
            }
        }
        revision = rowsRevision;
        if (const auto found = positions.constFind(id); found != positions.constEnd()) {
            return *found;
        }
        return std::nullopt;
    }
};

} // namespace tandro
