// UploadProgressFrame: gathers the progress that uploads report between two frames, so their publication follows
// the screen rather than the socket: at most one hand-over a frame however often the uploads report, and at once
// when one of them is done.
#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <functional>

namespace tandro {

// Main thread; owned by the Store it publishes for. Its timer runs only while a report waits.
class UploadProgressFrame final : public QObject
{
    Q_OBJECT

public:
    static constexpr int FrameMs = 16;

    // `publish` gets the latest fraction of every upload that reported since the last hand-over.
    explicit UploadProgressFrame(std::function<void(const QHash<QUuid, double> &)> publish, QObject *parent = nullptr);

    // Notes `fraction` (clamped to 0 to 1) for `upload`: handed on with the frame, or now when it is 1.
    void note(const QUuid &upload, double fraction);
    // Hands on what waits now, if anything.
    void flush();
    bool isWaiting() const { return m_frame.isActive(); }

private:
    std::function<void(const QHash<QUuid, double> &)> m_publish;
    QHash<QUuid, double> m_noted;
    QTimer m_frame;
};

} // namespace tandro
