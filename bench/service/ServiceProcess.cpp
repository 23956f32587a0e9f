// Running the service as a process of its own, and reading its memory from /proc.
#include "ServiceProcess.h"

#include "BenchHttp.h"

#include <QFile>

namespace tandro::service::bench {

// Launches the service as a child process, learns where it listens and which key it takes from its
// standard output, and reads its memory through procfs. start() fills url and key; residentMb()
// and resetPeak() look the child up by its current process id, so they need it running. One
// QProcess serves each run, so kill() has to come before another start(), and the destructor ends
// whatever still runs.
ServiceProcess::ServiceProcess(QString program, QString folder)
    : m_program(std::move(program))
    , m_folder(std::move(folder))
{}

ServiceProcess::~ServiceProcess()
{
    kill();
}

void ServiceProcess::start()
{
    const QString binary = qEnvironmentVariable("TANDRO_SERVICE_BINARY");
    m_process.setProgram(binary.isEmpty() ? m_program : binary);
    m_process.setArguments({QStringLiteral("--data"), m_folder, QStringLiteral("--port"), QStringLiteral("0")});
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    // Each read drains what has arrived so far, so the pieces are gathered: a marker may come
    // split over two reads.
    QByteArray out;
    waitUntil(
        [&] {
            out += m_process.readAllStandardOutput();
            return out.contains("Publishable key:") && out.contains("Data folder:");
        },
        30000);
    for (const QByteArray &line : out.split('\n')) {
        if (line.trimmed().startsWith("URL:")) {
            url = QUrl(QString::fromUtf8(line.trimmed().mid(4).trimmed()));
        } else if (line.trimmed().startsWith("Publishable key:")) {
            key = line.trimmed().mid(16).trimmed();
        }
    }
    if (!url.isValid() || key.isEmpty()) {
        qFatal("tandro-service did not start: %s", m_process.readAllStandardError().constData());
    }
}

void ServiceProcess::kill()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits for the exit, up to ten seconds, because a QProcess cannot be started again while
        // its child runs.
        m_process.waitForFinished(10000);
    }
}

double ServiceProcess::residentMb(const char *field) const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            // The kernel gives the figure in kB: "VmRSS:   20480 kB" leaves "20480 kB" after the
            // field name, then 20480, and so 20.0 MiB.
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0;
}

bool ServiceProcess::resetPeak() const
{
    // "5" resets the peak resident size the kernel keeps for the process (see proc(5), clear_refs).
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid()));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace tandro::service::bench
