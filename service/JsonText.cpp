// The answer text writer.
#include "service/JsonText.h"

namespace tandro::service {

void appendJsonString(JsonBuffer &json, QByteArrayView utf8)
{
    json.put('"');
    qsizetype plain = 0; // start of the run of bytes that need no escape
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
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
    json.put(utf8.sliced(plain));
    json.put('"');
}

} // namespace tandro::service
