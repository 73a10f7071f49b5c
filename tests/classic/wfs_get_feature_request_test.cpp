// Reading GetFeature requests and their queries through the serializer, as the service does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classic/ogc_filter_interface.h"
#include "classic/wfs_get_feature_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "gml/gml_utils.h"
#include "module/exports.h"
#include "support/com_test_util.h"
#include "support/temp_registry.h"
#include "xml/xml.h"

namespace {

// Reads feature requests with their nested queries from XML text and checks attributes, defaults
// and error messages. The fixture's Read passes the text through stream, reader and serializer,
// together with a property set and a flags object, and keeps the interface in request_. Query then
// fetches one nested query by index from that request, so it depends on a preceding successful
// Read. Most bodies start with this constant, which ends inside an open start tag so that a test
// can add its attributes directly after it.
constexpr char16_t kOpen[] = u"<GetFeature xmlns='http://www.opengis.net/wfs' service='WFS' ";

class GetFeatureRequest : public ::testing::Test {
  protected:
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
        ComPtr<IPropertySet> context;
        ComPtr<IXMLFlags> flags;
        EXPECT_EQ(KwCreateInstance(CLSID_PropertySet, context), S_OK);
        EXPECT_EQ(KwCreateInstance(CLSID_XmlFlags, flags), S_OK);
        // Clears the thread's error object before the read, so the text checked after a failure
        // belongs to this request.
        SetErrorInfo(0, nullptr);
        ComPtr<IUnknown> object;
        // Without this, a failed read would leave the request of the previous loop pass in place.
        request_.Reset();
        HRESULT hr = serializer->ReadObject(reader.Get(), context.Get(), flags.Get(), c_xml_ns_wfs,
                                            u"WFSGetFeature", object.Put());
        if (object) object.As(request_);
        return hr;
    }
    // Returns null when the list is missing, the index cannot be fetched or the item is not a
    // query, so callers have to test the pointer before using it.
    ComPtr<IWFSQuery> Query(LONG index) {
        ComPtr<IInterfaceArray> queries;
        EXPECT_EQ(request_->get_Queries(queries.Put()), S_OK);
        ComPtr<IUnknown> item;
        ComPtr<IWFSQuery> query;
        if (queries && SUCCEEDED(queries->get_Element(index, item.Put())) && item) item.As(query);
        return query;
    }

    TempRegistry registry_;
    ComPtr<IWFSGetFeature> request_;
};

TEST_F(GetFeatureRequest, AttributesAndDefaultsByVersion) {
    struct Case {
        std::u16string attributes;
        // The numbers in each case follow this order. A value of -1 means that the attribute was
        // absent or, as with maxFeatures='', empty. resultType is 0 for 'hits' and 1 when absent;
        // 'HITS' also gives 1, so the value is matched by case.
        LONG resultType, maxFeatures, startIndex, count, expiry;
        std::u16string format, storedQuery;
    } cases[] = {
        {u"version='1.0.0'", 1, -1, -1, -1, -1, GMLUtils::c_output_format_gml212, u""},
        {u"version='1.1.0' resultType='hits'", 0, -1, -1, -1, -1,
         GMLUtils::c_output_format_gml311_sf0, u""},
        {u"version='2.0.0' resultType='HITS' maxFeatures='9'", 1, 9, -1, -1, -1,
         GMLUtils::c_output_format_gml321, u""},
        // GET requests carry their parameters in lower case; POSTs as WFS 2.0 spells them.
        {u"version='2.0.0' startindex='4' count='3' expiry='7' outputFormat='GML2'", 1, -1, 4, 3, 7,
         u"GML2", u""},
        {u"version='2.0.0' startIndex='5' maxFeatures='' STOREDQUERY_ID='q1'", 1, -1, 5, -1, -1,
         GMLUtils::c_output_format_gml321, u"q1"},
    };
    for (const Case& c : cases) {
        // Names the failing case in the output, since all cases share the same assertions.
        SCOPED_TRACE(BString(c.attributes).Utf8());
        // The body always carries one Query, because a GetFeature without any is refused, as
        // Failures shows.
        ASSERT_EQ(Read(kOpen + c.attributes + u"><Query typeName='roads'/></GetFeature>"), S_OK)
            << BString(ErrorText()).Utf8();
        LONG v = 0;
        request_->get_ResultType(&v);
        EXPECT_EQ(v, c.resultType);
        request_->get_MaxFeatures(&v);
        EXPECT_EQ(v, c.maxFeatures);
        request_->get_StartIndex(&v);
        EXPECT_EQ(v, c.startIndex);
        request_->get_Count(&v);
        EXPECT_EQ(v, c.count);
        request_->get_Expiry(&v);
        EXPECT_EQ(v, c.expiry);
        BString format, stored;
        request_->get_OutputFormat(format.Put());
        request_->get_StoredQueryID(stored.Put());
        EXPECT_EQ(format, c.format.c_str());
        // Without a STOREDQUERY_ID attribute the expected value is the empty string, so absence is
        // not reported as an error.
        EXPECT_EQ(stored, c.storedQuery.c_str());
    }
}

