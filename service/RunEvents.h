// The timeline of every run: as a dispatch row changes, whoever changed it (the agent API, a Mac's REST write, the
// expiry pass), the service writes the matching "delegate_run_events" row inside the same transaction, and puts the
// task back to "todo" when its work ended without getting done.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tandro::service {

class Rows;

// The event a change of a dispatch from `before` to `after` makes, and its message; nothing for a change the
// timeline doesn't show (the same stage written again, a summary, a session id). `before` is empty for an insert.
struct RunEventKind
{
    QString kind;
    std::optional<QString> message;

    bool operator==(const RunEventKind &) const = default;
};
std::optional<RunEventKind> runEventFor(const QJsonObject &before, const QJsonObject &after);

void installRunEvents(Rows &rows);

} // namespace tandro::service
