// A small scanner over the token and quoted-string grammar shared by media types and cache directives.
#include "service/HttpHeaders.h"

#include <algorithm>

namespace tandro::service {
namespace {

constexpr qsizetype MaxStoredValueBytes = 255;

bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
}

// Reads values of the grammar from the start of `text`, one piece at a time; each reader moves past what it read and
// answers whether it found it.
class Scanner
{
public:
    explicit Scanner(QByteArrayView text)
        : m_text(text)
    {}

    bool atEnd() const { return m_at == m_text.size(); }

    bool token()
    {
        const qsizetype start = m_at;
        while (!atEnd() && isTokenChar(m_text[m_at])) {
            ++m_at;
        }
        return m_at > start;
    }

    bool character(char c)
    {
        if (atEnd() || m_text[m_at] != c) {
            return false;
        }
        ++m_at;
        return true;
    }

    void spaces()
    {
        while (!atEnd() && (m_text[m_at] == ' ' || m_text[m_at] == '\t')) {
            ++m_at;
        }
    }

    // A token, or a quoted string with backslash escapes and no control characters.
    bool tokenOrQuoted()
    {
        if (!character('"')) {
            return token();
        }
        while (!atEnd()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                return true;
            }
            if (isControl(c)) {
                return false;
            }
            if (c == '\\') {
                if (atEnd() || isControl(m_text[m_at])) {
                    return false;
                }
                ++m_at;
            }
        }
        return false;
    }

private:
    QByteArrayView m_text;
    qsizetype m_at = 0;
};

} // namespace

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool isSafeHeaderValue(QByteArrayView value)
{
    return std::none_of(value.begin(), value.end(), isControl);
}

bool isMediaType(QByteArrayView text)
{
    if (text.size() > MaxStoredValueBytes) {
        return false;
    }
    Scanner scan(text);
    if (!scan.token() || !scan.character('/') || !scan.token()) {
        return false;
    }
    for (;;) {
        scan.spaces();
        if (scan.atEnd()) {
            return true;
        }
        if (!scan.character(';')) {
            return false;
        }
        scan.spaces();
        if (scan.atEnd()) {
            return true; // a trailing ";" is harmless
        }
        if (!scan.token() || !scan.character('=') || !scan.tokenOrQuoted()) {
            return false;
        }
    }
}

bool isCacheControl(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > MaxStoredValueBytes) {
        return false;
    }
    Scanner scan(text);
    for (;;) {
        scan.spaces();
        if (!scan.token()) {
            return false;
        }
        if (scan.character('=') && !scan.tokenOrQuoted()) {
            return false;
        }
        scan.spaces();
        if (scan.atEnd()) {
            return true;
        }
        if (!scan.character(',')) {
            return false;
        }
    }
}

} // namespace tandro::service
