// Reading DescribeFeatureType requests through the serializer, as the service does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic/wfs_describe_feature_type_interface.h"
#include "classic/wfs_request_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "gml/gml_utils.h"
#include "module/exports.h"
#include "support/com_test_util.h"
#include "support/temp_registry.h"
#include "xml/xml.h"

namespace {

// Parses small XML request strings through the registered serializer and checks what the resulting
// object reports through its interfaces. Read builds a stream, a reader and a serializer for each
// string, keeps the result in object_ and request_, and returns the HRESULT. Format and TypeNames
// then query request_, so they may be called only after a Read that succeeded. The tests cover
// version-dependent defaults, type names, the interfaces the object answers, and the code and
// message of rejected requests.
class DescribeFeatureTypeRequest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(vornDllRegisterServer(), S_OK); }

    // Only the result of ReadObject is returned; the preparatory steps report through EXPECT. A
    // test can therefore compare a failing HRESULT without mistaking a set-up problem for it.
    HRESULT Read(const std::u16string& xml) {
        ComPtr<IXMLTextStream> stream;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
        stream->SetText(xml.c_str());
        ComPtr<IXMLReader> reader;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
        EXPECT_EQ(reader->Load(stream.Get()), S_OK);
        ComPtr<IXMLSerializer> serializer;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
        // Clears the thread's error object, so that a message left by an earlier read cannot pass
        // for one raised by this read.
        SetErrorInfo(0, nullptr);
        // A test may call Read several times. Dropping both pointers first keeps a failed read
        // from leaving the previous request visible.
        object_.Reset();
        request_.Reset();
        HRESULT hr = serializer->ReadObject(reader.Get(), nullptr, nullptr, c_xml_ns_wfs,
                                            u"WFSDescribeFeatureType", object_.Put());
        // request_ stays null when the read gives no object or the object does not answer the
        // interface.
        if (object_) object_.As(request_);
        return hr;
    }
    std::u16string Format() {
        BString f;
        EXPECT_EQ(request_->get_OutputFormat(f.Put()), S_OK);
        return std::u16string(f.View());
    }
    std::vector<std::u16string> TypeNames() {
        ComPtr<IStringList> list;
        EXPECT_EQ(request_->get_TypeNames(list.Put()), S_OK);
        std::vector<std::u16string> items;
        // Starting at zero makes the loop do nothing if the count is not filled in.
        LONG n = 0;
        list->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            BString s;
            list->get_Item(i, s.Put());
            items.emplace_back(s.View());
        }
        return items;
    }

    // Declared first, so it exists before SetUp registers the classes and is destroyed after the
    // interface pointers below it.
    TempRegistry registry_;
    ComPtr<IUnknown> object_;
    ComPtr<IWFSDescribeFeatureType> request_;
};

TEST_F(DescribeFeatureTypeRequest, DefaultOutputFormatFollowsTheVersion) {
    struct Case {
        const char16_t* version;
        const char16_t* format;
    } cases[] = {
        {u"1.0.0", GMLUtils::c_output_format_gml212},
        {u"1.1.0", GMLUtils::c_output_format_gml311_sf0},
        {u"2.0.0", GMLUtils::c_output_format_gml321},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Read(std::u16string(u"<DescribeFeatureType xmlns='http://www.opengis.net/wfs' "
                                      u"service='WFS' version='") +
                       c.version + u"'/>"),
                  S_OK);
        EXPECT_EQ(Format(), c.format);
        // The element has no TypeName children, so the list itself must exist and be empty rather
        // than the read failing.
        EXPECT_TRUE(TypeNames().empty());
    }
    // An explicit outputFormat wins over the version default: 1.0.0 alone gives
    // c_output_format_gml212, but here the attribute's text comes back unchanged.
    ASSERT_EQ(Read(u"<DescribeFeatureType xmlns='http://www.opengis.net/wfs' version='1.0.0' "
                   u"outputFormat='XMLSCHEMA'/>"),
              S_OK);
    EXPECT_EQ(Format(), u"XMLSCHEMA");
}

TEST_F(DescribeFeatureTypeRequest, TypeNamesLoseTheirPrefix) {
    ASSERT_EQ(Read(u"<wfs:DescribeFeatureType xmlns:wfs='http://www.opengis.net/wfs' "
                   u"version='1.1.0' handle='h1'><wfs:TypeName>app:Roads</wfs:TypeName>"
                   u"<wfs:TypeName>Parcels</wfs:TypeName></wfs:DescribeFeatureType>"),
              S_OK);
    // app:Roads is cut to Roads, Parcels has no prefix to lose, and document order is kept.
    EXPECT_EQ(TypeNames(), (std::vector<std::u16string>{u"Roads", u"Parcels"}));
    ComPtr<IWFSRequest> base;
    ASSERT_EQ(object_.As(base), S_OK);
    LONG version = 0;
    base->get_Version(&version);
    // The version is reported as a number, not as text: '1.1.0' reads as 3.
    EXPECT_EQ(version, 3);
    BString handle, service;
    base->get_Handle(handle.Put());
    base->get_Service(service.Put());
    EXPECT_EQ(handle, u"h1");
    EXPECT_EQ(service, u"WFS");
}

TEST_F(DescribeFeatureTypeRequest, AnswersNoVersionSupport) {
    ASSERT_EQ(Read(u"<DescribeFeatureType xmlns='http://www.opengis.net/wfs'/>"), S_OK);
    ComPtr<IXMLVersionSupport> support;
    // The second query below succeeds on the same object, so this refusal concerns this one
    // interface and not the object as a whole.
    EXPECT_EQ(object_.As(support), E_NOINTERFACE);
    ComPtr<IXMLObjectElement> element;
    EXPECT_EQ(object_.As(element), S_OK);
}

TEST_F(DescribeFeatureTypeRequest, Failures) {
    struct Case {
        std::u16string body;
        std::u16string text;
    } cases[] = {
        {u"<DescribeFeatureType xmlns='http://www.opengis.net/wfs' service='WMS'/>",
         u"Unsupported service."},
        {u"<DescribeFeatureType xmlns='http://www.opengis.net/wfs'><Foo/></DescribeFeatureType>",
         u"Xml element not expected Foo."},
        {u"<DescribeFeatureType/>", u"The expected xml element DescribeFeatureType was not found."},
    };
    // The cases fail for different reasons: a service other than WFS, an unknown child, and a root
    // without a namespace. In the last one the local name is right, yet the element counts as not
    // found because the namespace is part of the match.
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.body), E_INVALIDARG);
        EXPECT_EQ(ErrorText(), c.text);
    }
}

}  // namespace
