#include "service/get_to_post_xml_text.h"

#include "core/case_map.h"

namespace {

bool IsXmlChar(char16_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

void AppendXmlEscaped(std::u16string& out, std::u16string_view value) {
    for (char16_t c : value) {
        switch (c) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'"':
                out += u"&quot;";
                break;
            case u'\'':
                out += u"&apos;";
                break;
            // Kept as references, so attribute-value normalisation leaves them as sent.
            case u'\t':
                out += u"&#9;";
                break;
            case u'\n':
                out += u"&#10;";
                break;
            case u'\r':
                out += u"&#13;";
                break;
            default:
                out += IsXmlChar(c) ? c : u'\uFFFD';
        }
    }
}

bool IsPlainAttributeName(std::u16string_view name) {
    if (name.empty()) return false;
    if (!IsAsciiLetter(name[0]) && name[0] != u'_') return false;
    for (char16_t c : name)
        if (!IsAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'_' && c != u'-' && c != u'.')
            return false;
    return !(name.size() >= 3 && KwEqualsNoCase(name.substr(0, 3), u"xml"));
}
