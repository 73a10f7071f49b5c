/*
 * Accepts a name by its first character, then by each character, and last by its prefix: "bbox-1"
 * passes, "1a" fails at its first character and "XmlLang" at its prefix.
 */
#include "service/get_to_post_xml_text.h"

#include "core/case_map.h"

namespace {

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

bool IsPlainAttributeName(std::u16string_view name) {
    if (name.empty()) return false;
    if (!IsAsciiLetter(name[0]) && name[0] != u'_') return false;
    for (char16_t c : name)
        if (!IsAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'_' && c != u'-' && c != u'.')
            return false;
    return !(name.size() >= 3 && KwEqualsNoCase(name.substr(0, 3), u"xml"));
}
