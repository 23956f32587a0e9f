// The REST interface under /rest/v1, in PostgREST's wire form: table reads with column lists, filters, order,
// paging and exact counts (GET and HEAD), inserts and upserts, filtered updates and deletes with returned rows,
// single-object answers, and procedure calls.
#pragma once

#include "service/HttpServer.h"
#include "service/RestError.h"
#include "service/Rows.h"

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

private:
    HttpResponse read(const HttpRequest &request, const Table &table, const Caller &caller);
    HttpResponse insert(const HttpRequest &request, const Table &table, const Caller &caller);
    HttpResponse update(const HttpRequest &request, const Table &table, const Caller &caller);
    HttpResponse remove(const HttpRequest &request, const Table &table, const Caller &caller);
    HttpResponse call(const HttpRequest &request, const QString &name, const Caller &caller);

    Rows &m_rows;
    Procedures &m_procedures;
};

} // namespace tandro::service
