// ReplySignals: the signals of a network reply, repeated by an object of the reply's own thread, for code that
// connects slots of its own (a lambda, a member) to them; and the wait for a reply's end built on it.
//
// Qt's HTTP works each request on a thread of its own, whose half of the request is connected to the reply and, as
// it goes, frees whatever connections of the reply were already let go: a lambda connected to the reply itself may
// so be freed on that thread just after the reply's thread made it, in an order only Qt's own locks keep, which
// ThreadSanitizer cannot see. Connected here instead, a lambda lives and dies on the reply's thread: the repeater is
// connected to the reply by Qt's own connections, which hold nothing of ours, and only its thread touches it.
#pragma once

#include <QObject>

#include <coroutine>

class QNetworkReply;

namespace tandro {

// The reply's thread. Made on first use as a child of the reply, and gone with it.
class ReplySignals final : public QObject
{
    Q_OBJECT

public:
    static ReplySignals &of(QNetworkReply *reply);

signals:
    void finished();
    void metaDataChanged();
    void readyRead();
    void uploadProgress(qint64 sent, qint64 total);
    void downloadProgress(qint64 received, qint64 total);

private:
    explicit ReplySignals(QNetworkReply *reply);
};

// `co_await ReplyFinished{reply}` suspends until the reply has finished (not at all when it already has) and resumes
// inside its finished signal, on its thread. A reply deleted before it finished never resumes its waiter: abort a
// reply (which finishes it) before it goes.
struct ReplyFinished
{
    QNetworkReply *reply;

    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> waiter) const;
    void await_resume() const {}
};

} // namespace tandro
