// The service's text in and out: UTF-8 read as it stands, JSON written so that every reader keeps what was stored,
// and an answer's JSON text written straight from stored rows (a growing buffer and the escaping of strings) for
// answers too long to build as JSON values first.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cstring>

class QJsonDocument;

namespace tandro::service {

// UTF-8 decoded character for character. QString::fromUtf8 takes a leading U+FEFF for a byte-order mark and drops
// it, so a stored "\uFEFFname" would read back as "name"; here it stays. Invalid bytes become U+FFFD, as there.
QString textFromUtf8(QByteArrayView utf8);

// Compact JSON text with every U+FEFF written as the escape \ufeff. Qt's JSON reader (the app's, and the service's
// own for its tokens and stored JSON) drops a U+FEFF that starts a string written as raw bytes, but keeps the escape.
QByteArray compactJson(const QJsonDocument &document);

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

// A JSON string of UTF-8 text, escaped as Qt's JSON writer does (quote, backslash and control characters) and
// U+FEFF as compactJson() writes it.
void appendJsonString(JsonBuffer &json, QByteArrayView utf8);

} // namespace tandro::service
