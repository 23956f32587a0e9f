// The files a dispatch's run leaves on this machine: its log, kept after the run, and Codex's last-message file,
// which lives only while the run does.
#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tandro {

// Both live in one folder private to the user (0700; the runner creates the files 0600). Names use the dispatch id
// in lower case, so one dispatch's turns share a log and two dispatches never do.
class RunFiles
{
public:
    // The folder "Tandro/Delegate Listener" under the user's state folder ($XDG_STATE_HOME, else ~/.local/state).
    RunFiles();
    explicit RunFiles(QString folder);

    const QString &folder() const { return m_folder; }
    // "<id>.log"
    QString logFile(const QUuid &dispatchId) const;
    // "<id>.last-message.txt"
    QString lastMessageFile(const QUuid &dispatchId) const;

    // The default folder of the run files for this user.
    static QString defaultFolder();

private:
    QString m_folder;
};

// One of the user's base folders: the environment variable `variable` (such as "XDG_STATE_HOME") when it names an
// absolute folder, else `underHome` under the home folder; cleaned, without a trailing slash.
QString userBaseFolder(const char *variable, const QString &underHome);

// Removes the file when one is given; a missing file or a failure is ignored.
void removeTemporaryFile(const std::optional<QString> &path);

// Whether the path exists and is a folder (a plain file gives false).
bool isExistingFolder(const QString &path);

} // namespace tandro
