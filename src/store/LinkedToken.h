// A cancellation token that follows two others, for work that ends when either its caller or its owner stops it.
#pragma once

#include "platform/Async.h"

namespace tandro {

// Cancelled when either `a` or `b` is (at once when one already is). Stops following them when destroyed. Lives in
// one coroutine frame: neither copied nor moved.
class LinkedToken
{
public:
    LinkedToken(const CancelToken &a, const CancelToken &b)
        : m_a(a)
        , m_b(b)
    {
        const CancelToken linked = m_token;
        m_aCallback = m_a.onCancel([linked] { linked.cancel(); });
        m_bCallback = m_b.onCancel([linked] { linked.cancel(); });
    }
    ~LinkedToken()
    {
        m_a.removeCallback(m_aCallback);
        m_b.removeCallback(m_bCallback);
    }
    LinkedToken(const LinkedToken &) = delete;
    LinkedToken &operator=(const LinkedToken &) = delete;

    const CancelToken &token() const { return m_token; }

private:
    CancelToken m_token;
    CancelToken m_a;
    CancelToken m_b;
    quint64 m_aCallback = 0;
    quint64 m_bCallback = 0;
};

} // namespace tandro
