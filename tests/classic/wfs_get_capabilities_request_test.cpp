// Reading GetCapabilities requests through the serializer, as the service does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic/wfs_get_capabilities_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "module/exports.h"
#include "support/com_test_util.h"
#include "support/temp_registry.h"
#include "xml/xml.h"

namespace {

// Reads capabilities requests from XML text and checks the lists and attributes that the resulting
// object exposes. Read runs the text through stream, reader and serializer and leaves the
// interface in request_, which Versions and the tests then query, so a successful Read has to come
// first. The tests settle how a version attribute and a list of accepted versions combine, which
// namespaces are taken, and which malformed bodies are refused with which message.
class GetCapabilitiesRequest : public ::testing::Test {
  protected:
    // Runs before each test; a failed assertion here keeps the test body from running against
    // unregistered classes.
    void SetUp() override { ASSERT_EQ(vornDllRegisterServer(), S_OK); }

    HRESULT Read(const std::u16string& xml) {
        ComPtr<IXMLTextStream> stream;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
        stream->SetText(xml.c_str());
        ComPtr<IXMLReader> reader;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
        EXPECT_EQ(reader->Load(stream.Get()), S_OK);
        ComPtr<IXMLSerializer> serializer;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
        // A local is enough, because request_ takes its own reference below and keeps the object
        // alive after this one is released.
        ComPtr<IUnknown> object;
        SetErrorInfo(0, nullptr);
        HRESULT hr = serializer->ReadObject(reader.Get(), nullptr, nullptr, c_xml_ns_wfs,
                                            u"WFSGetCapabilities", object.Put());
        // Reset even when the read failed, so request_ never still points to the request of an
        // earlier call.
        request_.Reset();
        if (object) object.As(request_);
        return hr;
    }
    std::vector<std::u16string> Versions() {
        ComPtr<IStringList> list;
        EXPECT_EQ(request_->get_AcceptVersions(list.Put()), S_OK);
        return Items(list.Get());
    }

