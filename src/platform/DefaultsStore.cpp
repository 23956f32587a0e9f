// Typed, atomically written JSON preferences.
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>

// Keeps typed preferences in memory and mirrors them to a JSON file. A value passed to setValue
// goes through encode and straight back through decode, so the in-memory map holds the same types
// a later load from disk would produce, and the typed getters can test for one exact type. Each
// change rewrites the whole file through save, while load rebuilds the map from it. Two shared
// stores are created on first use under one mutex, and each store guards its map and path with its
// own mutex; where both are held, the shared one is taken first.
Q_LOGGING_CATEGORY(lcDefaults, "tandro.platform.defaults")

namespace tandro {
namespace {

// Each value is stored as {"<tag>": value}, so the type survives the trip through JSON (where 1 and 1.0 and a
// base64 string and a string would otherwise look alike).
constexpr QLatin1StringView TagBool("bool"), TagInt("int"), TagReal("real"), TagString("string"), TagData("data"),
    TagArray("array"), TagDictionary("dict");

// Wraps a value in its one-key tag object, recursing into lists and maps. QStringList{"a"} becomes
// {"array": [{"string": "a"}]}. One element of an unsupported type, an invalid QVariant included,
// makes the whole container fail, so nothing is stored in part. A type added here needs a matching
// branch in decode, because setValue and save dereference the results unchecked.
std::optional<QJsonValue> encode(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QJsonObject{{TagBool, value.toBool()}};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        // Text keeps all 64 bits; a JSON number would round beyond 2^53.
        return QJsonObject{{TagInt, QString::number(value.toLongLong())}};
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonObject{{TagReal, value.toDouble()}};
    case QMetaType::QString:
        return QJsonObject{{TagString, value.toString()}};
    case QMetaType::QByteArray:
        return QJsonObject{{TagData, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QVariant &element : value.toList()) {
            const std::optional<QJsonValue> encoded = encode(element);
            if (!encoded) {
                return std::nullopt;
            }
            array.append(*encoded);
        }
        return QJsonObject{{TagArray, array}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject dictionary;
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            const std::optional<QJsonValue> encoded = encode(it.value());
            if (!encoded) {
                return std::nullopt;
            }
            dictionary.insert(it.key(), *encoded);
        }
        return QJsonObject{{TagDictionary, dictionary}};
    }
    default:
        return std::nullopt;
    }
}

// Inverse of encode, but stricter than a plain conversion: the tag and the JSON type must agree,
// otherwise the result is nullopt. {"int": "5"} gives a qint64 of 5, while {"int": 5} is rejected
// because integers are stored as text. One bad element rejects the list or map around it.
std::optional<QVariant> decode(const QJsonValue &stored)
{
    const QJsonObject object = stored.toObject();
    // A stored value that is no object turns into an empty one in toObject(), so this test catches
    // it too and keeps constBegin() below from being read on an empty object.
    if (object.size() != 1) {
        return std::nullopt;
    }
    const QString tag = object.constBegin().key();
    const QJsonValue value = object.constBegin().value();
    if (tag == TagBool && value.isBool()) {
        return QVariant(value.toBool());
    }
    if (tag == TagInt && value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        // Text that is not a whole number or does not fit 64 bits clears ok, and the entry is
        // rejected rather than read as 0.
        return ok ? std::optional<QVariant>(QVariant(number)) : std::nullopt;
    }
    if (tag == TagReal && value.isDouble()) {
        return QVariant(value.toDouble());
    }
    if (tag == TagString && value.isString()) {
        return QVariant(value.toString());
    }
    if (tag == TagData && value.isString()) {
        return QVariant(QByteArray::fromBase64(value.toString().toLatin1()));
    }
    if (tag == TagArray && value.isArray()) {
        QVariantList list;
        for (const QJsonValue &element : value.toArray()) {
            std::optional<QVariant> decoded = decode(element);
            if (!decoded) {
                return std::nullopt;
            }
            list.append(*decoded);
        }
        return QVariant(list);
    }
    if (tag == TagDictionary && value.isObject()) {
        QVariantMap map;
        const QJsonObject dictionary = value.toObject();
        for (auto it = dictionary.constBegin(); it != dictionary.constEnd(); ++it) {
            std::optional<QVariant> decoded = decode(it.value());
            if (!decoded) {
                return std::nullopt;
            }
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

// The mutex covers the folder and the creation of both stores. An empty folder means the default
// one.
struct SharedStores
{
    QMutex mutex;
    QString folder;
    std::unique_ptr<DefaultsStore> app;
    std::unique_ptr<DefaultsStore> group;
};

SharedStores &sharedStores()
{
    static SharedStores stores;
    return stores;
}

QString defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Tandro");
}

// The member pointer picks which store to use, so both share one creation path. The lock is held
// while the constructor reads the file, so two threads asking at once still get a single store.
// The folder matters here only at creation; later changes go through setFolderForTesting.
DefaultsStore &sharedStore(std::unique_ptr<DefaultsStore> SharedStores::*which, const QString &fileName)
{
    SharedStores &stores = sharedStores();
    QMutexLocker locker(&stores.mutex);
    std::unique_ptr<DefaultsStore> &store = stores.*which;
    if (!store) {
        const QString folder = stores.folder.isEmpty() ? defaultFolder() : stores.folder;
        store = std::make_unique<DefaultsStore>(folder + u'/' + fileName);
    }
    return *store;
}

} // namespace

// Loads without taking m_mutex, since no other thread can have a reference to the store yet.
DefaultsStore::DefaultsStore(QString filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

DefaultsStore &DefaultsStore::app()
{
    return sharedStore(&SharedStores::app, QStringLiteral("defaults.json"));
}

DefaultsStore &DefaultsStore::group()
{
    return sharedStore(&SharedStores::group, QStringLiteral("group.json"));
}

// An empty folder switches back to the default location. Values in memory are replaced by what the
// new files hold, and a store not created yet picks the folder up on first use.
void DefaultsStore::setFolderForTesting(const QString &folder)
{
    SharedStores &stores = sharedStores();
    QMutexLocker locker(&stores.mutex);
    stores.folder = folder;
    // Existing references stay valid: the stores are re-pointed, not replaced.
    if (stores.app) {
        QMutexLocker storeLocker(&stores.app->m_mutex);
        stores.app->m_filePath = (folder.isEmpty() ? defaultFolder() : folder) + QStringLiteral("/defaults.json");
    }
    if (stores.group) {
        QMutexLocker storeLocker(&stores.group->m_mutex);
        stores.group->m_filePath = (folder.isEmpty() ? defaultFolder() : folder) + QStringLiteral("/group.json");
    }
    // reload takes each store's own mutex, and the file reading there need not hold up callers
    // asking for a shared store.
    locker.unlock();
    if (stores.app) {
        stores.app->reload();
    }
    if (stores.group) {
        stores.group->reload();
    }
}

bool DefaultsStore::contains(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return m_values.contains(key);
}

// A missing key gives an invalid QVariant, whose type matches none of those the typed getters test
// for, so they return nullopt for it.
QVariant DefaultsStore::value(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    return m_values.value(key);
}

QStringList DefaultsStore::keys() const
{
    QMutexLocker locker(&m_mutex);
    return m_values.keys();
}

std::optional<bool> DefaultsStore::boolValue(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::Bool ? std::optional<bool>(stored.toBool()) : std::nullopt;
}

// Testing for LongLong alone is enough, because decode turns every accepted integer type into
// qint64. A value stored as a real is not converted: 1.0 gives nullopt here.
std::optional<qint64> DefaultsStore::integer(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::LongLong ? std::optional<qint64>(stored.toLongLong()) : std::nullopt;
}

// Accepts integers as well, so a stored 3 reads as 3.0; beyond 2^53 the conversion may round.
std::optional<double> DefaultsStore::real(const QString &key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::LongLong) {
        return stored.toDouble();
    }
    return std::nullopt;
}

std::optional<QString> DefaultsStore::string(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QString ? std::optional<QString>(stored.toString()) : std::nullopt;
}

std::optional<QByteArray> DefaultsStore::data(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QByteArray ? std::optional<QByteArray>(stored.toByteArray()) : std::nullopt;
}

// A QStringList passed to setValue is found here too, since it comes back from decode as a
// QVariantList.
std::optional<QVariantList> DefaultsStore::array(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QVariantList ? std::optional<QVariantList>(stored.toList()) : std::nullopt;
}

std::optional<QVariantMap> DefaultsStore::dictionary(const QString &key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QVariantMap ? std::optional<QVariantMap>(stored.toMap()) : std::nullopt;
}

// The result tells whether the value's type was accepted. An invalid value removes the key, and a
// refused one leaves the previous value in place.
bool DefaultsStore::setValue(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        // remove locks m_mutex itself, so this runs before the lock below is taken.
        remove(key);
        return true;
    }
    const std::optional<QJsonValue> encoded = encode(value);
    if (!encoded) {
        qCWarning(lcDefaults) << "refused a value of unsupported type" << value.typeName() << "for" << key;
        return false;
    }
    QMutexLocker locker(&m_mutex);
    // Normalise through the encoding so reads give back the canonical types (qint64, QVariantList...).
    m_values.insert(key, *decode(*encoded));
    save();
    return true;
}

void DefaultsStore::remove(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    // An absent key changes nothing, so the file is not rewritten.
    if (m_values.remove(key) > 0) {
        save();
    }
}

void DefaultsStore::reload()
{
    QMutexLocker locker(&m_mutex);
    load();
}

// Callers hold m_mutex, apart from the constructor. The map is cleared first, so a missing or
// unreadable file leaves the store empty.
void DefaultsStore::load()
{
    m_values.clear();
    QFile file(m_filePath);
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDefaults) << "couldn't read" << m_filePath << file.errorString();
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject()) {
        qCWarning(lcDefaults) << "ignoring unreadable preferences in" << m_filePath;
        return;
    }
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Entries are judged one by one: a bad one is logged and left out, and the others still
        // load.
        if (std::optional<QVariant> decoded = decode(it.value())) {
            m_values.insert(it.key(), *decoded);
        } else {
            qCWarning(lcDefaults) << "skipping unreadable value for" << it.key();
        }
    }
}

// Expects m_mutex to be held, as it walks the map and reads the path.
bool DefaultsStore::save() const
{
    QJsonObject object;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        // The dereference relies on the map holding only what decode returned, and encode accepts
        // each of those types.
        object.insert(it.key(), *encode(it.value()));
    }
    const QFileInfo info(m_filePath);
    // QSaveFile does not create missing folders; mkpath also succeeds when the folder already
    // exists.
    if (!QDir().mkpath(info.absolutePath())) {
        qCWarning(lcDefaults) << "couldn't create" << info.absolutePath();
        return false;
    }
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcDefaults) << "couldn't write" << m_filePath << file.errorString();
        return false;
    }
    // Set before the write, so the contents go into a file that only its owner may read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    // Until commit renames the temporary file over the target, the old preferences stay untouched;
    // an earlier write error makes commit fail as well.
    if (!file.commit()) {
        qCWarning(lcDefaults) << "couldn't save" << m_filePath << file.errorString();
        return false;
    }
    return true;
}

} // namespace tandro
