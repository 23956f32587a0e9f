// A lean HTTP/1.1 client for the service benchmarks: one keep-alive connection, requests answered in order, and
// nothing parsed beyond the status line and Content-Length, so the figures are the service's and not a client
// library's.
#pragma once

#include "support/EventWait.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUrl>

#include <functional>
#include <queue>

class QTcpSocket;

namespace tandro::service::bench {

struct BenchReply
{
    int status = 0; // 0: the connection failed before an answer came
    QByteArray body;
};

class BenchHttp final : public QObject
{
public:
    using Done = std::function<void(const BenchReply &)>;

    // `from`: the local address to connect from (another loopback address stands for another client); null: any.
    explicit BenchHttp(const QUrl &base, const QHostAddress &from = QHostAddress(), QObject *parent = nullptr);
    ~BenchHttp() override;

    // Queues a request; `done` runs on this thread once its answer is complete. `headers` are whole lines without
    // the line break ("apikey: ...").
    void send(const QByteArray &method, const QByteArray &target, const QList<QByteArray> &headers,
              const QByteArray &body, Done done);
    // Sends and runs the event loop until the answer is complete (or 30 s passed).
    BenchReply sendAndWait(const QByteArray &method, const QByteArray &target, const QList<QByteArray> &headers,
                           const QByteArray &body = QByteArray());
    int pending() const { return int(m_waiting.size()); }

private:
    void connectIfNeeded();
    void readAnswers();
    void failAll();

    QUrl m_base;
    QHostAddress m_from;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    std::queue<QByteArray> m_unsent; // requests queued while the connection was being made
    std::queue<Done> m_waiting;
};

// The benchmarks' one event-loop wait, under the name these benchmarks call it by.
using tandro::bench::waitUntil;

} // namespace tandro::service::bench