    TempRegistry registry_;
    ComPtr<IWFSGetCapabilities> request_;
};

// The start tag is left open on purpose: each test appends further attributes and then closes it
// with > or />. The service attribute is already present, so a test that needs another value has
// to write its own tag.
constexpr char16_t kHead[] =
    u"<GetCapabilities xmlns='http://www.opengis.net/wfs' "
    u"xmlns:ows='http://www.opengis.net/ows' service='WFS'";

TEST_F(GetCapabilitiesRequest, VersionAttributeWinsOverAcceptVersions) {
    ASSERT_EQ(Read(std::u16string(kHead) +
                   u" version='1.1.0'><ows:AcceptVersions><ows:Version>2.0.0</ows:Version>"
                   u"</ows:AcceptVersions></GetCapabilities>"),
              S_OK);
    // The request offers 1.1.0 as attribute and 2.0.0 as element; the list holds just the
    // attribute's value, not both.
    EXPECT_EQ(Versions(), std::vector<std::u16string>{u"1.1.0"});
}

TEST_F(GetCapabilitiesRequest, FillsTheThreeListsInOrder) {
    ASSERT_EQ(Read(std::u16string(kHead) +
                   u" updateSequence='7'>"
                   u"<ows:AcceptVersions><ows:Version>2.0.0</ows:Version>"
                   u"<ows:Version>1.1.0</ows:Version></ows:AcceptVersions>"
                   u"<ows:Sections><ows:Section>FeatureTypeList</ows:Section></ows:Sections>"
                   u"<ows:AcceptFormats><ows:OutputFormat>text/xml</ows:OutputFormat>"
                   u"</ows:AcceptFormats></GetCapabilities>"),
              S_OK);
    // Versions stay in document order, here 2.0.0 before 1.1.0, so the client's order of
    // preference is not lost to sorting.
    EXPECT_EQ(Versions(), (std::vector<std::u16string>{u"2.0.0", u"1.1.0"}));
    ComPtr<IStringList> sections, formats;
    request_->get_Sections(sections.Put());
    request_->get_AcceptFormats(formats.Put());
    EXPECT_EQ(Items(sections.Get()), std::vector<std::u16string>{u"FeatureTypeList"});
    EXPECT_EQ(Items(formats.Get()), std::vector<std::u16string>{u"text/xml"});
    BSTR sequence = nullptr;
    request_->get_UpdateSequence(&sequence);
    // The sequence is compared as text; it is not converted to a number.
    EXPECT_EQ(BstrView(sequence), u"7");
}

TEST_F(GetCapabilitiesRequest, Wfs20RequestInItsOwnNamespaces) {
    // Both namespaces differ from those in kHead, so the tag is written out. Read still asks for
    // the type under c_xml_ns_wfs, which means the 2.0 namespace has to be accepted in the
    // document itself.
    ASSERT_EQ(Read(u"<GetCapabilities xmlns='http://www.opengis.net/wfs/2.0' "
                   u"xmlns:ows='http://www.opengis.net/ows/1.1' service='WFS'>"
                   u"<ows:AcceptVersions><ows:Version>2.0.0</ows:Version></ows:AcceptVersions>"
                   u"</GetCapabilities>"),
              S_OK);
    EXPECT_EQ(Versions(), std::vector<std::u16string>{u"2.0.0"});
}

TEST_F(GetCapabilitiesRequest, NeitherVersionNorAcceptVersionsGivesAnEmptyList) {
    ASSERT_EQ(Read(std::u16string(kHead) + u"/>"), S_OK);
    EXPECT_TRUE(Versions().empty());
    // The lower-case acceptversions is empty and still reads well, leaving the list empty. Spelled
    // AcceptVersions, the same empty element is an error, as the first case in Failures shows.
    ASSERT_EQ(Read(std::u16string(kHead) + u"><ows:Sections/><ows:acceptversions/>"
                                           u"</GetCapabilities>"),
              S_OK);
    EXPECT_TRUE(Versions().empty());
}

TEST_F(GetCapabilitiesRequest, OtherServiceIsKeptAsItStands) {
    // A foreign service name does not fail the read, so S_OK alone does not tell a caller that the
    // request is meant for WFS.
    ASSERT_EQ(Read(u"<GetCapabilities xmlns='http://www.opengis.net/wfs' service='WMS'/>"), S_OK);
    BSTR service = nullptr;
    request_->get_Service(&service);
    EXPECT_EQ(BstrView(service), u"WMS");
}

// An AcceptVersions element needs at least one Version and may occur once only. In the third case
// Version has no prefix, so it falls into the default WFS namespace instead of the ows one and is
// not found. The last case fails because its root has no namespace at all.
TEST_F(GetCapabilitiesRequest, Failures) {
    struct Case {
        std::u16string body;
        std::u16string text;
    } cases[] = {
        {std::u16string(kHead) + u"><ows:AcceptVersions/></GetCapabilities>",
         u"The expected xml element Version was not found."},
        {std::u16string(kHead) +
             u"><ows:AcceptVersions><ows:Version>1.1.0</ows:Version></ows:AcceptVersions>"
             u"<ows:AcceptVersions><ows:Version>1.0.0</ows:Version></ows:AcceptVersions>"
             u"</GetCapabilities>",
         u"Xml element not expected AcceptVersions."},
        {std::u16string(kHead) +
             u"><ows:AcceptVersions><Version>1.1.0</Version></ows:AcceptVersions>"
             u"</GetCapabilities>",
         u"The expected xml element Version was not found."},
        {u"<GetFeature xmlns='http://www.opengis.net/wfs'/>",
         u"The expected xml element GetCapabilities was not found."},
        {u"<GetCapabilities/>", u"The expected xml element GetCapabilities was not found."},
    };
    for (const Case& c : cases) {
        // Copying character by character into a narrow string is enough for the failure message,
        // since the bodies hold ASCII only.
        EXPECT_EQ(Read(c.body), E_INVALIDARG) << std::string(c.body.begin(), c.body.end());
        EXPECT_EQ(ErrorText(), c.text);
    }
}

}  // namespace
