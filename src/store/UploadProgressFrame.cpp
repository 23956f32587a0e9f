// Upload progress gathered by the frame.
#include "store/UploadProgressFrame.h"

#include <algorithm>
#include <utility>

namespace tandro {

// Collects the latest fraction of each upload and hands the whole set to the callback when a
// single-shot timer fires. A report of 1 flushes at once and takes the other waiting fractions
// along.
UploadProgressFrame::UploadProgressFrame(std::function<void(const QHash<QUuid, double> &)> publish, QObject *parent)
    : QObject(parent)
    , m_publish(std::move(publish))
{
    m_frame.setSingleShot(true);
    m_frame.setInterval(FrameMs);
    connect(&m_frame, &QTimer::timeout, this, &UploadProgressFrame::flush);
}

void UploadProgressFrame::note(const QUuid &upload, double fraction)
{
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    m_noted.insert(upload, clamped);
    if (clamped >= 1.0) {
        // A running timer isn't restarted, or steady reports would keep putting the hand-over off.
        flush();
    } else if (!m_frame.isActive()) {
        m_frame.start();
    }
}

void UploadProgressFrame::flush()
{
    m_frame.stop();
    if (m_noted.isEmpty()) {
        return;
    }
    // Emptied before the call, so a note made from inside the callback lands in a new set.
    const QHash<QUuid, double> noted = std::exchange(m_noted, {});
    m_publish(noted);
}

} // namespace tandro
