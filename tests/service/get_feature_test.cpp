// The classic GetFeature operation over the sample data: values of every field type, nulls, ids,
// the per-version document forms, paging over several queries, the limits and their errors,
// stored queries, and what a failure while writing leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/output_buffer.h"
#include "module/exports.h"
#include "service/ostrel.h"
#include "service/stored_queries.h"
#include "support/service_fixture.h"
#include "xml/xml.h"

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

// A plain, case-sensitive substring test: the answer is not parsed, so the expected pieces in the
// tables must match the written text exactly, with its attribute order, quotes and line layout.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The feature ids of a collection, in document order.
std::vector<std::string> FeatureIds(const std::string& answer) {
    // The id must be the first attribute of a start tag in the vorn prefix, as in <vorn:places
    // gml:id="F1__2", which gives F1__2. Property elements such as <vorn:name> have no such
    // attribute and are passed over. A type name with a digit in it would not match either, since
    // the name part takes letters and underscores.
    std::vector<std::string> ids;
    std::regex id("<vorn:[A-Za-z_]+ (?:gml:id|fid)=\"([^\"]+)\"");
    // A default-constructed iterator marks the end. The iterator keeps a pointer to the regex, so
    // the regex has to be a named object that outlives the loop.
    for (std::sregex_iterator i(answer.begin(), answer.end(), id), end; i != end; ++i)
        ids.push_back((*i)[1]);
    return ids;
}

// Gives the first match in the whole answer, whichever element holds it. The leading blank keeps a
// longer name that merely ends in this one from matching. The name goes into the pattern
// unescaped, so it must hold no regex characters. An attribute that is missing gives "<absent>",
// which differs from an empty value and makes std::stoi throw.
std::string Attribute(const std::string& answer, const std::string& name) {
    std::smatch m;
    if (std::regex_search(answer, m, std::regex(" " + name + "=\"([^\"]*)\""))) return m[1];
    return "<absent>";
}

// Every test passes a body to WithService, which runs it against a new service, and the body sends
// its requests through Get and examines the text that comes back.
class GetFeatureOperation : public ::testing::Test {
  protected:
    // The service is created, used and released on one new thread. ASSERT_EQ leaves the lambda
    // only: if creation fails, the body is skipped, the failure is recorded and the test carries
    // on after the join.
    void WithService(const std::function<void(Ostrel&)>& body,
                     const ServiceOptions& options = ServiceOptions{}) {
        std::thread t([&] {
            ComPtr<IUnknown> service;
            ASSERT_EQ(fixture_.CreateService(options, &service), S_OK) << fixture_.LastError();
            Ostrel& ostrel = *ServiceFixture::AsOstrel(service.Get());
            // Set once the service exists and before the body runs, so all requests of a test see
            // the same end point.
            ostrel.SetProperty(BString(u"EndPoint").Get(),
                               BString(u"http://127.0.0.1:8080/wfs").Get());
            body(ostrel);
            // The reference is dropped by hand so that it is gone when DllCanUnloadNow is called;
            // the destructor of the ComPtr would release it only after that call.
            service.Reset();
            DllCanUnloadNow();
        });
        // The lambda captures the body, the options and the fixture by reference, so the thread
        // must end before this method returns. Destroying a thread that was not joined would also
        // end the process.
        t.join();
    }
    // Sends one query and returns the whole answer as UTF-8. The stream and the buffer are two
    // interfaces of one object: GetData writes through the first and GetText reads the result
    // through the second. GetData is expected to return S_OK for refused requests too, because
    // their exception report is an ordinary answer. The checks are EXPECT, since ASSERT cannot be
    // used in a function that returns a value.
    static std::string Get(Ostrel& service, const std::string& query) {
        ComPtr<IStream> stream;
        ComPtr<IOutputBuffer> buffer;
        EXPECT_EQ(KwCreateInstance(CLSID_OutputBuffer, stream), S_OK);
        EXPECT_EQ(stream.As(buffer), S_OK);
        // The buffer is attached before GetData runs, so it is set up when the first output
        // arrives. The spill path comes from the service under test.
        BString spill(service.NewSpillFilePath().View());
        EXPECT_EQ(buffer->Attach(nullptr, 4 << 20, spill.Get()), S_OK);
        // The fixed part comes first, so callers start their query with VERSION and need no
        // leading ampersand.
        BString request = BString::FromUtf8("SERVICE=WFS&REQUEST=GetFeature&" + query);
        EXPECT_EQ(service.GetData(false, request.Get(), stream.Get()), S_OK);
        BString out;
        buffer->GetText(out.Put());
        return out.Utf8();
    }

