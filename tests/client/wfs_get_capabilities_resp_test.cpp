// The capabilities reader over hand-written 1.0.0, 1.1.0 and 2.0.0 documents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wfs_get_capabilities_resp_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/exports.h"
#include "support/com_test_util.h"
#include "support/temp_registry.h"
#include "xml/xml.h"

namespace {

// Parses capabilities documents held in string literals and checks what the response object then
// reports about the service and its feature types. Read is the way in: it loads the text into an
// XML reader, makes a new response object in resp_ and returns the result of its Deserialize. The
// other helpers query resp_, so they describe the document of the latest Read and need one to have
// been made. Types walks the enumerator to its end, and the free functions turn one description's
// properties into plain values. Doc110 builds the larger document that several tests vary.
class CapabilitiesReader : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(vornDllRegisterServer(), S_OK); }

    // Returns the parse result unchecked, because many tests expect a failure. The setup steps use
    // EXPECT since ASSERT cannot be used in a function that returns a value.
    HRESULT Read(const std::u16string& xml) {
        ComPtr<IXMLTextStream> stream;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
        stream->SetText(xml.c_str());
        ComPtr<IXMLReader> reader;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
        EXPECT_EQ(reader->Load(stream.Get()), S_OK);
        // A new object per call, so a test can read several documents in turn without values of
        // one showing up in the next.
        EXPECT_EQ(KwCreateInstance(CLSID_WFSGetCapabilitiesResp, resp_), S_OK);
        ComPtr<IXMLObjectElement> element;
        // Deserialize belongs to IXMLObjectElement, another interface of the same object, so what
        // it parses is visible through resp_.
        EXPECT_EQ(resp_.As(element), S_OK);
        // Drops any earlier error of this thread, so that an error text read after this call stems
        // from this document.
        SetErrorInfo(0, nullptr);
        return element->Deserialize(reader.Get(), nullptr, nullptr);
    }
    std::vector<ComPtr<IWFSFeatureTypeDescription>> Types() {
        ComPtr<IEnumWFSFeatureTypeDescriptions> e;
        EXPECT_EQ(resp_->get_FeatureTypes(e.Put()), S_OK);
        // The pointers in the list hold their own references, so the descriptions outlive the
        // enumerator, which is released on return.
        std::vector<ComPtr<IWFSFeatureTypeDescription>> types;
        ComPtr<IWFSFeatureTypeDescription> t;
        while (e->Next(t.Put()) == S_OK) types.push_back(t);
        // The call that reports the end must also leave its out parameter null, not holding the
        // last description.
        EXPECT_FALSE(t);
        // Asking again past the end must give S_FALSE once more.
        EXPECT_EQ(e->Next(t.Put()), S_FALSE);
        return types;
    }
    LONG MaxFeatures() {
        // Starts at 0 so that the -1 expected for a document without a limit has to come from the
        // getter.
        LONG n = 0;
        resp_->get_DefaultMaxFeatures(&n);
        return n;
    }
    LONG AxisOrder() {
        // Starts at 0 so that the default of 1 has to come from the getter.
        LONG n = 0;
        resp_->get_LatLongAxisOrder(&n);
        return n;
    }

    // As a member it is constructed before SetUp runs, so it is in place when the server registers
    // its classes. Being declared before resp_, it is also destroyed after it.
    TempRegistry registry_;
    ComPtr<IWFSGetCapabilitiesResp> resp_;
};

std::u16string Name(IWFSFeatureTypeDescription* t) {
    BString s;
    t->get_Name(s.Put());
    return std::u16string(s.View());
}
std::u16string DefaultSrs(IWFSFeatureTypeDescription* t) {
    BString s;
    t->get_DefaultSRS(s.Put());
    return std::u16string(s.View());
}
// Gives minimum x, minimum y, maximum x and maximum y. A type without a box gives an empty list,
// which keeps it apart from a box whose values are all zero.
std::vector<double> Box(IWFSFeatureTypeDescription* t) {
    ComPtr<IEnvelope> box;
    t->get_BoundingBox(box.Put());
    if (!box) return {};
    double a, b, c, d;
    box->QueryCoords(&a, &b, &c, &d);
    return {a, b, c, d};
}