TEST_F(GetFeatureRequest, QueriesKeepTheirTypeNamesAndSrsName) {
    // The first query packs two names into one attribute, which is split at the comma and stripped
    // of prefixes: 'app:Roads,app:Parcels' gives Roads and Parcels. In the second, the empty
    // typeName does not count as given, and typeNames supplies Owners.
    ASSERT_EQ(Read(std::u16string(kOpen) +
                   u"version='1.1.0'><Query typeName='app:Roads,app:Parcels' "
                   u"srsName='EPSG:3857'/><Query typeName='' typeNames='app:Owners'/>"
                   u"</GetFeature>"),
              S_OK);
    ComPtr<IWFSQuery> first = Query(0), second = Query(1);
    // Stops the test here if either query is missing, as both are dereferenced below.
    ASSERT_TRUE(first && second);
    ComPtr<IStringList> names;
    first->get_TypeNames(names.Put());
    EXPECT_EQ(Items(names.Get()), (std::vector<std::u16string>{u"Roads", u"Parcels"}));
    second->get_TypeNames(names.Put());
    EXPECT_EQ(Items(names.Get()), (std::vector<std::u16string>{u"Owners"}));
    BString srs;
    first->get_SrsName(srs.Put());
    EXPECT_EQ(srs, u"EPSG:3857");
    ComPtr<IOGCFilter> filter;
    EXPECT_EQ(first->get_Filter(filter.Put()), S_OK);
    // The query has no filter element, yet a filter object is handed out, so here S_OK comes with
    // a non-null pointer.
    EXPECT_TRUE(filter);
}

// The lock variant is recognised as a root but refused for version 1.0.0, and a wholly different
// root is reported as a missing GetFeature. A Query with neither spelling of the attribute is
// reported under typeNames, although typeName alone is accepted elsewhere in these tests.
TEST_F(GetFeatureRequest, Failures) {
    struct Case {
        std::u16string body;
        std::u16string text;
    } cases[] = {
        {u"<GetFeatureWithLock xmlns='http://www.opengis.net/wfs' version='1.0.0'>"
         u"<Query typeName='roads'/></GetFeatureWithLock>",
         u"Transactions not supported in version 1.0.0."},
        {std::u16string(kOpen) + u"version='1.1.0'/>",
         u"The expected xml element Query was not found."},
        {std::u16string(kOpen) + u"version='1.1.0'><Query typeName='roads'/><Lock/></GetFeature>",
         u"Xml element not expected Lock."},
        {std::u16string(kOpen) + u"version='1.1.0'><Query/></GetFeature>",
         u"The expected xml attribute typeNames was not found."},
        {u"<Describe xmlns='http://www.opengis.net/wfs'/>",
         u"The expected xml element GetFeature was not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BString(c.body).Utf8());
        EXPECT_EQ(Read(c.body), E_INVALIDARG);
        EXPECT_EQ(ErrorText(), c.text);
    }
    // Text that is not a number fails the read, whereas an empty maxFeatures counts as absent and
    // gives -1. Only failure as such is checked, so this test does not fix the code or the
    // message.
    EXPECT_TRUE(FAILED(Read(std::u16string(kOpen) +
                            u"version='1.1.0' maxFeatures='abc'><Query typeName='r'/>"
                            u"</GetFeature>")));
}

}  // namespace
