// Helpers of the Store's coroutines: the check after every wait that the Store is still open and the work still
// wanted, reads of whole row lists and of rows by id, and the classification of a refused column.
#pragma once

#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "platform/Async.h"
#include "store/Orderings.h"
#include "store/Store.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace tandro {

// Throws CancelledError when the Store went away or was closed while the caller waited, or `token` was cancelled.
// Call it first after every co_await of a Store coroutine: the Store may be gone by then.
inline void throwIfStopped(const QPointer<Store> &store, const CancelToken &token)
{
    if (!store || store->isClosed()) {
        throw CancelledError();
    }
    token.throwIfCancelled();
}

// The answer of `query` decoded strictly: one row that does not decode fails the whole read.
template <typename Row>
QCoro::Task<QList<Row>> readRows(RestQuery query, CancelToken token)
{
    const RestResponse answer = co_await query.execute(token);
    token.throwIfCancelled();
    co_return answer.decodeRows<Row>();
}

inline QList<FilterValue> idValues(const QList<QUuid> &ids)
{
    QList<FilterValue> values;
    values.reserve(ids.size());
    for (const QUuid &id : ids) {
        values.append(FilterValue(id));
    }
    return values;
}

// Rows of `table` whose id is in `ids`, read 100 ids per request, one request after the other, in the order given.
template <typename Row>
QCoro::Task<QList<Row>> readRowsByIds(BackendClient *client, QString table, QList<QUuid> ids, CancelToken token)
{
    constexpr qsizetype IdsPerRequest = 100;
    QList<Row> rows;
    for (const QList<QUuid> &chunk : chunkIds(IdsPerRequest, ids)) {
        rows.append(
            co_await readRows<Row>(client->from(table).select().in(QStringLiteral("id"), idValues(chunk)), token));
    }
    co_return rows;
}

// Awaits one of several reads started side by side: its value, or nothing after a failure, which is kept in
// `*failure` when it is the first and then stops the other reads through `siblings`. `failure` lives in the awaiting
// frame.
template <typename T>
QCoro::Task<std::optional<T>> awaitSibling(QCoro::Task<T> task, std::exception_ptr *failure, CancelToken siblings)
{
    try {
        co_return std::optional<T>(co_await std::move(task));
    } catch (...) {
        if (!*failure) {
            *failure = std::current_exception();
            siblings.cancel();
        }
        co_return std::nullopt;
    }
}

inline QCoro::Task<> awaitSibling(QCoro::Task<> task, std::exception_ptr *failure, CancelToken siblings)
{
    try {
        co_await std::move(task);
    } catch (...) {
        if (!*failure) {
            *failure = std::current_exception();
            siblings.cancel();
        }
    }
}

// Sleeps `pause` on `clock`, then runs `work` unless `token` was cancelled meanwhile: the body of every delayed
// reload, which a newer trigger cancels.
inline QCoro::Task<> runAfterPause(SteadyClock *clock, Nanoseconds pause,
                                   std::function<QCoro::Task<>(CancelToken)> work, CancelToken token)
{
    try {
        co_await sleepFor(*clock, pause, token);
    } catch (const CancelledError &) {
        co_return;
    }
    if (token.isCancelled()) {
        co_return;
    }
    co_await work(token);
}

// Whether the failure is the REST service's refusal of a column the table lacks ("42703"): an older schema.
inline bool isUnknownColumn(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PostgrestError &error) {
        return error.code() == QLatin1StringView("42703");
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace tandro
