// The process's own figures from /proc/self/status, for benchmarks that report memory.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace tandro::bench {

// A "<field>: <n> kB" line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when it can't be read.
inline qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

} // namespace tandro::bench
