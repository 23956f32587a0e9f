// Where a run's log and last-message file live.
#include "listener/RunFiles.h"

#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tandro {

RunFiles::RunFiles()
    : RunFiles(defaultFolder())
{}

RunFiles::RunFiles(QString folder)
    : m_folder(std::move(folder))
{}

QString RunFiles::defaultFolder()
{
    // Only an absolute XDG_STATE_HOME counts; a relative one is invalid by the base-directory rules.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(state) + QStringLiteral("/Tandro/Delegate Listener");
}

QString RunFiles::logFile(const QUuid &dispatchId) const
{
    return m_folder + u'/' + uuidTextLower(dispatchId) + QStringLiteral(".log");
}

QString RunFiles::lastMessageFile(const QUuid &dispatchId) const
{
    return m_folder + u'/' + uuidTextLower(dispatchId) + QStringLiteral(".last-message.txt");
}

void removeTemporaryFile(const std::optional<QString> &path)
{
    if (path) {
        QFile::remove(*path);
    }
}

bool isExistingFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

} // namespace tandro
