// Where a run's log and last-message file live.
#include "listener/RunFiles.h"

#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tandro {

// Builds the paths of the run files from a folder fixed at construction and the dispatch id, and
// holds the small file-system helpers beside them. Nothing here creates the folder or a file.
RunFiles::RunFiles()
    : RunFiles(defaultFolder())
{}

RunFiles::RunFiles(QString folder)
    : m_folder(std::move(folder))
{}

QString RunFiles::defaultFolder()
{
    return userBaseFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) +
           QStringLiteral("/Tandro/Delegate Listener");
}

QString userBaseFolder(const char *variable, const QString &underHome)
{
    // Only an absolute folder counts; a relative one is invalid by the base-directory rules.
    const QString named = qEnvironmentVariable(variable);
    // An unset variable reads as empty and takes the same way as a relative one: with home
    // /home/u, a value of "state" gives /home/u/.local/state.
    const QString folder =
        named.isEmpty() || !QDir::isAbsolutePath(named) ? QDir::homePath() + u'/' + underHome : named;
    // "/var/state/" becomes "/var/state", so callers can append "/…" without doubling the slash.
    return QDir::cleanPath(folder);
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
