// The offline snapshot: the last known copy of one user's tasks, projects, attachments, custom filters, settings
// row and sync watermarks, kept as one JSON file so the app shows the user's data at start before the first load.
//
// The file is "cache-<user id in lower case>.json" in the app's data folder, private to the user (0600) and always
// replaced whole. Reading never fails loudly: a missing, unreadable or damaged file reads as no snapshot and is left
// for the next write to replace.
#pragma once

#include "model/Attachment.h"
#include "model/CustomFilter.h"
#include "model/Project.h"
#include "model/TaskItem.h"
#include "model/UserSettings.h"
#include "store/SyncState.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace tandro {

// Each element in its backend row form. "tasks" and "projects" are required (missing or null fail the whole
// snapshot); "attachments" and "customFilters" read missing or null as empty, "settings" as none, "sync" as no
// watermarks. Writing always writes "sync", and "settings" only when there is a row. Decoding throws DecodeError.
struct Snapshot
{
    QList<TaskItem> tasks;
    QList<Project> projects;
    QList<Attachment> attachments;
    QList<CustomFilter> customFilters;
    std::optional<UserSettings> settings;
    std::optional<SyncState> sync;

    bool operator==(const Snapshot &) const = default;

    static Snapshot fromJson(const QJsonObject &json);
};

// Compact UTF-8 JSON of the snapshot: each row in its record's own JSON form, large row lists encoded in parallel.
QByteArray encodeSnapshot(const Snapshot &snapshot);
// Encodes snapshot after snapshot, keeping each task's and attachment's JSON from one write to the next, so after a
// change only the rows that changed are encoded anew (an unchanged row costs one comparison). One encode at a time;
// the writer never runs two.
class SnapshotEncoder
{
public:
    // The JSON in pieces, to be written one after another: a file write needs no joined copy of megabytes. The
    // pieces of tasks and attachments share their JSON with the encoder's cache.
    QList<QByteArray> encodePieces(const Snapshot &snapshot);
    QByteArray encode(const Snapshot &snapshot);

private:
    template <typename Row>
    using RowCache = QHash<QUuid, std::pair<Row, QByteArray>>;

    template <typename Row>
    void appendArray(QList<QByteArray> &pieces, const QList<Row> &rows, RowCache<Row> *cache);

    RowCache<TaskItem> m_tasks;
    RowCache<Attachment> m_attachments;
};

// Throws DecodeError for anything but a snapshot.
Snapshot decodeSnapshot(const QByteArray &bytes);

// The app's data folder (the platform's application data location).
QString defaultDataFolder();
// "cache-" + the user id in lower case + ".json".
QString cacheFileName(const QUuid &userId);
// The file in `folder`, creating the folder (private to the user) when it is missing; a folder that cannot be made
// only makes the file operation that follows fail.
QString cacheFilePath(const QString &folder, const QUuid &userId);

// The snapshot in the user's file, or nothing when the file is missing, unreadable or not a snapshot.
std::optional<Snapshot> readSnapshotFile(const QString &folder, const QUuid &userId);
// Deletes the user's file (sign-out); a missing file or a failure is ignored.
void removeCacheFile(const QString &folder, const QUuid &userId);

} // namespace tandro
