// The stdin writer of a run: one thread, jobs in order, non-blocking writes that give up once the child is gone.
#include "cli/InputQueue.h"

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tandro {

// Takes pipe writes and closes from callers and runs them on one worker thread, so a slow reader
// holds up the worker and not the caller. Jobs wait in a mutex-guarded deque, and the worker runs
// each one with the lock released. A job shares ownership of its descriptor, which keeps it alive
// until the job is done.
InputQueue::InputQueue()
    : m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{}

InputQueue::~InputQueue()
{
    {
        std::lock_guard locker(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    // Must come before the join: with the eventfd open, a worker waiting on a full pipe has no
    // timeout and would otherwise sleep until the reader moves.
    abandonWaitingWrites();
    m_ready.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void InputQueue::write(std::shared_ptr<FileDescriptor> pipe, QByteArray bytes)
{
    enqueue(Job{std::move(pipe), std::move(bytes), false});
}

void InputQueue::close(std::shared_ptr<FileDescriptor> pipe)
{
    enqueue(Job{std::move(pipe), {}, true});
}

void InputQueue::enqueue(Job job)
{
    std::lock_guard locker(m_mutex);
    if (m_stopping) {
        if (job.closes) {
            job.pipe->close();
        }
        return;
    }
    m_jobs.push_back(std::move(job));
    // Checked under the mutex, so two first callers cannot start two threads.
    if (!m_thread.joinable()) {
        m_thread = std::thread([this] { loop(); });
    }
    m_ready.notify_all();
}

void InputQueue::abandonWaitingWrites()
{
    // Set before the wake-up, so the woken worker sees it at its next EAGAIN and gives up instead
    // of polling again.
    m_abandoned = true;
    if (m_wake.isOpen()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake.fd(), &one, sizeof one);
    }
}

void InputQueue::loop()
{
    pthread_setname_np(pthread_self(), "cli-input");
    std::unique_lock locker(m_mutex);
    while (true) {
        m_ready.wait(locker, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty()) {
            return; // stopping
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        locker.unlock();
        if (job.closes) {
            job.pipe->close();
        } else {
            writeAll(job);
        }
        locker.lock();
    }
}

void InputQueue::writeAll(const Job &job)
{
    const char *data = job.bytes.constData();
    qsizetype left = job.bytes.size();
    while (left > 0) {
        const int fd = job.pipe->fd();
        if (fd < 0) {
            return;
        }
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written > 0) {
            data += written;
            left -= written;
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EAGAIN && !m_abandoned) {
            pollfd waits[2] = {{fd, POLLOUT, 0}, {m_wake.fd(), POLLIN, 0}};
            // Without an eventfd only the pipe is polled, and the 100 ms timeout makes the loop
            // look at m_abandoned again.
            poll(waits, m_wake.isOpen() ? 2 : 1, m_wake.isOpen() ? -1 : 100);
            continue;
        }
        return; // the reader is gone (EPIPE), or the child ended while the pipe was full
    }
}

} // namespace tandro
