// The writer's short paths: names, attribute values and texts read in blocks, also past their
// ends, and the start tags that hand on what they do not take; each must write what the general
// path writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "xml/xml_attributes.h"
#include "xml/xml_constants.h"
#include "xml/xml_values.h"
#include "xml_writer_test_util.h"

namespace {

using xmltest::MemoryWriter;
using xmltest::SpillingWriter;

// Names and values are read eight units at a time, also past a short text's end where that
// stays inside a page: texts that end right before an unreadable page must come out whole, with
// nothing read from that page, for names, attribute values and texts alike.
TEST(XmlWriter, TextsEndingAtAnUnreadablePageComeOutWhole) {
    const long page = sysconf(_SC_PAGESIZE);
    void* map =
        mmap(nullptr, size_t(2 * page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(map) + page, size_t(page), PROT_NONE), 0);
    // A text of n units and its terminator, ending at the page's end.
    auto atPageEnd = [&](std::u16string_view text) {
        char16_t* end = reinterpret_cast<char16_t*>(static_cast<char*>(map) + page);
        char16_t* start = end - text.size() - 1;
        std::memcpy(start, text.data(), 2 * text.size());
        start[text.size()] = 0;
        return start;
    };
    for (size_t n = 1; n <= 17; ++n) {
        SCOPED_TRACE(n);
        for (const std::u16string& text :
             {std::u16string(n, u'n'), std::u16string(n - 1, u'n') + u'\u00e9'}) {
            std::string utf8;
            AppendUtf16ToUtf8(text, utf8);
            MemoryWriter w(1 << 16);
            IXMLWriter* const writer = w.writer.Get();
            ComPtr<IXMLAttributes> attrs;
            ASSERT_EQ(KwCreateInstance(CLSID_XmlAttributes, attrs), S_OK);
            attrs->Add(u"v", nullptr, text.c_str());
            ASSERT_EQ(
                writer->StartElement(atPageEnd(text), nullptr, attrs.Get(), nullptr, VARIANT_FALSE),
                S_OK);
            ASSERT_EQ(writer->WriteText(atPageEnd(text)), S_OK);
            ASSERT_EQ(writer->EndElement(), S_OK);
            std::string escaped;
            kwxml::AppendEscaped(escaped, atPageEnd(text), true);
            EXPECT_EQ(w.Text(), "<" + utf8 + " v=\"" + utf8 + "\">" + utf8 + "</" + utf8 + ">");
            EXPECT_EQ(escaped, utf8);
        }
    }
    munmap(map, size_t(2 * page));
}

// The short paths tell a null name or text by its page: a null name is an error on every path,
// a null text writes nothing, and a name or text at a page's start, which the test turns away
// as well, comes out whole.
TEST(XmlWriter, NullNamesAndTextsAndThoseAtAPageStart) {
    const long page = sysconf(_SC_PAGESIZE);
    void* map =
        mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char16_t* const pageStart = static_cast<char16_t*>(map);
    std::memcpy(pageStart, u"a<b", 8);
    MemoryWriter w(1 << 16);
    IXMLWriter* const writer = w.writer.Get();
    ASSERT_EQ(writer->StartElement(u"r", nullptr, nullptr, nullptr, VARIANT_FALSE), S_OK);
    for (VARIANT_BOOL empty : {VARIANT_FALSE, VARIANT_TRUE}) {
        EXPECT_EQ(writer->StartElement(nullptr, nullptr, nullptr, nullptr, empty), E_INVALIDARG);
        EXPECT_EQ(writer->StartElement(nullptr, u"urn:x", nullptr, nullptr, empty), E_INVALIDARG);
    }
    EXPECT_EQ(writer->WriteText(nullptr), S_OK);
    std::memcpy(pageStart, u"ab", 6);
    ASSERT_EQ(writer->StartElement(pageStart, nullptr, nullptr, nullptr, VARIANT_FALSE), S_OK);
    std::memcpy(pageStart, u"a<b", 8);
    ASSERT_EQ(writer->WriteText(pageStart), S_OK);
    ASSERT_EQ(writer->EndDocument(), S_OK);
    EXPECT_EQ(w.Text(), "<r><ab>a&lt;b</ab></r>");
    munmap(map, size_t(page));
}

// Prefixed names and attributes in scope take the writer's short path, those that need a
// declaration its general one: both must give the same document, in every window size.
TEST(XmlWriter, PrefixedNamesInAndOutOfScope) {
    const std::u16string ns = u"http://example.com/ns", other = u"urn:x-other";
    for (LONG memory : {0, 30, 1 << 16}) {
        SCOPED_TRACE(memory);
        SpillingWriter w(memory);
        auto& [writer, declared, attrs] = w.parts;
        declared->Add(u"t", ns.c_str());
        attrs->Add(u"id", ns.c_str(), u"a1");
        attrs->Add(u"plain", nullptr, u"x\"y");
        attrs->Add(u"ref", other.c_str(), u"#a");
        writer->StartElement(u"root", ns.c_str(), nullptr, declared.Get(), VARIANT_FALSE);
        writer->StartElement(u"leaf", ns.c_str(), attrs.Get(), nullptr, VARIANT_TRUE);
        writer->StartElement(u"le\u00e9f", ns.c_str(), nullptr, nullptr, VARIANT_FALSE);
        writer->WriteText(u"a < b");
        writer->EndElement();
        writer->StartElement(u"bare", nullptr, nullptr, nullptr, VARIANT_TRUE);
        writer->EndDocument();
        EXPECT_EQ(
            w.Text(),
            "<t:root xmlns:t=\"http://example.com/ns\">"
            "<t:leaf xmlns:ns1=\"urn:x-other\" t:id=\"a1\" plain=\"x&quot;y\" ns1:ref=\"#a\"/>"
            "<t:le\xc3\xa9"
            "f>a &lt; b</t:le\xc3\xa9"
            "f><bare/></t:root>");
    }
}

// A plain element with the attributes and a text, then one without text, closed.
void OpenThenClosed(IXMLWriter* writer, LPCOLESTR open, LPCOLESTR text, LPCOLESTR closed,
                    IXMLAttributes* attrs) {
    EXPECT_EQ(writer->StartElement(open, nullptr, attrs, nullptr, VARIANT_FALSE), S_OK);
    writer->WriteText(text);
    EXPECT_EQ(writer->EndElement(), S_OK);
    EXPECT_EQ(writer->StartElement(closed, nullptr, attrs, nullptr, VARIANT_TRUE), S_OK);
}

// Plain names under a default namespace need it undeclared, which the short paths leave to the
// general one; once it is out of scope or bound to no namespace, they take them again. In
// every window size, open and closed.
TEST(XmlWriter, PlainNamesUnderADefaultNamespaceAndAfterIt) {
    for (LONG memory : {0, 30, 1 << 16}) {
        SCOPED_TRACE(memory);
        SpillingWriter w(memory);
        auto& [writer, declared, attrs] = w.parts;
        ComPtr<IXMLNamespaces> none;
        ASSERT_EQ(KwCreateInstance(CLSID_XmlNamespaces, none), S_OK);
        declared->Add(u"", u"urn:d");
        none->Add(u"", u"");
        attrs->Add(u"id", nullptr, u"1");
        const auto plain = [&] {
            OpenThenClosed(writer.Get(), u"a", u"t", u"b", attrs.Get());
            EXPECT_EQ(writer->StartElement(u"c", nullptr, nullptr, nullptr, VARIANT_TRUE), S_OK);
        };
        writer->StartElement(u"root", nullptr, nullptr, nullptr, VARIANT_FALSE);
        plain();
        writer->StartElement(u"x", u"urn:d", nullptr, declared.Get(), VARIANT_FALSE);
        plain();
        writer->StartElement(u"y", u"urn:d", nullptr, nullptr, VARIANT_TRUE);
        writer->StartElement(u"u", nullptr, nullptr, none.Get(), VARIANT_FALSE);
        plain();
        writer->EndElement();
        plain();
        writer->EndElement();
        plain();
        writer->EndDocument();
        const std::string bare = "<a id=\"1\">t</a><b id=\"1\"/><c/>";
        const std::string undeclared =
            "<a xmlns=\"\" id=\"1\">t</a><b xmlns=\"\" id=\"1\"/><c xmlns=\"\"/>";
        EXPECT_EQ(w.Text(), "<root>" + bare + "<x xmlns=\"urn:d\">" + undeclared +
                                "<y/><u xmlns=\"\">" + bare + "</u>" + undeclared + "</x>" + bare +
                                "</root>");
    }
}

// The writer's inline escaping of short values must stop at a character to escape or convert
// wherever it falls, go on after it, and agree with the general escaping; so must texts, also
// with several such characters in a row or apart.
TEST(XmlWriter, ShortValuesWithASpecialCharacterAnywhere) {
    MemoryWriter w(1 << 20);
    IXMLWriter* const writer = w.writer.Get();
    std::string expected;
    for (const std::u16string special : {u"&", u"\"", u"<", u"\n", u"\u00e9", u"\U0001F600", u"\r",
                                         u"\x01", u"&&", u"<a>", u"\t&\u00e9>"}) {
        for (size_t n = 1; n <= 17; ++n) {
            for (size_t at = 0; at < n; ++at) {
                std::u16string text(n, u'v');
                text.replace(at, 1, special);
                ComPtr<IXMLAttributes> attrs;
                ASSERT_EQ(KwCreateInstance(CLSID_XmlAttributes, attrs), S_OK);
                attrs->Add(u"a", nullptr, text.c_str());
                writer->StartElement(u"e", nullptr, attrs.Get(), nullptr, VARIANT_FALSE);
                writer->WriteText(text.c_str());
                writer->EndElement();
                std::string attribute, content;
                kwxml::AppendEscaped(attribute, text, true);
                kwxml::AppendEscaped(content, text, false);
                expected += "<e a=\"" + attribute + "\">" + content + "</e>";
            }
        }
    }
    EXPECT_EQ(w.Text(), expected);
}

// The short path converts element names as it finds their end and keeps a copy for the end tag;
// names of every length, with a unit to convert anywhere, prefixed or not and longer than the
// copy's room, must come out as the general path writes them, in every window size, and so must
// attribute names and values of the same forms. An attribute value holding a terminator is
// written whole.
TEST(XmlWriter, NamesOfEveryFormAndLengthOpenAndClose) {
    const std::u16string ns = u"http://example.com/ns";
    std::vector<std::u16string> names;
    for (size_t n = 1; n <= 20; ++n) {
        names.emplace_back(n, u'n');
        for (size_t at = 0; at < n; at += 3) {
            std::u16string name(n, u'n');
            // Units of two, three bytes, and one past 0x7FFF.
            name[at] = std::u16string_view(u"\u00e9\u20ac\u9053")[at / 3 % 3];
            names.push_back(name);
        }
    }
    names.emplace_back(300, u'l');
    for (LONG memory : {0, 30, 1 << 20}) {
        SCOPED_TRACE(memory);
        SpillingWriter w(memory);
        auto& [writer, declared, attrs] = w.parts;
        declared->Add(u"t", ns.c_str());
        attrs->Add(u"v", nullptr, u"a&b");
        writer->StartElement(u"root", ns.c_str(), nullptr, declared.Get(), VARIANT_FALSE);
        std::string expected = "<t:root xmlns:t=\"http://example.com/ns\">";
        ComPtr<IXMLAttributes> withTerminator;
        ASSERT_EQ(KwCreateInstance(CLSID_XmlAttributes, withTerminator), S_OK);
        static_cast<XmlAttributes*>(withTerminator.Get())
            ->Append(u"v", u"", u"", std::u16string(u"a\0b", 3));
        writer->StartElement(u"e", nullptr, withTerminator.Get(), nullptr, VARIANT_TRUE);
        expected +=
            "<e v=\"a\xEF\xBF\xBD"
            "b\"/>";
        for (const std::u16string& name : names) {
            std::string name8;
            AppendUtf16ToUtf8(name, name8);
            for (const char16_t* uri : {static_cast<const char16_t*>(nullptr), ns.c_str()}) {
                const std::string qname = (uri ? "t:" : "") + name8;
                ComPtr<IXMLAttributes> named;
                ASSERT_EQ(KwCreateInstance(CLSID_XmlAttributes, named), S_OK);
                named->Add(name.c_str(), nullptr, name.c_str());
                writer->StartElement(name.c_str(), uri, attrs.Get(), nullptr, VARIANT_FALSE);
                writer->StartElement(name.c_str(), uri, named.Get(), nullptr, VARIANT_TRUE);
                writer->WriteText(name.c_str());
                writer->EndElement();
                expected += "<" + qname + " v=\"a&amp;b\"><" + qname + " " + name8 + "=\"" + name8 +
                            "\"/>" + name8 + "</" + qname + ">";
            }
        }
        writer->EndDocument();
        expected += "</t:root>";
        EXPECT_EQ(w.Text(), expected);
    }
}

// An element without namespace takes the start tag's shortest path while its attributes are
// short and have no namespace; an attribute that is not so, at any place in the list, hands the
// rest of the list on. Every list must come out as the general path writes it, open and empty,
// in every window size. NS in an expected text stands for the generated prefix, ns1 for the
// open element and ns2 for the empty one.
TEST(XmlWriter, PlainElementsWithEveryFormOfAttributeList) {
    const std::u16string ns = u"http://example.com/ns";
    const std::u16string v16(16, u'v'), v17(17, u'v'), n16(16, u'n'), n17(17, u'n');
    struct Attribute {
        std::u16string name, ns, value;
    };
    struct Case {
        std::vector<Attribute> attributes;
        std::string expected;
    };
    std::vector<Case> cases = {
        {{{u"a", u"", u"1"}}, " a=\"1\""},
        {{{n16, u"", v16}}, " " + std::string(16, 'n') + "=\"" + std::string(16, 'v') + "\""},
        {{{u"a", u"", u"1"}, {u"b", u"", v17}}, " a=\"1\" b=\"" + std::string(17, 'v') + "\""},
        {{{u"a", u"", u"1"}, {n17, u"", u"x"}}, " a=\"1\" " + std::string(17, 'n') + "=\"x\""},
        {{{u"a", u"", u""}, {u"b", u"", u"x"}}, " a=\"\" b=\"x\""},
        {{{u"a", u"", u"x&y"}, {u"b", u"", u"2"}}, " a=\"x&amp;y\" b=\"2\""},
        {{{u"a", u"", u"1"}, {u"b", u"", u"\u00e9<"}}, " a=\"1\" b=\"\xC3\xA9&lt;\""},
        {{{u"a", u"", u"1"}, {u"lang", c_xml_ns_xml, u"en"}, {u"c", u"", u"3"}},
         " a=\"1\" xml:lang=\"en\" c=\"3\""},
        {{{u"a", u"", u"1"}, {u"id", ns, u"i"}}, " a=\"1\" t:id=\"i\""},
        {{{u"a", u"", u"1"}, {u"ref", u"urn:x-other", u"#a"}, {u"c", u"", u"3"}},
         " xmlns:NS=\"urn:x-other\" a=\"1\" NS:ref=\"#a\" c=\"3\""},
    };
    // As many short attributes as the shortest path takes, one more, and one more long one.
    for (size_t count : {12, 13, 14}) {
        Case c;
        for (size_t i = 0; i < count; ++i) {
            const std::u16string name = u"a" + std::u16string(1, char16_t(u'a' + i));
            const bool last = count == 14 && i + 1 == count;
            c.attributes.push_back({name, u"", last ? v17 : u"v"});
            c.expected += " a" + std::string(1, char('a' + i)) + "=\"" +
                          (last ? std::string(17, 'v') : "v") + "\"";
        }
        cases.push_back(c);
    }
    const auto withPrefix = [](std::string text, const char* prefix) {
        for (size_t at; (at = text.find("NS")) != std::string::npos;) text.replace(at, 2, prefix);
        return text;
    };
    for (LONG memory : {0, 30, 1 << 16}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "memory " << memory << ", case " << i);
            SpillingWriter w(memory);
            auto& [writer, declared, unused] = w.parts;
            ComPtr<IXMLAttributes> attrs;
            ASSERT_EQ(KwCreateInstance(CLSID_XmlAttributes, attrs), S_OK);
            for (const Attribute& a : cases[i].attributes)
                attrs->Add(a.name.c_str(), a.ns.empty() ? nullptr : a.ns.c_str(), a.value.c_str());
            declared->Add(u"t", ns.c_str());
            writer->StartElement(u"root", nullptr, nullptr, declared.Get(), VARIANT_FALSE);
            OpenThenClosed(writer.Get(), u"e", u"x", u"e", attrs.Get());
            writer->EndDocument();
            EXPECT_EQ(w.Text(), "<root xmlns:t=\"http://example.com/ns\"><e" +
                                    withPrefix(cases[i].expected, "ns1") + ">x</e><e" +
                                    withPrefix(cases[i].expected, "ns2") + "/></root>");
        }
    }
}

