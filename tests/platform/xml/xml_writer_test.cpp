/*
 * Checks the XML writer by comparing the exact bytes it produces, together with the value
 * formatting and the namespace, attribute and flag lists that feed it. Most tests push calls
 * through a writer into a memory stream and read that stream back between calls, which works
 * because output is complete when a call returns. The number and escaping tests go straight to the
 * append functions instead, with printf or hand-written text as the reference. The last groups
 * swap the stream for one that refuses all access, a full buffer, or an output buffer that spills
 * to a file. In each setup the output is set before content is written; one test breaks that order
 * on purpose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "com/kw_object.h"
#include "core/output_buffer.h"
#include "support/temp_registry.h"
#include "xml/xml_attributes.h"
#include "xml/xml_values.h"
#include "xml_test_util.h"
#include "xml_writer_test_util.h"

using xmltest::MemoryWriter;

namespace {

// A writer on a memory stream, with helpers to build lists and read what was written.
class XmlWriterTest : public ::testing::Test {
  protected:
    // The output has to be set before a test writes content, since WriteText on a writer without
    // one returns E_UNEXPECTED. A failed assertion here keeps the test body from running on null
    // pointers.
    void SetUp() override {
        ASSERT_EQ(KwCreateInstance(CLSID_XmlStringStream, stream), S_OK);
        ASSERT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
        ASSERT_EQ(writer->SetOutput(stream.Get()), S_OK);
    }
    // Copies the bytes, so a result stays valid after later writes or a Clear. A null pointer from
    // GetContent gives an empty string, because std::string must not be built from null.
    std::string Output() {
        const BYTE* data = nullptr;
        ULONG size = 0;
        stream->GetContent(&data, &size);
        return data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
    }
    // Keeps the order of the items, which is also the order in which the declarations appear in
    // the start tag. Callers may pass Get() of the returned temporary, as it lives until the end
    // of the StartElement call.
    static ComPtr<IXMLNamespaces> Namespaces(
        std::initializer_list<std::pair<const char16_t*, const char16_t*>> items) {
        ComPtr<IXMLNamespaces> ns;
        KwCreateInstance(CLSID_XmlNamespaces, ns);
        for (auto& [p, u] : items) ns->Add(p, u);
        return ns;
    }
    // Each tuple is local name, namespace, value. A null namespace means an attribute without a
    // prefix.
    static ComPtr<IXMLAttributes> Attributes(
        std::initializer_list<std::tuple<const char16_t*, const char16_t*, const char16_t*>>
            items) {
        ComPtr<IXMLAttributes> a;
        KwCreateInstance(CLSID_XmlAttributes, a);
        for (auto& [n, ns, v] : items) a->Add(n, ns, v);
        return a;
    }
    // Shared by Output(), which reads it, and by tests that call Clear() on it to look at one
    // value alone.
    ComPtr<IXMLStringStream> stream;
    ComPtr<IXMLWriter> writer;
};

TEST_F(XmlWriterTest, EscapesTextAndAttributeValues) {
    // The two expected forms differ only for tab and line feed. A parser turns those into spaces
    // inside an attribute value, so they must be references there, while text can hold them as
    // they are. A carriage return is a reference in both, since line-end handling would otherwise
    // change it. Characters that XML 1.0 forbids, such as NUL and bell, and half a surrogate pair
    // become U+FFFD, the bytes EF BF BD.
    struct Case {
        std::u16string in;
        std::string text, attribute;
    } cases[] = {
        {u"a & b < c > d \"e\"", "a &amp; b &lt; c &gt; d &quot;e&quot;",
         "a &amp; b &lt; c &gt; d &quot;e&quot;"},
        {u"tab\tline\ncr\r", "tab\tline\ncr&#13;", "tab&#9;line&#10;cr&#13;"},
        {std::u16string(u"nul") + char16_t(0) + u"bell\a",
         "nul\xEF\xBF\xBD"
         "bell\xEF\xBF\xBD",
         "nul\xEF\xBF\xBD"
         "bell\xEF\xBF\xBD"},
        {u"Zürich €", "Z\xC3\xBCrich \xE2\x82\xAC", "Z\xC3\xBCrich \xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx", "\xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) {
        std::string text, attribute;
        kwxml::AppendEscaped(text, c.in, false);
        kwxml::AppendEscaped(attribute, c.in, true);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(attribute, c.attribute);
    }
    // The same rules seen through the writer. The xml prefix is bound by the XML namespaces
    // standard itself, so xml:lang comes out without a declaration.
    writer->StartElement(u"a", nullptr,
                         Attributes({{u"v", nullptr, u"<&\">"},
                                     {u"lang", u"http://www.w3.org/XML/1998/namespace", u"en"}})
                             .Get(),
                         nullptr, VARIANT_FALSE);
    writer->WriteText(u"x<y");
    writer->EndElement();
    EXPECT_EQ(Output(), "<a v=\"&lt;&amp;&quot;&gt;\" xml:lang=\"en\">x&lt;y</a>");
}

// Long texts are converted in pieces: a surrogate pair or a reference on a piece's edge must
// come out whole.
TEST_F(XmlWriterTest, LongTextsComeOutWholeAcrossPieces) {
    // Each accent is one unit but two bytes, so the 300 of them make input and output lengths
    // drift apart and carry the text past further multiples of 256.
    std::u16string accents;
    std::string accents8;
    for (int i = 0; i < 300; ++i) accents += u'\u00E9', accents8 += "\xC3\xA9";
    // The lengths shift the pair across multiples of 256. With 255 letters before it, its halves
    // are units 255 and 256, on both sides of the boundary; with 254 the pair ends just before it
    // and the quote is unit 256.
    for (size_t before : {254u, 255u, 256u, 511u, 512u}) {
        const std::u16string text =
            std::u16string(before, u'a') + u"\U0001F600\"&" + accents + u"<";
        const std::string as = std::string(before, 'a') + "\xF0\x9F\x98\x80";
        std::string escaped, plain;
        kwxml::AppendEscaped(escaped, text, true);
        AppendUtf16ToUtf8(text, plain);
        EXPECT_EQ(escaped, as + "&quot;&amp;" + accents8 + "&lt;") << before;
        EXPECT_EQ(plain, as + "\"&" + accents8 + "<") << before;
    }
}

// StartElement gets a namespace, not a prefix, so the prefix in each tag must come from the
// declarations in scope at that point.
TEST_F(XmlWriterTest, DeclaresEachNamespaceOncePerScope) {
    const char16_t* wfs = u"http://www.opengis.net/wfs";
    const char16_t* gml = u"http://www.opengis.net/gml";
    writer->BeginDocument();
    writer->StartElement(u"FeatureCollection", wfs, nullptr,
                         Namespaces({{u"wfs", wfs}, {u"gml", gml}, {u"app", u"urn:app"}}).Get(),
                         VARIANT_FALSE);
    // Declared again in an inner scope with the same binding: not repeated.
    writer->StartElement(u"member", gml, nullptr, Namespaces({{u"gml", gml}}).Get(), VARIANT_FALSE);
    // Element and attribute both find their prefixes on the outermost element, two levels up, so
    // this tag carries no declaration.
    writer->StartElement(u"roads", u"urn:app", Attributes({{u"id", gml, u"r.1"}}).Get(), nullptr,
                         VARIANT_FALSE);
    writer->EndElement();
    writer->EndElement();
    // A namespace never declared gets a declaration on the element that uses it, and only there.
    writer->StartElement(u"x", u"urn:new", nullptr, nullptr, VARIANT_TRUE);
    // The binding of ns1 ended with the empty element before, so the same namespace is declared
    // afresh. The number goes on to ns2 and does not start again.
    writer->StartElement(u"y", u"urn:new", nullptr, nullptr, VARIANT_TRUE);
    writer->EndElement();
    EXPECT_EQ(Output(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<wfs:FeatureCollection xmlns:wfs=\"http://www.opengis.net/wfs\" "
              "xmlns:gml=\"http://www.opengis.net/gml\" xmlns:app=\"urn:app\">"
              "<gml:member><app:roads gml:id=\"r.1\"></app:roads></gml:member>"
              "<ns1:x xmlns:ns1=\"urn:new\"/><ns2:y xmlns:ns2=\"urn:new\"/>"
              "</wfs:FeatureCollection>");
    // Parsing the output back catches an undeclared prefix or unbalanced tags independently of the
    // expected string. hr starts as a failure, so S_OK has to come from the reader.
    HRESULT hr = E_FAIL;
    xmltest::ReaderOn(Utf8ToUtf16(Output()), &hr);
    EXPECT_EQ(hr, S_OK) << "the output is well-formed";
}

// With no declaration in scope, a known namespace gets fes, gml or xsi where an unknown one would
// get a generated ns1. The declarations stand on the element that needs them, that of the
// element's own name before that of its attribute.
TEST_F(XmlWriterTest, WellKnownNamespacesGetTheirUsualPrefix) {
    writer->StartElement(u"Filter", u"http://www.opengis.net/fes/2.0", nullptr, nullptr,
                         VARIANT_FALSE);
    writer->StartElement(
        u"Point", u"http://www.opengis.net/gml/3.2",
        Attributes({{u"nil", u"http://www.w3.org/2001/XMLSchema-instance", u"true"}}).Get(),
        nullptr, VARIANT_TRUE);
    writer->EndElement();
    EXPECT_EQ(
        Output(),
        "<fes:Filter xmlns:fes=\"http://www.opengis.net/fes/2.0\">"
        "<gml:Point xmlns:gml=\"http://www.opengis.net/gml/3.2\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/></fes:Filter>");
}

TEST_F(XmlWriterTest, PrefixLookupFollowsTheScope) {
    BString prefix;
    EXPECT_EQ(writer->LookupPrefix(u"urn:app", prefix.Put()), E_FAIL);
    // The root declares its own namespace as the default, so its name has no prefix, and looking
    // that namespace up succeeds with an empty prefix. Success with an empty string must be told
    // apart from E_FAIL, which means no binding.
    writer->StartElement(u"root", u"urn:d", nullptr,
                         Namespaces({{u"", u"urn:d"}, {u"app", u"urn:app"}}).Get(), VARIANT_FALSE);
    ASSERT_EQ(writer->LookupPrefix(u"urn:app", prefix.Put()), S_OK);
    EXPECT_EQ(prefix, u"app");
    ASSERT_EQ(writer->LookupPrefix(u"urn:d", prefix.Put()), S_OK);
    EXPECT_EQ(prefix, u"") << "the default namespace";
    // An element in no namespace below a default one needs xmlns="" or a parser would place it in
    // urn:d. The expected output shows that this follows the declaration the caller passed in.
    writer->StartElement(u"inner", nullptr, nullptr, Namespaces({{u"app", u"urn:other"}}).Get(),
                         VARIANT_FALSE);
    EXPECT_EQ(writer->LookupPrefix(u"urn:app", prefix.Put()), E_FAIL) << "app is rebound here";
    ASSERT_EQ(writer->LookupPrefix(u"urn:other", prefix.Put()), S_OK);
    EXPECT_EQ(prefix, u"app");
    writer->EndElement();
    // Ending the inner element drops its binding of app, so the outer one is visible again. After
    // the root has ended too, the lookup fails as it did at the start.
    ASSERT_EQ(writer->LookupPrefix(u"urn:app", prefix.Put()), S_OK);
    EXPECT_EQ(prefix, u"app");
    writer->EndElement();
    EXPECT_EQ(writer->LookupPrefix(u"urn:app", prefix.Put()), E_FAIL);
    EXPECT_EQ(Output(),
              "<root xmlns=\"urn:d\" xmlns:app=\"urn:app\"><inner xmlns:app=\"urn:other\" "
              "xmlns=\"\"></inner></root>");
}

TEST_F(XmlWriterTest, TypedValues) {
    // Clearing first leaves only the bytes of this one value. No element is open, and WriteValue
    // still has to succeed.
    auto text = [&](const VARIANT& v) {
        stream->Clear();
        EXPECT_EQ(writer->WriteValue(&v), S_OK);
        return Output();
    };
    // Doubles are written with at most 16 significant digits: 123456789012345678 has 18, so it
    // becomes 1.234567890123457e+17, and 0.1 does not show its binary error.
    Variant i4(LONG(-42)), r8(0.1), r8big(123456789012345678.0), boolean(true), str(u"a&b");
    EXPECT_EQ(text(i4), "-42");
    EXPECT_EQ(text(r8), "0.1");
    EXPECT_EQ(text(r8big), "1.234567890123457e+17");
    EXPECT_EQ(text(boolean), "true");
    EXPECT_EQ(text(str), "a&amp;b");
    Variant r4;
    // A float needs its own, shorter precision. Widened to double, 0.1f is about 0.10000000149,
    // and 16 digits of that would be written in place of 0.1.
    r4.vt = VT_R4;
    r4.fltVal = 0.1f;
    EXPECT_EQ(text(r4), "0.1");
    Variant date;
    date.vt = VT_DATE;
    KwDateFromParts({2021, 3, 4, 5, 6, 7, 0}, &date.date);
    EXPECT_EQ(text(date), "2021-03-04T05:06:07");
    // Midnight keeps its time part; the value is not shortened to a bare date.
    KwDateFromParts({2021, 3, 4, 0, 0, 0, 0}, &date.date);
    EXPECT_EQ(text(date), "2021-03-04T00:00:00");
    // A date-time read from a value with a zone offset is its instant in UTC.
    date.wReserved1 = kDateUtcMark;
    EXPECT_EQ(text(date), "2021-03-04T00:00:00Z");
    date.wReserved1 = 0;
    Variant cy;
    cy.vt = VT_CY;
    // A currency value is an integer count of ten-thousandths: -12345000 / 10000 is -1234.5,
    // written without trailing zeros.
    cy.llVal = -12345000;
    EXPECT_EQ(text(cy), "-1234.5");
    Variant i8;
    i8.vt = VT_I8;
    // The magnitude of this value does not fit in a signed 64-bit integer, so code that negates
    // first and then prints the digits would overflow.
    i8.llVal = INT64_MIN;
    EXPECT_EQ(text(i8), "-9223372036854775808");
    // This variant holds a string, so braces and letter case must come through unchanged.
    Variant guid(u"{0F3B2C1D-1111-2222-3333-444455556666}");
    EXPECT_EQ(text(guid), "{0F3B2C1D-1111-2222-3333-444455556666}");
    Variant null;
    null.vt = VT_NULL;
    EXPECT_EQ(text(null), "");
    // XML Schema spells these values NaN and INF, unlike printf with its nan and inf.
    Variant nan(std::nan("")), inf(-INFINITY);
    EXPECT_EQ(text(nan), "NaN");
    EXPECT_EQ(text(inf), "-INF");
    stream->Clear();
    // Two numbers in a row are joined without a separator: -2147483648 is followed directly by
    // 2.5e-300. Callers who need a space have to write it.
    writer->WriteInteger(INT32_MIN);
    writer->WriteDouble(2.5e-300);
    EXPECT_EQ(Output(), "-21474836482.5e-300");
}

TEST(XmlValues, DoubleTextMatchesPrintf) {
    // The values sit where %.16g changes form: 1e15 is written in full but 1e16 with an exponent,
    // 1e-4 in full but 1e-5 as 1e-05. Negative zero must keep its sign, and 5e-324 is the smallest
    // subnormal, printed as 4.940656458412465e-324.
    const double values[] = {0.0,           -0.0,
                             1.0,           0.1,
                             1.0 / 3,       2.0 / 3,
                             1e16,          1e15,
                             123456.789,    1e-5,
                             1e-4,          1e21,
                             6.02214076e23, -1.7976931348623157e308,
                             5e-324,        4.35,
                             100.0,         12345678901234567.0};
    for (double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.16g", v);
        std::string got;
        kwxml::AppendDouble(got, v);
        EXPECT_EQ(got, expected);
    }
}

// Coordinates and measures of every magnitude, their neighbours, and values next to powers of
// ten, where rounding to 16 digits carries into another digit.
TEST(XmlValues, DoubleTextMatchesPrintfAcrossMagnitudes) {
    // The fixed seed repeats the same random bits on every run, so a failing value can be found
    // again.
    std::mt19937_64 random(20261227);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> digits(0, 12), scale(-6, 17);
    char expected[64];
    std::string got;
    size_t checked = 0;
    // ASSERT_EQ leaves only this lambda, so the loops go on after a mismatch and the failing value
    // is just not counted. It is printed in hexadecimal, because neighbouring doubles can look
    // alike in decimal.
    auto check = [&](double v) {
        std::snprintf(expected, sizeof expected, "%.16g", v);
        got.clear();
        kwxml::AppendDouble(got, v);
        ASSERT_EQ(got, expected) << std::hexfloat << v;
        ++checked;
    };
    for (int i = 0; i < 100000; ++i) {
        const double raw = unit(random) * std::pow(10.0, scale(random));
        const double places = std::pow(10.0, digits(random));
        // Rounding to a few decimal places gives numbers like those typed or measured, whose
        // shortest text is brief. Their direct neighbours differ in the last bit and test whether
        // 16 digits hide or show that.
        const double rounded = std::round(raw * places) / places;
        for (double v :
             {raw, rounded, std::nextafter(rounded, 0.0), std::nextafter(rounded, HUGE_VAL)})
            check(v);
        // Random bit patterns reach exponents the scaled values do not, subnormals included.
        // Infinities and NaN are skipped, since AppendDouble does not spell them as printf does.
        uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) check(any);
    }
    // The factors force carries. 0.1 * 3 is 0.30000000000000004, which 16 digits round to 0.3, and
    // the literal 9.9999999999999999 is already 10 as a double, so that product lands on the next
    // power.
    for (double p = 1e-6; p < 1e18; p *= 10)
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), 9.5 * p,
                         9.999999999999999 * p, 9.9999999999999999 * p, 0.1 * 3 * p, 0.5 * p})
            check(v);
    // Each of the 100000 rounds checks four values, 400000 in all, and the finite bit patterns and
    // powers of ten come on top. A lower count means that comparisons failed or loops were cut
    // short.
    EXPECT_GT(checked, 400000u);
}

TEST_F(XmlWriterTest, ByteArraysAsBase64) {
    // The lengths cover each remainder by three: one byte left over gives two padding signs, two
    // give one, none gives no padding. The last case has a zero byte, which needs an explicit
    // length, and a byte above 0x7F, which must not be treated as negative.
    struct Case {
        std::string bytes, base64;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xff\x10", 3), "AP8Q"}};
    for (const Case& c : cases) {
        Variant v;
        v.vt = VT_ARRAY | VT_UI1;
        v.parray = SafeArrayCreateVector(VT_UI1, 0, ULONG(c.bytes.size()));
        void* data = nullptr;
        SafeArrayAccessData(v.parray, &data);
        // An empty array may have no data to point at, and memcpy must not be given a null pointer
        // even for zero bytes.
        if (!c.bytes.empty()) std::memcpy(data, c.bytes.data(), c.bytes.size());
        // Releases the lock taken by SafeArrayAccessData; a locked array cannot be destroyed.
        SafeArrayUnaccessData(v.parray);
        stream->Clear();
        EXPECT_EQ(writer->WriteBytes(&v), S_OK);
        EXPECT_EQ(Output(), c.base64);
        stream->Clear();
        // WriteValue recognises the byte array by its type and must give the same text as
        // WriteBytes.
        EXPECT_EQ(writer->WriteValue(&v), S_OK);
        EXPECT_EQ(Output(), c.base64);
    }
    // WriteBytes does not convert: a plain integer is a type mismatch.
    Variant notBytes(LONG(1));
    EXPECT_EQ(writer->WriteBytes(&notBytes), DISP_E_TYPEMISMATCH);
}

TEST_F(XmlWriterTest, EveryCallReachesTheStreamAtOnce) {
    writer->StartElement(u"a", nullptr, nullptr, nullptr, VARIANT_FALSE);
    EXPECT_EQ(Output(), "<a>") << "the start tag is complete when the call returns";
    // Bytes written straight into the stream between calls land in order.
    ComPtr<IXMLWriterStream> ws;
    ASSERT_EQ(writer.As(ws), S_OK);
    ComPtr<ISequentialStream> raw;
    ASSERT_EQ(ws->get_Stream(raw.Put()), S_OK);
    // The stream takes these eight bytes as they are. They may follow the start tag only because
    // the writer holds nothing back between calls.
    raw->Write("<b>1</b>", 8, nullptr);
    writer->WriteRaw(u"<c/>");
    // A CDATA section cannot contain its own end mark, so the text is split inside it: "x]]"
    // closes the first section and ">y" opens the second. A parser joins both into x]]>y again.
    writer->WriteCData(u"x]]>y");
    // A comment may not contain two hyphens in a row or end with one, so a space goes after the
    // hyphen in both places and a--b- becomes "a- -b- ".
    writer->WriteComment(u"a--b-");
    writer->EndElement();
    EXPECT_EQ(Output(), "<a><b>1</b><c/><![CDATA[x]]]]><![CDATA[>y]]><!--a- -b- --></a>");
    EXPECT_EQ(writer->EndElement(), S_OK) << "ending with nothing open only finishes";
}

TEST(XmlWriter, BeginDocumentBeforeTheOutputIsSetStillWritesTheDeclaration) {
    ComPtr<IXMLStringStream> stream;
    ComPtr<IXMLWriter> writer;
    KwCreateInstance(CLSID_XmlStringStream, stream);
    KwCreateInstance(CLSID_XmlWriter, writer);
    // With no stream yet, the declaration is remembered and comes out ahead of the first element.
    // The text that fails next is not remembered: no x appears in the result.
    EXPECT_EQ(writer->BeginDocument(), S_OK);
    EXPECT_EQ(writer->WriteText(u"x"), E_UNEXPECTED);
    ASSERT_EQ(writer->SetOutput(stream.Get()), S_OK);
    writer->StartElement(u"r", nullptr, nullptr, nullptr, VARIANT_TRUE);
    const BYTE* data = nullptr;
    ULONG size = 0;
    stream->GetContent(&data, &size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>");
}

TEST_F(XmlWriterTest, EndDocumentClosesEverything) {
    writer->StartElement(u"a", nullptr, nullptr, nullptr, VARIANT_FALSE);
    writer->StartElement(u"b", u"urn:b", nullptr, nullptr, VARIANT_FALSE);
    LONG depth = 0;
    writer->get_Depth(&depth);
    EXPECT_EQ(depth, 2);
    // Each end tag uses the prefix its start tag was given, here the generated ns1. An element
    // opened with VARIANT_FALSE already has its ">" written, so it closes with a full end tag even
    // when empty.
    writer->EndDocument();
    EXPECT_EQ(Output(), "<a><ns1:b xmlns:ns1=\"urn:b\"></ns1:b></a>");
}

}  // namespace

namespace {

TEST(XmlLists, FlagsAndNamespaceLists) {
    ComPtr<IXMLFlags> flags;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlFlags, flags), S_OK);
    // Starts as true so that the check below proves Get overwrites the result for an unknown flag.
    // S_FALSE is what tells "not set" from "set to false", as both give VARIANT_FALSE.
    VARIANT_BOOL v = VARIANT_TRUE;
    EXPECT_EQ(flags->Get(u"be10Compliant", &v), S_FALSE);
    EXPECT_EQ(v, VARIANT_FALSE);
    flags->Set(u"be10Compliant", VARIANT_TRUE);
    flags->Set(u"be10Compliant", VARIANT_FALSE);
    flags->Set(u"determineAOFromSRSFormat", VARIANT_TRUE);
    EXPECT_EQ(flags->Get(u"be10Compliant", &v), S_OK);
    EXPECT_EQ(v, VARIANT_FALSE) << "a second Set replaces the first";
    flags->Get(u"determineAOFromSRSFormat", &v);
    EXPECT_EQ(v, VARIANT_TRUE);

    ComPtr<IXMLNamespaces> ns;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlNamespaces, ns), S_OK);
    ns->Add(u"wfs", u"http://www.opengis.net/wfs");
    // A null prefix stands for the default namespace and reads back as an empty string.
    ns->Add(nullptr, u"urn:default");
    LONG count = 0;
    ns->get_Count(&count);
    EXPECT_EQ(count, 2);
    BString prefix, uri;
    ns->get_Prefix(1, prefix.Put());
    ns->get_NamespaceURI(1, uri.Put());
    EXPECT_EQ(prefix, u"");
    EXPECT_EQ(uri, u"urn:default");
    // Indexes start at zero, so with two entries index 2 is the first one out of range.
    EXPECT_EQ(ns->get_Prefix(2, prefix.Put()), DISP_E_BADINDEX);
}

// An attribute list keeps all its names and values in one text that grows with each: every
// attribute must read back as it was added, and be written so, after many have been added.
TEST(XmlLists, AttributeListsReadBackEveryAttributeAfterGrowing) {
    ComPtr<IXMLAttributes> attrs;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlAttributes, attrs), S_OK);
    // An attribute without a name is refused and leaves nothing behind: the count below is exactly
    // 200.
    EXPECT_EQ(attrs->Add(u"", nullptr, u"x"), E_INVALIDARG);
    std::string expected = "<e";
    for (int i = 0; i < 200; ++i) {
        // Name and value lengths repeat after 20 and 37 rounds, so their combinations vary as the
        // list grows. Values are empty at i = 0, 37, 74 and so on, which must not shift the ones
        // after them.
        const std::u16string name = u"a" + std::u16string(size_t(i % 20), u'n');
        const std::u16string value(size_t(i % 37), char16_t(u'0' + i % 10));
        const std::u16string id = Utf8ToUtf16(std::to_string(i));
        // Null and an empty string both mean no namespace; either way the list gives back null
        // below.
        ASSERT_EQ(attrs->Add((name + id).c_str(), i % 3 ? nullptr : u"", value.c_str()), S_OK);
        std::string name8, value8;
        AppendUtf16ToUtf8(name + id, name8);
        AppendUtf16ToUtf8(value, value8);
        expected += " " + name8 + "=\"" + value8 + "\"";
    }
    LONG count = 0, index = -1;
    attrs->get_Count(&count);
    ASSERT_EQ(count, 200);
    for (LONG i = 0; i < count; ++i) {
        BString name, ns, value;
        ASSERT_EQ(attrs->get_LocalName(i, name.Put()), S_OK);
        ASSERT_EQ(attrs->get_NamespaceURI(i, ns.Put()), S_OK);
        ASSERT_EQ(attrs->get_Value(i, value.Put()), S_OK);
        EXPECT_EQ(name.View(),
                  u"a" + std::u16string(size_t(i % 20), u'n') + Utf8ToUtf16(std::to_string(i)));
        EXPECT_EQ(ns.Get(), nullptr);
        EXPECT_EQ(value.View(), std::u16string(size_t(i % 37), char16_t(u'0' + i % 10)));
        // The number at the end makes each name unique, so Find has to return this very index.
        EXPECT_EQ(attrs->Find(name.Get(), nullptr, &index), S_OK);
        EXPECT_EQ(index, i);
    }
    // The null output pointer is reported ahead of the bad index, although both are wrong here.
    EXPECT_EQ(attrs->get_Value(200, nullptr), E_POINTER);
    BString none;
    EXPECT_EQ(attrs->get_Value(200, none.Put()), DISP_E_BADINDEX);
    MemoryWriter w(1 << 16);
    IXMLWriter* const writer = w.writer.Get();
    ASSERT_EQ(writer->StartElement(u"e", nullptr, attrs.Get(), nullptr, VARIANT_TRUE), S_OK);
    EXPECT_EQ(w.Text(), expected + "/>");
}

}  // namespace

namespace {

// A stream that refuses every write and read.
class BrokenStream final : public KwObject<ISequentialStream> {
  public:
    // Reports zero bytes as well as the error, so a caller looking only at the count sees no
    // progress. The count pointer is optional.
    HRESULT Read(void*, ULONG, ULONG* read) override {
        if (read) *read = 0;
        return STG_E_READFAULT;
    }
    HRESULT Write(const void*, ULONG, ULONG* written) override {
        if (written) *written = 0;
        return STG_E_WRITEFAULT;
    }
};

TEST(XmlWriter, StreamFailuresAreTheCallersResult) {
    ComPtr<IXMLWriter> writer;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
    ComPtr<ISequentialStream> broken = ComPtr<ISequentialStream>::Adopt(new BrokenStream());
    ASSERT_EQ(writer->SetOutput(broken.Get()), S_OK);
    // The stream's own error code must come back unchanged, not turned into a general failure.
    EXPECT_EQ(writer->StartElement(u"a", nullptr, nullptr, nullptr, VARIANT_FALSE),
              STG_E_WRITEFAULT);
    // Starts at -1 so that the zero has to come from the writer.
    LONG depth = -1;
    writer->get_Depth(&depth);
    EXPECT_EQ(depth, 0) << "an element whose start tag failed is not open";
    EXPECT_EQ(writer->WriteText(u"x"), STG_E_WRITEFAULT);
    Variant one(LONG(1));
    EXPECT_EQ(writer->WriteValue(&one), STG_E_WRITEFAULT);
    ComPtr<IXMLReader> reader;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
    EXPECT_EQ(reader->Load(broken.Get()), STG_E_READFAULT);
    // A valid object without a stream interface is refused when it is handed over, before any
    // reading or writing.
    ComPtr<IXMLFlags> notAStream;
    KwCreateInstance(CLSID_XmlFlags, notAStream);
    EXPECT_EQ(writer->SetOutput(notAStream.Get()), E_INVALIDARG);
    EXPECT_EQ(reader->Load(notAStream.Get()), E_INVALIDARG);
}

}  // namespace

// A buffer that is full and has nowhere to spill fails every piece that does not fit its short
// window; each failure is reported, and the writer's own bytes must not grow with them.
TEST(XmlWriter, AFullBufferWithoutASpillFileFailsEachPieceAlike) {
    MemoryWriter w(64);
    IXMLWriter* const writer = w.writer.Get();
    ASSERT_EQ(writer->StartElement(u"root", nullptr, nullptr, nullptr, VARIANT_FALSE), S_OK);
    const std::u16string name(60, u'n');
    // The root tag takes 6 of the 64 bytes and each empty element needs 63, so not one of them
    // fits. Repeating it shows that a failure leaves nothing behind to add up.
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(
            FAILED(writer->StartElement(name.c_str(), nullptr, nullptr, nullptr, VARIANT_TRUE)));
    }
    // The root is still the open element after all those failures, and its 7-byte end tag fits.
    EXPECT_EQ(writer->EndElement(), S_OK);
    EXPECT_EQ(w.Text(), "<root></root>");
}

// On the platform's output buffer the writer formats inside the buffer's memory: every call must
// still be in the buffer on return, bytes written straight into the buffer between calls must
// land in order, and a piece that does not fit in the memory must reach the spill file whole.
TEST(XmlWriter, OnAnOutputBufferEachCallLandsInOrderAcrossTheSpill) {
    TempDir dir;
    const std::u16string longText(700, u'x');
    // The sizes range from no memory, through some that hold only a few of the 22-byte start tags,
    // to 4096, which holds the whole document.
    for (LONG memory : {0, 1, 40, 64, 100, 1000, 4096}) {
        SCOPED_TRACE(memory);
        ComPtr<IOutputBuffer> buffer;
        ComPtr<IXMLWriter> writer;
        ASSERT_EQ(KwCreateInstance(CLSID_OutputBuffer, buffer), S_OK);
        ASSERT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
        ASSERT_EQ(buffer->Attach(nullptr, memory, BString::FromUtf8(dir.Path() + "/spill.xml")),
                  S_OK);
        ASSERT_EQ(writer->SetOutput(buffer.Get()), S_OK);
        ComPtr<IStream> raw;
        ASSERT_EQ(buffer.As(raw), S_OK);
        std::string expected;
        // Compares the size directly after a call, so bytes the writer still held back would show
        // at once and under the name of the step.
        auto inBuffer = [&](const char* after) {
            uint64_t size = 0;
            buffer->get_Size(&size);
            EXPECT_EQ(size, expected.size()) << after;
        };
        ComPtr<IXMLAttributes> attrs;
        ASSERT_EQ(KwCreateInstance(CLSID_XmlAttributes, attrs), S_OK);
        attrs->Add(u"id", nullptr, u"a<1>");
        for (int i = 0; i < 20; ++i) {
            writer->StartElement(u"item", nullptr, attrs.Get(), nullptr, VARIANT_FALSE);
            expected += "<item id=\"a&lt;1&gt;\">";
            inBuffer("start tag");
            // Rounds 3, 10 and 17 write 700 units, more than the memory of the five smallest
            // sizes, so that piece has to go to the file in one go.
            writer->WriteText(i % 7 == 3 ? longText.c_str() : u"t & u");
            expected += i % 7 == 3 ? std::string(700, 'x') : "t &amp; u";
            inBuffer("text");
            ULONG written = 0;
            raw->Write("<!---->", 7, &written);
            expected += "<!---->";
            writer->WriteInteger(i);
            expected += std::to_string(i);
            writer->EndElement();
            expected += "</item>";
            inBuffer("end tag");
        }
        // Seeking back and writing over bytes already written overwrites them in place.
        uint64_t end = 0;
        ASSERT_EQ(raw->Seek(0, STREAM_SEEK_END, &end), S_OK);
        // Position 1 is just after the first "<", so ITEM replaces the four letters of item and
        // the total size stays the same.
        ASSERT_EQ(raw->Seek(1, STREAM_SEEK_SET, nullptr), S_OK);
        writer->WriteRaw(u"ITEM");
        expected.replace(1, 4, "ITEM");
        // Without this seek the last piece would overwrite the bytes right after ITEM.
        ASSERT_EQ(raw->Seek(0, STREAM_SEEK_END, nullptr), S_OK);
        writer->WriteRaw(u"<end/>");
        expected += "<end/>";
        inBuffer("last piece");
        BString text;
        ASSERT_EQ(buffer->GetText(text.Put()), S_OK);
        EXPECT_EQ(text.Utf8(), expected);
        VARIANT_BOOL spilled = VARIANT_FALSE;
        buffer->get_Spilled(&spilled);
        // The document has 3009 bytes at the end: a memory of 1000 must have spilled and one of
        // 4096 must not.
        EXPECT_EQ(spilled != VARIANT_FALSE, expected.size() > size_t(memory));
    }
}

// The eight-unit scan of plain runs must stop at every character that needs a reference or
// conversion, wherever it falls in a block.
TEST(XmlValues, EscapingFindsSpecialCharactersAtEveryPosition) {
    const std::pair<char16_t, std::string> specials[] = {
        {u'&', "&amp;"},
        {u'<', "&lt;"},
        {u'>', "&gt;"},
        {u'"', "&quot;"},
        {u'\r', "&#13;"},
        {u'\t', "&#9;"},
        {u'\n', "&#10;"},
        {u'\u00e9', "\xc3\xa9"},
        {u'\u20ac', "\xe2\x82\xac"},
        {char16_t(0xFFFE), "\xef\xbf\xbd"},
    };
    for (const auto& [c, reference] : specials) {
        // The lengths lie around multiples of eight: one unit short of a block, exactly full, one
        // over, and 23 for two blocks and a rest of seven.
        for (size_t length : {1, 7, 8, 9, 16, 17, 23}) {
            for (size_t at = 0; at < length; ++at) {
                std::u16string text(length, u'a');
                text[at] = c;
                std::string expected(length, 'a');
                // One unit is replaced by its whole reference, so the letters on both sides must
                // survive: length 9 with "&" at 8 gives eight letters and then &amp;.
                expected.replace(at, 1, reference);
                std::string out;
                kwxml::AppendEscaped(out, text, true);
                EXPECT_EQ(out, expected) << "length " << length << " at " << at;
            }
        }
    }
}
