// Transaction of the WFS 2.0 engine over a copy of the GeoPackage fixture: the readers' records,
// the values as stored, the totals and ids of the response in both forms, and the edits undone
// when any action fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "core/bstring.h"
#include "engine_test_support.h"
#include "support/temp_registry.h"
#include "wfs2/engine/wfs2_common_request.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/intake/exception_report.h"

#include <ogrsf_frmts.h>

namespace {

// The version attribute is the only place where 2.0.0 occurs, as the namespace addresses end in
// 2.0. The tests of the 1.1.0 form rely on this when they replace the first 2.0.0 they find. The
// prefix app is bound to the same address that Post configures as appSchemaURI.
const std::u16string kRoot =
    u"<wfs:Transaction service=\"WFS\" version=\"2.0.0\""
    u" xmlns:wfs=\"http://www.opengis.net/wfs/2.0\" xmlns:fes=\"http://www.opengis.net/fes/2.0\""
    u" xmlns:gml=\"http://www.opengis.net/gml/3.2\" xmlns:app=\"http://example.org/app\">";
const std::u16string kEnd = u"</wfs:Transaction>";

// Selects row 1 of places by a name outside ASCII, so the comparison also depends on the text
// surviving its conversion between encodings.
const std::u16string kZurichFilter =
    u"<fes:Filter><fes:PropertyIsEqualTo><fes:ValueReference>name</fes:ValueReference>"
    u"<fes:Literal>Zürich</fes:Literal></fes:PropertyIsEqualTo></fes:Filter>";

// The position is given as latitude and longitude, as the URN form of EPSG:4326 has it, and is
// stored as POINT (7.25 46.5). The code is included because places requires it: an insert without
// one is refused below. Further properties go into extra and follow the code.
std::u16string Place(const std::u16string& code, const std::u16string& extra = u"") {
    return u"<app:places><app:geom><gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\">"
           u"<gml:pos>46.5 7.25</gml:pos></gml:Point></app:geom><app:code>" +
           code + u"</app:code>" + extra + u"</app:places>";
}

// Each test edits its own copy of the GeoPackage, so the shared fixture stays unchanged and the
// row numbers start the same for every test. Post sends a request through the engine, and Places
// then reads the file without it, so a test compares what was answered with what was stored.
class TransactionTest : public testing::Test {
  protected:
    void SetUp() override {
        data_ = dir_.Path() + "/tx.gpkg";
        // The copy has to exist before the server object is made from its path.
        std::filesystem::copy_file(FixturePath(), data_);
        serverObject_ = ServerObjectForData(data_);
    }
    // Transactions are enabled by default, as only one request here needs them refused. The prefix
    // and address match those declared in kRoot.
    EngineAnswer Post(const std::u16string& body, bool enabled = true) {
        ComPtr<IPropertySet> config =
            MakeConfig({{u"EndPoint", u"http://h/wfs"},
                        {u"appSchemaPrefix", u"app"},
                        {u"appSchemaURI", u"http://example.org/app"},
                        {u"EnableTransactions", enabled ? u"TRUE" : u"no"}});
        return AnswerRequest(serverObject_.Get(), config.Get(), false, body);
    }
    // "fid|name|pop|code|WKT" of every row of places, read with OGR.
    std::vector<std::string> Places() {
        std::vector<std::string> out;
        // The file is opened anew on each call and closed on return, so the rows come from what is
        // on disk and not from anything the engine still holds.
        GDALDatasetUniquePtr ds(GDALDataset::Open(data_.c_str(), GDAL_OF_VECTOR));
        OGRLayer* layer = ds->GetLayerByName("places");
        for (auto& f : *layer) {
            // The geometry belongs to the feature and is null for a row without one, which ends
            // the row text with nothing after the last bar.
            const OGRGeometry* g = f->GetGeometryRef();
            // GDAL reuses the buffer of a field's text: each is copied before the next.
            std::string row = std::to_string(f->GetFID());
            // The founded column is read as well and stands between the code and the geometry. A
            // null field gives an empty text, so a row with only an id, a name and a code reads
            // 1|Zurich||ZRH||.
            for (const char* field : {"name", "pop", "code", "founded"})
                row += std::string("|") + f->GetFieldAsString(field);
            out.push_back(row + "|" + (g ? g->exportToWkt() : ""));
        }
        return out;
    }
    static bool Status(const EngineAnswer& a, const char16_t* status) {
        // The key is part of the searched text, so the same digits elsewhere in the properties do
        // not count.
        return a.responseProperties.find(u"\"httpResponseCode\":" + std::u16string(status)) !=
               std::u16string::npos;
    }