// The 1.0.0 form puts the reference system in SRS and the box in attributes of LatLongBoundingBox.
// The second type has neither title nor box, to show that both may be absent.
constexpr char16_t kDoc100[] =
    u"<WFS_Capabilities version='1.0.0' xmlns='http://www.opengis.net/wfs'>"
    u"<Service><Name>x</Name></Service>"
    u"<FeatureTypeList><Operations><Query/></Operations>"
    u"<FeatureType><Name>app:roads</Name><Title>Roads</Title><SRS>EPSG:4326</SRS>"
    u"<Keywords>a b</Keywords>"
    u"<LatLongBoundingBox minx='-10' miny='-5.5' maxx='10' maxy='5.5'/></FeatureType>"
    u"<FeatureType><Name>app:owners</Name><SRS>EPSG:4326</SRS></FeatureType>"
    u"</FeatureTypeList></WFS_Capabilities>";

TEST_F(CapabilitiesReader, Version100FeatureTypes) {
    ASSERT_EQ(Read(kDoc100), S_OK);
    auto types = Types();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(Name(types[0].Get()), u"app:roads");
    EXPECT_EQ(DefaultSrs(types[0].Get()), u"EPSG:4326");
    EXPECT_EQ(Box(types[0].Get()), (std::vector<double>{-10, -5.5, 10, 5.5}));
    ComPtr<IStringList> keywords;
    types[0]->get_Keywords(keywords.Put());
    // The Keywords element holds "a b", yet no keywords are reported for this version.
    EXPECT_TRUE(Items(keywords.Get()).empty());
    EXPECT_TRUE(Box(types[1].Get()).empty());
    // -1 means that the document sets no limit, and 1 is the axis order reported when it says
    // nothing about it.
    EXPECT_EQ(MaxFeatures(), -1);
    EXPECT_EQ(AxisOrder(), 1);
    BString section;
    resp_->get_ServiceIdentification(section.Put());
    // A 1.0.0 document has a Service element and no ServiceIdentification, so the text is null,
    // which is not the same as empty.
    EXPECT_TRUE(section.IsNull());
}

TEST_F(CapabilitiesReader, Version100WithoutOperationsAndBrokenBox) {
    ASSERT_EQ(Read(u"<WFS_Capabilities version='1.0.0' xmlns='http://www.opengis.net/wfs'>"
                   u"<FeatureTypeList><FeatureType><Name>a</Name></FeatureType>"
                   u"<FeatureType><Name>b</Name></FeatureType></FeatureTypeList>"
                   u"</WFS_Capabilities>"),
              S_OK);
    // The Operations element in the type list is optional; both types are still read without it.
    EXPECT_EQ(Types().size(), 2u);
    // One bad coordinate in one type fails the whole read. Here maxx is present but is not a
    // number.
    EXPECT_EQ(Read(u"<WFS_Capabilities version='1.0.0' xmlns='http://www.opengis.net/wfs'>"
                   u"<FeatureTypeList><FeatureType><Name>a</Name>"
                   u"<LatLongBoundingBox minx='-10' miny='-5' maxx='x' maxy='5'/></FeatureType>"
                   u"</FeatureTypeList></WFS_Capabilities>"),
              E_INVALIDARG);
    // Here maxy is absent. A missing corner is an error like a malformed one, whereas a type with
    // no box element at all is accepted.
    EXPECT_EQ(Read(u"<WFS_Capabilities version='1.0.0' xmlns='http://www.opengis.net/wfs'>"
                   u"<FeatureTypeList><FeatureType><Name>a</Name>"
                   u"<LatLongBoundingBox minx='-10' miny='-5' maxx='5'/></FeatureType>"
                   u"</FeatureTypeList></WFS_Capabilities>"),
              E_INVALIDARG);
}

