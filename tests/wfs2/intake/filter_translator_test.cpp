// The WFS 2.0 filter translator, judged by what its clause selects: each filter is translated
// for a type of the GeoPackage fixture and run through the platform cursor.
#include "wfs2/intake/wfs2_filter_translator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "gdb/cursor.h"
#include "gdb/table.h"
#include "gdb/workspace.h"
#include "support/gpkg_fixture.h"
#include "support/temp_registry.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/layer_catalog.h"

namespace {

// Failure messages are streamed as bytes, so UTF-16 text is converted here first.
std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

// Run puts these on the Filter root, so the bodies can use the prefixes without declaring them.
// Both fes and ogc are bound because operators are read from either. The GML 2 namespace is not
// among them; the one case that needs it binds gml2 itself.
const std::u16string kNamespaces =
    u" xmlns:fes=\"http://www.opengis.net/fes/2.0\" xmlns:ogc=\"http://www.opengis.net/ogc\""
    u" xmlns:gml=\"http://www.opengis.net/gml/3.2\" xmlns:app=\"http://example.org/app\"";

// What one filter leaves behind. ok says that the translator accepted it, ran that the search gave
// a cursor. ids means something only when ran is true: an empty set then says that no row matched,
// and otherwise that no row was looked for.
struct Outcome {
    // Filled whenever the translator returned a filter object, also for a refused filter. The
    // refusal tests rely on this to check that request text did not reach the clause.
    std::u16string where;
    std::set<LONG> ids;
    // texts and statuses run in parallel: the same index belongs to the same report entry.
    std::vector<std::u16string> texts;
    std::vector<std::u16string> statuses;
    bool ok = false;
    bool ran = false;
    // Stays S_OK when the search was never reached, so it has to be read together with ran.
    HRESULT searchResult = S_OK;
};

// Every published field of the fixture's layers under its own name, except the ones left out:
// "photo" of places is not described, so it is no property.
class FilterTranslatorTest : public ::testing::Test {
  protected:
    // Writes the GeoPackage once for the whole suite, which is enough because the tests only
    // search it. Each test still opens its own workspace on the file in SetUp.
    static void SetUpTestSuite() {
        dir = new TempDir;
        path = dir->Path() + "/filters.gpkg";
        std::string error;
        ASSERT_TRUE(gpkg_fixture::WriteSample(path, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // The order matters: features is queried from workspace, and Add opens the tables through
    // features. A failed ASSERT here or inside Add keeps googletest from running the test body.
    // config stays null, so the translator starts without settings.
    void SetUp() override {
        ASSERT_EQ(KwOpenWorkspace(path.c_str(), workspace.Put()), S_OK);
        ASSERT_TRUE(SUCCEEDED(workspace.As(features)));
        Add(u"places", {u"name", u"pop", u"big", u"area_km", u"ratio", u"rank", u"capital",
                        u"founded", u"updated", u"uid", u"note", u"code", u"geom"});
        Add(u"roads", {u"name", u"lanes", u"geom"});
        Add(u"parcels", {u"label", u"value", u"geom"});
        // owners is published without a geometry field, which makes it the type for the refused
        // spatial request on a standalone table.
        Add(u"owners", {u"owner", u"since", u"share"});
        Add(u"St\u00e4dte", {u"Gr\u00f6\u00dfe", u"geom"});
    }

    // Publishes a table in the catalog under its own name with exactly the listed fields. A field
    // that is left out, such as fid, is unknown to the translator, and a filter that names it is
    // refused.
    void Add(const char16_t* table, std::vector<const char16_t*> fields) {
        ComPtr<IFeatureClass> featureClass;
        BString name(table);
        // A table without geometry is published through whatever feature-class face it has.
        if (FAILED(features->OpenFeatureClass(name.Get(), featureClass.Put()))) {
            // The second way in, for a table that cannot be opened as a feature class: open it as
            // a table, then ask that object for the feature class interface the catalog takes.
            ComPtr<ITable> plain;
            ASSERT_EQ(features->OpenTable(name.Get(), plain.Put()), S_OK) << U8(table);
            plain.As(featureClass);
        }
        std::vector<LayerCatalog::FieldDescription> described;
        // Field and property name are the same here, so the names in a request and in its clause
        // can be compared directly.
        for (const char16_t* f : fields) described.push_back({f, f});
        catalog.AddLayer(table, featureClass.Get(), described);
    }

    // Sends one filter body through the whole path: wrap it in a Filter element, read it,
    // translate it for the type, and search the type's table with the query filter that comes out.
    // The body is pasted in unescaped, so callers must supply well-formed XML content. Refused
    // filters return early with what was gathered so far.
    Outcome Run(const std::u16string& type, const std::u16string& filterBody,
                const std::u16string& srsName = u"", bool editing = false) {
        Outcome out;
        const std::u16string text =
            u"<fes:Filter" + kNamespaces + u">" + filterBody + u"</fes:Filter>";
        ComPtr<IXMLReader> reader;
        EXPECT_EQ(OpenXmlReader(text, reader), S_OK) << U8(text);
        // The check above is not fatal, since googletest allows ASSERT only in functions that
        // return void, so a null reader has to be stopped here before it is used.
        if (!reader) return out;
        ExceptionReport report;
        WFS2FilterTranslator translator(&catalog, config.Get(), u"2.0.0", type, srsName, &report);
        // Has to be set before readFilter, the call that judges the filter.
        translator.m_editing = editing;
        ComPtr<IQueryFilter> filter;
        out.ok = translator.readFilter(reader.Get(), filter);
        // Copied ahead of the early returns, because a refused filter is judged by exactly these
        // entries.
        out.texts = report.m_texts;
        out.statuses = report.m_httpStatuses;
        if (!filter) return out;
        // Read before ok is looked at, since a refused filter can still come with a clause.
        BString where;
        filter->get_WhereClause(where.Put());
        out.where = where.View();
        if (!out.ok) return out;
        ComPtr<IFeatureClass> featureClass;
        // The type name is turned into the table name and that into the feature class by the same
        // catalog the translator uses, so clause and table belong together.
        catalog.GetFeatureClass(catalog.GetTableName(type), featureClass);
        ComPtr<ICursor> cursor;
        // A failing search keeps its HRESULT in searchResult and leaves ran false, so it cannot be
        // taken for a search without matches.
        out.searchResult = featureClass->Search(filter.Get(), VARIANT_FALSE, cursor.Put());
        if (FAILED(out.searchResult) || !cursor) return out;
        out.ran = true;
        for (;;) {
            ComPtr<IRow> row;
            // The end of the rows and an error both stop the loop. An error part of the way
            // through therefore shows up as ids missing from the set.
            if (cursor->NextRow(row.Put()) != S_OK || !row) break;
            // If get_OID failed without writing, -1 would land in ids, and no expected set
            // contains that.
            LONG oid = -1;
            row->get_OID(&oid);
            out.ids.insert(oid);
        }
        return out;
    }

    // Shared by the suite: SetUpTestSuite creates dir and TearDownTestSuite deletes it. A test
    // must leave the file behind path as it is, because the tests after it read the same one.
    static inline TempDir* dir = nullptr;
    static inline std::string path;
    ComPtr<IWorkspace> workspace;
    ComPtr<IFeatureWorkspace> features;
    // Null until a test creates it. Run passes the pointer on as it is at that moment, so a
    // setting takes effect with the next Run.
    ComPtr<IPropertySet> config;
    LayerCatalog catalog;
};

// Writes the property first and the literal second, both given as bare text that is not escaped.
// For the other order or for nested operands there are Equal and Greater, which take finished
// fragments.
std::u16string Compare(const char16_t* op, const std::u16string& property,
                       const std::u16string& literal) {
    return std::u16string(u"<fes:") + op + u"><fes:ValueReference>" + property +
           u"</fes:ValueReference><fes:Literal>" + literal + u"</fes:Literal></fes:" + op + u">";
}

// The attributes are pasted into the start tag as given, so a case can leave out wildCard,
// singleChar or escapeChar, or choose characters that mean something in SQL.
std::u16string Like(const std::u16string& property, const std::u16string& pattern,
                    const std::u16string& attributes) {
    return u"<fes:PropertyIsLike " + attributes + u"><fes:ValueReference>" + property +
           u"</fes:ValueReference><fes:Literal>" + pattern + u"</fes:Literal></fes:PropertyIsLike>";
}

// posList has to repeat its first position at the end, as a LinearRing is closed. With an empty
// srs no srsName attribute is written, and the translator has to take the reference system from
// elsewhere.
std::u16string Polygon(const std::u16string& posList, const std::u16string& srs = u"") {
    return u"<gml:Polygon" + (srs.empty() ? u"" : u" srsName=\"" + srs + u"\"") +
           u"><gml:exterior><gml:LinearRing><gml:posList>" + posList +
           u"</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon>";
}

// The first operand is fixed to geom, so this fits only types that publish a field of that name.
// Cases without that operand spell out the element themselves.
std::u16string Spatial(const char16_t* op, const std::u16string& geometry) {
    return std::u16string(u"<fes:") + op + u"><fes:ValueReference>geom</fes:ValueReference>" +
           geometry + u"</fes:" + op + u">";
}

// The corners are pasted in as they are, and the reference system decides which number is
// latitude. For EPSG:4326 without settings, lower 0 0 and upper 60 20 span latitude 0 to 60 and
// longitude 0 to 20.
std::u16string Envelope(const std::u16string& lower, const std::u16string& upper,
                        const std::u16string& srs) {
    return u"<gml:Envelope" + (srs.empty() ? u"" : u" srsName=\"" + srs + u"\"") +
           u"><gml:lowerCorner>" + lower + u"</gml:lowerCorner><gml:upperCorner>" + upper +
           u"</gml:upperCorner></gml:Envelope>";
}

// The operands are finished XML fragments, from Ref, Lit or another Function, and keep their
// order, which matters for SUBSTRING or TRIM.
std::u16string Function(const char16_t* name, std::vector<std::u16string> operands) {
    std::u16string out = std::u16string(u"<fes:Function name=\"") + name + u"\">";
    for (const std::u16string& o : operands) out += o;
    return out + u"</fes:Function>";
}

std::u16string Ref(const std::u16string& name) {
    return u"<fes:ValueReference>" + name + u"</fes:ValueReference>";
}
std::u16string Lit(const std::u16string& value) {
    return u"<fes:Literal>" + value + u"</fes:Literal>";
}
// Takes whole operands where Compare takes a name and a value, so a literal can come first and a
// function can stand on either side.
std::u16string Equal(const std::u16string& a, const std::u16string& b) {
    return u"<fes:PropertyIsEqualTo>" + a + b + u"</fes:PropertyIsEqualTo>";
}
std::u16string Greater(const std::u16string& a, const std::u16string& b) {
    return u"<fes:PropertyIsGreaterThan>" + a + b + u"</fes:PropertyIsGreaterThan>";
}

// ids is the full set of object ids the filter must select, so an extra row fails a case just as a
// missing one does. label only serves the failure message.
struct Case {
    const char* label;
    std::u16string type;
    std::u16string filter;
    std::set<LONG> ids;
};

// places: 1 Zürich, 2 Kraków, 3 O'Hara (nulls), 4 東京, 5 Null Island.
TEST_F(FilterTranslatorTest, SelectsExactlyTheExpectedFeatures) {
    // With these attributes * stands for a run of characters, . for a single one, and ! makes the
    // next character literal. So 100!*sure asks for a real asterisk and selects nothing, while
    // 100%_* finds row 5, where percent and underscore are matched as themselves.
    const std::u16string wild = u"wildCard=\"*\" singleChar=\".\" escapeChar=\"!\"";
    // EPSG:4326 operands are read latitude first.
    const std::u16string zurichArea = u"40 5 40 25 55 25 55 5 40 5";
    // Row 3 has no pop, note or founded, so comparisons on these columns leave it out, and
    // negating one does not bring it back: Not over ABS(pop) selects row 5, where pop is 0, but
    // not row 3, where the condition is null. In the arithmetic case row 2 has pop 779115; adding
    // 1 gives 779116, which is greater than 779115, so the row is selected together with row 4.
    // CHAR_LENGTH counts characters, not bytes: Zürich, Kraków and O'Hara all have 6.
    const Case cases[] = {
        {"equal text", u"places", Compare(u"PropertyIsEqualTo", u"name", u"Zürich"), {1}},
        {"equal with apostrophe",
         u"places",
         Compare(u"PropertyIsEqualTo", u"name", u"O'Hara"),
         {3}},
        {"not equal", u"places", Compare(u"PropertyIsNotEqualTo", u"code", u"ZRH"), {2, 3, 4, 5}},
        {"less", u"places", Compare(u"PropertyIsLessThan", u"pop", u"500000"), {1, 5}},
        {"greater, blanks",
         u"places",
         Compare(u"PropertyIsGreaterThan", u"pop", u" 1000000 "),
         {4}},
        {"less or equal",
         u"places",
         Compare(u"PropertyIsLessThanOrEqualTo", u"pop", u"421878"),
         {1, 5}},
        {"greater or equal date",
         u"places",
         Compare(u"PropertyIsGreaterThanOrEqualTo", u"founded", u"1900-01-01"),
         {1, 5}},
        // A literal before the date property compares as a date, not as text.
        {"date literal first",
         u"places",
         u"<fes:PropertyIsLessThanOrEqualTo>" + Lit(u"1900-01-01") + Ref(u"founded") +
             u"</fes:PropertyIsLessThanOrEqualTo>",
         {1, 5}},
        {"prefixed property name",
         u"places",
         u"<ogc:PropertyIsEqualTo><ogc:PropertyName>app:code</ogc:PropertyName>"
         u"<ogc:Literal>KRK</ogc:Literal></ogc:PropertyIsEqualTo>",
         {2}},
        {"names outside ASCII",
         u"St\u00e4dte",
         Compare(u"PropertyIsGreaterThan", u"Gr\u00f6\u00dfe", u"500"),
         {1}},
        {"literal first", u"places", Equal(Lit(u"779115"), Ref(u"pop")), {2}},
        {"arithmetic",
         u"places",
         Greater(u"<fes:Add>" + Ref(u"pop") + Lit(u"1") + u"</fes:Add>", Lit(u"779115")),
         {2, 4}},
        {"like wildcard", u"places", Like(u"name", u"K*", wild), {2}},
        {"like single char", u"places", Like(u"name", u"Krak.w", wild), {2}},
        {"like: the data source's own wildcards are literal",
         u"places",
         Like(u"note", u"1%*", wild),
         {}},
        {"like: literal percent and underscore", u"places", Like(u"note", u"100%_*", wild), {5}},
        {"like: escaped wildcard is literal", u"places", Like(u"note", u"100!*sure", wild), {}},
        {"like: escaped escape", u"places", Like(u"code", u"!!*", wild), {}},
        {"like: request wildcards that are the data source's",
         u"places",
         Like(u"name", u"Z%ri_", u"wildCard=\"_\" singleChar=\"%\""),
         {1}},
        {"like with apostrophe", u"places", Like(u"name", u"O'*", wild), {3}},
        {"like on a number", u"places", Like(u"pop", u"42*", wild), {1}},
        {"between",
         u"places",
         u"<fes:PropertyIsBetween>" + Ref(u"pop") + u"<fes:LowerBoundary>" + Lit(u"100000") +
             u"</fes:LowerBoundary><fes:UpperBoundary>" + Lit(u"800000") +
             u"</fes:UpperBoundary></fes:PropertyIsBetween>",
         {1, 2}},
        {"between dates",
         u"places",
         u"<fes:PropertyIsBetween>" + Ref(u"founded") + u"<fes:LowerBoundary>" +
             Lit(u"1800-01-01") + u"</fes:LowerBoundary><fes:UpperBoundary>" + Lit(u"1950-01-01") +
             u"</fes:UpperBoundary></fes:PropertyIsBetween>",
         {1, 4}},
        {"is null, value reference",
         u"places",
         u"<fes:PropertyIsNull>" + Ref(u"pop") + u"</fes:PropertyIsNull>",
         {3}},
        {"is null, property name",
         u"places",
         u"<ogc:PropertyIsNull><ogc:PropertyName>note</ogc:PropertyName></ogc:PropertyIsNull>",
         {3}},
        {"is nil",
         u"places",
         u"<fes:PropertyIsNil>" + Ref(u"founded") + u"</fes:PropertyIsNil>",
         {3}},
        {"nested logic",
         u"places",
         u"<fes:Or><fes:And>" + Compare(u"PropertyIsGreaterThan", u"pop", u"0") +
             Compare(u"PropertyIsLessThan", u"pop", u"1000000") + u"</fes:And>" +
             Compare(u"PropertyIsEqualTo", u"code", u"TYO") + u"</fes:Or>",
         {1, 2, 4}},
        // And and Or join two or more operands, at any depth.
        {"and of three",
         u"places",
         u"<fes:And>" + Compare(u"PropertyIsGreaterThan", u"pop", u"0") +
             Compare(u"PropertyIsLessThan", u"pop", u"1000000") +
             Compare(u"PropertyIsNotEqualTo", u"code", u"KRK") + u"</fes:And>",
         {1}},
        {"or of five",
         u"places",
         u"<fes:Or>" + Compare(u"PropertyIsEqualTo", u"code", u"ZRH") +
             Compare(u"PropertyIsEqualTo", u"code", u"KRK") +
             Compare(u"PropertyIsEqualTo", u"code", u"none") +
             Compare(u"PropertyIsEqualTo", u"code", u"TYO") +
             Compare(u"PropertyIsEqualTo", u"code", u"also none") + u"</fes:Or>",
         {1, 2, 4}},
        {"or of three inside and of three",
         u"places",
         u"<ogc:And><ogc:Or>" + Compare(u"PropertyIsEqualTo", u"code", u"ZRH") +
             Compare(u"PropertyIsEqualTo", u"code", u"TYO") +
             Compare(u"PropertyIsEqualTo", u"code", u"ORD") + u"</ogc:Or>" +
             Compare(u"PropertyIsGreaterThan", u"pop", u"0") +
             u"<ogc:Not><ogc:PropertyIsNull><ogc:PropertyName>note</ogc:PropertyName>"
             u"</ogc:PropertyIsNull></ogc:Not></ogc:And>",
         {1, 4}},
        {"spatial among three and operands",
         u"places",
         u"<fes:And>" + Compare(u"PropertyIsGreaterThan", u"pop", u"0") +
             Spatial(u"Intersects", Polygon(zurichArea)) +
             Compare(u"PropertyIsLessThan", u"pop", u"500000") + u"</fes:And>",
         {1}},
        {"not",
         u"places",
         u"<fes:Not><fes:PropertyIsNull>" + Ref(u"pop") + u"</fes:PropertyIsNull></fes:Not>",
         {1, 2, 4, 5}},
        {"resource ids",
         u"places",
         u"<fes:ResourceId rid=\"places.2\"/><fes:ResourceId rid=\"places.4\"/>",
         {2, 4}},
        {"resource id of another type", u"places", u"<fes:ResourceId rid=\"roads.1\"/>", {}},
        {"gml object id", u"places", u"<ogc:GmlObjectId gml:id=\"places.5\"/>", {5}},
        // Spatial operators, GML 3.2 operands.
        {"bbox",
         u"places",
         Spatial(u"BBOX", Envelope(u"0 0", u"60 20", u"urn:ogc:def:crs:EPSG::4326")),
         {1, 2, 5}},
        {"bbox EPSG form",
         u"places",
         Spatial(u"BBOX", Envelope(u"0 0", u"60 20", u"EPSG:4326")),
         {1, 2, 5}},
        {"bbox URL form",
         u"places",
         Spatial(u"BBOX",
                 Envelope(u"0 0", u"60 20", u"http://www.opengis.net/def/crs/EPSG/0/4326")),
         {1, 2, 5}},
        {"bbox in web mercator",
         u"places",
         Spatial(u"BBOX", Envelope(u"900000 5900000", u"1000000 6100000", u"EPSG:3857")),
         {1}},
        {"bbox, one operand",
         u"places",
         u"<fes:BBOX>" + Envelope(u"30 -100", u"50 -80", u"EPSG:4326") + u"</fes:BBOX>",
         {3}},
        {"filter encoding 1.1 bbox, GML 2 box, x first",
         u"places",
         u"<ogc:BBOX><ogc:PropertyName>geom</ogc:PropertyName>"
         u"<gml2:Box xmlns:gml2=\"http://www.opengis.net/gml\""
         u" srsName=\"http://www.opengis.net/gml/srs/epsg.xml#4326\">"
         u"<gml2:coordinates>-100,30 -80,50</gml2:coordinates></gml2:Box></ogc:BBOX>",
         {3}},
        {"intersects", u"places", Spatial(u"Intersects", Polygon(zurichArea)), {1, 2}},
        {"within", u"places", Spatial(u"Within", Polygon(zurichArea)), {1, 2}},
        {"disjoint", u"places", Spatial(u"Disjoint", Polygon(zurichArea)), {3, 4, 5}},
        {"equals",
         u"places",
         Spatial(u"Equals", u"<gml:Point><gml:pos>47.37 8.54</gml:pos></gml:Point>"),
         {1}},
        {"touches", u"places", Spatial(u"Touches", Polygon(u"0 0 5 0 5 5 0 5 0 0")), {5}},
        {"contains",
         u"parcels",
         Spatial(u"Contains", u"<gml:Point><gml:pos>25 25</gml:pos></gml:Point>"),
         {2}},
        {"crosses", u"roads", Spatial(u"Crosses", Polygon(u"1 1 6 1 6 6 1 6 1 1")), {1}},
        {"overlaps", u"parcels", Spatial(u"Overlaps", Polygon(u"-2 -2 2 -2 2 2 -2 2 -2 -2")), {1}},
        {"spatial and comparison",
         u"places",
         u"<fes:And>" + Spatial(u"Intersects", Polygon(zurichArea)) +
             Compare(u"PropertyIsEqualTo", u"code", u"KRK") + u"</fes:And>",
         {2}},
        // Temporal operators that map onto comparisons.
        {"after",
         u"places",
         u"<fes:After>" + Ref(u"founded") + Lit(u"1900-01-01") + u"</fes:After>",
         {1, 5}},
        {"before",
         u"places",
         u"<fes:Before>" + Ref(u"founded") + Lit(u"1900-01-01") + u"</fes:Before>",
         {2, 4}},
        {"begins",
         u"places",
         u"<fes:Begins>" + Ref(u"founded") + Lit(u"1934-05-06") + u"</fes:Begins>",
         {1, 5}},
        {"ends",
         u"places",
         u"<fes:Ends>" + Ref(u"founded") + Lit(u"1257-06-05") + u"</fes:Ends>",
         {2}},
        {"tequals",
         u"places",
         u"<fes:TEquals>" + Ref(u"founded") + Lit(u"2000-01-01") + u"</fes:TEquals>",
         {5}},
        // Functions.
        {"lower", u"places", Equal(Function(u"LOWER", {Ref(u"code")}), Lit(u"zrh")), {1}},
        {"upper", u"places", Equal(Function(u"UPPER", {Ref(u"note")}), Lit(u"LAKE")), {1}},
        {"char_length",
         u"places",
         Equal(Function(u"CHAR_LENGTH", {Ref(u"name")}), Lit(u"6")),
         {1, 2, 3}},
        {"abs", u"places", Greater(Function(u"ABS", {Ref(u"pop")}), Lit(u"1000000")), {4}},
        {"round",
         u"places",
         Equal(Function(u"ROUND", {Ref(u"area_km"), Lit(u"0")}), Lit(u"88")),
         {1}},
        {"substring",
         u"places",
         Equal(Function(u"SUBSTRING", {Ref(u"name"), Lit(u"1"), Lit(u"3")}), Lit(u"Kra")),
         {2}},
        {"concat",
         u"places",
         Equal(Function(u"CONCAT", {Ref(u"code"), Ref(u"code")}), Lit(u"ZRHZRH")),
         {1}},
        {"trim",
         u"places",
         Equal(Function(u"TRIM", {Lit(u"BOTH"), Lit(u" "), Ref(u"note")}), Lit(u"padded")),
         {4}},
        // A function standing for a condition holds where it yields a number other than 0 or
        // a text that is not empty.
        {"function alone, number", u"places", Function(u"ABS", {Ref(u"pop")}), {1, 2, 4}},
        {"function alone, text", u"places", Function(u"UPPER", {Ref(u"note")}), {1, 2, 4, 5}},
        {"function under not",
         u"places",
         u"<fes:Not>" + Function(u"ABS", {Ref(u"pop")}) + u"</fes:Not>",
         {5}},
        {"position",
         u"places",
         Greater(Function(u"POSITION", {Ref(u"note"), Lit(u"the old town")}), Lit(u"0")),
         {2}},
    };
    // In the temporal cases founded is compared with a single date. After 1900-01-01 selects rows
    // 1 and 5, and Before selects rows 2 and 4. Begins with 1934-05-06 also selects row 5, founded
    // on 2000-01-01, so it takes later dates and not just an equal one.
    for (const Case& c : cases) {
        // Neither a query srsName nor settings are given, so geometry operands without a system of
        // their own are read latitude first here.
        const Outcome out = Run(c.type, c.filter);
        // The first report entry goes into the message because it names the operator that was
        // refused.
        EXPECT_TRUE(out.ok) << c.label << ": " << U8(out.where)
                            << (out.texts.empty() ? "" : " / " + U8(out.texts[0]));
        // Checked apart from ok, because a filter can translate and its clause still fail in the
        // data source. Without this check a case that expects no rows would pass on a failed
        // search.
        EXPECT_TRUE(out.ran) << c.label << ": " << U8(out.where) << " hr " << out.searchResult;
        EXPECT_EQ(out.ids, c.ids) << c.label << ": " << U8(out.where);
    }
}

TEST_F(FilterTranslatorTest, GeometriesTakeTheQuerysSrsNameAndAxisOrder) {
    // Without srsName on the operand the query's applies; the short form is longitude first
    // where configured so.
    Outcome out =
        Run(u"places", Spatial(u"BBOX", Envelope(u"900000 5900000", u"1000000 6100000", u"")),
            u"urn:ogc:def:crs:EPSG::3857");
    // The corners are in metres only because the query's srsName says EPSG 3857. Row 1 lies at
    // longitude 8.54, about 950,700 metres east, and at latitude 47.37, about 6.00 million metres
    // north, so it falls inside the box.
    EXPECT_EQ(out.ids, (std::set<LONG>{1}));
    // Up to here config was null and the translator had no settings; the runs below get this
    // property set.
    KwCreateInstance(CLSID_PropertySet, config);
    ASSERT_TRUE(config);
    Variant longlat(u"longlat");
    BString key(u"AxisOrderWFS20");
    // Switches the short EPSG form to longitude first. The two runs below describe the same area,
    // once in each axis order, and must select the same rows.
    config->SetProperty(key.Get(), longlat);
    out = Run(u"places", Spatial(u"BBOX", Envelope(u"5 40", u"25 55", u"EPSG:4326")));
    // Lower 5 40 now means longitude 5 and latitude 40, so the box covers latitude 40 to 55. Read
    // latitude first it would cover latitude 5 to 25, and row 1 at latitude 47.37 would be left
    // out.
    EXPECT_EQ(out.ids, (std::set<LONG>{1, 2})) << U8(out.where);
    // The urn form follows EPSG whatever the setting: latitude first.
    out = Run(u"places",
              Spatial(u"BBOX", Envelope(u"40 5", u"55 25", u"urn:ogc:def:crs:EPSG::4326")));
    EXPECT_EQ(out.ids, (std::set<LONG>{1, 2})) << U8(out.where);
}

// Compares the clause text itself, where the test above judges clauses by the rows they select.
// Only where is looked at, not ok: an empty body gives the clause 1=1 although readFilter refuses
// it, as AFilterWithoutAPredicateIsRefused expects.
TEST_F(FilterTranslatorTest, WhereClauseShapes) {
    struct Shape {
        std::u16string filter;
        std::u16string where;
    };
    // Column names stand in double quotes and text in single quotes, with a quote inside doubled:
    // it's becomes 'it''s'. A literal compared with a date column gets the date keyword, also when
    // it comes first. Resource ids become tests on the column fid joined by OR, so places.3 gives
    // "fid" = 3. An id whose part after the dot is not a plain number, such as x or 4 OR 1=1,
    // becomes 1=0, which no row meets.
    const Shape shapes[] = {
        {u"", u"1=1"},
        {Compare(u"PropertyIsEqualTo", u"name", u"it's"), u"\"name\" = 'it''s'"},
        {Compare(u"PropertyIsGreaterThanOrEqualTo", u"founded", u"2020-01-01"),
         u"\"founded\" >= date '2020-01-01'"},
        {u"<fes:PropertyIsLessThan>" + Lit(u"2020-01-01T10:00:00+02:00") + Ref(u"founded") +
             u"</fes:PropertyIsLessThan>",
         u"date '2020-01-01T10:00:00+02:00' < \"founded\""},
        {Greater(u"<fes:Add>" + Ref(u"pop") + Lit(u"2") + u"</fes:Add>", Lit(u"10")),
         u"(\"pop\" + 2) > 10"},
        {u"<fes:And>" + Compare(u"PropertyIsEqualTo", u"pop", u"1") +
             Compare(u"PropertyIsEqualTo", u"pop", u"2") +
             Compare(u"PropertyIsEqualTo", u"pop", u"3") + u"</fes:And>",
         u"((\"pop\" = 1) And (\"pop\" = 2) And (\"pop\" = 3))"},
        {u"<fes:Or>" + Compare(u"PropertyIsEqualTo", u"pop", u"1") +
             Compare(u"PropertyIsEqualTo", u"pop", u"2") + u"</fes:Or>",
         u"((\"pop\" = 1) Or (\"pop\" = 2))"},
        {u"<fes:ResourceId rid=\"places.3\"/><fes:ResourceId rid=\"places.9\"/>",
         u"\"fid\" = 3 OR \"fid\" = 9"},
        {u"<fes:ResourceId rid=\"places.x\"/>", u"1=0"},
        // The filter encoding 1.x form that WFS 1.x clients send.
        {u"<fes:FeatureId fid=\"places.4\"/>", u"\"fid\" = 4"},
        {u"<fes:FeatureId fid=\"places.4 OR 1=1\"/>", u"1=0"},
        {u"<fes:Unknown/>" + Compare(u"PropertyIsEqualTo", u"pop", u"1"), u"\"pop\" = 1"},
    };
    // In the last shape an Unknown element ahead of the predicate leaves no trace in the clause.
    // As an operand of Or the same element is refused, see the case "third operand of or" in the
    // next test.
    for (const Shape& s : shapes)
        EXPECT_EQ(Run(u"places", s.filter).where, s.where) << U8(s.filter);
}

// Each refused or malformed filter fails with the entry the client gets, status 400.
TEST_F(FilterTranslatorTest, RefusedOperatorsAndHostileInputGiveTheirEntries) {
    // firstText must equal the first report entry word for word, so rewording a message in the
    // translator means changing it here too.
    struct Refusal {
        const char* label;
        std::u16string type;
        std::u16string filter;
        std::u16string firstText;
    };
    // Two wordings are kept apart: a known operator that is refused, such as DWithin, is "not
    // supported", while an unrecognised name, such as bbox in lower case, "is not supported".
    // Begun is reported as BegunBy. Names that are not published are refused with the text from
    // the request. A spatial operator may stand alone or once among the operands of And. Under Or
    // or Not it is refused, even with an And in between, and then the And reports it.
    const Refusal refusals[] = {
        {"dwithin", u"places",
         u"<fes:DWithin>" + Ref(u"geom") +
             u"<gml:Point><gml:pos>0 0</gml:pos></gml:Point><fes:Distance uom=\"m\">10"
             u"</fes:Distance></fes:DWithin>",
         u"Operator 'DWithin' not supported."},
        {"beyond", u"places", u"<fes:Beyond/>", u"Operator 'Beyond' not supported."},
        {"during", u"places",
         u"<fes:During>" + Ref(u"founded") + Lit(u"2000-01-01") + u"</fes:During>",
         u"Operator 'During' not supported."},
        {"begun", u"places",
         u"<fes:Begun>" + Ref(u"founded") + Lit(u"2000-01-01") + u"</fes:Begun>",
         u"Operator 'BegunBy' not supported."},
        {"any interacts", u"places",
         u"<fes:AnyInteracts>" + Ref(u"founded") + Lit(u"2000-01-01") + u"</fes:AnyInteracts>",
         u"Operator 'AnyInteracts' not supported."},
        {"unknown operator", u"places", u"<fes:PropertyIsSimilar/>",
         u"Operator 'PropertyIsSimilar' is not supported."},
        {"wrong case", u"places", u"<fes:bbox/>", u"Operator 'bbox' is not supported."},
        {"comparison arity", u"places",
         u"<fes:PropertyIsEqualTo>" + Ref(u"pop") + u"</fes:PropertyIsEqualTo>",
         u"Operator ' = ' requires 2 operands."},
        {"empty literal", u"places", Equal(Ref(u"pop"), u"<fes:Literal/>"),
         u"Operator 'Literal' is empty."},
        {"unknown value reference", u"places", Compare(u"PropertyIsEqualTo", u"nosuch", u"1"),
         u"Operator 'ValueReference' has invalid value 'nosuch'."},
        {"injected value reference", u"places",
         Compare(u"PropertyIsEqualTo", u"pop = 1 OR 1=1 --", u"1"),
         u"Operator 'ValueReference' has invalid value 'pop = 1 OR 1=1 --'."},
        {"unpublished field", u"places", Compare(u"PropertyIsEqualTo", u"photo", u"x"),
         u"Operator 'ValueReference' has invalid value 'photo'."},
        {"object-id field", u"places", Compare(u"PropertyIsEqualTo", u"fid", u"1"),
         u"Operator 'ValueReference' has invalid value 'fid'."},
        {"unpublished field in a null test", u"places",
         u"<fes:PropertyIsNull>" + Ref(u"photo") + u"</fes:PropertyIsNull>",
         u"Operator 'ValueReference' has invalid value 'photo'."},
        {"unpublished field in a function", u"places",
         Equal(Function(u"UPPER", {Ref(u"photo")}), Lit(u"X")),
         u"Operator 'PropertyName' has invalid value 'photo'."},
        {"injected function field", u"places",
         Equal(Function(u"UPPER", {Ref(u"name\") OR 1=1 --")}), Lit(u"X")),
         u"Operator 'PropertyName' has invalid value 'name\") OR 1=1 --'."},
        {"injected function number", u"places",
         Equal(Function(u"SUBSTRING", {Ref(u"name"), Lit(u"1) OR (1=1"), Lit(u"2")}), Lit(u"X")),
         u"Operator 'PropertyName' has invalid value '1) OR (1=1'."},
        {"function in lower case", u"places", Equal(Function(u"upper", {Ref(u"name")}), Lit(u"X")),
         u"Operator 'Function' : unknown name of function."},
        {"function arity", u"places",
         Equal(Function(u"UPPER", {Ref(u"name"), Ref(u"code")}), Lit(u"X")),
         u"Operator 'Function' UPPER requires 1 operand."},
        {"trim mode", u"places",
         Equal(Function(u"TRIM", {Lit(u"both"), Lit(u" "), Ref(u"note")}), Lit(u"X")),
         u"Operator 'Function' TRIM has invalid mode 'both'."},
        {"malformed date", u"places", Compare(u"PropertyIsGreaterThan", u"founded", u"2020-13-45"),
         u"Operator 'Literal' has invalid date value '2020-13-45'."},
        {"malformed date, literal first", u"places",
         u"<fes:PropertyIsEqualTo>" + Lit(u"2020-13-45") + Ref(u"founded") +
             u"</fes:PropertyIsEqualTo>",
         u"Operator 'Literal' has invalid date value '2020-13-45'."},
        {"date carrying SQL", u"places",
         Compare(u"PropertyIsGreaterThan", u"founded", u"2020-01-01' OR '1'='1"),
         u"Operator 'Literal' has invalid date value '2020-01-01' OR '1'='1'."},
        {"like without wildcards", u"places", Like(u"name", u"K", u"escapeChar=\"!\""),
         u"Operator 'PropertyIsLike' requires a wildcard or a singleChar."},
        {"gml object id with SQL", u"places", u"<ogc:GmlObjectId gml:id=\"places.1 OR 1=1\"/>",
         u"Operator 'GmlObjectId' has invalid value: 'places.1 OR 1=1'."},
        {"gml object id of another type", u"places", u"<ogc:GmlObjectId gml:id=\"roads.1\"/>",
         u"Operator 'GmlObjectId' should reference on the same TypeName."},
        {"spatial on a table", u"owners",
         u"<fes:BBOX>" + Envelope(u"0 0", u"1 1", u"EPSG:4326") + u"</fes:BBOX>",
         u"Operator 'Filter' : spatial request not allowed on standalone table 'owners'."},
        {"two spatial operators", u"places",
         u"<fes:And>" + Spatial(u"BBOX", Envelope(u"0 0", u"1 1", u"")) +
             Spatial(u"Intersects", Polygon(u"0 0 1 0 1 1 0 0")) + u"</fes:And>",
         u"Operator 'Intersects' can only be one per filter request."},
        {"spatial under or", u"places",
         u"<fes:Or>" + Spatial(u"BBOX", Envelope(u"0 0", u"1 1", u"")) +
             Compare(u"PropertyIsEqualTo", u"pop", u"1") + u"</fes:Or>",
         u"Operator 'Or' : first operand is wrong."},
        {"spatial under and under or", u"places",
         u"<fes:Or><fes:And>" + Spatial(u"BBOX", Envelope(u"0 0", u"1 1", u"")) +
             Compare(u"PropertyIsEqualTo", u"pop", u"1") + u"</fes:And>" +
             Compare(u"PropertyIsEqualTo", u"pop", u"2") + u"</fes:Or>",
         u"Operator 'And' : first operand is wrong."},
        {"and of one", u"places",
         u"<fes:And>" + Compare(u"PropertyIsEqualTo", u"pop", u"1") + u"</fes:And>",
         u"Operator 'And' requires 2 or more operands."},
        {"third operand of or", u"places",
         u"<fes:Or>" + Compare(u"PropertyIsEqualTo", u"pop", u"1") +
             Compare(u"PropertyIsEqualTo", u"pop", u"2") + u"<fes:Unknown/></fes:Or>",
         u"Operator 'Or' : third operand is wrong."},
        {"spatial as third operand under or", u"places",
         u"<fes:Or>" + Compare(u"PropertyIsEqualTo", u"pop", u"1") +
             Compare(u"PropertyIsEqualTo", u"pop", u"2") +
             Spatial(u"BBOX", Envelope(u"0 0", u"1 1", u"")) + u"</fes:Or>",
         u"Operator 'Or' : third operand is wrong."},
        {"spatial under not", u"places",
         u"<fes:Not>" + Spatial(u"BBOX", Envelope(u"0 0", u"1 1", u"")) + u"</fes:Not>",
         u"Operator 'Not' found no operand."},
        {"curve operand", u"places",
         Spatial(u"Intersects", u"<gml:Curve><gml:segments/></gml:Curve>"),
         u"Operator 'Intersects' can't recognize geometry."},
        {"bbox with polygon", u"places", Spatial(u"BBOX", Polygon(u"0 0 1 0 1 1 0 0")),
         u"Operator 'BBOX' supports only 'Envelope' or 'Box' geometry operands."},
    };
    for (const Refusal& r : refusals) {
        const Outcome out = Run(r.type, r.filter);
        EXPECT_FALSE(out.ok) << r.label << ": " << U8(out.where);
        // Fatal, because the lines below index the first entry.
        ASSERT_FALSE(out.texts.empty()) << r.label;
        EXPECT_EQ(out.texts[0], r.firstText) << r.label;
        EXPECT_EQ(out.statuses[0], u"400") << r.label;
        // One fault, one entry: the operators above the one that failed add none.
        EXPECT_EQ(out.texts.size(), 1u) << r.label << ": " << U8(out.texts.back());
        // Whatever text came out, none of the request's SQL made it into the clause.
        EXPECT_EQ(out.where.find(u"OR 1=1"), std::u16string::npos) << r.label;
        // Two dashes start a comment in SQL and would cut off the rest of the clause.
        EXPECT_EQ(out.where.find(u"--"), std::u16string::npos) << r.label;
    }
}

// Hostile literals stay literals: the clause runs and selects what the text means as data.
TEST_F(FilterTranslatorTest, HostileLiteralsStayData) {
    // Pasted in raw, x' OR '1'='1 would close the text and make the condition true for each row;
    // quoted as one value it matches none. A pair of double quotes around a value is taken off, so
    // "ZRH" finds row 1. With the single quote as escape character, O''Hara stands for O'Hara and
    // finds row 3. For the number column pop, 0 OR 1=1 is not a number, and comparing with it must
    // select nothing.
    const Case cases[] = {
        {"quote break-out", u"places", Compare(u"PropertyIsEqualTo", u"name", u"x' OR '1'='1"), {}},
        {"double quotes around",
         u"places",
         Compare(u"PropertyIsEqualTo", u"code", u"\"ZRH\""),
         {1}},
        {"statement after",
         u"places",
         Compare(u"PropertyIsEqualTo", u"pop", u"1; DROP TABLE places; --"),
         {}},
        {"comment", u"places", Compare(u"PropertyIsEqualTo", u"code", u"ZRH' /* x */ --"), {}},
        {"keywords on a number field",
         u"places",
         Compare(u"PropertyIsGreaterThan", u"pop", u"0 OR 1=1"),
         {}},
        {"like quote break-out",
         u"places",
         Like(u"name", u"*' OR 'a' LIKE '*", u"wildCard=\"*\""),
         {}},
        {"like quote as escape",
         u"places",
         Like(u"name", u"O''Hara", u"wildCard=\"*\" escapeChar=\"'\""),
         {3}},
        {"function text operand",
         u"places",
         Greater(Function(u"POSITION", {Ref(u"note"), Lit(u"x') OR ('1'='1")}), Lit(u"0")),
         {}},
        {"resource id with SQL", u"places", u"<fes:ResourceId rid=\"places.1 OR 1=1\"/>", {}},
    };
    for (const Case& c : cases) {
        const Outcome out = Run(c.type, c.filter);
        // Such a literal is valid data, so the filter must be accepted and not refused. ran then
        // shows that the quoting gave SQL the data source could execute.
        EXPECT_TRUE(out.ok) << c.label << ": " << U8(out.where);
        EXPECT_TRUE(out.ran) << c.label << ": " << U8(out.where) << " hr " << out.searchResult;
        EXPECT_EQ(out.ids, c.ids) << c.label << ": " << U8(out.where);
    }
    // The table is still there, whole.
    EXPECT_EQ(Run(u"places", Equal(Function(u"CHAR_LENGTH", {Ref(u"code")}), Lit(u"3"))).ids.size(),
              5u);
}

// Every function the translator offers runs on the data source, with its operands checked.
TEST_F(FilterTranslatorTest, EveryFunctionRuns) {
    // Each call is tested as function equals literal, and ids lists the rows where that holds. A
    // row for which the function gives null drops out.
    struct Call {
        const char16_t* name;
        std::vector<std::u16string> operands;
        std::u16string literal;
        std::set<LONG> ids;
    };
    // POSITION looks for its first operand in the second and counts from 1: NUL, the code of row
    // 5, starts at 3 in xxNUL. SUBSTRING counts from 1 too, so ZRH from position 2 gives RH.
    // capital is 1 in row 4 and 0 in rows 1, 2 and 5, hence an arc cosine and a logarithm of 0 for
    // row 4 alone. The ratio of row 4 lies between 1 and 2: FLOOR gives 1, while CEILING and ROUND
    // give 2.
    const Call calls[] = {
        {u"CHAR_LENGTH", {Ref(u"code")}, u"3", {1, 2, 3, 4, 5}},
        {u"CONCAT", {Ref(u"code"), Ref(u"name")}, u"KRKKraków", {2}},
        {u"LOWER", {Ref(u"code")}, u"tyo", {4}},
        {u"POSITION", {Ref(u"code"), Lit(u"xxNUL")}, u"3", {5}},
        {u"SUBSTRING", {Ref(u"code"), Lit(u"2"), Ref(u"rank")}, u"RH", {1}},
        {u"TRIM", {Lit(u"LEADING"), Lit(u" "), Ref(u"note")}, u"padded  ", {4}},
        {u"UPPER", {Ref(u"note")}, u"OLD TOWN", {2}},
        {u"ABS", {Ref(u"rank")}, u"5", {5}},
        {u"ACOS", {Ref(u"capital")}, u"0", {4}},
        {u"ASIN", {Ref(u"capital")}, u"0", {1, 2, 5}},
        {u"ATAN", {Ref(u"capital")}, u"0", {1, 2, 5}},
        {u"CEILING", {Ref(u"ratio")}, u"2", {4}},
        {u"COS", {Ref(u"capital")}, u"1", {1, 2, 5}},
        {u"FLOOR", {Ref(u"ratio")}, u"1", {4}},
        {u"LOG", {Ref(u"capital")}, u"0", {4}},
        {u"LOG10", {Ref(u"rank")}, u"0", {4}},
        {u"MOD", {Ref(u"rank"), Lit(u"2")}, u"0", {2}},
        {u"POWER", {Ref(u"rank"), Lit(u"2")}, u"25", {5}},
        {u"ROUND", {Ref(u"ratio"), Lit(u"0")}, u"2", {4}},
        {u"SIGN", {Ref(u"pop")}, u"0", {5}},
        {u"SIN", {Ref(u"capital")}, u"0", {1, 2, 5}},
        {u"TAN", {Ref(u"capital")}, u"0", {1, 2, 5}},
        {u"TRUNCATE", {Ref(u"area_km"), Lit(u"0")}, u"326", {2}},
    };
    for (const Call& c : calls) {
        // Comparing with a literal makes the function's value visible through the ids, so a wrong
        // operand order fails the case even where the SQL runs.
        const Outcome out = Run(u"places", Equal(Function(c.name, c.operands), Lit(c.literal)));
        // Both flags are needed: a function unknown to the data source could be translated and
        // still fail when the clause is run.
        EXPECT_TRUE(out.ok && out.ran) << U8(c.name) << ": " << U8(out.where)
                                       << (out.texts.empty() ? "" : " / " + U8(out.texts[0]));
        EXPECT_EQ(out.ids, c.ids) << U8(c.name) << ": " << U8(out.where);
    }
}

// The first argument is the kind of literal and the second its text. quote forces a text and date
// puts the date keyword in front; with an empty kind the form of the value decides, so a number
// stays bare and anything else is quoted.
TEST(QuoteSqlLiteral, ByKind) {
    EXPECT_EQ(QuoteSqlLiteral(u"quote", u"abc"), u"'abc'");
    // The kind is matched without regard to case, and quotes already around the value are
    // replaced, not doubled. The next line shows the same for double quotes.
    EXPECT_EQ(QuoteSqlLiteral(u"QUOTE", u"'abc'"), u"'abc'");
    EXPECT_EQ(QuoteSqlLiteral(u"quote", u"\"abc\""), u"'abc'");
    // A lone quote is content and not a pair around a value, so it is doubled inside the new
    // quotes, which makes four.
    EXPECT_EQ(QuoteSqlLiteral(u"quote", u"'"), u"''''");
    EXPECT_EQ(QuoteSqlLiteral(u"date", u"2020-01-01"), u"date '2020-01-01'");
    // Blanks around a number are dropped, and a sign, a fraction and an exponent are accepted. The
    // greater-than case with blanks around 1000000 shows the same kind of value in a filter.
    EXPECT_EQ(QuoteSqlLiteral(u"", u" -1.5e3 "), u"-1.5e3");
    // With a blank inside, the value is no longer one number; left bare it would put two tokens
    // into the clause.
    EXPECT_EQ(QuoteSqlLiteral(u"", u"1 2"), u"'1 2'");
    // An exponent needs digits, so 1e is quoted as text. The same goes for a point on its own,
    // while .5 counts as a number.
    EXPECT_EQ(QuoteSqlLiteral(u"", u"1e"), u"'1e'");
    EXPECT_EQ(QuoteSqlLiteral(u"", u".5"), u".5");
    EXPECT_EQ(QuoteSqlLiteral(u"", u"."), u"'.'");
}

}  // namespace

// The filter of an edit names the rows it changes: one without a predicate is refused, where a
// query reads it as every row.
// Read as every row, such a filter would answer a read with all features and let one Delete
// empty the table.
TEST_F(FilterTranslatorTest, AFilterWithoutAPredicateIsRefused) {
    // Nothing, blanks, loose text and a comment have one thing in common: none of them holds an
    // operator element. Each must be refused in the same words.
    for (const std::u16string body : {u"", u"  ", u"just text", u"<!-- a comment -->"}) {
        // Both values of m_editing must lead to the same refusal.
        for (const bool editing : {true, false}) {
            const Outcome out = Run(u"places", body, u"", editing);
            EXPECT_FALSE(out.ok) << U8(body) << " editing " << editing;
            // Run returns before the search when ok is false, so no row is read for such a filter.
            EXPECT_FALSE(out.ran) << U8(body) << " editing " << editing;
            ASSERT_FALSE(out.texts.empty()) << U8(body);
            EXPECT_EQ(out.texts.front(), u"Operator 'Filter' has no predicate.") << U8(body);
        }
    }
    // The counter-check: with m_editing set, a filter that has a predicate is still accepted and
    // selects row 1, so the refusals above come from the bodies and not from the mode.
    EXPECT_EQ(Run(u"places", Equal(Ref(u"code"), Lit(u"ZRH")), u"", true).ids, std::set<LONG>({1}));
}

// Operators nest 64 deep at most: logical ones, arithmetic and functions alike.
TEST_F(FilterTranslatorTest, NestingDeeperThan64IsRefused) {
    // One way of nesting operators. wrap puts one more level around an expression, close turns the
    // finished nest into a predicate, and firstText is the entry expected one level beyond the
    // limit.
    struct Nest {
        const char* label;
        // A plain function pointer, as is close, so the lambdas in the table must not capture
        // anything.
        std::u16string (*wrap)(const std::u16string&);
        // Add and UPPER yield values, so their nests end in a comparison, while Not and And are
        // predicates already and pass through unchanged. The closing comparison does not count as
        // a level: 64 Adds inside it are still within the limit.
        std::u16string (*close)(const std::u16string&);
        std::u16string firstText;
    };
    const Nest nests[] = {
        {"not", [](const std::u16string& e) { return u"<fes:Not>" + e + u"</fes:Not>"; },
         [](const std::u16string& e) { return e; },
         u"Operator 'Not' : operators nest deeper than 64 levels."},
        {"and",
         [](const std::u16string& e) {
             // And requires at least two operands, so each level brings a comparison beside the
             // nested part. Without it the filter would be refused for its operand count before
             // the depth mattered.
             return u"<fes:And>" + Equal(Ref(u"code"), Lit(u"ZRH")) + e + u"</fes:And>";
         },
         [](const std::u16string& e) { return e; },
         u"Operator 'And' : operators nest deeper than 64 levels."},
        {"add",
         [](const std::u16string& e) { return u"<fes:Add>" + e + Lit(u"1") + u"</fes:Add>"; },
         [](const std::u16string& e) { return Greater(e, Lit(u"0")); },
         u"Operator 'Add' : operators nest deeper than 64 levels."},
        {"function", [](const std::u16string& e) { return Function(u"UPPER", {e}); },
         [](const std::u16string& e) { return Equal(e, Lit(u"ZRH")); },
         u"Operator 'Function' : functions nest deeper than 64 levels."},
    };
    for (const Nest& n : nests) {
        // The innermost expression has to suit what is wrapped around it: a comparison for Not and
        // And, the number column pop for Add, and the text column code for UPPER.
        const bool predicate = std::string(n.label) == "not" || std::string(n.label) == "and";
        std::u16string body = predicate ? Equal(Ref(u"code"), Lit(u"ZRH")) : Ref(u"pop");
        if (std::string(n.label) == "function") body = Ref(u"code");
        // The body grows by one level each turn. Only the last two depths are run: 64, the deepest
        // that is accepted, and 65, the first that is refused.
        for (int depth = 1; depth <= 65; ++depth) {
            body = n.wrap(body);
            if (depth < 64) continue;
            // The closed form is passed on without being stored, so body stays open and can be
            // wrapped once more for depth 65.
            const Outcome out = Run(u"places", n.close(body));
            if (depth == 64) {
                // The translator takes it; the data source's own parser may still refuse
                // that many parentheses, with its reason.
                for (const std::u16string& text : out.texts)
                    EXPECT_EQ(text.find(u"nest deeper"), std::u16string::npos) << n.label;
                // ok and ran are not asked for at this depth; a clause and the absence of a depth
                // message are what count.
                EXPECT_FALSE(out.where.empty()) << n.label;
            } else {
                EXPECT_FALSE(out.ok) << n.label;
                // Fatal, because front needs at least one entry.
                ASSERT_FALSE(out.texts.empty()) << n.label;
                EXPECT_EQ(out.texts.front(), n.firstText) << n.label;
            }
        }
    }
}