    TempDir dir_;
    std::string data_;
    // Declared after the directory and therefore destroyed before it, so the reference to the data
    // is dropped first.
    ComPtr<IServerObject> serverObject_;
};

// What the readers make of each action: its kind, value pairs, features and filter.
TEST_F(TransactionTest, ReadersFillTheRecords) {
    // The names list holds the columns of all features of the action in a row, while types has one
    // entry per inserted feature and stays empty for the other actions.
    struct Case {
        std::u16string action;
        const char16_t* kind;
        std::vector<std::u16string> names;
        std::vector<std::u16string> types;  // Insert: the type of each feature
        bool filter;
    };
    // The Insert has two features whose columns run on in one list: geom, code and pop of the
    // place, then name of the road. In the first Update, app:POP loses its prefix and takes the
    // column's own spelling, pop. Update accepts typeName and typeNames alike, and its filter may
    // be absent, whereas a Delete without one is refused in BadActionsChangeNothing.
    const Case cases[] = {
        // The envelope follows from the geometry: a feature may carry it, and it is not kept.
        {u"<wfs:Insert>" +
             Place(u"A",
                   u"<app:pop>5</app:pop><gml:boundedBy><gml:Envelope><gml:lowerCorner>1 2"
                   u"</gml:lowerCorner><gml:upperCorner>1 2</gml:upperCorner></gml:Envelope>"
                   u"</gml:boundedBy>") +
             u"<app:roads><app:name>r</app:name></app:roads></wfs:Insert>",
         u"Insert",
         {u"geom", u"code", u"pop", u"name"},
         {u"places", u"roads"},
         false},
        {u"<wfs:Update typeName=\"app:places\"><wfs:Property><wfs:ValueReference>app:POP"
         u"</wfs:ValueReference><wfs:Value>7</wfs:Value></wfs:Property>" +
             kZurichFilter + u"</wfs:Update>",
         u"Update",
         {u"pop"},
         {},
         true},
        {u"<wfs:Update typeNames=\"places\"><wfs:Property><wfs:ValueReference>geom"
         u"</wfs:ValueReference><wfs:Value/></wfs:Property></wfs:Update>",
         u"Update",
         {u"geom"},
         {},
         false},
        {u"<wfs:Replace><app:places><app:name>n</app:name></app:places>" + kZurichFilter +
             u"</wfs:Replace>",
         u"Replace",
         {u"name"},
         {},
         true},
        {u"<wfs:Delete typeName=\"places\"><fes:Filter><fes:ResourceId rid=\"places.2\"/>"
         u"</fes:Filter></wfs:Delete>",
         u"Delete",
         {},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.action));
        WFS2Server server;
        // Only the schema address is configured here. The prefix app comes from the request's own
        // declaration, and names without a prefix, such as places, are read as well.
        server.Init(serverObject_.Get(), nullptr,
                    MakeConfig({{u"appSchemaURI", u"http://example.org/app"}}).Get(), nullptr);
        ExceptionReport report;
        WFS2CommonRequest request;
        std::vector<std::unique_ptr<WFS2Query>> records;
        // This only parses: the records are filled but not run, so the file stays as it is.
        // Transactions are not enabled in this configuration, and reading succeeds all the same.
        server.readCommonRequest(kRoot + c.action + kEnd, report, request, records);
        ASSERT_TRUE(report.Empty()) << Utf16ToUtf8(report.m_texts.front());
        // One action makes one record, even when it inserts two features.
        ASSERT_EQ(records.size(), 1u);
        const WFS2Query& r = *records.front();
        EXPECT_EQ(r.GetRequestType(), c.kind);
        EXPECT_EQ(r.m_valueNames, c.names);
        EXPECT_EQ(r.m_featureTypes, c.types);
        EXPECT_EQ(static_cast<bool>(r.m_queryFilter), c.filter);
        // Values and names run in parallel, so the name at the same index tells which type to
        // expect.
        for (size_t i = 0; i < r.m_values.size(); ++i) {
            const bool geometry = r.m_valueNames[i] == u"geom";
            // Ordinary values are still text at this stage, even the 5 for pop; turning them into
            // the column's type is left to the moment they are stored. A geometry is already an
            // object, or VT_NULL when its Value element was empty, as in the second Update.
            EXPECT_EQ(r.m_values[i].vt,
                      geometry ? (r.m_values[i].vt == VT_NULL ? VT_NULL : VT_UNKNOWN) : VT_BSTR)
                << i;
        }
    }
}

