// TerminationSignals: SIGTERM and SIGINT delivered to the main thread as a Qt signal, so a system asking a program
// to stop takes the same path as its own quit (the app's Quit menu item, the service's orderly stop).
#pragma once

#include <QObject>

class QSocketNotifier;

namespace tandro {

// One at a time, on the main thread. The handler only writes the signal's number into a pipe (the one thing safe
// to do inside a handler); the pipe's read end wakes the event loop. The previous handlers come back when it goes.
class TerminationSignals final : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void received(int signal);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr; // child
};

} // namespace tandro
