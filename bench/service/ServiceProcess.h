// The service as a process of its own on a data folder, for benchmarks whose figures (memory above all) must be the
// service's alone: started (again) on a free port, its address and key read from what it prints.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QUrl>

namespace tandro::service::bench {

class ServiceProcess
{
public:
    // `program` is the tandro-service binary; the environment's TANDRO_SERVICE_BINARY names another build instead
    // (an earlier one, for figures before and after a change).
    ServiceProcess(QString program, QString folder);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess &) = delete;
    ServiceProcess &operator=(const ServiceProcess &) = delete;

    // Runs the service (again) and reads its address and key; stops the program when it doesn't start.
    void start();
    // SIGKILL: nothing gets to flush or close; what was acknowledged must already be safe.
    void kill();
    qint64 pid() const { return m_process.processId(); }

    // The service's resident memory now ("VmRSS:") or at its highest ("VmHWM:"), in MiB; 0 when it can't be read.
    double residentMb(const char *field = "VmRSS:") const;
    // Counts the highest resident memory ("VmHWM:") afresh from now; false where the kernel refuses.
    bool resetPeak() const;

    QUrl url;
    QByteArray key;

private:
    QString m_program;
    QString m_folder;
    QProcess m_process;
};

} // namespace tandro::service::bench
