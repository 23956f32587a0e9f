// A typed key-value store for preferences: the stand-in for the desktop's user defaults (one store for the app)
// and its app-group defaults (one shared with companions such as the widget).
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace tandro {

// Values keep their type: bool, integer (qint64), real (double), string, data (QByteArray), arrays (QVariantList)
// and dictionaries (QVariantMap) of those. The store is one JSON file whose values carry a type tag; every write
// replaces the file atomically, so a crash leaves either the old or the new content. Thread-safe.
//
// A file that cannot be read or parsed is treated as empty (and logged); a write that fails is logged and keeps
// the value in memory, so the running program still sees it.
class DefaultsStore
{
public:
    explicit DefaultsStore(QString filePath);

    // The two shared stores under the user's config folder ("Tandro/defaults.json" and "Tandro/group.json").
    static DefaultsStore &app();
    static DefaultsStore &group();
    // Points app() and group() at another folder (tests); takes effect for stores not yet opened and reopens both.
    static void setFolderForTesting(const QString &folder);

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const;
    QVariant value(const QString &key) const; // invalid QVariant when missing
    QStringList keys() const;

    // Typed reads: nothing when missing or of another type (an integer is readable as a real).
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> real(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QVariantList> array(const QString &key) const;
    std::optional<QVariantMap> dictionary(const QString &key) const;

    // Stores a value of one of the supported types; any other type is refused (returns false). An invalid
    // QVariant removes the key.
    bool setValue(const QString &key, const QVariant &value);
    void remove(const QString &key);

    // Reads the file again (another process may have written it).
    void reload();

private:
    void load();
    bool save() const;

    QString m_filePath;
    mutable QMutex m_mutex;
    QVariantMap m_values;
};

} // namespace tandro