// Elements open to a depth past the stack's first room on the short and the general path in
// turn close in order, and an end tag at no depth writes nothing.
TEST(XmlWriter, DeepNestingClosesInOrderAndNothingPastTheTop) {
    for (LONG memory : {0, 30, 1 << 16}) {
        SCOPED_TRACE(memory);
        SpillingWriter w(memory);
        IXMLWriter* const writer = w.parts.writer.Get();
        std::string expected, closing;
        constexpr int kDepth = 70;
        for (int i = 0; i < kDepth; ++i) {
            const std::u16string name = u"d" + std::u16string(size_t(i % 20 + 1), u'n');
            const std::string name8 = "d" + std::string(size_t(i % 20 + 1), 'n');
            const bool declares = i % 3 == 0;
            ComPtr<IXMLNamespaces> declared;
            ASSERT_EQ(KwCreateInstance(CLSID_XmlNamespaces, declared), S_OK);
            const std::string uri = "urn:p" + std::to_string(i);
            if (declares) declared->Add(u"p", Utf8ToUtf16(uri).c_str());
            ASSERT_EQ(writer->StartElement(name.c_str(), nullptr, nullptr,
                                           declares ? declared.Get() : nullptr, VARIANT_FALSE),
                      S_OK);
            expected += "<" + name8 + (declares ? " xmlns:p=\"" + uri + "\"" : "") + ">";
            closing = "</" + name8 + ">" + closing;
        }
        LONG depth = 0;
        writer->get_Depth(&depth);
        EXPECT_EQ(depth, kDepth);
        for (int i = 0; i < kDepth; ++i) ASSERT_EQ(writer->EndElement(), S_OK);
        writer->get_Depth(&depth);
        EXPECT_EQ(depth, 0);
        EXPECT_EQ(writer->EndElement(), S_OK);
        EXPECT_EQ(w.Text(), expected + closing);
    }
}

}  // namespace
