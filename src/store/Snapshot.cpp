// The snapshot's JSON form and its file.
#include "store/Snapshot.h"

#include "platform/AsyncPool.h"
#include "platform/Json.h"
#include "platform/JsonKeys.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace tandro {
namespace {

constexpr QLatin1StringView KeyAttachments("attachments");
constexpr QLatin1StringView KeyCustomFilters("customFilters");
constexpr QLatin1StringView KeySettings("settings");
constexpr QLatin1StringView KeySync("sync");

template <typename Row>
QList<Row> rowsOf(const QJsonArray &array, QLatin1StringView key)
{
    // Large lists are decoded in chunks side by side: reading a QJsonArray from several threads is safe, and the
    // rows' timestamps make decoding the larger part of a start-up read.
    constexpr qsizetype ChunkSize = 1000;
    struct Chunk
    {
        QList<Row> rows;
        std::optional<DecodeError> error;
    };
    const auto decodeChunk = [&array, key](qsizetype index) {
        Chunk chunk;
        const qsizetype begin = index * ChunkSize;
        const qsizetype end = std::min(begin + ChunkSize, array.size());
        chunk.rows.reserve(end - begin);
        try {
            for (qsizetype i = begin; i < end; ++i) {
                const QJsonValue element = array.at(i);
                if (!element.isObject()) {
                    throw json::typeMismatch(key, QLatin1StringView("an array of objects"));
                }
                chunk.rows.append(Row::fromJson(element.toObject()));
            }
        } catch (const DecodeError &error) {
            chunk.error = error;
        }
        return chunk;
    };
    QList<Chunk> chunks = mappedInParallel((array.size() + ChunkSize - 1) / ChunkSize, decodeChunk);
    QList<Row> rows;
    rows.reserve(array.size());
    for (Chunk &chunk : chunks) {
        if (chunk.error) {
            throw *chunk.error;
        }
        rows.append(std::move(chunk.rows));
    }
    return rows;
}

// A compact JSON writer for the snapshot's size: the rows' own JSON objects written straight into one buffer, chunks
// of rows encoded side by side on worker threads. Qt's document writer builds and copies the whole tree first,
// which for ten thousand tasks takes most of a second under load.
// UTF-16 straight to escaped UTF-8 in the output buffer: no temporary per string, no append per character.
void writeString(QByteArray &out, QStringView text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    const qsizetype start = out.size();
    out.resize(start + 2 + 6 * text.size()); // the longest form of one UTF-16 unit is "\u00XX"
    char *p = out.data() + start;
    *p++ = '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            if (c == u'"' || c == u'\\') {
                *p++ = '\\';
                *p++ = char(c);
            } else if (c < 0x20) {
                *p++ = '\\';
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = Hex[c >> 4];
                *p++ = Hex[c & 0xF];
            } else {
                *p++ = char(c);
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[++i].unicode());
            *p++ = char(0xF0 | (code >> 18));
            *p++ = char(0x80 | ((code >> 12) & 0x3F));
            *p++ = char(0x80 | ((code >> 6) & 0x3F));
            *p++ = char(0x80 | (code & 0x3F));
        } else {
            // A lone surrogate is no character; it is written as U+FFFD, as Qt's own encoder does.
            const char16_t unit = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
            *p++ = char(0xE0 | (unit >> 12));
            *p++ = char(0x80 | ((unit >> 6) & 0x3F));
            *p++ = char(0x80 | (unit & 0x3F));
        }
    }
    *p++ = '"';
    out.resize(p - out.constData());
}

void writeValue(QByteArray &out, const QJsonValue &value);

void writeObject(QByteArray &out, const QJsonObject &object)
{
    out += '{';
    bool first = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!first) {
            out += ',';
        }
        first = false;
        writeString(out, it.key());
        out += ':';
        writeValue(out, it.value());
    }
    out += '}';
}

void writeValue(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        return;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number)) {
            out += "null";
        } else if (number == std::trunc(number) && std::abs(number) < 9007199254740992.0) {
            out += QByteArray::number(static_cast<qint64>(number));
        } else {
            out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        }
        return;
    }
    case QJsonValue::String:
        writeString(out, value.toString());
        return;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const QJsonValue &element : value.toArray()) {
            if (!first) {
                out += ',';
            }
            first = false;
            writeValue(out, element);
        }
        out += ']';
        return;
    }
    case QJsonValue::Object:
        writeObject(out, value.toObject());
        return;
    }
}

