/*
 * Checks the small helpers that reading a request rests on: attributes, element tests by namespace
 * and name, child counts, local names, configuration values and the choice of fields to publish.
 * The XML tests parse a literal with Load and hand the reader, which then stands on the root
 * element, to the helper. The others fill a property set or a field descriptor. Each test makes
 * its own objects, so they can run in any order.
 */
#include "wfs2/intake/engine_helpers.h"

#include <gtest/gtest.h>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "gdb/field.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/request_checks.h"
#include "xml/xml_reader.h"
#include "xml/xml_streams.h"

namespace {

// Uses EXPECT because the ASSERT macros return without a value and so don't compile in a function
// that returns a reader.
ComPtr<IXMLReader> Load(const char16_t* text) {
    ComPtr<IXMLTextStream> stream;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlTextStream, stream), S_OK);
    stream->SetText(text);
    ComPtr<IXMLReader> reader;
    EXPECT_EQ(KwCreateInstance(CLSID_XmlReader, reader), S_OK);
    EXPECT_EQ(reader->Load(stream.Get()), S_OK);
    return reader;
}

// Gives the name of the element the reader stands on, which is how the tests see whether a helper
// has moved it.
std::u16string Name(IXMLReader* reader) {
    BString name;
    reader->get_LocalName(name.Put());
    return std::u16string(name.View());
}

TEST(ReadAttribute, ByNameAndNamespace) {
    ComPtr<IXMLReader> r = Load(
        u"<wfs:GetFeature xmlns:wfs='http://www.opengis.net/wfs/2.0' xmlns:x='urn:x' "
        u"service='WFS' count='' maxFeatures='12' x:service='other'/>");
    // A null namespace asks for the attribute without a prefix, so the two service attributes are
    // told apart. A missing attribute and a null reader both give an empty string.
    EXPECT_EQ(ReadAttribute(r.Get(), nullptr, u"service"), u"WFS");
    EXPECT_EQ(ReadAttribute(r.Get(), u"urn:x", u"service"), u"other");
    EXPECT_EQ(ReadAttribute(r.Get(), nullptr, u"version"), u"");
    EXPECT_EQ(ReadAttribute(nullptr, nullptr, u"service"), u"");
    EXPECT_EQ(ReadIntAttribute(r.Get(), u"maxFeatures", 7), 12);
    // An empty count falls back to the default just as the missing startIndex below does, so a
    // caller can't tell the two apart.
    EXPECT_EQ(ReadIntAttribute(r.Get(), u"count", 7), 7);
    EXPECT_EQ(ReadIntAttribute(r.Get(), u"startIndex", -1), -1);
    ComPtr<IXMLReader> bare = Load(u"<a/>");
    EXPECT_EQ(ReadAttribute(bare.Get(), nullptr, u"service"), u"");
}

TEST(ElementTests, NamespacesAndCase) {
    struct Case {
        const char16_t* doc;
        bool filter, gml, wfs, named;
        const char16_t* name;
    };
    // The namespace decides for the filter, GML and WFS tests, and several versions of each are
    // accepted. The plain name test ignores it, so <Query/> without a namespace is named Query but
    // is no WFS element. Names differ by case, and a trailing slash makes the fes namespace a
    // different one.
    const Case cases[] = {
        {u"<Query xmlns='http://www.opengis.net/wfs/2.0'/>", false, false, true, true, u"Query"},
        {u"<query xmlns='http://www.opengis.net/wfs/2.0'/>", false, false, false, false, u"Query"},
        {u"<Query/>", false, false, false, true, u"Query"},
        {u"<w:Query xmlns:w='http://www.opengis.net/wfs'/>", false, false, true, true, u"Query"},
        {u"<Point xmlns='http://www.opengis.net/gml'/>", false, true, false, true, u"Point"},
        {u"<Point xmlns='http://www.opengis.net/gml/3.2'/>", false, true, false, true, u"Point"},
        {u"<Filter xmlns='http://www.opengis.net/ogc'/>", true, false, false, true, u"Filter"},
        {u"<Filter xmlns='http://www.opengis.net/fes/2.0'/>", true, false, false, true, u"Filter"},
        {u"<Filter xmlns='http://www.opengis.net/fes/2.0/'/>", false, false, false, true,
         u"Filter"},
    };
    for (const Case& c : cases) {
        ComPtr<IXMLReader> r = Load(c.doc);
        // A string view and a plain pointer must lead to the same answer.
        EXPECT_EQ(IsFilterElement(r.Get(), std::u16string_view(c.name)), c.filter);
        EXPECT_EQ(IsFilterElement(r.Get(), c.name), c.filter);
        EXPECT_EQ(IsGmlElement(r.Get(), c.name), c.gml);
        EXPECT_EQ(IsWfsElement(r.Get(), c.name), c.wfs);
        EXPECT_EQ(IsElementNamed(r.Get(), c.name), c.named);
    }
    EXPECT_FALSE(IsWfsElement(nullptr, u"Query"));
    EXPECT_FALSE(IsElementNamed(nullptr, u"Query"));
}