    ServiceFixture fixture_;
};

// The same type is asked for in three versions. 1.0.0 writes fid, gml:coordinates, gml:Box and the
// short EPSG name; 1.1.0 writes gml:id, gml:pos, gml:Envelope and the urn form; 2.0.0 adds
// wfs:member, ids on geometries and the count attributes.
TEST_F(GetFeatureOperation, ValuesOfEveryFieldTypeAndNullsByVersion) {
    struct Case {
        std::string version;
        std::vector<std::string> present;
        // Pieces that would show a form of another version or a wrong feature. None of the three
        // may write xsi:nil, and 2.0.0 must give no previous or next link, since this request asks
        // for no page.
        std::vector<std::string> absent;
    };
    // The value 5000000000 is larger than 32 bits can hold (4294967295 at most), so it shows that
    // wide integers are written without being cut.
    const std::vector<Case> cases = {
        {"1.0.0",
         {"<gml:featureMember><vorn:places fid=\"F", "<vorn:name>Zürich</vorn:name>",
          "<vorn:big>5000000000</vorn:big>", "<vorn:area_km>87.88</vorn:area_km>",
          "<vorn:founded>1934-05-06T00:00:00</vorn:founded>", "<vorn:photo>AQID</vorn:photo>",
          "<gml:Point srsName=\"EPSG:4326\"><gml:coordinates>", "<gml:Box"},
         {"xsi:nil", "numberMatched"}},
        {"1.1.0",
         {"<gml:featureMember><vorn:places gml:id=\"F", "<vorn:name>Kraków</vorn:name>",
          "<gml:Envelope srsName=\"urn:ogc:def:crs:EPSG::4326\">",
          // Each geometry names its CRS as the box does.
          "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\"><gml:pos>"},
         {"xsi:nil", "numberOfFeatures"}},
        {"2.0.0",
         {"<wfs:member><vorn:places gml:id=\"F", "<wfs:boundedBy><gml:Envelope", "numberMatched=\"",
          "<gml:Point srsName=\"urn:ogc:def:crs:EPSG::4326\" gml:id=", "numberReturned=\"",
          "timeStamp=\""},
         {"xsi:nil", "previous=", "next=", "featureMember"}},
    };
    WithService([&](Ostrel& service) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.version);
            // TYPENAME is sent to 2.0.0 as well, so this also relies on the service accepting the
            // older name there.
            std::string answer = Get(service, "VERSION=" + c.version + "&TYPENAME=places");
            for (const std::string& part : c.present) EXPECT_TRUE(Contains(answer, part)) << part;
            for (const std::string& part : c.absent) EXPECT_FALSE(Contains(answer, part)) << part;
        }
    });
}

TEST_F(GetFeatureOperation, PagesOverSeveralQueriesGiveEveryFeatureOnce) {
    WithService([&](Ostrel& service) {
        const std::string types = "VERSION=2.0.0&TYPENAMES=roads,owners,stations";
        // A hits request returns the count without features, and that count is the measure for the
        // pages below.
        std::string hits = Get(service, types + "&RESULTTYPE=hits");
        const int total = std::stoi(Attribute(hits, "numberMatched"));
        // More than 6 features means at least three pages of 3 that hold something; 7 would give
        // pages of 3, 3 and 1.
        ASSERT_GT(total, 6);
        EXPECT_EQ(Attribute(hits, "numberReturned"), "0");
        EXPECT_TRUE(FeatureIds(hits).empty());

        std::vector<std::string> all = FeatureIds(Get(service, types));
        ASSERT_EQ(int(all.size()), total);
        std::vector<std::string> paged;
        // Running to total + 3 adds exactly one page that starts at or past the end. With 7
        // features the starts are 0, 3, 6 and 9, and the last page must be empty.
        for (int start = 0; start < total + 3; start += 3) {
            std::string page =
                Get(service, types + "&STARTINDEX=" + std::to_string(start) + "&COUNT=3");
            std::vector<std::string> ids = FeatureIds(page);
            EXPECT_EQ(Attribute(page, "numberMatched"), std::to_string(total));
            EXPECT_EQ(Attribute(page, "numberReturned"), std::to_string(ids.size()));
            // The outer max covers the page past the end: with 7 features and start 9, min(3, -2)
            // is -2, and the expected size becomes 0.
            EXPECT_EQ(int(ids.size()), std::max(0, std::min(3, total - start))) << start;
            paged.insert(paged.end(), ids.begin(), ids.end());
        }
        // The vectors are compared in order, so the pages must follow the sequence of the unpaged
        // answer. The set then shows that this answer repeats no id, not even across the three
        // types.
        EXPECT_EQ(paged, all);
        EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
    });
}

