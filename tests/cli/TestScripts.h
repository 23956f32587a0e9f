// Test helper: small shell scripts that stand in for a CLI or wrap a fake one, written where a test keeps its files.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace tandro::test {

// Writes an executable script at `path` holding `body` after its "#!/bin/sh" line; gives `path`.
inline QString writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace tandro::test
