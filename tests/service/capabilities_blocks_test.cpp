// The capabilities writing blocks, written through the platform XML writer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "com/factory.h"
#include "core/bstring.h"
#include "service/capabilities_blocks.h"
#include "xml/xml.h"

namespace {

// Compares the exact markup of the small capabilities blocks. Written opens a root element on an
// in-memory stream, lets the block write into it, closes it and cuts it off again, so the expected
// strings hold the block's own output alone. The blocks do not declare namespaces themselves: they
// rely on the root having urn:t as the default and the xlink prefix in scope.
constexpr OLECHAR kNs[] = u"urn:t";

// The markup a block writes inside <r xmlns="urn:t" xmlns:xlink=...>, without that wrapper.
std::string Written(const std::function<HRESULT(IXMLWriter*)>& block) {
    ComPtr<IXMLStringStream> stream;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlStringStream, stream), S_OK);
    ComPtr<IXMLWriter> writer;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlWriter, writer), S_OK);
    writer->SetOutput(stream.Get());
    ComPtr<IXMLNamespaces> namespaces;
    KwCreateInstance(CLSID_XmlNamespaces, namespaces);
    // With these two in scope, elements in urn:t come out without a prefix and link attributes as
    // xlink:href. Without them the writer would have to declare the namespaces inside the block's
    // markup.
    namespaces->Add(u"", kNs);
    namespaces->Add(u"xlink", c_xml_ns_xlink);
    writer->StartElement(u"r", kNs, nullptr, namespaces.Get(), VARIANT_FALSE);
    EXPECT_EQ(block(writer.Get()), S_OK);
    // The root must be closed before the content is read, because the cut below looks for its end
    // tag.
    writer->EndElement();
    const BYTE* data = nullptr;
    ULONG size = 0;
    stream->GetContent(&data, &size);
    std::string text(reinterpret_cast<const char*>(data), size);
    // For <r ...><Fees></Fees></r> the first '>' ends the root's start tag and the last "</r>" is
    // its end tag, which leaves <Fees></Fees>.
    size_t start = text.find('>') + 1;
    return text.substr(start, text.rfind("</r>") - start);
}

TEST(CapabilitiesBlocks, ElementsAreWrittenAlsoWhenEmpty) {
    EXPECT_EQ(Written([](IXMLWriter* w) { return WriteSimpleElement(w, u"Fees", kNs, u""); }),
              "<Fees></Fees>");
    // Empty strings still give a start and an end tag. An element with attributes only, such as
    // ProviderSite below, is closed in place with "/>".
    OWSTelephone phone(u"", u"");
    EXPECT_EQ(Written([&](IXMLWriter* w) { return phone.WriteXML(w, u"Phone", kNs); }),
              "<Phone><Voice></Voice><Facsimile></Facsimile></Phone>");
    OWSAddress address(u"a", u"b", u"c", u"d", u"Iceland", u"e@x");
    EXPECT_EQ(Written([&](IXMLWriter* w) { return address.WriteXML(w, u"Address", kNs); }),
              "<Address><DeliveryPoint>a</DeliveryPoint><City>b</City>"
              "<AdministrativeArea>c</AdministrativeArea><PostalCode>d</PostalCode>"
              "<Country>Iceland</Country><ElectronicMailAddress>e@x</ElectronicMailAddress>"
              "</Address>");
    OWSCodeType role(u"author");
    EXPECT_EQ(Written([&](IXMLWriter* w) { return role.WriteXML(w, u"Role", kNs); }),
              "<Role>author</Role>");
    // The ampersand checks escaping in attribute values: "b&c" has to come out as "b&amp;c".
    OWSOnlineResource site(u"http://a/?b&c");
    EXPECT_EQ(Written([&](IXMLWriter* w) { return site.WriteXML(w, u"ProviderSite", kNs); }),
              "<ProviderSite xlink:href=\"http://a/?b&amp;c\"/>");
}

TEST(CapabilitiesBlocks, EndpointsGetOneMoreQuestionMarkForGet) {
    EXPECT_EQ(
        Written([](IXMLWriter* w) { return WriteDCP(w, kNs, c_xml_ns_xlink, u"http://h/wfs?"); }),
        "<DCP><HTTP><Get xlink:href=\"http://h/wfs??\"/><Post xlink:href=\"http://h/wfs?\"/>"
        "</HTTP></DCP>");
    EXPECT_EQ(Written([](IXMLWriter* w) { return WriteDCPType(w, kNs, u""); }),
              "<DCPType><HTTP><Get onlineResource=\"?\"/></HTTP></DCPType>"
              "<DCPType><HTTP><Post onlineResource=\"\"/></HTTP></DCPType>");
}

TEST(CapabilitiesBlocks, ParametersHoldTheValuesGiven) {
    EXPECT_EQ(
        Written([](IXMLWriter* w) { return WriteParameter(w, u"outputFormat", kNs, u"GML2"); }),
        "<Parameter name=\"outputFormat\"><Value>GML2</Value></Parameter>");
    // The null in the middle is skipped and leaves no empty Value behind; the other two keep their
    // order.
    EXPECT_EQ(Written([](IXMLWriter* w) {
                  return WriteAllowedValuesParameter(w, u"AcceptVersions", kNs, u"2.0.0", nullptr,
                                                     u"1.0.0");
              }),
              "<Parameter name=\"AcceptVersions\"><AllowedValues><Value>2.0.0</Value>"
              "<Value>1.0.0</Value></AllowedValues></Parameter>");
}

TEST(CapabilitiesBlocks, SlashesToUnderscores) {
    // Both slashes are replaced, not just the first, and text without a slash comes back
    // unchanged.
    EXPECT_EQ(SlashesToUnderscores(u"a/b/c"), u"a_b_c");
    EXPECT_EQ(SlashesToUnderscores(u"plain"), u"plain");
}

}  // namespace
