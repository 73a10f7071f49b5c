#include <gtest/gtest.h>

#include <string>

#include "com/bstr.h"
#include "xml/xml_escape.h"

namespace {

// Both forms escape alike; the UTF-8 one pairs surrogates and replaces what UTF-8 and XML
// cannot hold.
TEST(XmlEscape, Utf8FormMatchesTheUtf16Form) {
    struct Case {
        std::u16string text;
        std::string utf8;
    };
    const Case cases[] = {
        {u"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
        {u"line\nbreak\r\ttab", "line&#10;break&#13;&#9;tab"},
        {u"Zürich 東京", "Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xef\xbf\xbdx"},
        {std::u16string(1, char16_t(0x01)), "\xef\xbf\xbd"},
        {u"\uFFFE", "\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        std::string out = "keep:";
        XmlAppendEscapedUtf8(out, c.text);
        EXPECT_EQ(out, "keep:" + c.utf8);
        std::u16string wide;
        XmlAppendEscaped(wide, c.text);
        // Lone surrogates stay in the UTF-16 form; everything else is the same text.
        if (c.text.find(char16_t(0xD800)) == std::u16string::npos) {
            EXPECT_EQ(Utf16ToUtf8(wide), c.utf8);
        }
    }
}

}  // namespace
