// The service's text decoding and JSON writers.
#include "service/JsonText.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace tandro::service {
namespace {

// Reads stored UTF-8 and writes JSON so that U+FEFF survives both ways. Decoding needs care only
// at the start of a text, where Qt would drop the mark, while both writers replace it wherever it
// occurs. compactJson() patches the finished text of a document; appendJsonString() escapes while
// copying into a JsonBuffer, without building JSON values first. Both share the two constants
// below, so their output agrees on this character.
constexpr QByteArrayView ByteOrderMark("\xEF\xBB\xBF");
constexpr QByteArrayView ByteOrderMarkEscape("\\ufeff");

} // namespace

QString textFromUtf8(QByteArrayView utf8)
{
    if (!utf8.startsWith(ByteOrderMark)) {
        return QString::fromUtf8(utf8);
    }
    // ConvertInitialBom makes the decoder keep a leading mark as a character; with default flags
    // it would be dropped here too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

QByteArray compactJson(const QJsonDocument &document)
{
    QByteArray json = document.toJson(QJsonDocument::Compact);
    // In valid UTF-8 these three bytes are U+FEFF and nothing else, and outside strings JSON is ASCII: every match is
    // the character inside a string.
    if (json.contains(ByteOrderMark)) {
        json.replace(ByteOrderMark, ByteOrderMarkEscape);
    }
    return json;
}

void appendJsonString(JsonBuffer &json, QByteArrayView utf8)
{
    json.put('"');
    qsizetype plain = 0; // start of the run of bytes that need no escape
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // Bytes of multi-byte characters pass through unescaped; 0xEF stops here because it may
        // begin the mark.
        if (byte >= 0x20 && byte != '"' && byte != '\\' && byte != 0xEF) {
            continue;
        }
        if (byte == 0xEF) {
            if (!utf8.sliced(i).startsWith(ByteOrderMark)) {
                continue;
            }
            json.put(utf8.sliced(plain, i - plain));
            json.put(ByteOrderMarkEscape);
            // Steps over the mark's other two bytes, the loop adding the third step: a mark at 4
            // leaves i at 6 and plain at 7.
            i += ByteOrderMark.size() - 1;
            plain = i + 1;
            continue;
        }
        json.put(utf8.sliced(plain, i - plain));
        plain = i + 1;
        switch (byte) {
        case '"':
            json.put("\\\"");
            break;
        case '\\':
            json.put("\\\\");
            break;
        case '\b':
            json.put("\\b");
            break;
        case '\f':
            json.put("\\f");
            break;
        case '\n':
            json.put("\\n");
            break;
        case '\r':
            json.put("\\r");
            break;
        case '\t':
            json.put("\\t");
            break;
        default: {
            static constexpr char Hex[] = "0123456789abcdef";
            const char escape[] = {'\\', 'u', '0', '0', Hex[byte >> 4], Hex[byte & 0xF]};
            json.put(QByteArrayView(escape, sizeof escape));
        }
        }
    }
    // Writes the run after the last escape, which is the whole text when nothing was escaped.
    json.put(utf8.sliced(plain));
    json.put('"');
}

} // namespace tandro::service
