/*
 * Checks the JSON text helpers by appending to a string and comparing bytes. Strings come in as
 * UTF-16 or UTF-8 and leave as UTF-8 with the necessary escapes, without surrounding quotes;
 * numbers are parsed back and compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "wfs2/engine/exporters/json_text.h"

namespace {

// Every character a JSON string cannot carry as it is gets its escape; the rest is UTF-8.
TEST(JsonText, EscapesWhatAJsonStringCannotHold) {
    // The control character row passes its length, as the text ends in a NUL that would otherwise
    // cut it short. Half of a surrogate pair becomes U+FFFD, the bytes ef bf bd, and the character
    // after it is kept.
    struct Case {
        std::u16string text;
        std::string json;
    } cases[] = {
        {u"plain", "plain"},
        {u"say \"hi\"", "say \\\"hi\\\""},
        {u"ends in \\", "ends in \\\\"},
        {u"a\nb\rc\td", "a\\nb\\rc\\td"},
        {u"\b\f", "\\b\\f"},
        {std::u16string(u"\x01\x1f\x00", 3), "\\u0001\\u001f\\u0000"},
        {u"\x7f", "\x7f"},
        {u"Größe 東京",
         "Gr\xc3\xb6\xc3\x9f"
         "e \xe6\x9d\xb1\xe4\xba\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xef\xbf\xbdx"},
        {std::u16string(1, char16_t(0xDE00)), "\xef\xbf\xbd"},
        {u"</script>", "</script>"},
    };
    for (const Case& c : cases) {
        // The bracket shows that the call appends and leaves earlier text alone.
        std::string out = "[";
        JsonAppendEscaped(out, c.text);
        EXPECT_EQ(out, "[" + c.json);
    }
    std::string utf8;
    JsonAppendEscapedUtf8(utf8, "a\"\\\n\x01\xc3\xb6");
    EXPECT_EQ(utf8, "a\\\"\\\\\\n\\u0001\xc3\xb6");
}

// Numbers read back as the same double; what JSON cannot hold becomes null.
TEST(JsonText, NumbersReadBackExactly) {
    const double values[] = {0.1 + 0.2,
                             1.0 / 3.0,
                             -2.5e-300,
                             1e21,
                             123456789012345678.0,
                             -179.99999999,
                             0.0,
                             5e-324,
                             std::numeric_limits<double>::max()};
    for (double v : values) {
        std::string text;
        JsonAppendNumber(text, v);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
        // Words such as "inf" and a decimal comma would fail here.
        EXPECT_EQ(text.find_first_not_of("0123456789.-+e"), std::string::npos) << text;
    }
    for (double v : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        std::string text;
        JsonAppendNumber(text, v);
        EXPECT_EQ(text, "null");
    }
}

}  // namespace