TEST(ElementTests, IsElementComparesNamespaceAndNameExactly) {
    ComPtr<IXMLReader> gml2 = Load(u"<g:Point xmlns:g='http://www.opengis.net/gml'/>");
    EXPECT_TRUE(isElement(gml2.Get(), u"http://www.opengis.net/gml", u"Point"));
    // Unlike IsGmlElement, which takes either GML namespace, isElement compares with exactly the
    // one it is given.
    EXPECT_FALSE(isElement(gml2.Get(), u"http://www.opengis.net/gml/3.2", u"Point"));
    EXPECT_FALSE(isElement(gml2.Get(), u"http://www.opengis.net/gml", u"point"));
    ComPtr<IXMLReader> bare = Load(u"<Point/>");
    EXPECT_FALSE(isElement(bare.Get(), u"http://www.opengis.net/gml", u"Point"));
}

TEST(CountChildElements, CountsAndStaysPut) {
    ComPtr<IXMLReader> r = Load(u"<root><a>x<b/>y<c/>z<d/></a><e>only text</e></root>");
    ASSERT_EQ(r->EnterChildren(), S_OK);
    EXPECT_EQ(Name(r.Get()), u"a");
    // The text pieces x, y and z are not counted, only b, c and d.
    EXPECT_EQ(countChildElements(r.Get()), 3);
    EXPECT_EQ(Name(r.Get()), u"a");
    // This step works only because counting left the reader on a; from one of its children, the
    // next sibling would not be e.
    ASSERT_EQ(r->NextSibling(), S_OK);
    EXPECT_EQ(countChildElements(r.Get()), 0);
    EXPECT_EQ(Name(r.Get()), u"e");
    r->BackToParent();
    EXPECT_EQ(Name(r.Get()), u"root");
    EXPECT_EQ(countChildElements(nullptr), 0);
}

TEST(LocalName, Cases) {
    // The cut is at the last colon, and the trailing blank goes too.
    EXPECT_EQ(LocalName(u"app:Roads "), u"Roads");
    EXPECT_EQ(LocalName(u"Roads"), u"Roads");
    EXPECT_EQ(LocalName(u"a:b:c"), u"c");
    EXPECT_EQ(LocalName(u""), u"");
}

class ConfigTest : public ::testing::Test {
  protected:
    // Each test gets a new property set. A fatal failure here makes GoogleTest skip the test body,
    // so config is set whenever a test uses it.
    void SetUp() override { ASSERT_EQ(KwCreateInstance(CLSID_PropertySet, config), S_OK); }
    void Set(const char16_t* key, const char16_t* value) {
        config->SetProperty(key, Variant(value));
    }
    ComPtr<IPropertySet> config;
};

TEST_F(ConfigTest, GetPropertyAndAxisOrder) {
    // The digits in the key follow the version: "1.1.0" reads AxisOrderWFS11. The value is
    // compared without regard to case, and a key that is not set counts as not latitude first, as
    // "1.0.0" shows before and after its key is added.
    Set(u"AxisOrderWFS11", u"LatLong");
    Set(u"AxisOrderWFS20", u"longlat");
    config->SetProperty(u"Number", Variant(LONG{5}));
    EXPECT_EQ(GetProperty(config.Get(), u"axisorderwfs11"), u"LatLong");
    EXPECT_EQ(GetProperty(config.Get(), u"missing"), u"");
    EXPECT_EQ(GetProperty(config.Get(), u"Number"), u"5");
    EXPECT_EQ(GetProperty(nullptr, u"AxisOrderWFS11"), u"");
    EXPECT_TRUE(IsLatLongAxisOrder(config.Get(), u"1.1.0"));
    EXPECT_FALSE(IsLatLongAxisOrder(config.Get(), u"1.0.0"));
    EXPECT_FALSE(IsLatLongAxisOrder(config.Get(), u"2.0.0"));
    Set(u"AxisOrderWFS10", u"latlong");
    EXPECT_TRUE(IsLatLongAxisOrder(config.Get(), u"1.0.0"));
}

TEST(IsFieldPublished, VisibleAndNotAnIdentifier) {
    struct Case {
        LONG type;
        bool visible, published;
    };
    // Being visible is required but not enough: type 4 follows its visibility, whereas types 6 and
    // 11 stay out although they are visible.
    const Case cases[] = {{4, true, true},  {7, true, true},   {4, false, false},
                          {6, true, false}, {11, true, false}, {10, true, true}};
    for (const Case& c : cases) {
        ComPtr<IFieldEdit> field;
        ASSERT_EQ(KwCreateInstance(CLSID_FieldDescriptor, field), S_OK);
        field->put_Type(c.type);
        field->put_Visible(c.visible ? VARIANT_TRUE : VARIANT_FALSE);
        EXPECT_EQ(IsFieldPublished(field.Get()), c.published) << c.type;
    }
    EXPECT_FALSE(IsFieldPublished(nullptr));
}

}  // namespace