// The caller supplies the content of OperationsMetadata and the rest stays fixed. The type list
// allows Query and Insert for all types; roads adds its own Query and a doubled Update, which sets
// up the merging checked later. One MetadataURL has both attributes and the other has none, and
// owners has just a name and NoSRS.
std::u16string Doc110(const std::u16string& operationsMetadata) {
    return u"<wfs:WFS_Capabilities version='1.1.0' xmlns:wfs='http://www.opengis.net/wfs' "
           u"xmlns:ows='http://www.opengis.net/ows' xmlns:ogc='http://www.opengis.net/ogc'>"
           u"<ows:ServiceIdentification><ows:Title>T</ows:Title></ows:ServiceIdentification>"
           u"<ows:OperationsMetadata>" +
           operationsMetadata +
           u"</ows:OperationsMetadata>"
           u"<wfs:FeatureTypeList><wfs:Operations><wfs:Operation>Query</wfs:Operation>"
           u"<wfs:Operation>Insert</wfs:Operation></wfs:Operations>"
           u"<wfs:FeatureType><wfs:Name>app:roads</wfs:Name><wfs:Title>Roads</wfs:Title>"
           u"<wfs:DefaultSRS>urn:ogc:def:crs:EPSG::32633</wfs:DefaultSRS>"
           u"<wfs:OtherSRS>urn:ogc:def:crs:EPSG::4326</wfs:OtherSRS>"
           u"<wfs:OtherSRS>urn:ogc:def:crs:EPSG::3857</wfs:OtherSRS>"
           u"<wfs:Operations><wfs:Operation>Query</wfs:Operation>"
           u"<wfs:Operation>Update</wfs:Operation><wfs:Operation>Update</wfs:Operation>"
           u"</wfs:Operations>"
           u"<wfs:OutputFormats><wfs:Format>text/xml; subtype=gml/3.1.1</wfs:Format>"
           u"</wfs:OutputFormats>"
           u"<ows:WGS84BoundingBox><ows:LowerCorner>-180 -90</ows:LowerCorner>"
           u"<ows:UpperCorner>180 90</ows:UpperCorner></ows:WGS84BoundingBox>"
           u"<wfs:MetadataURL type='FGDC' format='XML'>http://m/1</wfs:MetadataURL>"
           u"<wfs:MetadataURL>http://m/2</wfs:MetadataURL>"
           u"</wfs:FeatureType>"
           u"<wfs:FeatureType><wfs:Name>app:owners</wfs:Name><wfs:NoSRS/></wfs:FeatureType>"
           u"</wfs:FeatureTypeList>"
           u"<ogc:Filter_Capabilities><ogc:Id_Capabilities><ogc:FID/></ogc:Id_Capabilities>"
           u"</ogc:Filter_Capabilities></wfs:WFS_Capabilities>";
}

TEST_F(CapabilitiesReader, Version110FeatureTypes) {
    ASSERT_EQ(Read(Doc110(u"<ows:Operation name='GetFeature'/>")), S_OK);
    auto types = Types();
    ASSERT_EQ(types.size(), 2u);
    IWFSFeatureTypeDescription* roads = types[0].Get();
    EXPECT_EQ(Name(roads), u"app:roads");
    EXPECT_EQ(DefaultSrs(roads), u"urn:ogc:def:crs:EPSG::32633");
    ComPtr<IStringList> list;
    roads->get_OtherSRS(list.Put());
    // The two OtherSRS values keep document order and do not include the default one.
    EXPECT_EQ(Items(list.Get()), (std::vector<std::u16string>{u"urn:ogc:def:crs:EPSG::4326",
                                                              u"urn:ogc:def:crs:EPSG::3857"}));
    roads->get_Operations(list.Put());
    // The list's own operations come first, then those of the type that are not there yet: Query
    // and Insert, then Update once, although roads repeats Query and names Update twice.
    EXPECT_EQ(Items(list.Get()), (std::vector<std::u16string>{u"Query", u"Insert", u"Update"}));
    roads->get_MetadataURLs(list.Put());
    // A MetadataURL takes three entries in a row: type, format and address. Missing attributes are
    // stored as empty strings, which keeps the groups aligned, so two elements give six entries.
    EXPECT_EQ(Items(list.Get()), (std::vector<std::u16string>{u"FGDC", u"XML", u"http://m/1", u"",
                                                              u"", u"http://m/2"}));
    roads->get_OutputFormats(list.Put());
    EXPECT_EQ(Items(list.Get()), std::vector<std::u16string>{u"text/xml; subtype=gml/3.1.1"});
    EXPECT_EQ(Box(roads), (std::vector<double>{-180, -90, 180, 90}));
    // Starts at the opposite of the expected value, so the check fails if the getter writes
    // nothing.
    VARIANT_BOOL noSrs = VARIANT_TRUE;
    roads->get_NoSRS(&noSrs);
    EXPECT_EQ(noSrs, VARIANT_FALSE);
    types[1]->get_NoSRS(&noSrs);
    EXPECT_EQ(noSrs, VARIANT_TRUE);
    types[1]->get_Operations(list.Put());
    // Owners names no operations, so it has those of the type list. Update is absent, which shows
    // that what roads added stays with roads.
    EXPECT_EQ(Items(list.Get()), (std::vector<std::u16string>{u"Query", u"Insert"}));

    BString text;
    resp_->get_ServiceIdentification(text.Put());
    // The section is kept as XML text with its markup and prefixes, so the test searches for a
    // fragment instead of comparing the whole.
    EXPECT_NE(text.View().find(u"<ows:Title>T</ows:Title>"), std::u16string_view::npos);
    resp_->get_FilterCapabilities(text.Put());
    EXPECT_NE(text.View().find(u"FID"), std::u16string_view::npos);
    resp_->get_OperationsMetadata(text.Put());
    // OperationsMetadata is not kept as text like the other two sections. What is read from it
    // comes out through DefaultMaxFeatures and LatLongAxisOrder.
    EXPECT_TRUE(text.IsNull());
}

