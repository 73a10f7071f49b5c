// Percent-decoding of request texts and the payload form of a request.
#include <gtest/gtest.h>

#include <string>

#include "com/bstr.h"
#include "service/request_payload.h"
#include "service/request_url_decode.h"

namespace {

// One input with its lenient result and whether strict decoding accepts it.
struct DecodeCase {
    std::u16string in;
    std::u16string out;
    bool strictOk;
};

// %XX escapes are bytes that are read together as UTF-8, so %C3%A9 becomes one letter, while
// %uXXXX is one UTF-16 unit. A zero character is dropped. Malformed escapes stay as they stand in
// lenient mode and fail in strict mode.
TEST(UrlDecodeText, TableOfEscapes) {
    const DecodeCase cases[] = {
        {u"a+b", u"a b", true},
        {u"%26%3D%2B", u"&=+", true},
        {u"%C3%A9", u"\u00e9", true},
        {u"%c3%a9", u"\u00e9", true},
        {u"%u00e9%u20AC", u"\u00e9\u20ac", true},
        {u"a%u0000b", u"ab", true},
        {u"%F0%9F%98%80", u"\U0001F600", true},
        {u"%FF", u"\uFFFD", true},  // not UTF-8
        {u"St\u00e4dte", u"St\u00e4dte", true},
        {u"100%", u"100%", false},
        {u"%zz", u"%zz", false},
        {u"%4", u"%4", false},
        {u"%u12", u"%u12", false},
        {u"%U00e9", u"%U00e9", false},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.in));
        std::u16string out;
        EXPECT_TRUE(UrlDecodeText(c.in, PercentEscapes::kLenient, &out));
        EXPECT_EQ(out, c.out);
        // Strict decoding is judged by its result alone; out is not compared again.
        EXPECT_EQ(UrlDecodeText(c.in, PercentEscapes::kStrict, &out), c.strictOk);
    }
}

// The result is the offset just past the equals sign: "a=1&" is 4 characters and "payload=" is 8,
// which gives 12.
TEST(FindPayload, OnlyAFormParameterIsAPayload) {
    constexpr size_t npos = std::u16string_view::npos;
    EXPECT_EQ(FindPayload(u"payload=%3CGetCapabilities%2F%3E"), 8u);
    EXPECT_EQ(FindPayload(u"  PAYLOAD=x"), 10u);
    EXPECT_EQ(FindPayload(u"a=1&payload=x"), 12u);
    EXPECT_EQ(FindPayload(u"mypayload=x"), npos);
    EXPECT_EQ(FindPayload(u"a=1&mypayload=x"), npos);
    EXPECT_EQ(FindPayload(u"REQUEST=GetCapabilities"), npos);
    // An XML body is never cut, whatever its text holds.
    EXPECT_EQ(FindPayload(u"<GetFeature><Literal>a&payload=b</Literal></GetFeature>"), npos);
    // A byte order mark and spaces before the first "<" do not hide that the body is XML.
    EXPECT_EQ(FindPayload(u"\uFEFF <x>payload=</x>"), npos);
    EXPECT_EQ(FindPayload(u""), npos);
}

}  // namespace
