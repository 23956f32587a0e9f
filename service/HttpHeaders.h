// The grammar of HTTP header values the service writes or stores: what may go on the wire at all, and the forms of
// the values it keeps from clients and hands back later (content types, cache directives).
#pragma once

#include <QByteArrayView>

namespace tandro::service {

// A character of an HTTP token (names of headers, media types, parameters and directives).
bool isTokenChar(char c);
// A non-empty run of token characters.
bool isToken(QByteArrayView text);
// Whether a header value can go on the wire as it is: no line break and no other control character but tab.
bool isSafeHeaderValue(QByteArrayView value);
// A media type as a Content-Type header holds it: "type/subtype", then any "; name=value" parameters whose values
// are tokens or quoted strings ("text/plain;charset=UTF-8"). At most 255 bytes.
bool isMediaType(QByteArrayView text);
// A Cache-Control value: comma-separated directives, each a token with an optional "=" and a token or quoted
// string ("max-age=3600, public"). At most 255 bytes.
bool isCacheControl(QByteArrayView text);

} // namespace tandro::service
