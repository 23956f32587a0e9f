// The settings fields that writes still carry to the server. Settings writes send only the fields their change
// touched, so while some are under way a refresh may take every other field from the server but must keep these.
#pragma once

#include "model/UserSettings.h"

#include <QHash>
#include <QSet>

namespace tandro {

class PendingSettingsFields
{
public:
    // Counts a new write of `fields`; gives its number.
    qint64 add(const QSet<UserSettingsKey> &fields)
    {
        ++m_last;
        for (const UserSettingsKey key : fields) {
            m_fields.insert(key, m_last);
        }
        return m_last;
    }
    // Write `number` ended, written or not: its fields are no longer carried, except by a later write.
    void finish(qint64 number)
    {
        m_fields.removeIf([number](const auto &entry) { return entry.value() == number; });
    }
    bool isEmpty() const { return m_fields.isEmpty(); }
    QSet<UserSettingsKey> fields() const
    {
        QSet<UserSettingsKey> keys;
        for (auto it = m_fields.keyBegin(); it != m_fields.keyEnd(); ++it) {
            keys.insert(*it);
        }
        return keys;
    }

private:
    qint64 m_last = 0;
    QHash<UserSettingsKey, qint64> m_fields; // field -> number of the last write that carries it
};

} // namespace tandro
