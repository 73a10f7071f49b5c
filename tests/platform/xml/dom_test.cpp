/*
 * Checks the XML DOM object: loading from text and files, XPath selection with declared prefixes,
 * parse errors, and the limits set on evaluation and on DTDs. Malformed input is reported with
 * S_FALSE and a false flag, while the details come from the parse error object. Selections start
 * from a document or a node and give nodes that can be read, searched further or written out as
 * XML.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core/request_deadline.h"
#include "support/temp_registry.h"
#include "xml_test_util.h"

namespace {

// Holds what the selection test needs: an escaped ampersand, a title spread over lines, and a fes
// element nested in wfs ones. The "app" prefix occurs only inside an attribute value, so the
// document parses without binding it.
const char16_t kStoredQueries[] =
    u"<?xml version='1.0' encoding='UTF-8'?>"
    u"<wfs:StoredQueryList xmlns:wfs='http://www.opengis.net/wfs' "
    u"xmlns:fes='http://www.opengis.net/fes/2.0'>"
    u"<wfs:StoredQueryDefinition id='q1'><wfs:Title>First &amp; best</wfs:Title>"
    u"<wfs:QueryExpressionText><wfs:Query "
    u"typeNames='app:roads'><fes:Filter/></wfs:Query></wfs:QueryExpressionText>"
    u"</wfs:StoredQueryDefinition>"
    u"<wfs:StoredQueryDefinition id='q2'><wfs:Title>\n    Second title\n  "
    u"</wfs:Title></wfs:StoredQueryDefinition>"
    u"</wfs:StoredQueryList>";

ComPtr<IXMLDOMDocument2> NewDocument() {
    ComPtr<IXMLDOMDocument2> doc;
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    EXPECT_EQ(KwCreateXML(CLSID_DOMDocument60, doc), S_OK);
    return doc;
}

std::u16string Text(IXMLDOMNode* node) {
    BString s;
    node->get_text(s.Put());
    // The text is copied because the BString frees its own when the function ends.
    return std::u16string(s.View());
}

void SetNamespaces(IXMLDOMDocument2* doc, const char16_t* decls) {
    Variant v(decls);
    // A failure here leaves only this helper; the calling test goes on.
    ASSERT_EQ(doc->setProperty(u"SelectionNamespaces", v), S_OK);
}

TEST(Dom, SelectsWithTheSelectionNamespaces) {
    auto doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(doc->loadXML(kStoredQueries, &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    // Prefixes in XPath are looked up in this property. The leading blank and both kinds of quotes
    // have to be accepted.
    SetNamespaces(
        doc.Get(),
        u" xmlns:wfs='http://www.opengis.net/wfs' xmlns:fes=\"http://www.opengis.net/fes/2.0\"");
    ComPtr<IXMLDOMNodeList> defs;
    // The path starts at the document, so the root element is its first step.
    ASSERT_EQ(doc->selectNodes(u"wfs:StoredQueryList/wfs:StoredQueryDefinition", defs.Put()), S_OK);
    LONG n = 0;
    defs->get_length(&n);
    ASSERT_EQ(n, 2);
    ComPtr<IXMLDOMNode> first, title, id, query;
    defs->get_item(0, first.Put());
    ComPtr<IXMLDOMNamedNodeMap> attrs;
    ASSERT_EQ(first->get_attributes(attrs.Put()), S_OK);
    ASSERT_EQ(attrs->getNamedItem(u"id", id.Put()), S_OK);
    Variant value;
    id->get_nodeValue(value.Put());
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(BstrView(value.bstrVal), u"q1");
    // Selecting from a node makes the path relative to it, so this finds the title of the first
    // definition only.
    ASSERT_EQ(first->selectSingleNode(u"wfs:Title", title.Put()), S_OK);
    EXPECT_EQ(Text(title.Get()), u"First & best");
    ComPtr<IXMLDOMNode> second;
    ASSERT_EQ(
        doc->selectSingleNode(u"//wfs:StoredQueryDefinition[@id='q2']/wfs:Title", second.Put()),
        S_OK);
    EXPECT_EQ(Text(second.Get()), u"Second title") << "blanks around a text laid out on lines go";
    // No match is a success code other than S_OK, and it must also clear the title found before.
    EXPECT_EQ(first->selectSingleNode(u"wfs:Abstract", title.Put()), S_FALSE);
    EXPECT_FALSE(title);
    // The markup of a selected node parses on its own.
    ASSERT_EQ(first->selectSingleNode(u"wfs:QueryExpressionText/wfs:Query", query.Put()), S_OK);
    BString xml;
    query->get_xml(xml.Put());
    HRESULT hr = E_FAIL;
    // Both namespaces are declared on the root of the source document. The markup of the query has
    // to carry the declarations it uses, or the reader could not resolve its prefixes.
    auto reader = xmltest::ReaderOn(std::u16string(xml.View()), &hr);
    ASSERT_EQ(hr, S_OK) << xml.Utf8();
    // Moves from the query to its first child, the Filter element.
    ASSERT_EQ(reader->EnterChildren(), S_OK);
    EXPECT_TRUE(
        XmlUtils::ValidateElement(reader.Get(), u"Filter", u"http://www.opengis.net/fes/2.0"));
    // Unbound prefixes and broken expressions fail; a valid one that matches nothing gives an empty
    // list.
    ComPtr<IXMLDOMNodeList> none;
    // "app" is not among the selection namespaces, so the expression fails instead of finding
    // nothing.
    EXPECT_EQ(doc->selectNodes(u"//app:roads", none.Put()), E_FAIL);
    EXPECT_EQ(doc->selectNodes(u"wfs:StoredQueryList[", none.Put()), E_FAIL);
    ASSERT_EQ(doc->selectNodes(u"//wfs:Nothing", none.Put()), S_OK);
    none->get_length(&n);
    EXPECT_EQ(n, 0);
}

TEST(Dom, SelectionKeepsWithinTheRequestTimeLimit) {
    auto doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    std::u16string xml = u"<r>";
    // With the root this makes 2001 elements, and three nested walks over them come to about 8 *
    // 10^9 steps.
    for (int i = 0; i < 2000; ++i) xml += u"<a/>";
    xml += u"</r>";
    ASSERT_EQ(doc->loadXML(xml.c_str(), &ok), S_OK);
    // Nested walks of the whole document: some 10^10 steps, stopped by the operation budget.
    const char16_t cubic[] = u"//*[count(//*[count(//*)>0])>0]";
    ComPtr<IXMLDOMNodeList> nodes;
    {
        // The budget follows the time the request has, so a short limit stops it long before
        // the fixed bound would (seconds); the bound here is generous for a busy machine.
        RequestDeadlineScope scope(std::chrono::milliseconds(200));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(doc->selectNodes(cubic, nodes.Put()), E_FAIL);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
        // A selection that was stopped must not spoil the next one: the same document, still under
        // the same limit, answers a cheap expression in full.
        ASSERT_EQ(doc->selectNodes(u"//a", nodes.Put()), S_OK);
        LONG n = 0;
        nodes->get_length(&n);
        EXPECT_EQ(n, 2000);
    }
    {
        // Nothing is evaluated past the deadline.
        RequestDeadlineScope scope(std::chrono::milliseconds(0));
        EndRequest(u"stopped");
        // The code differs from the E_FAIL above: a request that has ended is told apart from an
        // expression that took too many steps.
        EXPECT_EQ(doc->selectNodes(u"//a", nodes.Put()), E_REQUEST_DEADLINE);
    }
}

TEST(Dom, ParseErrorsAndFileLoading) {
    auto doc = NewDocument();
    // Starts as true so that the failed load has to set it to false.
    VARIANT_BOOL ok = VARIANT_TRUE;
    // S_FALSE passes a SUCCEEDED check, so callers have to look at the flag or compare with S_OK.
    EXPECT_EQ(doc->loadXML(u"<a><b></a>", &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(doc->get_parseError(error.Put()), S_OK);
    LONG code = 0;
    BString reason;
    error->get_errorCode(&code);
    error->get_reason(reason.Put());
    EXPECT_NE(code, 0);
    EXPECT_FALSE(reason.IsEmpty());

    TempDir dir;
    std::string path = dir.Path() + "/sq.xml";
    // Written as UTF-8 to match the encoding in the declaration. The temporary stream closes at
    // the end of the statement, so the file is complete before it is loaded.
    std::ofstream(path) << Utf16ToUtf8(kStoredQueries);
    // A plain path and a file URL must lead to the same document.
    for (const std::string& location : {path, "file://" + path}) {
        Variant source(Utf8ToUtf16(location).c_str());
        ASSERT_EQ(doc->load(source, &ok), S_OK) << location;
        EXPECT_EQ(ok, VARIANT_TRUE);
        BString xml;
        doc->get_xml(xml.Put());
        EXPECT_EQ(xml.View().find(u"<?xml"), 0u);
        EXPECT_NE(xml.View().find(u"?>"), std::u16string_view::npos);
    }
    Variant missing(Utf8ToUtf16(dir.Path() + "/none.xml").c_str());
    // A missing file is reported like a parse error, with S_FALSE and a code, and not as a failed
    // call.
    EXPECT_EQ(doc->load(missing, &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    doc->get_parseError(error.Put());
    error->get_errorCode(&code);
    EXPECT_NE(code, 0);
}

TEST(Dom, NodesOutliveAReload) {
    auto doc = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->loadXML(u"<a><b>old</b></a>", &ok);
    ComPtr<IXMLDOMNode> b;
    doc->selectSingleNode(u"/a/b", b.Put());
    ASSERT_TRUE(b);
    doc->loadXML(u"<c/>", &ok);
    // The node keeps its old tree alive, so loading another document must not free the text it
    // refers to.
    EXPECT_EQ(Text(b.Get()), u"old");
}

TEST(Dom, EntityDeclarationsAreRefused) {
    TempDir dir;
    std::string secret = dir.Path() + "/secret.txt";
    std::ofstream(secret) << "TOP-SECRET";
    auto doc = NewDocument();
    // Turning the property off admits a DTD in general; the test shows that a declared entity
    // still makes the load fail.
    Variant prohibit(false);
    doc->setProperty(u"ProhibitDTD", prohibit);
    VARIANT_BOOL ok = VARIANT_TRUE;
    std::u16string text =
        u"<!DOCTYPE a [<!ENTITY x SYSTEM 'file://" + Utf8ToUtf16(secret) + u"'>]><a>&x;</a>";
    EXPECT_EQ(doc->loadXML(text.c_str(), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    BString xml;
    doc->get_xml(xml.Put());
    // If the entity had been expanded, the text of the file would appear in the document.
    EXPECT_EQ(xml.View().find(u"TOP-SECRET"), std::u16string_view::npos);
}

}  // namespace
