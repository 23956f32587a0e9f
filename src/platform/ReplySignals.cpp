// The signals of a network reply, repeated on its own thread.
#include "platform/ReplySignals.h"

#include <QMetaMethod>
#include <QNetworkReply>

namespace tandro {

ReplySignals::ReplySignals(QNetworkReply *reply)
    : QObject(reply)
{
    // By meta-methods rather than pointers to members: Qt then makes and frees each connection itself, with no
    // slot object compiled into our code for another thread to free.
    const auto repeat = [this, reply](auto signal, auto repeated) {
        connect(reply, QMetaMethod::fromSignal(signal), this, QMetaMethod::fromSignal(repeated));
    };
    repeat(&QNetworkReply::finished, &ReplySignals::finished);
    repeat(&QNetworkReply::metaDataChanged, &ReplySignals::metaDataChanged);
    repeat(&QNetworkReply::readyRead, &ReplySignals::readyRead);
    repeat(&QNetworkReply::uploadProgress, &ReplySignals::uploadProgress);
    repeat(&QNetworkReply::downloadProgress, &ReplySignals::downloadProgress);
}

ReplySignals &ReplySignals::of(QNetworkReply *reply)
{
    if (auto *existing = reply->findChild<ReplySignals *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new ReplySignals(reply);
}

bool ReplyFinished::await_ready() const
{
    return reply->isFinished();
}

void ReplyFinished::await_suspend(std::coroutine_handle<> waiter) const
{
    ReplySignals &repeater = ReplySignals::of(reply);
    QObject::connect(
        &repeater, &ReplySignals::finished, &repeater, [waiter] { waiter.resume(); }, Qt::SingleShotConnection);
}

} // namespace tandro
