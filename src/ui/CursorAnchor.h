// CursorAnchor: puts the keyboard focus into a text input, with the caret at the end of a single-line field, when
// the input first shows and again each time the anchor is given a different token. An input that is not showing yet
// (a layout still on its way) is tried again every 25 ms, 12 tries in all.
#pragma once

#include "platform/Async.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

class QWidget;

namespace tandro {

// Main thread; a child of the input it serves. A field that already has the focus keeps its caret and selection;
// a multi-line editor gets the focus and keeps its caret. Retries stop when the input's window hides or the input
// goes.
class CursorAnchor final : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxTries = 12;
    static constexpr std::chrono::milliseconds RetryDelay{25};

    explicit CursorAnchor(QWidget *input, SteadyClock &clock = SteadyClock::system());
    ~CursorAnchor() override;

    // A different token claims the focus again; the same one changes nothing.
    void setToken(const QVariant &token);
    const QVariant &token() const { return m_token; }
    // Starts claiming at once, ending a claim under way.
    void claimFocus();
    bool isClaiming() const { return m_retry != 0; }
    // Tries made by the current or last claim.
    int tries() const { return m_tries; }

signals:
    void claimed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool tryClaim();
    void attempt();
    void cancel();

    QPointer<QWidget> m_input;
    SteadyClock &m_clock;
    QVariant m_token = 0;
    quint64 m_retry = 0;
    int m_tries = 0;
    bool m_shown = false;
};

} // namespace tandro
