// Where the service's e-mails go, as there is no mail server: a JSON-lines file (0600) in the data folder, a log
// line without the secrets, and an in-memory list of the latest mails that in-process tests read. Thread-safe.
#pragma once

#include "service/Service.h"

#include <QList>
#include <QMutex>
#include <QString>

namespace tandro::service {

class Outbox
{
public:
    // Mails kept in memory; older ones are only in the file.
    static constexpr int MaxKept = 1000;

    // Appends to "outbox.jsonl" in `folder` from now on; an empty folder keeps mails in memory only.
    void setFolder(const QString &folder);
    // Throws AppError when the mail can't be written to the file.
    void send(const OutboxMail &mail);
    // The latest mails (at most MaxKept), oldest first.
    QList<OutboxMail> mails() const;

private:
    mutable QMutex m_mutex;
    QString m_path;
    QList<OutboxMail> m_mails;
};

} // namespace tandro::service
