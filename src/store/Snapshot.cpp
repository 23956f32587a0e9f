// The snapshot's JSON form and its file.
#include "store/Snapshot.h"

#include "platform/Json.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace tandro {
namespace {

constexpr QLatin1StringView KeyTasks("tasks");
constexpr QLatin1StringView KeyProjects("projects");
constexpr QLatin1StringView KeyAttachments("attachments");
constexpr QLatin1StringView KeyCustomFilters("customFilters");
constexpr QLatin1StringView KeySettings("settings");
constexpr QLatin1StringView KeySync("sync");

template <typename Row>
QList<Row> rowsOf(const QJsonArray &array, QLatin1StringView key)
{
    QList<Row> rows;
    rows.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject()) {
            throw json::typeMismatch(key, QLatin1StringView("an array of objects"));
        }
        rows.append(Row::fromJson(element.toObject()));
    }
    return rows;
}

template <typename Row>
QJsonArray arrayOf(const QList<Row> &rows)
{
    QJsonArray array;
    for (const Row &row : rows) {
        array.append(row.toJson());
    }
    return array;
}

} // namespace

Snapshot Snapshot::fromJson(const QJsonObject &json)
{
    Snapshot snapshot;
    snapshot.tasks = rowsOf<TaskItem>(json::requiredArray(json, KeyTasks), KeyTasks);
    snapshot.projects = rowsOf<Project>(json::requiredArray(json, KeyProjects), KeyProjects);
    snapshot.attachments =
        rowsOf<Attachment>(json::optionalArray(json, KeyAttachments).value_or(QJsonArray()), KeyAttachments);
    snapshot.customFilters =
        rowsOf<CustomFilter>(json::optionalArray(json, KeyCustomFilters).value_or(QJsonArray()), KeyCustomFilters);
    if (const std::optional<QJsonObject> settings = json::optionalObject(json, KeySettings)) {
        snapshot.settings = UserSettings::fromJson(*settings);
    }
    if (const std::optional<QJsonObject> sync = json::optionalObject(json, KeySync)) {
        snapshot.sync = SyncState::fromJson(*sync);
    }
    return snapshot;
}

QJsonObject Snapshot::toJson() const
{
    QJsonObject json;
    json.insert(KeyTasks, arrayOf(tasks));
    json.insert(KeyProjects, arrayOf(projects));
    json.insert(KeyAttachments, arrayOf(attachments));
    json.insert(KeyCustomFilters, arrayOf(customFilters));
    if (settings) {
        json.insert(KeySettings, settings->toJson());
    }
    json.insert(KeySync, sync.value_or(SyncState()).toJson());
    return json;
}

QByteArray encodeSnapshot(const Snapshot &snapshot)
{
    return json::compact(snapshot.toJson());
}

Snapshot decodeSnapshot(const QByteArray &bytes)
{
    return Snapshot::fromJson(json::parseObject(bytes));
}

QString defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString cacheFileName(const QUuid &userId)
{
    return QStringLiteral("cache-") + uuidTextLower(userId) + QStringLiteral(".json");
}

QString cacheFilePath(const QString &folder, const QUuid &userId)
{
    if (!QDir(folder).exists() && QDir().mkpath(folder)) {
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return QDir(folder).filePath(cacheFileName(userId));
}

std::optional<Snapshot> readSnapshotFile(const QString &folder, const QUuid &userId)
{
    QFile file(cacheFilePath(folder, userId));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    try {
        return decodeSnapshot(file.readAll());
    } catch (const AppError &) {
        return std::nullopt;
    }
}

void removeCacheFile(const QString &folder, const QUuid &userId)
{
    QFile::remove(cacheFilePath(folder, userId));
}

} // namespace tandro