TEST_F(GetFeatureOperation, LimitsAndTheirRefusals) {
    struct Case {
        std::string query;
        int features;  // -1: an exception report with the text
        std::string message;
    };
    // The sample has 4 roads. A cap of 0 and a start past the end give an empty collection, not an
    // error. 2147483647 is the largest signed 32-bit value, 2147483648 is one more, and the
    // twenty-digit number exceeds 64 bits too; each of them returns all 4 roads. Only text that is
    // not a whole number of 0 or more is refused as a count.
    const std::vector<Case> cases = {
        {"VERSION=1.1.0&TYPENAME=roads&MAXFEATURES=2", 2, ""},
        {"VERSION=1.0.0&TYPENAME=roads&MAXFEATURES=0", 0, ""},
        {"VERSION=2.0.0&TYPENAMES=roads&COUNT=1", 1, ""},
        {"VERSION=2.0.0&TYPENAMES=roads&STARTINDEX=100000", 0, ""},
        {"VERSION=2.0.0&TYPENAMES=roads&COUNT=abc", -1,
         "The value of COUNT ('abc') must be a whole number of 0 or more."},
        {"VERSION=2.0.0&TYPENAMES=roads&COUNT=-2", -1, "must be a whole number"},
        {"VERSION=1.1.0&TYPENAME=roads&MAXFEATURES=x1", -1, "must be a whole number"},
        // Past the largest count nothing is capped: served in full, not refused.
        {"VERSION=1.1.0&TYPENAME=roads&MAXFEATURES=2147483648", 4, ""},
        {"VERSION=2.0.0&TYPENAMES=roads&COUNT=99999999999999999999", 4, ""},
        {"VERSION=1.1.0&TYPENAME=roads&MAXFEATURES=2147483647", 4, ""},
        {"VERSION=1.0.0&TYPENAME=roads&RESULTTYPE=hits", -1,
         "ResultType is not part of the WFS 1.0.0 specification."},
        {"VERSION=1.1.0&TYPENAME=nowhere", -1,
         "The feature type nowhere is not offered by this service."},
        {"VERSION=1.1.0&TYPENAME=roads&PROPERTYNAME=wide", -1,
         "The property wide is not a property of the feature type roads."},
        {"VERSION=2.0.0&TYPENAMES=roads&SORTBY=lanes%20SIDEWAYS", -1, ""},
    };
    WithService([&](Ostrel& service) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.query);
            std::string answer = Get(service, c.query);
            if (c.features >= 0) {
                // Checked before counting, because an exception report also yields no ids and
                // would pass the rows that expect 0 features.
                ASSERT_TRUE(Contains(answer, "FeatureCollection")) << answer.substr(0, 600);
                EXPECT_EQ(int(FeatureIds(answer).size()), c.features);
            } else {
                // A refused request must not leave the start of a collection in front of its
                // report.
                EXPECT_FALSE(Contains(answer, "FeatureCollection")) << answer.substr(0, 600);
                EXPECT_TRUE(Contains(answer, "Exception")) << answer.substr(0, 600);
                EXPECT_TRUE(Contains(answer, c.message)) << answer.substr(0, 600);
            }
        }
    });
}

