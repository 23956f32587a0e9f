// The file lock's answer and the check of a new lock password before it is sent.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tandro {

// The reply of every "files/lock" request; both keys required.
struct FileLockState
{
    bool locked = false;
    qint64 files = 0;

    static std::optional<FileLockState> fromJson(const QJsonObject &json);
};

// "Use at least 4 characters." (counted as characters a reader sees), then "The two passwords don't match.", or
// nothing.
std::optional<QString> fileLockPasswordProblem(const QString &password, const QString &repeated);

} // namespace tandro
