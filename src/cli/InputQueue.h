// InputQueue: the serial queue, labelled "brevanti.cli-input", on which a run writes to and closes its child's
// stdin, so the writes keep their order and a child that reads slowly never blocks the caller.
#pragma once

#include "cli/ChildProcess.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace tandro {

class InputQueue final
{
public:
    InputQueue();
    // Drops what is still queued, closes nothing itself (the descriptors close with their last owner) and joins.
    ~InputQueue();
    InputQueue(const InputQueue &) = delete;
    InputQueue &operator=(const InputQueue &) = delete;

    // Queues all of `bytes` for `pipe`; a failed write (the reader is gone) is ignored.
    void write(std::shared_ptr<FileDescriptor> pipe, QByteArray bytes);
    // Queues the close of `pipe` after the writes queued before it.
    void close(std::shared_ptr<FileDescriptor> pipe);
    // The child has ended: writes that would wait for a reader are dropped from now on, closes still happen.
    void abandonWaitingWrites();

private:
    struct Job
    {
        std::shared_ptr<FileDescriptor> pipe;
        QByteArray bytes;
        bool closes = false;
    };

    // Queues a job and starts the thread on the first one; once stopping, a close still happens at once.
    void enqueue(Job job);
    void loop();
    void writeAll(const Job &job);

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    FileDescriptor m_wake; // an eventfd that ends a wait for a full pipe
    std::atomic<bool> m_abandoned{false};
    std::thread m_thread; // started on the first job
};

} // namespace tandro
