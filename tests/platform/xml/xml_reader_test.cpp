/*
 * Drives the XML reader over short documents held in memory and checks where its cursor stands and
 * what it hands out there. A test typically gets a loaded reader from ReaderOn, walks it with
 * EnterChildren, NextSibling and BackToParent, and compares names, attributes, text or converted
 * values on the way. The cursor is state kept by the reader, so each expectation depends on the
 * moves made before it. Further tests cover documents that must be refused, and text streams that
 * save, load and decode files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "com/errorinfo.h"
#include "support/temp_registry.h"
#include "xml_test_util.h"

using xmltest::LocalName;
using xmltest::ReaderOn;

namespace {

// Two Query elements sit under the root: the first, for roads, holds PropertyName and Filter, the
// second, for rivers, is empty. The ogc prefix is declared on the root and app on the first Query,
// so markup cut out at Filter depends on declarations from both elements above it.
const std::u16string kDoc =
    u"<?xml version='1.0'?>"
    u"<wfs:GetFeature xmlns:wfs='http://www.opengis.net/wfs' "
    u"xmlns:ogc='http://www.opengis.net/ogc' "
    u"service='WFS' version='1.1.0'>"
    u"<wfs:Query typeName='app:roads' xmlns:app='urn:app'>"
    u"<wfs:PropertyName>app:name</wfs:PropertyName>"
    u"<ogc:Filter><ogc:FeatureId fid='roads.1'/></ogc:Filter>"
    u"</wfs:Query>"
    u"<wfs:Query typeName='app:rivers'/>"
    u"</wfs:GetFeature>";

// The reader stands on the root as soon as it has loaded, with no first move needed. One tag is
// seen three ways: wfs:GetFeature as written, GetFeature without the prefix, and the URI that wfs
// is bound to.
TEST(XmlReader, StartsOnTheRootWithNameNamespaceAndPrefix) {
    auto r = ReaderOn(kDoc);
    BString ns, prefix, qname;
    EXPECT_EQ(LocalName(r.Get()), u"GetFeature");
    r->get_NamespaceURI(ns.Put());
    r->get_Prefix(prefix.Put());
    r->get_QualifiedName(qname.Put());
    EXPECT_EQ(ns, u"http://www.opengis.net/wfs");
    EXPECT_EQ(prefix, u"wfs");
    EXPECT_EQ(qname, u"wfs:GetFeature");
}

// The cursor goes GetFeature, first Query, PropertyName, Filter, back to the first Query, second
// Query, and back to GetFeature. Each BackToParent returns to the element whose EnterChildren it
// answers, which lets a nested walk run without upsetting the outer one.
TEST(XmlReader, WalksChildrenAndReturnsToTheStartElement) {
    auto r = ReaderOn(kDoc);
    VARIANT_BOOL has = 0, last = 0;
    r->get_HasChildren(&has);
    EXPECT_EQ(has, VARIANT_TRUE);
    // Entering lands on the first child itself, not in front of it, so a loop must handle the
    // current element before it asks for the next sibling.
    ASSERT_EQ(r->EnterChildren(), S_OK);
    EXPECT_EQ(LocalName(r.Get()), u"Query");
    r->get_IsLastChild(&last);
    EXPECT_EQ(last, VARIANT_FALSE);
    // A nested walk that returns where it began.
    ASSERT_EQ(r->EnterChildren(), S_OK);
    EXPECT_EQ(LocalName(r.Get()), u"PropertyName");
    ASSERT_EQ(r->NextSibling(), S_OK);
    EXPECT_EQ(LocalName(r.Get()), u"Filter");
    // The end of the children is a failure code, not S_FALSE, so a loop can test it with
    // SUCCEEDED.
    EXPECT_EQ(r->NextSibling(), E_FAIL);
    EXPECT_EQ(LocalName(r.Get()), u"Filter") << "a failed next sibling does not move";
    ASSERT_EQ(r->BackToParent(), S_OK);
    EXPECT_EQ(LocalName(r.Get()), u"Query");
    ASSERT_EQ(r->NextSibling(), S_OK);
    r->get_IsLastChild(&last);
    EXPECT_EQ(last, VARIANT_TRUE);
    ASSERT_EQ(r->BackToParent(), S_OK);
    EXPECT_EQ(LocalName(r.Get()), u"GetFeature");
}

// An EnterChildren that fails still counts as a level, so a caller can pair it with BackToParent
// without looking at the result. Here the first BackToParent only cancels the failed enter and
// stays on the second Query; the second one climbs to the root.
TEST(XmlReader, BackToParentAfterAFailedEnterStaysOnTheElement) {
    auto r = ReaderOn(kDoc);
    r->EnterChildren();
    r->NextSibling();  // the empty second Query
    VARIANT_BOOL has = VARIANT_TRUE;
    r->get_HasChildren(&has);
    EXPECT_EQ(has, VARIANT_FALSE);
    EXPECT_EQ(r->EnterChildren(), E_FAIL);
    EXPECT_EQ(LocalName(r.Get()), u"Query");
    ASSERT_EQ(r->BackToParent(), S_OK);
    BString type;
    ComPtr<IXMLAttributes> attrs;
    r->get_Attributes(attrs.Put());
    ASSERT_TRUE(attrs);
    // Both Query elements have the same local name, so typeName is what tells rivers from roads.
    XmlUtils::GetAttribute(attrs.Get(), u"typeName", nullptr, type.Put());
    EXPECT_EQ(type, u"app:rivers") << "still on the element whose enter failed";
    ASSERT_EQ(r->BackToParent(), S_OK);
    EXPECT_EQ(LocalName(r.Get()), u"GetFeature");
}

TEST(XmlReader, ReaderThatNeverCameBackIsForgottenByTheOuterWalk) {
    auto r = ReaderOn(kDoc);
    ASSERT_EQ(r->EnterChildren(), S_OK);  // outer walk over the Query elements
    ASSERT_EQ(r->EnterChildren(), S_OK);  // an inner reader enters and does not return
    ASSERT_EQ(r->NextSibling(), S_OK);
    // The outer walk goes back: it must land on the root, not on the first Query.
    ASSERT_EQ(r->BackToParent(), S_OK);
    ASSERT_EQ(r->BackToParent(), S_OK);
    EXPECT_EQ(LocalName(r.Get()), u"GetFeature");
}

// An index is the attribute's place in the document with the xmlns declarations left out: plain is
// 0, x:q is 1 and xml:lang is 2. A null and an empty namespace both mean no namespace. The default
// namespace does not reach attributes, so plain is not found under urn:d although its element is
// in it. The xml prefix is bound without a declaration.
TEST(XmlReader, AttributesWithAndWithoutNamespace) {
    auto r = ReaderOn(u"<a xmlns='urn:d' xmlns:x='urn:x' plain='1' x:q='2' xml:lang='en'/>");
    ComPtr<IXMLAttributes> attrs;
    ASSERT_EQ(r->get_Attributes(attrs.Put()), S_OK);
    LONG count = 0, index = 0;
    attrs->get_Count(&count);
    EXPECT_EQ(count, 3) << "namespace declarations are not attributes";
    struct Case {
        const char16_t* name;
        const char16_t* ns;
        LONG index;
    } cases[] = {
        {u"plain", nullptr, 0},    {u"plain", u"", 0},
        {u"plain", u"urn:d", -1},  {u"q", u"urn:x", 1},
        {u"q", nullptr, -1},       {u"lang", u"http://www.w3.org/XML/1998/namespace", 2},
        {u"missing", nullptr, -1},
    };
    for (const Case& c : cases) {
        // A miss is reported through the index as -1, so a caller has to check for that before
        // using it.
        attrs->Find(c.name, c.ns, &index);
        EXPECT_EQ(index, c.index) << Utf16ToUtf8(c.name);
    }
    BString prefix, value;
    attrs->get_Prefix(1, prefix.Put());
    EXPECT_EQ(prefix, u"x");
    // GetAttribute falls back to the unqualified attribute when a namespace is given.
    EXPECT_EQ(XmlUtils::GetAttribute(attrs.Get(), u"plain", u"urn:d", value.Put()), S_OK);
    EXPECT_EQ(value, u"1");
    // The qualified attribute is matched directly here, with no fallback: q exists only under
    // urn:x.
    EXPECT_EQ(XmlUtils::GetAttribute(attrs.Get(), u"q", u"urn:x", value.Put()), S_OK);
    EXPECT_EQ(value, u"2");
    // There is no q under urn:other and no unqualified q to fall back to, so the lookup fails. The
    // variable held 2 from the call before and must end up null, or a caller could take the old
    // value for this one.
    EXPECT_TRUE(FAILED(XmlUtils::GetAttribute(attrs.Get(), u"q", u"urn:other", value.Put())));
    EXPECT_TRUE(value.IsNull());
}

TEST(XmlReader, ElementWithoutAttributesGivesNone) {
    auto r = ReaderOn(u"<a xmlns:x='urn:x'/>");
    ComPtr<IXMLAttributes> attrs;
    // S_FALSE passes a SUCCEEDED test, so callers must check the pointer before using it. The
    // element's only entry is a namespace declaration, which does not count.
    EXPECT_EQ(r->get_Attributes(attrs.Put()), S_FALSE);
    EXPECT_FALSE(attrs);
}

// The namespace is compared by URI, so the prefix f plays no part, and names are case sensitive.
// An element in no namespace matches both null and an empty string.
TEST(XmlReader, ValidateElementComparesNameAndNamespace) {
    auto r = ReaderOn(u"<f:Filter xmlns:f='http://www.opengis.net/fes/2.0'/>");
    EXPECT_TRUE(XmlUtils::ValidateElement(r.Get(), u"Filter", u"http://www.opengis.net/fes/2.0"));
    EXPECT_FALSE(XmlUtils::ValidateElement(r.Get(), u"Filter", u"http://www.opengis.net/ogc"));
    EXPECT_FALSE(XmlUtils::ValidateElement(r.Get(), u"filter", u"http://www.opengis.net/fes/2.0"));
    auto plain = ReaderOn(u"<Filter/>");
    EXPECT_TRUE(XmlUtils::ValidateElement(plain.Get(), u"Filter", nullptr));
    EXPECT_TRUE(XmlUtils::ValidateElement(plain.Get(), u"Filter", u""));
}

// The double and the integer conversion are checked on the same text because they differ. Space
// around a number is allowed, a decimal comma is not, and empty text is a mismatch, not zero. An
// integer takes neither a fraction nor an exponent, so 1e3 is 1000 as a double but a mismatch as a
// LONG. 3000000000 is a proper integer above 2147483647, so it reports overflow instead of
// mismatch.
TEST(XmlReader, TextAndTypedValues) {
    struct Case {
        std::u16string text;
        HRESULT doubleResult;
        double number;
        HRESULT longResult;
    } cases[] = {
        {u" 12.5 ", S_OK, 12.5, DISP_E_TYPEMISMATCH},
        {u"-3", S_OK, -3, S_OK},
        {u"+7", S_OK, 7, S_OK},
        {u"1e3", S_OK, 1000, DISP_E_TYPEMISMATCH},
        {u"INF", S_OK, INFINITY, DISP_E_TYPEMISMATCH},
        {u"abc", DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH},
        {u"1,5", DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH},
        {u"", DISP_E_TYPEMISMATCH, 0, DISP_E_TYPEMISMATCH},
        {u"3000000000", S_OK, 3e9, DISP_E_OVERFLOW},
    };
    for (const Case& c : cases) {
        auto r = ReaderOn(u"<v>" + c.text + u"</v>");
        double d = -1;
        LONG l = -1;
        EXPECT_EQ(r->get_DoubleValue(&d), c.doubleResult) << Utf16ToUtf8(c.text);
        // The number is compared only after success; what a failed conversion leaves in the
        // variable is not part of the contract tested here.
        if (c.doubleResult == S_OK) {
            EXPECT_EQ(d, c.number);
        }
        EXPECT_EQ(r->get_LongValue(&l), c.longResult) << Utf16ToUtf8(c.text);
    }
    // The text of an element joins that of its descendants in document order: x, then y from the
    // child, then the CDATA content, whose angle brackets are plain characters.
    auto r = ReaderOn(u"<a>x<b>y</b><![CDATA[<z>]]></a>");
    BString text;
    r->get_Text(text.Put());
    EXPECT_EQ(text, u"xy<z>");
    int16_t s = 0;
    // 40000 fits a LONG but not a 16-bit integer, whose largest value is 32767, so the short
    // getter needs its own range check.
    EXPECT_EQ(ReaderOn(u"<v>40000</v>")->get_ShortValue(&s), DISP_E_OVERFLOW);
    EXPECT_EQ(ReaderOn(u"<v>-120</v>")->get_ShortValue(&s), S_OK);
    EXPECT_EQ(s, -120);
}

// A date stands alone or with a full time including seconds, and month and day need two digits.
// 2024 is a leap year and 2023 is not, so only one of the two 29 February dates is accepted. A
// zone suffix is allowed but not applied: 13:45:10+02:00 stays 13:45:10 and is not moved to
// 11:45:10.
TEST(XmlReader, DateValues) {
    struct Case {
        const char16_t* text;
        HRESULT result;
        KwDateTime t;
    } cases[] = {
        {u"2024-02-29", S_OK, {2024, 2, 29, 0, 0, 0, 0}},
        {u"2024-02-29T13:45:10", S_OK, {2024, 2, 29, 13, 45, 10, 0}},
        {u"2024-02-29T13:45:10.25Z", S_OK, {2024, 2, 29, 13, 45, 10, 250}},
        {u"2024-02-29T13:45:10+02:00", S_OK, {2024, 2, 29, 13, 45, 10, 0}},
        {u"2023-02-29", DISP_E_TYPEMISMATCH, {}},
        {u"2024-2-1", DISP_E_TYPEMISMATCH, {}},
        {u"2024-02-01T10:00", DISP_E_TYPEMISMATCH, {}},
        {u"2024-02-01 junk", DISP_E_TYPEMISMATCH, {}},
    };
    for (const Case& c : cases) {
        DATE d = 0;
        EXPECT_EQ(ReaderOn(std::u16string(u"<d>") + c.text + u"</d>")->get_DateValue(&d), c.result)
            << Utf16ToUtf8(c.text);
        if (c.result != S_OK) continue;
        // A DATE is a floating-point count of days, so it is split into parts again before
        // comparing. The quarter second in the third row is about 0.0000029 of a day and must come
        // back as exactly 250 milliseconds.
        KwDateTime t{};
        ASSERT_TRUE(KwDateToParts(d, &t));
        EXPECT_EQ(t.year, c.t.year);
        EXPECT_EQ(t.day, c.t.day);
        EXPECT_EQ(t.hour, c.t.hour);
        EXPECT_EQ(t.second, c.t.second);
        EXPECT_EQ(t.millisecond, c.t.millisecond);
    }
}

// Markup cut out of a document has to carry the declarations it inherits, or its prefixes would be
// unbound when it is parsed alone. The test parses the result with a second reader and checks that
// the prefix still leads to the same URI, on Filter and on its child.
TEST(XmlReader, OuterXmlParsesOnItsOwnWithItsPrefixes) {
    auto r = ReaderOn(kDoc);
    r->EnterChildren();
    r->EnterChildren();
    r->NextSibling();  // ogc:Filter, whose prefix is declared on the root
    ComPtr<IXMLReaderMarkup> markup;
    // The markup interface belongs to the same reader object, so it works on the element where the
    // cursor stands now.
    ASSERT_EQ(r.As(markup), S_OK);
    BString xml;
    ASSERT_EQ(markup->get_OuterXml(xml.Put()), S_OK);
    // Starting from a failure code means S_OK can only have come from the second load.
    HRESULT hr = E_FAIL;
    auto again = ReaderOn(std::u16string(xml.View()), &hr);
    ASSERT_EQ(hr, S_OK) << xml.Utf8();
    EXPECT_TRUE(XmlUtils::ValidateElement(again.Get(), u"Filter", u"http://www.opengis.net/ogc"));
    ASSERT_EQ(again->EnterChildren(), S_OK);
    EXPECT_TRUE(
        XmlUtils::ValidateElement(again.Get(), u"FeatureId", u"http://www.opengis.net/ogc"));
    // Prefixes used only in values (app:name) stay resolvable too.
    EXPECT_NE(xml.View().find(u"xmlns:app=\"urn:app\""), std::u16string_view::npos) << xml.Utf8();
    EXPECT_EQ(LocalName(r.Get()), u"Filter") << "taking the markup does not move the cursor";
}

// After a failed load the reader object still exists but holds no document, so its getters and
// moves return failure codes. The start value S_OK shows that the error came from the load.
TEST(XmlReader, MalformedTextFailsWithErrorInfoAndNoDocument) {
    HRESULT hr = S_OK;
    auto r = ReaderOn(u"<a><b></a>", &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_FALSE(xmltest::ErrorText().empty());
    BString name;
    EXPECT_TRUE(FAILED(r->get_LocalName(name.Put())));
    EXPECT_TRUE(FAILED(r->EnterChildren()));
}

// The text is already decoded when the stream receives it, so an encoding named in the declaration
// no longer describes it. Obeying ISO-8859-1 here would turn ü, two bytes in UTF-8, into two
// characters.
TEST(XmlReader, TextStreamIsReadAsUtf8WhateverTheDeclarationSays) {
    for (const char16_t* encoding : {u"ISO-8859-1", u"UTF-16", u"windows-1252"}) {
        HRESULT hr = E_FAIL;
        auto r = ReaderOn(
            u"<?xml version='1.0' encoding='" + std::u16string(encoding) + u"'?><a>Zürich €</a>",
            &hr);
        ASSERT_EQ(hr, S_OK) << Utf16ToUtf8(encoding);
        BString text;
        r->get_Text(text.Put());
        EXPECT_EQ(text, u"Zürich €") << Utf16ToUtf8(encoding);
    }
}

// This is the counterpart for a stream that holds undecoded bytes. The single byte E9 is é in
// ISO-8859-1 but is not valid UTF-8 before a tag, so the expected text appears only if the
// declaration is followed.
TEST(XmlReader, LoadsAFileThroughTheStringStream) {
    TempDir dir;
    std::string path = dir.Path() + "/list.xml";
    // The unnamed file object is destroyed at the end of the statement, which flushes and closes
    // the file before it is loaded below.
    std::ofstream(path)
        << "<?xml version='1.0' encoding='ISO-8859-1'?><StoredQueryList>\xE9</StoredQueryList>";
    ComPtr<IXMLStringStream> stream;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlStringStream, stream), S_OK);
    ASSERT_EQ(stream->LoadFile(Utf8ToUtf16(path).c_str()), S_OK);
    ComPtr<IXMLReader> r;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlReader, r), S_OK);
    ASSERT_EQ(r->Load(stream.Get()), S_OK);
    BString text;
    r->get_Text(text.Put());
    EXPECT_EQ(text, u"é") << "the declared encoding applies to raw bytes";
    EXPECT_TRUE(FAILED(stream->LoadFile(Utf8ToUtf16(dir.Path() + "/none.xml").c_str())));
}

// Safety: nothing outside the document is read, and entity bombs are refused.
class XmlReaderSafety : public ::testing::Test {
  protected:
    TempDir dir;
    // Built from dir, so it must be declared after it: members are initialized in order of
    // declaration.
    std::string secretPath = dir.Path() + "/secret.txt";
    void SetUp() override { std::ofstream(secretPath) << "TOP-SECRET"; }
};

// The load itself must fail; dropping the entity quietly is not enough. The text is then searched
// as well, so that nothing from the file shows up even after the failure.
TEST_F(XmlReaderSafety, ExternalEntityIsNeverRead) {
    std::u16string doc =
        u"<!DOCTYPE a [<!ENTITY x SYSTEM 'file://" + Utf8ToUtf16(secretPath) + u"'>]><a>&x;</a>";
    HRESULT hr = S_OK;
    auto r = ReaderOn(doc, &hr);
    EXPECT_TRUE(FAILED(hr));
    BString text;
    r->get_Text(text.Put());
    EXPECT_EQ(text.View().find(u"TOP-SECRET"), std::u16string_view::npos);
}

TEST_F(XmlReaderSafety, ExternalDtdIsNotLoaded) {
    std::ofstream(dir.Path() + "/evil.dtd") << "<!ENTITY x 'EXPANDED'>";
    std::u16string doc =
        u"<!DOCTYPE a SYSTEM 'file://" + Utf8ToUtf16(dir.Path()) + u"/evil.dtd'><a>&x;</a>";
    // The load result is deliberately left unchecked: refusing the document and loading it with
    // the entity unexpanded are both acceptable, as long as the replacement text does not appear.
    HRESULT hr = S_OK;
    auto r = ReaderOn(doc, &hr);
    BString text;
    r->get_Text(text.Put());
    EXPECT_EQ(text.View().find(u"EXPANDED"), std::u16string_view::npos);
}

// Each entity is ten references to the one before, so lol1 stands for 10 copies of the word and
// lol9 for a billion, about 3 GB of characters from a document of well under a thousand. It has to
// be refused without being expanded.
TEST_F(XmlReaderSafety, BillionLaughsIsRefused) {
    std::u16string doc = u"<!DOCTYPE lolz [<!ENTITY lol 'lol'>";
    for (int i = 1; i <= 9; ++i) {
        doc += u"<!ENTITY lol" + Utf8ToUtf16(std::to_string(i)) + u" '";
        // The first level refers to the plain lol entity, which has no number; later levels refer
        // to the number below their own.
        for (int k = 0; k < 10; ++k)
            doc += u"&lol" + (i > 1 ? Utf8ToUtf16(std::to_string(i - 1)) : u"") + u";";
        doc += u"'>";
    }
    doc += u"]><lolz>&lol9;</lolz>";
    HRESULT hr = S_OK;
    auto r = ReaderOn(doc, &hr);
    EXPECT_TRUE(FAILED(hr));
    BString text;
    r->get_Text(text.Put());
    EXPECT_LT(text.Length(), 1000u);
}

// The document is well formed, with 5000 opening and 5000 closing tags, so depth is the only
// reason to refuse it.
TEST_F(XmlReaderSafety, ExcessiveDepthIsRefused) {
    std::u16string doc;
    for (int i = 0; i < 5000; ++i) doc += u"<a>";
    for (int i = 0; i < 5000; ++i) doc += u"</a>";
    HRESULT hr = S_OK;
    ReaderOn(doc, &hr);
    EXPECT_TRUE(FAILED(hr));
}

// With ProhibitDTD the reader refuses a document type declaration of any kind, and a
// document without one still loads; the setting is the reader's, not the process's.
TEST_F(XmlReaderSafety, ProhibitDtdRefusesEveryDoctype) {
    // A bare declaration, one naming an external file and one with an internal subset. None
    // declares an entity, so it is the declaration itself that is refused.
    const std::u16string docs[] = {
        u"<!DOCTYPE a><a/>",
        u"<!DOCTYPE a SYSTEM 'http://127.0.0.1:9/evil.dtd'><a/>",
        u"<!DOCTYPE a [<!ELEMENT a (#PCDATA)>]><a/>",
    };
    // The setting is made before Load, where it takes effect. Each call creates a new reader, so
    // loading the same text with false straight after true shows that nothing carries over.
    auto load = [](const std::u16string& text, bool prohibit) {
        ComPtr<IXMLTextStream> stream;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
        stream->SetText(text.c_str());
        ComPtr<IXMLReader> reader;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
        ComPtr<IXMLReaderSettings> settings = reader.As<IXMLReaderSettings>();
        EXPECT_TRUE(settings);
        if (settings) settings->put_ProhibitDTD(prohibit ? VARIANT_TRUE : VARIANT_FALSE);
        return reader->Load(stream.Get());
    };
    for (const std::u16string& doc : docs) {
        SCOPED_TRACE(Utf16ToUtf8(doc));
        EXPECT_EQ(load(doc, true), E_INVALIDARG);
        ComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
        BString text;
        info->GetDescription(text.Put());
        EXPECT_NE(text.View().find(u"document type declaration"), std::u16string_view::npos);
        EXPECT_EQ(load(doc, false), S_OK);
    }
    EXPECT_EQ(load(u"<a/>", true), S_OK);
}

// The result starts with a space, so it can be put directly after a tag name. The value of b
// contains an apostrophe and therefore gets double quotes. On the child the inner binding of a
// replaces the outer one instead of being listed beside it, while b is still inherited from the
// root.
TEST(XmlReader, NamespacesInScopeInnermostFirstWithoutTheDefault) {
    ComPtr<IXMLReader> r = ReaderOn(
        u"<r xmlns='urn:default' xmlns:a='urn:a' xmlns:b=\"urn:it's\">"
        u"<c xmlns:a='urn:inner'/></r>");
    ComPtr<IXMLReaderNamespaces> namespaces = r.As<IXMLReaderNamespaces>();
    ASSERT_TRUE(namespaces);
    BString text;
    ASSERT_EQ(namespaces->get_NamespacesInScope(text.Put()), S_OK);
    EXPECT_EQ(text.View(), u" xmlns:a='urn:a' xmlns:b=\"urn:it's\"");
    ASSERT_EQ(r->EnterChildren(), S_OK);
    // The same interface pointer is used again after the move, since it reports on wherever the
    // cursor is now.
    ASSERT_EQ(namespaces->get_NamespacesInScope(text.Put()), S_OK);
    EXPECT_EQ(text.View(), u" xmlns:a='urn:inner' xmlns:b=\"urn:it's\"");
    r->BackToParent();
}

// The file is written as UTF-8, so the declaration has to be changed with it. With ISO-8859-1 left
// in place, a parser that obeys it would read each of the letters Æ and ø as two characters. The
// file is therefore read back by a parser first, then as plain text to see the declaration.
TEST(XmlTextStream, SavesAFileThatReadsBackWhateverTheDeclaration) {
    TempDir dir;
    std::u16string path = Utf8ToUtf16(dir.Path() + "/request.xml");
    ComPtr<IXMLTextStream> out;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlTextStream, out), S_OK);
    out->SetText(u"<?xml version='1.0' encoding='ISO-8859-1'?><t>Ærø</t>");
    ASSERT_EQ(out->SaveToFile(path.c_str()), S_OK);
    ComPtr<IXMLTextReader> reader;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlTextReader, reader), S_OK);
    ASSERT_EQ(reader->Open(path.c_str()), S_OK);
    BString xml;
    reader->get_OuterXml(xml.Put());
    EXPECT_NE(xml.View().find(u"Ærø"), std::u16string_view::npos) << xml.Utf8();
    ComPtr<IXMLTextStream> in;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlTextStream, in), S_OK);
    ASSERT_EQ(in->LoadFile(path.c_str()), S_OK);
    BString text;
    in->get_Text(text.Put());
    EXPECT_EQ(text, u"<?xml version='1.0' encoding='UTF-8'?><t>Ærø</t>")
        << "the declaration names what the file holds";
}

}  // namespace

namespace {

// A byte order mark decides first and is dropped from the text. Without one the bytes are taken as
// UTF-8 if they are valid, otherwise as Windows-1252, where 80 is the euro sign and E9 is é. The
// stream only decodes and does not parse, so unclosed elements and an empty file are fine.
TEST(XmlTextStream, LoadFileDecodesByByteOrderMarkOrContent) {
    struct Case {
        // The UTF-16 rows contain zero bytes, so they are built with an explicit length: 2 bytes
        // of mark plus 4 characters of 2 bytes make 10. A plain literal would end at the first
        // zero.
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"\xEF\xBB\xBF<a>\xC3\xA9</a>", u"<a>é</a>"},
        {std::string("\xFF\xFE<\0a\0>\0\xE9\0", 10), u"<a>é"},
        {std::string("\xFE\xFF\0<\0a\0>\0\xE9", 10), u"<a>é"},
        {"<a>\xE2\x82\xAC</a>", u"<a>€</a>"},
        {"<a>\x80 caf\xE9</a>", u"<a>€ café</a>"},  // not UTF-8: Windows-1252
        {"", u""},
    };
    TempDir dir;
    std::string path = dir.Path() + "/t.xml";
    for (const Case& c : cases) {
        // Binary mode keeps the bytes unchanged, and truncating removes what a longer earlier case
        // left behind.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        ComPtr<IXMLTextStream> stream;
        ASSERT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
        ASSERT_EQ(stream->LoadFile(Utf8ToUtf16(path).c_str()), S_OK);
        BString text;
        stream->get_Text(text.Put());
        EXPECT_EQ(text.View(), c.text);
    }
}

}  // namespace

namespace {

// Attributes are named a0, a1 and so on, because a repeated name would make the document
// malformed. The extra text goes in front of them and must begin with a space.
std::u16string ElementWith(size_t attributes, const std::u16string& extra = u"") {
    std::u16string text = u"<root" + extra;
    for (size_t i = 0; i < attributes; ++i)
        text += u" a" + Utf8ToUtf16(std::to_string(i)) + u"='v'";
    return text + u"/>";
}

// The limit is 1024 for one element, inclusive, wherever the element stands. Namespace
// declarations count: 1020 attributes and 5 declarations make 1025. The count starts again with
// each element, so two elements with 1000 each are accepted.
TEST(XmlReader, AnElementWithMoreAttributesThanAnyRequestMeansIsRefused) {
    struct Case {
        const char* name;
        std::u16string text;
        bool refused;
    };
    // Longer than the limit, so a check that simply counted equals signs would refuse a document
    // whose root has only two attributes.
    const std::u16string quotedEquals(2000, u'=');
    const Case cases[] = {
        {"at the limit", ElementWith(1024), false},
        {"past the limit", ElementWith(1025), true},
        {"past it on a child", u"<r><c/>" + ElementWith(1025) + u"</r>", true},
        {"namespace declarations count",
         ElementWith(1020,
                     u" xmlns:a='u' xmlns:b='v' "
                     u"xmlns:c='w' xmlns:d='x' xmlns:e='y'"),
         true},
        {"'=' in values, text, comments, CDATA and instructions is no attribute",
         u"<?pi " + quotedEquals + u"?><r a='" + quotedEquals + u"' b=\"" + quotedEquals +
             u"\"><!-- " + quotedEquals + u" --><![CDATA[" + quotedEquals + u"]]>" + quotedEquals +
             u"<c/></r>",
         false},
        {"many elements with many attributes each",
         u"<r>" + ElementWith(1000) + ElementWith(1000) + u"</r>", false},
    };
    for (const Case& c : cases) {
        HRESULT hr = S_OK;
        ReaderOn(c.text, &hr);
        if (c.refused) {
            EXPECT_EQ(hr, E_INVALIDARG) << c.name;
            // Other refusals return E_INVALIDARG too, so the message is compared to make sure the
            // limit was the cause.
            EXPECT_EQ(xmltest::ErrorText(),
                      u"The XML document cannot be read: An element has more than 1024 attributes.")
                << c.name;
        } else {
            EXPECT_EQ(hr, S_OK) << c.name << ": " << Utf16ToUtf8(xmltest::ErrorText());
        }
    }
}

}  // namespace