// The limit and the axis order are found independently: either may be given without the other, and
// the one not given keeps its default of -1 or 1.
TEST_F(CapabilitiesReader, OperationsMetadataValues) {
    // The value "longitude,latitude" gives 0 and "latitude,longitude" gives 1. The fourth row's
    // constraint has no name and sits in ExtendedCapabilities, and its value must not be taken for
    // a limit. In the last row the number is in DefaultValue instead of Value, and the TRUE of the
    // constraint before it must be passed over without an error.
    struct Case {
        std::u16string metadata;
        LONG maxFeatures;
        LONG axisOrder;
    } cases[] = {
        {u"<ows:Operation name='GetFeature'/>", -1, 1},
        {u"<ows:Constraint name='DefaultMaxFeatures'><ows:Value>1000</ows:Value>"
         u"</ows:Constraint>",
         1000, 1},
        {u"<ows:Constraint name='DefaultMaxFeatures'><ows:Value>1000</ows:Value>"
         u"</ows:Constraint><ows:ExtendedCapabilities><ows:Constraint "
         u"name='serviceAxisOrderForSwappableSRS'><ows:Value>longitude,latitude</ows:Value>"
         u"</ows:Constraint></ows:ExtendedCapabilities>",
         1000, 0},
        {u"<ows:ExtendedCapabilities><ows:Constraint><ows:Value>latitude,longitude</ows:Value>"
         u"</ows:Constraint></ows:ExtendedCapabilities>",
         -1, 1},
        // Conformance constraints of OWS 1.1 hold no number.
        {u"<ows:Constraint name='ImplementsBasicWFS'><ows:NoValues/><ows:DefaultValue>TRUE"
         u"</ows:DefaultValue></ows:Constraint><ows:Constraint name='DefaultMaxFeatures'>"
         u"<ows:NoValues/><ows:DefaultValue>250</ows:DefaultValue></ows:Constraint>",
         250, 1},
    };
    for (const Case& c : cases) {
        // Stops at the first document that cannot be read, since the values after it would mean
        // nothing. The message shows which metadata was in use.
        ASSERT_EQ(Read(Doc110(c.metadata)), S_OK)
            << std::string(c.metadata.begin(), c.metadata.end());
        EXPECT_EQ(MaxFeatures(), c.maxFeatures);
        EXPECT_EQ(AxisOrder(), c.axisOrder);
    }
    // A DefaultMaxFeatures that is not a number fails the read and does not fall back to -1.
    EXPECT_EQ(Read(Doc110(u"<ows:Constraint name='DefaultMaxFeatures'><ows:Value>many</ows:Value>"
                          u"</ows:Constraint>")),
              E_FAIL);
}

