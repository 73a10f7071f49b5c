// The response-properties text the host turns into the HTTP status and headers.
#include "wfs2/engine/wfs2_server.h"

std::u16string BuildResponseProperties(std::u16string_view status, std::u16string_view contentType,
                                       bool zipped) {
    std::u16string text;
    text.reserve(96 + contentType.size());
    text += u"{\"httpResponseCode\":";
    text += status;
    text += u", \"Content-Type\":\"";
    text += contentType;
    text += u"\"";
    if (zipped) text += u", \"Content-Disposition\":\"attachment; filename=archive.zip\"";
    text += u"}";
    return text;
}
