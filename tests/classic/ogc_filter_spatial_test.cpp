// The spatial and temporal filter nodes: operator codes, operands and the reading errors.
#include <gtest/gtest.h>

#include <string>

#include "classic/ogc_filter_spatial_interface.h"
#include "classic/ogc_filter_test_support.h"
#include "module/class_ids.h"

namespace {

using namespace ogc_filter_test;

// These tests feed small XML elements to the serializer and inspect the filter node that comes
// back, or the error left behind. The string constants are operand fragments that each test joins
// into one operator element; Read loads it, keeps the created node for Node and the error info for
// comparison. Successful reads are checked through the node's getters. Failing ones are checked by
// result code and, for most inputs, by the exact description and interface id. Each Read replaces
// the previous node and error, so both must be examined before the next call.
constexpr char16_t kSpatialMessage[] = u"The spatial operation is invalid (%s).";
// The ring is closed: 0 0, 1 0, 1 1 and back to 0 0. This is the only shared operand that names
// its own reference system.
const std::u16string kPolygon =
    u"<gml:Polygon srsName=\"EPSG:4326\"><gml:exterior><gml:LinearRing><gml:posList>0 0 1 0 1 1 "
    u"0 0</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>";
const std::u16string kPoint = u"<gml:Point><gml:pos>1 2</gml:pos></gml:Point>";
// The envelope form of GML 2. BBOX is paired with it because that operator rejects other geometry,
// as the kPoint case among the malformed elements shows.
const std::u16string kBox = u"<gml:Box><gml:coordinates>0,0 1,1</gml:coordinates></gml:Box>";
const std::u16string kProp = u"<ogc:PropertyName>geom</ogc:PropertyName>";

class FilterSpatialNodeTest : public FilterNodeTest {};

// A node straight from the factory must already be usable, before anything has been read into it.
TEST_F(FilterSpatialNodeTest, FactoriesCreateBothNodes) {
    ComPtr<IOGCFilterSpatialOperation> spatial;
    EXPECT_EQ(KwCreateInstance(CLSID_OGCFilterSpatialOperation, spatial), S_OK);
    ComPtr<IOGCFilterTemporalOperation> temporal;
    EXPECT_EQ(KwCreateInstance(CLSID_OGCFilterTemporalOperation, temporal), S_OK);
    // Starts at a value that is no operator code, so a getter that wrote nothing would not pass
    // for the default, Intersects.
    LONG code = -1;
    spatial->get_Operator(&code);
    EXPECT_EQ(code, ogcSpatialIntersects);
    ComPtr<IOGCFilterOperation> operation;
    EXPECT_EQ(spatial.As(operation), S_OK);
    EXPECT_EQ(temporal.As(operation), S_OK);
}

// Each operator is read once per namespace prefix, and all four operands are checked on the same
// node.
TEST_F(FilterSpatialNodeTest, EveryOperatorReadsItsCodeAndOperands) {
    // The position in this array is the expected operator code, so the order is part of the test:
    // Crosses must read as 0 and DWithin as 10.
    const std::u16string ops[] = {u"Crosses", u"Disjoint", u"Intersects", u"Touches",
                                  u"Within",  u"Contains", u"Overlaps",   u"BBOX",
                                  u"Equals",  u"Beyond",   u"DWithin"};
    for (LONG code = 0; code < 11; ++code) {
        const std::u16string& op = ops[code];
        const std::u16string geometry = op == u"BBOX" ? kBox : kPolygon;
        // Codes 9 and 10, Beyond and DWithin, are the two that take a distance; the other elements
        // end after the geometry.
        const std::u16string distance =
            code >= 9 ? u"<ogc:Distance units=\"m\">100</ogc:Distance>" : u"";
        // fes:Filter children come in either namespace; the name is taken without case.
        for (const char16_t* ns : {u"ogc", u"fes"}) {
            std::u16string xml = u"<" + std::u16string(ns) + u":" + op + u">" + kProp + geometry +
                                 distance + u"</" + ns + u":" + op + u">";
            ASSERT_EQ(Read(xml), S_OK) << BString(xml).Utf8() << BString(error_.description).Utf8();
            auto node = Node<IOGCFilterSpatialOperation>();
            LONG read = -1;
            node->get_Operator(&read);
            EXPECT_EQ(read, code);
            // The geometry comes in two layers: the node returns a GML holder, and the holder
            // returns the actual shape. Both must be present.
            ComPtr<IGmlGeometry> holder;
            node->get_Geometry(holder.Put());
            ASSERT_TRUE(holder);
            ComPtr<IGeometry> shape;
            holder->get_Geometry(shape.Put());
            EXPECT_TRUE(shape);
            ComPtr<IOGCFilterExpPropertyName> name;
            node->get_PropertyName(name.Put());
            BString text;
            name->get_Name(text.Put());
            EXPECT_EQ(text.View(), u"geom");
            // Set to -1 so that the getter has to write a real 0 for operators without a distance,
            // with empty units beside it.
            double d = -1;
            node->get_Distance(&d);
            BString units;
            node->get_DistanceUnits(units.Put());
            EXPECT_EQ(d, code >= 9 ? 100.0 : 0.0);
            EXPECT_EQ(units.View(), code >= 9 ? u"m" : u"");
        }
    }
}

// Each row breaks one rule of the element, and the detail tells which one was noticed. The three
// DWithin and Beyond rows separate a missing distance, a distance without units and a wrong
// element name in the distance position.
TEST_F(FilterSpatialNodeTest, MalformedSpatialOperatorsRaiseTheSpatialMessage) {
    const struct {
        std::u16string xml;
        std::u16string detail;
    } cases[] = {
        {u"<wfs:Intersects xmlns:wfs=\"http://www.opengis.net/wfs\">" + kProp + kPolygon +
             u"</wfs:Intersects>",
         u"expected element belonging to the ogc or fes namespace."},
        {u"<ogc:Intersects/>", u"spatial operator w/o operands."},
        {u"<ogc:Intersects>" + kProp + u"</ogc:Intersects>",
         u"spatial operator incorrectly formed. Missing geometry, envelope, or distance"},
        {u"<ogc:BBOX>" + kProp + kPoint + u"</ogc:BBOX>", u"BBOX spatial operator w/o Envelope"},
        {u"<ogc:Within>" + kProp + u"<gml:Curve/></ogc:Within>",
         u"Unsupported geometry type: Curve"},
        {u"<ogc:DWithin>" + kProp + kPoint + u"</ogc:DWithin>",
         u"spatial operator incorrectly formed. Missing distance element"},
        {u"<ogc:DWithin>" + kProp + kPoint + u"<ogc:Distance>5</ogc:Distance></ogc:DWithin>",
         u"no units for distance"},
        {u"<ogc:Beyond>" + kProp + kPoint + u"<ogc:Length units=\"m\">5</ogc:Length></ogc:Beyond>",
         u"invalid name or namespace for distance element"},
    };
    for (const auto& c : cases) {
        // The class name is given explicitly, so the element reaches the spatial reader without
        // going through the lookup by local name.
        EXPECT_EQ(Read(c.xml, u"OGCFilterSpatialOperation"), E_INVALIDARG) << BString(c.xml).Utf8();
        EXPECT_EQ(error_.description, Message(kSpatialMessage, c.detail));
        // The error must carry the id of the node's own interface; failures raised later, while
        // the query is built, carry that of the filter instead.
        EXPECT_EQ(error_.guid, IID_IOGCFilterSpatialOperation);
    }
    // A distance that is no number fails with the reader's result.
    EXPECT_TRUE(FAILED(Read(u"<ogc:DWithin>" + kProp + kPoint +
                            u"<ogc:Distance units=\"m\">far</ogc:Distance></ogc:DWithin>")));
}

// Equals needs nothing after its geometry, so an unknown trailing element must neither fail the
// read nor change the operator code.
TEST_F(FilterSpatialNodeTest, OperandsAfterTheGeometryAreIgnored) {
    ASSERT_EQ(Read(u"<ogc:Equals>" + kProp + kPoint + u"<ogc:Anything/></ogc:Equals>"), S_OK);
    LONG code = -1;
    Node<IOGCFilterSpatialOperation>()->get_Operator(&code);
    EXPECT_EQ(code, ogcSpatialEquals);
}

TEST_F(FilterSpatialNodeTest, TemporalOperatorsReadInTheFesNamespaceOnly) {
    const std::u16string operands =
        u"<fes:PropertyName>when</fes:PropertyName><fes:Literal>2000-01-01</fes:Literal>";
    // Here too the position is the code, from After as 0 to AnyInteracts as 13. Reordering the
    // names would break the comparison below.
    const char16_t* ops[] = {u"After",  u"Before",    u"Begins",       u"BegunBy",     u"TContains",
                             u"During", u"EndedBy",   u"Ends",         u"TEquals",     u"Meets",
                             u"MetBy",  u"TOverlaps", u"OverlappedBy", u"AnyInteracts"};
    for (LONG code = 0; code < 14; ++code) {
        std::u16string op = ops[code];
        // No class name is passed, so this also proves that the lookup by local name knows all
        // fourteen operators.
        ASSERT_EQ(Read(u"<fes:" + op + u">" + operands + u"</fes:" + op + u">"), S_OK);
        auto node = Node<IOGCFilterTemporalOperation>();
        LONG read = -1;
        node->get_Operator(&read);
        EXPECT_EQ(read, code);
        ComPtr<IOGCFilterExpLiteral> literal;
        node->get_Literal(literal.Put());
        BString value;
        literal->get_Value(value.Put());
        EXPECT_EQ(value.View(), u"2000-01-01");
    }
    // Filter 1.x has no temporal operators: a clear refusal, not a generic failure.
    EXPECT_EQ(Read(u"<ogc:After>" + operands + u"</ogc:After>", u"OGCFilterTemporalOperation"),
              E_INVALIDARG);
    // The detail ends in its own full stop and the pattern then adds a bracket and another, which
    // gives the ".)." at the end.
    EXPECT_EQ(error_.description,
              u"The spatial operation is invalid (temporal operators belong to the FES 2.0 "
              u"namespace.).");
    // FES 2.0 names the property with ValueReference.
    ASSERT_EQ(Read(u"<fes:After><fes:ValueReference>d</fes:ValueReference>"
                   u"<fes:Literal>2000-01-01</fes:Literal></fes:After>"),
              S_OK);
    // ValueReference fills the same property slot as PropertyName, so callers of the getter need
    // not know which spelling was used.
    ComPtr<IOGCFilterExpPropertyName> named;
    Node<IOGCFilterTemporalOperation>()->get_PropertyName(named.Put());
    ASSERT_TRUE(named);

    const struct {
        std::u16string xml;
        const char16_t* detail;
    } cases[] = {
        {u"<fes:During><fes:PropertyName>when</fes:PropertyName></fes:During>",
         u"operator w/o Literal child element"},
        {u"<fes:During/>", u"operator w/o operands."},
        {u"<fes:Sometime>" + operands + u"</fes:Sometime>", u"unrecognized temporal operator."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read(c.xml, u"OGCFilterTemporalOperation"), E_INVALIDARG);
        // Temporal failures reuse the spatial message pattern, so only the detail and the
        // interface id below tell the two node types apart.
        EXPECT_EQ(error_.description, Message(kSpatialMessage, c.detail));
        EXPECT_EQ(error_.guid, IID_IOGCFilterTemporalOperation);
    }
}

}  // namespace