// The default of 2 cuts the 4 roads of a 1.1.0 request. A smaller MAXFEATURES in the request still
// applies, and a 1.0.0 request is not cut by the default.
TEST_F(GetFeatureOperation, DefaultMaxFeaturesClampsOnlyVersion110) {
    ServiceOptions options;
    options.properties = {{"EnableDefMaxFeatures", "true"}, {"DefMaxFeaturesValue", "2"}};
    WithService(
        [&](Ostrel& service) {
            EXPECT_EQ(FeatureIds(Get(service, "VERSION=1.1.0&TYPENAME=roads")).size(), 2u);
            EXPECT_EQ(FeatureIds(Get(service, "VERSION=1.1.0&TYPENAME=roads&MAXFEATURES=1")).size(),
                      1u);
            EXPECT_GT(FeatureIds(Get(service, "VERSION=1.0.0&TYPENAME=roads")).size(), 2u);
        },
        options);
}

TEST_F(GetFeatureOperation, StoredQueriesExpandWithEscapedParameters) {
    const std::string path = fixture_.TempPath() + "/stored.xml";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the service is created with its path.
    std::ofstream(path) << R"(<wfs:StoredQueryList xmlns:wfs="http://www.opengis.net/wfs"
        xmlns:ogc="http://www.opengis.net/ogc">
      <wfs:StoredQueryDefinition id="RoadsNamed"><wfs:Title>Roads</wfs:Title>
        <wfs:QueryExpressionText><wfs:Query typeNames="vorn:mainroads"/>
          <wfs:Query typeNames="vorn:roads"><ogc:Filter><ogc:PropertyIsEqualTo>
            <ogc:PropertyName>name</ogc:PropertyName><ogc:Literal>${Name}</ogc:Literal>
          </ogc:PropertyIsEqualTo></ogc:Filter></wfs:Query>
        </wfs:QueryExpressionText></wfs:StoredQueryDefinition>
    </wfs:StoredQueryList>)";
    ServiceOptions options;
    options.properties = {{"pathToStoredQueryFile", path}};
    WithService(
        [&](Ostrel& service) {
            // The id is written roadsnamed here and RoadsNamed in the file, and NAME below fills
            // ${Name}: both are matched without regard to case.
            const std::string base = "VERSION=2.0.0&TYPENAME=roads&STOREDQUERY_ID=roadsnamed";
            // The template of roads, not the one of a type whose name only contains it.
            EXPECT_EQ(FeatureIds(Get(service, base + "&NAME=Cross%20Road")).size(), 1u);
            // The value decodes to </Literal>&. Put in unescaped it would close the literal early
            // and spoil the filter; escaped, it is just a name that no road has, so the answer is
            // a collection with 0 matches.
            std::string answer = Get(service, base + "&NAME=%3C%2FLiteral%3E%26");
            EXPECT_TRUE(Contains(answer, "numberMatched=\"0\"")) << answer.substr(0, 600);
            answer = Get(service, "VERSION=2.0.0&TYPENAME=roads&STOREDQUERY_ID=none");
            EXPECT_TRUE(Contains(answer, "The stored query none is not offered by this service."))
                << answer;
            EXPECT_TRUE(Contains(answer, "locator=\"STOREDQUERY_ID\"")) << answer;
        },
        options);
}

// The parameter names are stored in lower case while one template says ${DATE}, so the lookup
// ignores case. Values are escaped for XML with both kinds of quote, and an unknown parameter
// leaves nothing behind.
TEST(StoredQueryParameters, SubstitutionTable) {
    ComPtr<IXMLAttributes> parameters;
    ASSERT_EQ(KwCreateInstance(CLSID_XmlAttributes, parameters), S_OK);
    parameters->Add(u"date", nullptr, u"2020-01-01");
    parameters->Add(u"name", nullptr, u"a<b&'c\"");
    // Only "${" opens a parameter, so "$5" and "{net}" stay as they are. In the last row the
    // closing brace is missing: the name then runs to the end of the text and is still replaced.
    const struct {
        std::u16string in, out;
    } cases[] = {
        {u"<L>${DATE}</L>", u"<L>2020-01-01</L>"},
        {u"${name}", u"a&lt;b&amp;&apos;c&quot;"},
        {u"x${missing}y", u"xy"},
        {u"costs $5 {net}", u"costs $5 {net}"},
        {u"end ${name", u"end a&lt;b&amp;&apos;c&quot;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubstituteStoredQueryParameters(c.in, parameters.Get()), c.out)
            << BString(c.in).Utf8();
}

}  // namespace
