// Writing a service answer's JSON text straight from stored rows, for answers too long to build as JSON values
// first: a growing buffer and the escaping of strings.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>

namespace tandro::service {

// An answer's JSON text, written into a buffer that grows in doublings. (Appending to a QByteArray moved a large
// answer around again and again as it grew.) It starts from the memory of an earlier answer when nothing holds that
// any more: fresh memory for every large answer cost more than writing the answer.
class JsonBuffer
{
public:
    explicit JsonBuffer(QByteArray reused = QByteArray())
    {
        if (reused.isDetached()) {
            m_buffer = std::move(reused);
            m_buffer.resize(m_buffer.capacity());
            m_data = m_buffer.data();
        }
    }

    void put(char c)
    {
        room(1);
        m_data[m_size++] = c;
    }
    void put(QByteArrayView bytes)
    {
        room(bytes.size());
        std::memcpy(m_data + m_size, bytes.data(), size_t(bytes.size()));
        m_size += bytes.size();
    }
    // Space for `bytes` more, written through the pointer returned and kept with advance().
    char *room(qsizetype bytes)
    {
        if (m_size + bytes > m_buffer.size()) [[unlikely]] {
            grow(std::max<qsizetype>(m_buffer.size() * 2, m_size + bytes + 64 * 1024));
        }
        return m_data + m_size;
    }
    // Sizes the buffer for about `bytes` in all at once, so a large answer isn't moved as it grows.
    void expect(qsizetype bytes)
    {
        if (bytes > m_buffer.size()) {
            grow(bytes);
        }
    }
    qsizetype size() const { return m_size; }
    void advance(qsizetype bytes) { m_size += bytes; }
    QByteArray take()
    {
        m_buffer.resize(m_size);
        return std::move(m_buffer);
    }

private:
    Q_DECL_COLD_FUNCTION void grow(qsizetype bytes)
    {
        m_buffer.resize(bytes);
        m_data = m_buffer.data();
    }

    QByteArray m_buffer;
    char *m_data = nullptr;
    qsizetype m_size = 0;
};

// A JSON string of UTF-8 text, escaped as Qt's JSON writer does: quote, backslash and control characters.
void appendJsonString(JsonBuffer &json, QByteArrayView utf8);

} // namespace tandro::service