// Version 2.0.0 renames DefaultSRS and NoSRS to DefaultCRS and NoCRS. Both must arrive through the
// same getters as before, so callers need not know the document's version.
TEST_F(CapabilitiesReader, Version200DocumentUsesCrsNames) {
    ASSERT_EQ(Read(u"<WFS_Capabilities version='2.0.0' xmlns='http://www.opengis.net/wfs/2.0' "
                   u"xmlns:ows='http://www.opengis.net/ows/1.1'><FeatureTypeList><FeatureType>"
                   u"<Name>app:ports</Name><DefaultCRS>urn:ogc:def:crs:EPSG::3857</DefaultCRS>"
                   u"<OtherCRS>urn:ogc:def:crs:EPSG::4326</OtherCRS></FeatureType>"
                   u"<FeatureType><Name>app:t</Name><NoCRS/></FeatureType></FeatureTypeList>"
                   u"</WFS_Capabilities>"),
              S_OK);
    auto types = Types();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(DefaultSrs(types[0].Get()), u"urn:ogc:def:crs:EPSG::3857");
    // Starts false so that the true expected below has to be written by the getter.
    VARIANT_BOOL noSrs = VARIANT_FALSE;
    types[1]->get_NoSRS(&noSrs);
    EXPECT_EQ(noSrs, VARIANT_TRUE);
}

TEST_F(CapabilitiesReader, FailuresOfTheDocument) {
    // Services answer a failed request with such a report, so a wrong root element gets an error
    // that names what was expected.
    EXPECT_EQ(Read(u"<ows:ExceptionReport xmlns:ows='http://www.opengis.net/ows'/>"), E_INVALIDARG);
    // Has to be read before the next Read, which clears the error.
    EXPECT_EQ(ErrorText(), u"The expected xml element WFS_Capabilities was not found.");
    // The root is right but there is no FeatureTypeList, which gives another code than a wrong
    // root does.
    EXPECT_EQ(Read(u"<WFS_Capabilities version='1.1.0' xmlns='http://www.opengis.net/wfs'/>"),
              E_FAIL);
    // A corner needs two numbers and the lower one has just -180. As with the 1.0.0 attributes,
    // the result is E_INVALIDARG for the whole document.
    EXPECT_EQ(Read(u"<WFS_Capabilities version='1.1.0' xmlns='http://www.opengis.net/wfs'>"
                   u"<FeatureTypeList><FeatureType><Name>a</Name><WGS84BoundingBox>"
                   u"<LowerCorner>-180</LowerCorner><UpperCorner>180 90</UpperCorner>"
                   u"</WGS84BoundingBox></FeatureType></FeatureTypeList></WFS_Capabilities>"),
              E_INVALIDARG);
    // A feature type without a Name cannot be requested, so it fails the read and is not skipped.
    EXPECT_EQ(Read(u"<WFS_Capabilities version='1.1.0' xmlns='http://www.opengis.net/wfs'>"
                   u"<FeatureTypeList><FeatureType/></FeatureTypeList></WFS_Capabilities>"),
              E_FAIL);
}

// The document has two types, so the third Next on the first enumerator reports the end. The
// second enumerator still starts at the first type, as its position is its own, and Reset takes
// the first one back to the beginning.
TEST_F(CapabilitiesReader, EnumeratorsAreIndependentCopies) {
    ASSERT_EQ(Read(kDoc100), S_OK);
    ComPtr<IEnumWFSFeatureTypeDescriptions> a, b;
    resp_->get_FeatureTypes(a.Put());
    resp_->get_FeatureTypes(b.Put());
    ComPtr<IWFSFeatureTypeDescription> t;
    EXPECT_EQ(a->Next(t.Put()), S_OK);
    EXPECT_EQ(a->Next(t.Put()), S_OK);
    EXPECT_EQ(a->Next(t.Put()), S_FALSE);
    EXPECT_EQ(b->Next(t.Put()), S_OK);
    EXPECT_EQ(Name(t.Get()), u"app:roads");
    EXPECT_EQ(a->Reset(), S_OK);
    EXPECT_EQ(a->Next(t.Put()), S_OK);
    EXPECT_EQ(Name(t.Get()), u"app:roads");
}

}  // namespace