QByteArray encodedRow(const QJsonObject &json)
{
    QByteArray out;
    out.reserve(512);
    writeObject(out, json);
    return out;
}

} // namespace

// The rows as a JSON array, appended to `pieces`; rows equal to their cached value reuse their cached JSON. Chunks of
// rows are encoded side by side, reading the cache only; the cache is renewed after. A cached row's JSON goes into
// the pieces as a share of the cache's, so a write holds no second copy of the file's text.
template <typename Row>
void SnapshotEncoder::appendArray(QList<QByteArray> &pieces, const QList<Row> &rows, RowCache<Row> *cache)
{
    constexpr qsizetype ChunkSize = 1000;
    struct Chunk
    {
        QList<QByteArray> pieces;
        QList<std::pair<qsizetype, QByteArray>> fresh; // rows encoded anew: their index and JSON
    };
    const auto encodeChunk = [&rows, cache](qsizetype index) {
        static const QByteArray comma = QByteArray::fromRawData(",", 1);
        Chunk chunk;
        const qsizetype begin = index * ChunkSize;
        const qsizetype end = std::min(begin + ChunkSize, rows.size());
        if (!cache) {
            QByteArray out;
            for (qsizetype i = begin; i < end; ++i) {
                if (i > 0) {
                    out += ',';
                }
                writeObject(out, rows.at(i).toJson());
            }
            chunk.pieces.append(out);
            return chunk;
        }
        chunk.pieces.reserve(2 * (end - begin));
        for (qsizetype i = begin; i < end; ++i) {
            if (i > 0) {
                chunk.pieces.append(comma);
            }
            const Row &row = rows.at(i);
            const auto cached = std::as_const(*cache).find(row.id);
            if (cached != cache->cend() && cached->first == row) {
                chunk.pieces.append(cached->second);
                continue;
            }
            QByteArray json = encodedRow(row.toJson());
            json.squeeze(); // kept until the row changes: no spare capacity
            chunk.pieces.append(json);
            chunk.fresh.append({i, std::move(json)});
        }
        return chunk;
    };
    QList<Chunk> chunks = mappedInParallel((rows.size() + ChunkSize - 1) / ChunkSize, encodeChunk);
    pieces.append(QByteArray("["));
    for (const Chunk &chunk : std::as_const(chunks)) {
        pieces.append(chunk.pieces);
    }
    pieces.append(QByteArray("]"));

    if (cache) {
        // Renewed whole, so rows that are gone leave the cache.
        RowCache<Row> renewed;
        renewed.reserve(rows.size());
        for (const Row &row : rows) {
            if (const auto cached = std::as_const(*cache).find(row.id); cached != cache->cend()) {
                renewed.insert(row.id, *cached);
            }
        }
        for (Chunk &chunk : chunks) {
            for (auto &[index, json] : chunk.fresh) {
                renewed.insert(rows.at(index).id, {rows.at(index), std::move(json)});
            }
        }
        *cache = std::move(renewed);
    }
}

QList<QByteArray> SnapshotEncoder::encodePieces(const Snapshot &snapshot)
{
    QList<QByteArray> pieces;
    const auto key = [&pieces](QLatin1StringView name) {
        QByteArray text(pieces.isEmpty() ? "{" : ",");
        writeString(text, QString(name));
        text += ':';
        pieces.append(text);
    };
    key(KeyTasks);
    appendArray(pieces, snapshot.tasks, &m_tasks);
    key(KeyProjects);
    appendArray<Project>(pieces, snapshot.projects, nullptr);
    key(KeyAttachments);
    appendArray(pieces, snapshot.attachments, &m_attachments);
    key(KeyCustomFilters);
    appendArray<CustomFilter>(pieces, snapshot.customFilters, nullptr);
    if (snapshot.settings) {
        key(KeySettings);
        pieces.append(encodedRow(snapshot.settings->toJson()));
    }
    key(KeySync);
    pieces.append(encodedRow(snapshot.sync.value_or(SyncState()).toJson()) + '}');
    return pieces;
}

QByteArray SnapshotEncoder::encode(const Snapshot &snapshot)
{
    return encodePieces(snapshot).join();
}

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

QByteArray encodeSnapshot(const Snapshot &snapshot)
{
    return SnapshotEncoder().encode(snapshot);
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
