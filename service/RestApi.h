// The REST interface under /rest/v1, in PostgREST's wire form: table reads with column lists, filters, order,
// paging and exact counts (GET and HEAD), inserts and upserts, filtered updates and deletes with returned rows,
// single-object answers, and procedure calls.
#pragma once

#include "service/HttpServer.h"
#include "service/RateLimiter.h"
#include "service/RestError.h"
#include "service/Rows.h"

#include <map>

namespace tandro::service {

class Procedures;

class RestApi
{
public:
    RestApi(Rows &rows, Procedures &procedures);

    // `path` is the rest after /rest/v1 ("/tasks", "/rpc/roll_over_my_tasks"); `caller` was verified by the
    // service (anonymous for the publishable key alone).
    HttpResponse handle(const HttpRequest &request, const QString &path, const Caller &caller);

    // The PostgREST error answer for `error`.
    static HttpResponse errorResponse(const RestError &error);

    // Forgets insert counts that have aged out; the service's scheduler runs it.
    void pruneLimits();

private:
    HttpResponse read(const HttpRequest &request, const Table &table, const Caller &caller);
    HttpResponse insert(const HttpRequest &request, const Table &table, const Caller &caller);
    HttpResponse update(const HttpRequest &request, const Table &table, const Caller &caller);
    HttpResponse remove(const HttpRequest &request, const Table &table, const Caller &caller);
    HttpResponse call(const HttpRequest &request, const QString &name, const Caller &caller);
    // Throws RestError when an insert of `rows` rows into `table` from this client goes past the table's limit.
    void checkInsertLimit(const HttpRequest &request, const Table &table, int rows);

    Rows &m_rows;
    Procedures &m_procedures;
    std::map<QString, RateLimiter> m_insertLimits; // per limited table, keyed by client address
};

} // namespace tandro::service
