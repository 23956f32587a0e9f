// The mail outbox file and list.
#include "service/Outbox.h"

#include "service/JsonText.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <fcntl.h>
#include <unistd.h>

namespace tandro::service {

Q_LOGGING_CATEGORY(lcMail, "tandro.service.mail")

void Outbox::setFolder(const QString &folder)
{
    QMutexLocker lock(&m_mutex);
    m_path = folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("outbox.jsonl"));
}

void Outbox::send(const OutboxMail &mail)
{
    QMutexLocker lock(&m_mutex);
    if (!m_path.isEmpty()) {
        const QJsonObject json{{QStringLiteral("to"), mail.to},
                               {QStringLiteral("kind"), mail.kind},
                               {QStringLiteral("subject"), mail.subject},
                               {QStringLiteral("body"), mail.body},
                               {QStringLiteral("code"), mail.code},
                               {QStringLiteral("link"), mail.link},
                               {QStringLiteral("sent_at"), mail.sentAt.toString(Qt::ISODateWithMs)}};
        const QByteArray line = compactJson(QJsonDocument(json)) + '\n';
        const QByteArray native = QFile::encodeName(m_path);
        const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        const bool written = fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) == line.size();
        if (fd >= 0) {
            ::close(fd);
        }
        if (!written) {
            throw AppError(QStringLiteral("The service couldn't write the e-mail to its outbox."));
        }
    }
    m_mails.append(mail);
    if (m_mails.size() > MaxKept) {
        m_mails.removeFirst();
    }
    // The log says that a mail went out, never its code or link.
    qCInfo(lcMail).noquote() << "Mail" << mail.kind << "to" << mail.to << "is in the outbox.";
}

QList<OutboxMail> Outbox::mails() const
{
    QMutexLocker lock(&m_mutex);
    // A list of its own, not one sharing its array with m_mails: the caller's thread may change it while this one
    // appends, and Qt's copy-on-write check is not ordered in a way ThreadSanitizer accepts.
    return QList<OutboxMail>(m_mails.cbegin(), m_mails.cend());
}

} // namespace tandro::service