// Refused actions: the entry, the status, and nothing stored.
TEST_F(TransactionTest, BadActionsChangeNothing) {
    // Taken once before the first case. Since no case may change anything, the same list serves
    // for all of them.
    const std::vector<std::string> before = Places();
    // The text is compared with the whole first exception text and not just a part of it, so a
    // change of wording in the engine has to be made here too.
    struct Case {
        std::u16string action;
        const char* text;
        const char16_t* status;
    };
    // Some of these are refused for their names, form or filter, others for a value the column
    // cannot hold. The number 2147483648 is one more than the largest signed 32-bit integer,
    // 2147483647. Where an Insert contains a valid place next to the offending part, that place
    // must not be stored either. In the last case an Insert and a Delete come before the failing
    // Update, so an unchanged table shows that both were undone.
    const Case cases[] = {
        {u"<wfs:Insert>" + Place(u"A") + u"<app:nowhere/></wfs:Insert>",
         "TypeName has invalid value 'nowhere'.", u"400"},
        {u"<wfs:Insert>" + Place(u"A", u"<app:colour>red</app:colour>") + u"</wfs:Insert>",
         "Invalid attribute 'colour'.", u"400"},
        {u"<wfs:Insert><app:places><app:name>no code</app:name></app:places></wfs:Insert>",
         "The attribute 'code' is required.", u"400"},
        {u"<wfs:Insert>" + Place(u"A", u"<app:pop>lots</app:pop>") + u"</wfs:Insert>",
         "Can't insert attribute 'pop' with value 'lots'", u"400"},
        {u"<wfs:Insert>" + Place(u"A", u"<app:founded>yesterday</app:founded>") + u"</wfs:Insert>",
         "Can't insert attribute 'founded' with value 'yesterday'", u"400"},
        {u"<wfs:Insert><app:places><app:geom><gml:LineString><gml:posList>1 2 3 4"
         u"</gml:posList></gml:LineString></app:geom><app:code>A</app:code></app:places>"
         u"</wfs:Insert>",
         "Can't insert geometry.", u"400"},
        {u"<wfs:Delete typeName=\"places\"/>", "Operator 'Delete' has no Filter.", u"400"},
        // GML's own properties are no columns, whatever the columns are called.
        {u"<wfs:Insert>" + Place(u"A", u"<gml:name>x</gml:name>") + u"</wfs:Insert>",
         "The property 'gml:name' is GML's own, which the service does not store.", u"400"},
        {u"<wfs:Update typeName=\"places\"><wfs:Property><wfs:ValueReference>gml:name[1]"
         u"</wfs:ValueReference><wfs:Value>x</wfs:Value></wfs:Property></wfs:Update>",
         "The property 'gml:name' is GML's own, which the service does not store.", u"400"},
        {u"<wfs:Replace><app:places><gml:description>d</gml:description></app:places>" +
             kZurichFilter + u"</wfs:Replace>",
         "The property 'gml:description' is GML's own, which the service does not store.", u"400"},
        // Names of another namespace, or of a prefix declared nowhere, are none of the service's.
        {u"<wfs:Insert>" + Place(u"A", u"<name xmlns=\"\">n</name>") + u"</wfs:Insert>",
         "The property 'name' is not in the service's namespace ('http://example.org/app').",
         u"400"},
        {u"<wfs:Update typeName=\"places\" xmlns:x=\"urn:x\"><wfs:Property><wfs:ValueReference>"
         u"x:name</wfs:ValueReference><wfs:Value>x</wfs:Value></wfs:Property></wfs:Update>",
         "The property 'x:name' is not in the service's namespace ('http://example.org/app').",
         u"400"},
        {u"<wfs:Delete typeName=\"zz:places\"><fes:Filter><fes:ResourceId rid=\"places.1\"/>"
         u"</fes:Filter></wfs:Delete>",
         "The prefix of the feature type 'zz:places' is not declared in the request.", u"400"},
        {u"<wfs:Replace xmlns:x=\"urn:x\"><x:places><x:name>n</x:name></x:places>" + kZurichFilter +
             u"</wfs:Replace>",
         "The feature type 'x:places' is not in the service's namespace "
         "('http://example.org/app').",
         u"400"},
        // An edit names its features: an id of no feature of the type is refused.
        {u"<wfs:Delete typeName=\"places\"><fes:Filter><fes:ResourceId rid=\"1\"/>"
         u"</fes:Filter></wfs:Delete>",
         "Operator 'ResourceId' has invalid value: '1'.", u"400"},
        {u"<wfs:Delete typeName=\"places\"><fes:Filter><fes:ResourceId rid=\"roads.1\"/>"
         u"</fes:Filter></wfs:Delete>",
         "Operator 'ResourceId' names 'roads.1', which is not a feature of 'places'.", u"400"},
        // A value the column would clamp or cut.
        {u"<wfs:Update typeName=\"places\"><wfs:Property><wfs:ValueReference>pop"
         u"</wfs:ValueReference><wfs:Value>2147483648</wfs:Value></wfs:Property>" +
             kZurichFilter + u"</wfs:Update>",
         "Can't insert attribute 'pop' with value '2147483648'", u"400"},
        // A text for the geometry would otherwise clear the stored shape.
        {u"<wfs:Update typeName=\"places\"><wfs:Property><wfs:ValueReference>geom"
         u"</wfs:ValueReference><wfs:Value>POINT (1 2)</wfs:Value></wfs:Property></wfs:Update>",
         "The geometry property 'Value' holds no GML geometry.", u"400"},
        // A property holds one value: only the index step [1] names it.
        {u"<wfs:Update typeName=\"places\"><wfs:Property><wfs:ValueReference>pop[2]"
         u"</wfs:ValueReference><wfs:Value>1</wfs:Value></wfs:Property></wfs:Update>",
         "Operator 'readProperty' has invalid operands.", u"400"},
        {u"<wfs:Update typeName=\"places\"><wfs:Property><wfs:ValueReference>pop[x]"
         u"</wfs:ValueReference></wfs:Property></wfs:Update>",
         "Operator 'readProperty' has invalid operands.", u"400"},
        {u"<wfs:Update typeName=\"places\"><wfs:Property><wfs:Value>1</wfs:Value>"
         u"</wfs:Property></wfs:Update>",
         "Operator 'readProperty' has invalid operands.", u"400"},
        {u"<wfs:Update typeName=\"places\"><wfs:Property><wfs:ValueReference>pop"
         u"</wfs:ValueReference><wfs:Value>1</wfs:Value><wfs:Value>2</wfs:Value></wfs:Property>"
         u"</wfs:Update>",
         "Operator 'readProperty' has invalid operands.", u"400"},
        // The first action would succeed; the second fails while it runs and undoes it.
        {u"<wfs:Insert>" + Place(u"A") +
             u"</wfs:Insert><wfs:Delete typeName=\"places\"><fes:Filter><fes:ResourceId "
             u"rid=\"places.1\"/></fes:Filter></wfs:Delete><wfs:Update typeName=\"places\">"
             u"<wfs:Property><wfs:ValueReference>pop</wfs:ValueReference><wfs:Value>x"
             u"</wfs:Value></wfs:Property></wfs:Update>",
         "Can't insert attribute 'pop' with value 'x'", u"400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.action));
        EngineAnswer a = Post(kRoot + c.action + kEnd);
        EXPECT_EQ(FirstExceptionText(a.body), c.text) << a.body;
        EXPECT_TRUE(Status(a, c.status)) << Utf16ToUtf8(a.responseProperties);
        // Compared after each case, so that a row left behind is reported under the trace of the
        // action that caused it.
        EXPECT_EQ(Places(), before);
    }
    // The same kind of insert succeeds in ActionsStoreTheirValuesAndAnswerTotalsAndIds, so here
    // the refusal comes from the setting alone.
    EngineAnswer off = Post(kRoot + u"<wfs:Insert>" + Place(u"A") + u"</wfs:Insert>" + kEnd, false);
    EXPECT_EQ(FirstExceptionText(off.body), "Service doesn't support transaction.");
    EXPECT_TRUE(Status(off, u"400"));
    EXPECT_EQ(Places(), before);
}

// What clients send for empty fields: a Property without a Value, in the 1.1.0 form (wfs:Name)
// and the 2.0 one, and value references with the index step of minimum XPath.
TEST_F(TransactionTest, UpdateSetsNullsAndReadsIndexSteps) {
    for (const char16_t* version : {u"2.0.0", u"1.1.0"}) {
        SCOPED_TRACE(Utf16ToUtf8(version));
        // The string view makes this a comparison of the texts; two plain pointers would be
        // compared by address.
        const bool v2 = version == std::u16string_view(u"2.0.0");
        const std::u16string name = v2 ? u"ValueReference" : u"Name";
        // An empty value leaves out the wfs:Value element altogether, which is the form that has
        // to set the column to null.
        auto property = [&](const std::u16string& reference, const std::u16string& value) {
            return u"<wfs:Property><wfs:" + name + u">" + reference + u"</wfs:" + name + u">" +
                   value + u"</wfs:Property>";
        };
        // The references mix the spellings that must name a column: with prefix, without prefix
        // and with the step [1]. The filter looks for the old name while the same action writes
        // the new one, so the row has to be found before it is changed.
        std::u16string body = kRoot + u"<wfs:Update typeName=\"app:places\">" +
                              property(u"app:pop", u"") + property(u"founded", u"") +
                              property(u"app:name[1]", u"<wfs:Value>Zurich</wfs:Value>") +
                              property(u"geom", u"") + kZurichFilter + u"</wfs:Update>" + kEnd;
        // Only the first occurrence is replaced, which is the version attribute. The namespaces
        // stay those of 2.0 in both rounds, so the engine has to accept wfs:Name by the version or
        // by the element itself.
        body.replace(body.find(u"2.0.0"), 5, version);
        EngineAnswer a = Post(body);
        ASSERT_TRUE(Status(a, u"200")) << a.body;
        EXPECT_NE(a.body.find("<wfs:totalUpdated>1</wfs:totalUpdated>"), std::string::npos)
            << a.body;
        const std::vector<std::string> rows = Places();
        ASSERT_EQ(rows.size(), 5u);
        // Read as id 1, name Zurich, no pop, code ZRH, no founded and no geometry. The code was
        // not mentioned in the Update and keeps its value.
        EXPECT_EQ(rows[0], "1|Zurich||ZRH||");
        // The next round finds the row by its old name no more: restore it for the filter.
        GDALDatasetUniquePtr ds(GDALDataset::Open(data_.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
        ASSERT_TRUE(ds);
        // GetFeature hands over a feature that the caller has to free. Declared after the dataset,
        // it is freed before the dataset closes.
        std::unique_ptr<OGRFeature> f(ds->GetLayerByName("places")->GetFeature(1));
        f->SetField("name", "Zürich");
        // The write reaches the file at the latest when the dataset closes at the end of this
        // round, before the next request is posted. Only the name is put back; the cleared columns
        // stay empty.
        ASSERT_EQ(ds->GetLayerByName("places")->SetFeature(f.get()), OGRERR_NONE);
    }
}

TEST_F(TransactionTest, ActionsStoreTheirValuesAndAnswerTotalsAndIds) {
    // Four actions run in one transaction and touch different rows: two are inserted, row 1 is
    // updated through the filter, row 2 is replaced, and rows 4 and 5 are deleted. The spaces
    // around 12 have to be dropped before it is stored as a number, and POP has to find the column
    // pop. The second place has no name, pop or date, which must be stored as nulls.
    EngineAnswer a =
        Post(kRoot + u"<wfs:Insert>" +
             Place(u"N1",
                   u"<app:name>Neu</app:name><app:pop> 12 </app:pop>"
                   u"<app:founded>2001-02-03</app:founded>") +
             Place(u"N2") + u"</wfs:Insert>" +
             u"<wfs:Update typeName=\"places\"><wfs:Property><wfs:ValueReference>POP"
             u"</wfs:ValueReference><wfs:Value>1</wfs:Value></wfs:Property>" +
             kZurichFilter +
             u"</wfs:Update><wfs:Replace><app:places><app:name>Cracow</app:name></app:places>"
             u"<fes:Filter><fes:ResourceId rid=\"places.2\"/></fes:Filter></wfs:Replace>"
             u"<wfs:Delete typeName=\"places\"><fes:Filter><fes:ResourceId rid=\"places.5\"/>"
             u"<fes:ResourceId rid=\"places.4\"/></fes:Filter></wfs:Delete>" +
             kEnd);
    ASSERT_TRUE(Status(a, u"200")) << a.body;
    EXPECT_EQ(a.contentType, u"text/xml");
    // The totals count features and not actions: the one Insert gives 2 and the one Delete gives
    // 2. Ids are listed for inserted and replaced features only. The new rows get 6 and 7,
    // following the five of the fixture, although rows 4 and 5 are deleted in the same request.
    EXPECT_NE(
        a.body.find("  <wfs:TransactionSummary>\n    <wfs:totalInserted>2</wfs:totalInserted>\n"
                    "    <wfs:totalUpdated>1</wfs:totalUpdated>\n"
                    "    <wfs:totalReplaced>1</wfs:totalReplaced>\n"
                    "    <wfs:totalDeleted>2</wfs:totalDeleted>\n"
                    "  </wfs:TransactionSummary>\n  <wfs:InsertResults>\n"
                    "    <wfs:Feature>\n"
                    "      <fes:ResourceId rid=\"places.6\"></fes:ResourceId>\n"
                    "      <fes:ResourceId rid=\"places.7\"></fes:ResourceId>\n"
                    "    </wfs:Feature>\n  </wfs:InsertResults>\n"
                    // A replaced feature keeps its id, and the answer names it.
                    "  <wfs:ReplaceResults>\n    <wfs:Feature>\n"
                    "      <fes:ResourceId rid=\"places.2\"/>\n"
                    "    </wfs:Feature>\n  </wfs:ReplaceResults>\n</wfs:TransactionResponse>"),
        std::string::npos)
        << a.body;
    const std::vector<std::string> rows = Places();
    // Five rows before, two inserted and two deleted leave five again: 1, 2, 3, 6 and 7.
    ASSERT_EQ(rows.size(), 5u);
    // Only the start of the row is compared, up to the column the Update changed. The rest comes
    // from the fixture and is not repeated here.
    EXPECT_EQ(rows[0].substr(0, std::string("1|Zürich|1|").size()), "1|Zürich|1|");
    // Replace changes only what the new feature carries.
    EXPECT_EQ(rows[1].substr(0, std::string("2|Cracow|779115|").size()), "2|Cracow|779115|");
    // Index 3 is the row with id 6, since row 3 is still there at index 2. The date was sent as
    // 2001-02-03 and appears with slashes because OGR prints dates that way.
    EXPECT_EQ(rows[3], "6|Neu|12|N1|2001/02/03|POINT (7.25 46.5)");
    // The columns that were not sent are empty, and the geometry shows the swapped order of the
    // position given in Place.
    EXPECT_EQ(rows[4], "7|||N2||POINT (7.25 46.5)");

    // The 1.1.0 form: no fes namespace, FeatureId lines, Replace counted as updated.
    std::u16string v110 = kRoot + u"<wfs:Replace><app:places><app:name>Z</app:name></app:places>" +
                          kZurichFilter + u"</wfs:Replace>" + kEnd;
    // As above, the first 2.0.0 is the version attribute, so the namespaces are left alone.
    v110.replace(v110.find(u"2.0.0"), 5, u"1.1.0");
    // This runs on the file as the first transaction left it. Row 1 still has its old name, so the
    // filter finds exactly one feature to replace.
    a = Post(v110);
    ASSERT_TRUE(Status(a, u"200")) << a.body;
    EXPECT_EQ(a.body.find("xmlns:fes"), std::string::npos);
    EXPECT_EQ(a.body.find("ReplaceResults"), std::string::npos);  // not in the 1.1.0 schema
    // The version has to be the last attribute of the root. The summary follows at once and has a
    // single line, so totals for actions that did not occur are left out, and the replaced feature
    // appears as updated.
    EXPECT_NE(a.body.find(" version=\"1.1.0\">\n  <wfs:TransactionSummary>\n"
                          "    <wfs:totalUpdated>1</wfs:totalUpdated>\n"
                          "  </wfs:TransactionSummary>\n</wfs:TransactionResponse>"),
              std::string::npos)
        << a.body;
}

}  // namespace
