// The classic DescribeFeatureType operation over the sample data: the schema document of each
// version by GET and POST, its validity (as a schema, and as the application schema of a
// feature collection), the field and geometry declarations, output formats, the 1.0-compliant
// form, hidden fields, and the exception reports of unknown types and formats.
#include "support/test_paths.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/output_buffer.h"
#include "core/variant.h"
#include "module/exports.h"
#include "service/describe_feature_type.h"
#include "service/ostrel.h"
#include "support/service_fixture.h"
#include "xml/xml.h"

namespace {

using service_fixture::ServiceFixture;
using service_fixture::ServiceOptions;

// Sends DescribeFeatureType requests to a service built on sample data and checks the returned
// text, both by looking for exact fragments and by running an external validator on it. Get and
// Post build the request, Answer passes it to the service and reads the response stream back, and
// TypeBlock and FeatureElements cut the schema into parts to check. Service work runs through
// WithService on a thread of its own, which is joined before the test goes on. The output format
// functions and the read context are also called directly.
const std::string kValidator = TestPath("tools/validate-xml");
constexpr const char* kAppNs = "http://www.ostrel.org/wfs/app";

// Joining before returning lets body capture the caller's locals by reference. Whatever body
// creates locally is destroyed when it returns, so DllCanUnloadNow runs on the same thread after
// those objects have been released.
void OnFreshThread(const std::function<void()>& body) {
    std::thread t([&] {
        body();
        DllCanUnloadNow();
    });
    t.join();
}

// The exit status is dropped, so callers judge a run by its text alone; stderr is merged in so
// that error messages reach the failure output. If the pipe cannot be opened the result is empty,
// which fails the checks for "valid ".
std::string RunCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        // fread may return less than a full buffer, so just the n bytes read are appended; zero
        // ends the loop at end of output or on an error.
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The global element names of a schema, in document order.
std::vector<std::string> FeatureElements(const std::string& schema) {
    std::vector<std::string> names;
    // A global feature element has a type in the vorn namespace followed directly by its
    // substitution group. Fields have xsd or gml types, or no type attribute, so they do not
    // match. With type="vorn:roadsType" after name="roads", the first group gives roads.
    std::regex global("<xsd:element name=\"([^\"]+)\" type=\"vorn:[^\"]+\" substitutionGroup=");
    // A default-constructed iterator marks the end of the matches. The iterator refers into
    // schema, so each name is copied out as a string of its own.
    for (std::sregex_iterator i(schema.begin(), schema.end(), global), end; i != end; ++i)
        names.push_back((*i)[1]);
    return names;
}

// The declarations of one feature type: from its global element to the end of its type.
std::string TypeBlock(const std::string& schema, const std::string& name) {
    // The closing quote and the type attribute after the name keep a longer name with the same
    // beginning from matching.
    size_t start = schema.find("<xsd:element name=\"" + name + "\" type=");
    // An unknown type gives an empty block. A check that something is absent passes on an empty
    // block, so it needs a check for something present beside it.
    if (start == std::string::npos) return {};
    // The search starts at the element, so this finds the first complex type closed after it. That
    // relies on each type being written right after its global element. The closing tag itself is
    // not part of the block.
    size_t end = schema.find("</xsd:complexType>", start);
    return schema.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Holds the request and validation helpers shared by the tests. A test passes its checks to
// WithService, and inside them calls the static Get or Post with the service it is given; the
// validation helpers write their input to the fixture's temporary directory first.
class DescribeFeatureTypeOperation : public ::testing::Test {
  protected:
    // Runs body with a service constructed on a fresh thread.
    void WithService(const std::function<void(Ostrel&)>& body,
                     const ServiceOptions& options = ServiceOptions{}) {
        // The default capture takes body and options by reference, which is sound because
        // OnFreshThread joins before WithService returns.
        OnFreshThread([&] {
            ComPtr<IUnknown> service;
            // A failed ASSERT returns from this lambda only: body is skipped, the failure is
            // recorded, and the test carries on after WithService.
            ASSERT_EQ(fixture_.CreateService(options, &service), S_OK) << fixture_.LastError();
            // The service is borrowed from the ComPtr above, so the reference must not be kept
            // beyond body.
            body(*ServiceFixture::AsOstrel(service.Get()));
        });
    }
    // The classic road's answer to a GET query string or a POST body.
    static std::string Answer(Ostrel& service, bool post, const std::u16string& text) {
        // The response stream of the request road, so a report replaces what was written.
        ComPtr<IStream> stream;
        // stream and buffer are two interfaces of one object: the service writes through the
        // first, and the text is read back through the second.
        ComPtr<IOutputBuffer> buffer;
        EXPECT_EQ(KwCreateInstance(CLSID_OutputBuffer, stream), S_OK);
        EXPECT_EQ(stream.As(buffer), S_OK);
        BString spill(service.NewSpillFilePath().View());
        // The buffer must be attached before GetData writes to it. The size passed, 4 << 20, is
        // 4,194,304.
        EXPECT_EQ(buffer->Attach(nullptr, 4 << 20, spill.Get()), S_OK);
        BString request(text);
        // S_OK is expected for refused requests too. The tests of unknown types and formats come
        // through here as well, and find their exception report in the stream rather than in the
        // result code.
        EXPECT_EQ(service.GetData(post, request.Get(), stream.Get()), S_OK);
        BString out;
        buffer->GetText(out.Put());
        return out.Utf8();
    }
    // more is appended as it stands, so it has to start with an ampersand and be percent-encoded
    // already, as in "&TYPENAME=places,nowhere".
    static std::string Get(Ostrel& service, const std::string& version,
                           const std::string& more = "") {
        std::string query = "SERVICE=WFS&REQUEST=DescribeFeatureType&VERSION=" + version + more;
        return Answer(service, false, BString::FromUtf8(query).View().data());
    }
    // typeNames is inserted as raw XML between the tags, and attributes goes straight after the
    // version attribute, so it must begin with a space.
    static std::string Post(Ostrel& service, const std::string& version,
                            const std::string& typeNames, const std::string& attributes = "") {
        // WFS 1.0.0 and 1.1.0 share one namespace and differ in the version attribute; 2.0.0 has
        // its own. The vorn prefix is bound on the root so that names such as vorn:places resolve.
        std::string ns =
            version == "2.0.0" ? "http://www.opengis.net/wfs/2.0" : "http://www.opengis.net/wfs";
        std::string body = "<DescribeFeatureType xmlns='" + ns + "' xmlns:vorn='" + kAppNs +
                           "' service='WFS' version='" + version + "'" + attributes + ">" +
                           typeNames + "</DescribeFeatureType>";
        return Answer(service, true, BString::FromUtf8(body).View().data());
    }
    // A second call with the same name overwrites the file, so a path is good only until the next
    // Save of that name. The temporary stream closes at the end of its statement, which puts the
    // text on disk before a validator reads it.
    std::string Save(const std::string& text, const std::string& name) {
        std::string path = fixture_.TempPath() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // "valid ..." for a schema document that is itself valid XML Schema.
    std::string ValidateSchema(const std::string& schema) {
        return RunCommand(kValidator + " " + Save(schema, "schema.xsd"));
    }
    // Whether a feature collection of the version validates with the schema as its application
    // schema: the schema compiles with the GML schema it imports, and its types fit features.
    std::string ValidateCollection(const std::string& schema, const std::string& version,
                                   const std::string& members) {
        // The wrapper follows the version: 2.0.0 needs the timestamp and the two counts, which are
        // fixed at 1 and so fit one member. The GML 2 schema requires boundedBy in a collection,
        // hence the null envelope for 1.0.0.
        std::string collection;
        if (version == "2.0.0")
            collection =
                "<wfs:FeatureCollection xmlns:wfs='http://www.opengis.net/wfs/2.0' "
                "xmlns:gml='http://www.opengis.net/gml/3.2' xmlns:vorn='" +
                std::string(kAppNs) +
                "' timeStamp='2020-01-01T00:00:00' numberMatched='1' numberReturned='1'>" +
                members + "</wfs:FeatureCollection>";
        else
            collection =
                "<wfs:FeatureCollection xmlns:wfs='http://www.opengis.net/wfs' "
                "xmlns:gml='http://www.opengis.net/gml' xmlns:vorn='" +
                std::string(kAppNs) + "'>" +
                (version == "1.0.0" ? "<gml:boundedBy><gml:null>unknown</gml:null></gml:boundedBy>"
                                    : "") +
                members + "</wfs:FeatureCollection>";
        std::string schemaPath = Save(schema, "app.xsd");
        // The option ties the application namespace to the saved schema file. In 2.0.0 wfs:member
        // accepts its content laxly, so a feature without a declaration would not be an error by
        // itself; the extra flag goes with that version only.
        std::string options = "--version " + version + " --app-schema " + kAppNs + "=" +
                              schemaPath + (version == "2.0.0" ? " --require-app-schema" : "");
        return RunCommand(kValidator + " " + options + " " + Save(collection, "collection.xml"));
    }

    // Googletest makes a new object for each test, so services and temporary files are not shared
    // between tests. It outlives the service threads, which are joined inside WithService.
    ServiceFixture fixture_;
};

// What the schema of one version must contain: the GML namespace and the location it is imported
// from, the element that features substitute, and the type of the geometry in roads. The member is
// wrapped by ValidateCollection, so it must use the id attribute of its GML version.
struct VersionCase {
    std::string version;
    std::string gmlNamespace;
    std::string import;
    std::string substitutionGroup;
    std::string lineType;
    std::string member;  // one owners feature, as a collection of the version holds it
};

// The order matters: OutputFormats takes 1.0.0 and 1.1.0 by position, as entries 0 and 1. The
// 1.0.0 member has a fid attribute where the later ones have gml:id.
const VersionCase kVersions[] = {
    {"1.0.0", "http://www.opengis.net/gml", "http://schemas.opengis.net/gml/2.1.2/feature.xsd",
     "gml:_Feature", "gml:MultiLineStringPropertyType",
     "<gml:featureMember><vorn:owners fid='o.1'><vorn:fid>1</vorn:fid>"
     "<vorn:owner>A</vorn:owner></vorn:owners></gml:featureMember>"},
    {"1.1.0", "http://www.opengis.net/gml", "http://schemas.opengis.net/gml/3.1.1/base/gml.xsd",
     "gml:_Feature", "gml:MultiCurvePropertyType",
     "<gml:featureMember><vorn:owners gml:id='o.1'><vorn:fid>1</vorn:fid>"
     "<vorn:owner>A</vorn:owner></vorn:owners></gml:featureMember>"},
    {"2.0.0", "http://www.opengis.net/gml/3.2", "http://schemas.opengis.net/gml/3.2.1/gml.xsd",
     "gml:AbstractFeature", "gml:MultiCurvePropertyType",
     "<wfs:member><vorn:owners gml:id='o.1'><vorn:fid>1</vorn:fid>"
     "<vorn:owner>A</vorn:owner></vorn:owners></wfs:member>"},
};

TEST_F(DescribeFeatureTypeOperation, EveryVersionGivesAValidSchemaOfAllTypes) {
    WithService([&](Ostrel& service) {
        // The published types in the registry's order.
        std::vector<std::string> expected;
        ComPtr<IEnumDataset> tables;
        // The expected names come from the running service instead of a fixed list, so the test
        // follows the sample data when tables are added.
        ASSERT_EQ(service.NameManager()->GetTables(tables.Put()), S_OK);
        ComPtr<IUnknown> item;
        while (tables->Next(item.Put()) == S_OK && item) {
            BString name;
            service.NameManager()->GetExposedName(item.Get(), name.Put());
            expected.push_back(name.Utf8());
        }
        // Guards the comparisons below: with an empty list, a schema declaring nothing would
        // match. At least six types are needed to go on.
        ASSERT_GT(expected.size(), 5u);
        for (const VersionCase& c : kVersions) {
            SCOPED_TRACE(c.version);
            for (bool post : {false, true}) {
                // The GET request has no TYPENAME, which asks for the whole set of published
                // types.
                std::string schema = post ? Post(service, c.version, "") : Get(service, c.version);
                EXPECT_TRUE(Contains(schema, "xmlns:gml=\"" + c.gmlNamespace + "\"")) << schema;
                EXPECT_TRUE(Contains(schema, "<xsd:import namespace=\"" + c.gmlNamespace +
                                                 "\" schemaLocation=\"" + c.import + "\"/>"));
                EXPECT_TRUE(Contains(schema, "targetNamespace=\"" + std::string(kAppNs) +
                                                 "\" elementFormDefault=\"qualified\""));
                // Comparing the vectors checks names, number and order at once, so a type that is
                // missing, repeated or out of place fails.
                EXPECT_EQ(FeatureElements(schema), expected);
                EXPECT_TRUE(Contains(TypeBlock(schema, "roads"), "type=\"" + c.lineType + "\""));
                EXPECT_TRUE(Contains(schema, "substitutionGroup=\"" + c.substitutionGroup));
                EXPECT_FALSE(Contains(schema, "type=\"\"")) << schema;
                // The validator runs for the GET answer only, twice for each version: once on the
                // schema alone and once on a collection using it. The POST answer is held to the
                // text checks above.
                if (!post) {
                    EXPECT_TRUE(Contains(ValidateSchema(schema), "valid ")) << schema;
                    std::string collection = ValidateCollection(schema, c.version, c.member);
                    // With position 0, rfind can match only at the very start, so the output must
                    // begin with "valid "; the same word further on does not count.
                    EXPECT_EQ(collection.rfind("valid ", 0), 0u) << collection;
                }
            }
        }
    });
}

TEST_F(DescribeFeatureTypeOperation, FieldsAndGeometriesAreDeclaredByType) {
    WithService([&](Ostrel& service) {
        // Four names ask for three types: places appears with and without its prefix, and both
        // forms mean the same type. The result keeps the order of first mention.
        std::string schema = Post(service, "1.1.0",
                                  "<TypeName>vorn:places</TypeName><TypeName>stations</TypeName>"
                                  "<TypeName>parcels</TypeName><TypeName>places</TypeName>");
        // A type named twice is declared once: a schema may declare an element only once.
        EXPECT_EQ(FeatureElements(schema),
                  (std::vector<std::string>{"places", "stations", "parcels"}));
        EXPECT_TRUE(Contains(ValidateSchema(schema), "valid ")) << schema;
        std::string places = TypeBlock(schema, "places");
        // The literals join into one fragment, so the tags must follow each other with no white
        // space between them.
        EXPECT_TRUE(Contains(places,
                             "<xsd:complexType name=\"placesType\"><xsd:complexContent>"
                             "<xsd:extension base=\"gml:AbstractFeatureType\">"
                             "<xsd:sequence>"));
        // Each entry is looked for separately in the block, so the order of the fields is not
        // checked. An element without minOccurs is mandatory, since XML Schema defaults it to 1;
        // fid and code are declared that way. The geom entry starts at its name and leaves open
        // what precedes it.
        const char* declarations[] = {
            "<xsd:element name=\"fid\" type=\"xsd:int\"/>",
            "name=\"geom\" type=\"gml:PointPropertyType\"/>",
            // A string of limited length, optional: minOccurs comes first.
            "<xsd:element minOccurs=\"0\" name=\"name\"><xsd:simpleType><xsd:restriction "
            "base=\"xsd:string\"><xsd:maxLength value=\"40\"/></xsd:restriction>"
            "</xsd:simpleType></xsd:element>",
            "<xsd:element name=\"code\"><xsd:simpleType><xsd:restriction base=\"xsd:string\">"
            "<xsd:maxLength value=\"8\"/>",
            "<xsd:element minOccurs=\"0\" name=\"pop\" type=\"xsd:int\"/>",
            "<xsd:element minOccurs=\"0\" name=\"ratio\" type=\"xsd:float\"/>",
            "<xsd:element minOccurs=\"0\" name=\"area_km\" type=\"xsd:double\"/>",
            "<xsd:element minOccurs=\"0\" name=\"rank\" type=\"xsd:short\"/>",
            "<xsd:element minOccurs=\"0\" name=\"updated\" type=\"xsd:dateTime\"/>",
            "<xsd:element minOccurs=\"0\" name=\"photo\" type=\"xsd:base64Binary\"/>",
            "<xsd:element minOccurs=\"0\" name=\"note\" type=\"xsd:string\"/>",
        };
        for (const char* d : declarations) EXPECT_TRUE(Contains(places, d)) << d << "\n" << places;
        // The geometry type is chosen per feature type: places has single points, while stations
        // is declared as multi-point and parcels as multi-surface.
        EXPECT_TRUE(Contains(TypeBlock(schema, "stations"), "type=\"gml:MultiPointPropertyType\""));
        EXPECT_TRUE(
            Contains(TypeBlock(schema, "parcels"), "type=\"gml:MultiSurfacePropertyType\""));
        EXPECT_FALSE(Contains(schema, "type=\"\""));
    });
}

TEST_F(DescribeFeatureTypeOperation, OutputFormats) {
    WithService([&](Ostrel& service) {
        // XMLSCHEMA in any case is the GML 2 schema, except that 2.0.0 always is GML 3.2.
        std::string schema = Get(service, "1.1.0", "&TYPENAME=roads&OUTPUTFORMAT=xmlSchema");
        // Without an output format, 1.1.0 declares this geometry as gml:MultiCurvePropertyType, so
        // the GML 2 type shows that the format was followed.
        EXPECT_TRUE(Contains(schema, "type=\"gml:MultiLineStringPropertyType\"")) << schema;
        EXPECT_TRUE(Contains(schema, "substitutionGroup=\"gml:_Feature\""));
        schema = Post(service, "2.0.0", "<TypeName>roads</TypeName>", " outputFormat='XMLSCHEMA'");
        // The same format on 2.0.0 must change nothing: the element and curve type are the ones
        // listed for 2.0.0 in kVersions.
        EXPECT_TRUE(Contains(schema, "substitutionGroup=\"gml:AbstractFeature\"")) << schema;
        EXPECT_TRUE(Contains(schema, "type=\"gml:MultiCurvePropertyType\""));
        schema = Get(service, "1.0.0", "&TYPENAME=roads&OUTPUTFORMAT=GML2");
        EXPECT_TRUE(Contains(schema, "type=\"gml:MultiLineStringPropertyType\"")) << schema;

        // Formats of another GML generation than the version's still give a schema that
        // compiles with the GML schema it imports.
        const struct {
            // The formats go into a query string unchanged, so spaces are written %20 and the plus
            // sign %2B; a bare plus would be read as a space.
            std::string version, format;
        } mixed[] = {{"1.0.0", "text/xml;%20subtype=gml/3.1.1"},
                     {"1.0.0", "application/gml%2Bxml;%20version=3.2"},
                     {"1.1.0", "application/gml%2Bxml;%20version=3.2"}};
        for (const auto& m : mixed) {
            schema = Get(service, m.version, "&OUTPUTFORMAT=" + m.format);
            // The collection follows the version of the request, not the format asked for, since
            // that version decides which GML schema the document imports.
            const VersionCase& c = m.version == "1.0.0" ? kVersions[0] : kVersions[1];
            std::string collection = ValidateCollection(schema, c.version, c.member);
            EXPECT_EQ(collection.rfind("valid ", 0), 0u) << m.format << "\n" << collection;
        }

        std::string report = Get(service, "1.1.0", "&TYPENAME=roads&OUTPUTFORMAT=bogus");
        EXPECT_TRUE(Contains(report, "Unsupported output format: bogus.")) << report;
        EXPECT_TRUE(Contains(report, "ExceptionReport"));
        // The report must stand alone, with no part of a schema left in the stream.
        EXPECT_FALSE(Contains(report, "xsd:schema"));
    });

    // From here the functions are called directly on the test's own thread, without a service. The
    // code starts at -1 so that the 0 expected below must have been written by the call.
    LONG code = -1;
    EXPECT_EQ(CheckXmlSchemaOutputFormat(u"XmlSchema", &code), S_OK);
    EXPECT_EQ(code, 0);
    // Clears this thread's error info, so that whatever is read after the failing call was set by
    // that call.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(CheckXmlSchemaOutputFormat(u"GML9", &code), E_INVALIDARG);
    ComPtr<IErrorInfo> info;
    // GetErrorInfo returns S_FALSE when nothing is set, so S_OK shows that the failure left a
    // description. The call also takes the object off the thread.
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    BString text;
    info->GetDescription(text.Put());
    EXPECT_EQ(text.View(), u"Unrecognized output format.");
    // The code depends on text and version together: GML2 gives 0 with version 2 but 6 with
    // version 4, and the gml/3.1.1 format gives 3 with version 3 but 0 with version 2. XMLSCHEMA
    // is accepted in upper and lower case.
    const struct {
        const char16_t* text;
        LONG version;
        HRESULT hr;
        LONG code;
    } cases[] = {{u"XMLSCHEMA", 3, S_OK, 0},
                 {u"xmlschema", 2, S_OK, 0},
                 {u"XMLSCHEMA", 4, S_OK, 6},
                 {u"GML2", 4, S_OK, 6},
                 {u"text/xml; subtype=gml/3.1.1", 3, S_OK, 3},
                 {u"GML2", 2, S_OK, 0},
                 // The declarations follow the GML schema the version's document imports.
                 {u"text/xml; subtype=gml/3.1.1", 2, S_OK, 0},
                 {u"application/gml+xml; version=3.2", 2, S_OK, 0},
                 {u"application/gml+xml; version=3.2", 3, S_OK, 3},
                 {u"nope", 3, E_INVALIDARG, -1},
                 {u"nope", 4, E_INVALIDARG, -1}};
    for (const auto& c : cases) {
        LONG got = -1;
        EXPECT_EQ(DescribeFeatureTypeOutputFormat(c.text, c.version, &got), c.hr);
        // The code is compared only on success; the -1 in the failing rows is a filler and says
        // nothing about the output after an error.
        if (c.hr == S_OK) {
            EXPECT_EQ(got, c.code);
        }
    }
}

TEST_F(DescribeFeatureTypeOperation, UnknownTypeGivesTheReportOfTheVersion) {
    WithService([&](Ostrel& service) {
        const struct {
            std::string version;
            std::string root;
            std::string reportVersion;
        } cases[] = {{"1.0.0", "ogc:ServiceExceptionReport", "1.2.0"},
                     {"1.1.0", "ows:ExceptionReport", "1.1.0"},
                     {"2.0.0", "ows:ExceptionReport", "2.0.0"}};
        for (const auto& c : cases) {
            for (bool post : {false, true}) {
                // One unknown name refuses the whole request, though places exists and comes
                // first. POST gives the unknown name with a prefix and GET without, and the
                // message below shows the bare name in both cases.
                std::string report = post ? Post(service, c.version,
                                                 "<TypeName>places</TypeName>"
                                                 "<TypeName>vorn:nowhere</TypeName>")
                                          : Get(service, c.version, "&TYPENAME=places,nowhere");
                EXPECT_TRUE(Contains(report, c.root)) << report;
                // The version of the report is not always that of the request: a 1.0.0 request is
                // answered with a report of version 1.2.0.
                EXPECT_TRUE(Contains(report, "version=\"" + c.reportVersion + "\"")) << report;
                EXPECT_TRUE(
                    Contains(report, "The feature type nowhere is not offered by this service."))
                    << report;
                EXPECT_FALSE(Contains(report, "xsd:schema")) << report;
            }
        }
    });
}

TEST_F(DescribeFeatureTypeOperation, CompliantFormOnEveryVersion) {
    ServiceOptions options;
    options.properties = {{"BeWFS100Compliant", "true"}};
    WithService(
        [&](Ostrel& service) {
            // Stops here if the property did not reach the service, since the checks below would
            // then fail for a misleading reason.
            ASSERT_TRUE(service.BeWFS100Compliant());
            for (const std::string version : {"1.0.0", "1.1.0"}) {
                // owners is requested although its block is not examined: the collection validated
                // below holds an owners feature, so the schema must declare it.
                std::string schema =
                    Get(service, version, "&TYPENAME=places,roads,parcels,rivers,owners");
                std::string places = TypeBlock(schema, "places");
                // The object id is left out; the geometry is a reference to the GML 2 property.
                EXPECT_FALSE(Contains(places, "name=\"fid\"")) << places;
                EXPECT_TRUE(Contains(places,
                                     "<xsd:element ref=\"gml:pointProperty\" "
                                     "minOccurs=\"0\"/>"))
                    << places;
                // Columns of one line or polygon per feature take the single-part property;
                // a multi-part column the aggregate property of the version.
                const bool gml2 = version == "1.0.0";
                EXPECT_TRUE(Contains(TypeBlock(schema, "roads"), "ref=\"gml:lineStringProperty\""));
                EXPECT_TRUE(Contains(TypeBlock(schema, "parcels"), "ref=\"gml:polygonProperty\""));
                // rivers is the multi-part case. Its property element differs between the
                // versions, while those of roads and parcels are the same in both.
                EXPECT_TRUE(Contains(TypeBlock(schema, "rivers"),
                                     gml2 ? "ref=\"gml:multiLineStringProperty\""
                                          : "ref=\"gml:multiCurveProperty\""))
                    << TypeBlock(schema, "rivers");
                // Dates as xsd:date, optional last; strings without a length restriction.
                EXPECT_TRUE(Contains(places,
                                     "<xsd:element name=\"founded\" type=\"xsd:date\" "
                                     "minOccurs=\"0\"/>"));
                // In the normal form this field is restricted to 8 characters; here it is a plain
                // string, and maxLength may not occur in the block at all.
                EXPECT_TRUE(Contains(places, "<xsd:element name=\"code\" type=\"xsd:string\"/>"));
                EXPECT_FALSE(Contains(places, "maxLength"));
                EXPECT_TRUE(Contains(ValidateSchema(schema), "valid ")) << schema;
                // The members in kVersions cannot serve here: they contain vorn:fid, which this
                // form does not declare, so the collection would not validate.
                std::string member = version == "1.0.0"
                                         ? "<gml:featureMember><vorn:owners fid='o.1'>"
                                           "<vorn:owner>A</vorn:owner></vorn:owners>"
                                           "</gml:featureMember>"
                                         : "<gml:featureMember><vorn:owners gml:id='o.1'>"
                                           "<vorn:owner>A</vorn:owner></vorn:owners>"
                                           "</gml:featureMember>";
                std::string collection = ValidateCollection(schema, version, member);
                EXPECT_EQ(collection.rfind("valid ", 0), 0u) << collection;
            }
            // GML 3.2 has no line or polygon property elements: geometries keep their types.
            std::string schema = Get(service, "2.0.0", "&TYPENAME=places,roads,parcels,owners");
            // The type is the usual 2.0.0 one, but the compliant form still shows in minOccurs,
            // which comes after the type instead of before the name.
            EXPECT_TRUE(Contains(TypeBlock(schema, "roads"),
                                 "<xsd:element name=\"geom\" type=\"gml:MultiCurvePropertyType\" "
                                 "minOccurs=\"0\"/>"))
                << schema;
            EXPECT_FALSE(Contains(schema, "ref=\"gml:"));
            std::string collection = ValidateCollection(
                schema, "2.0.0",
                "<wfs:member><vorn:owners gml:id='o.1'><vorn:owner>A</vorn:owner></vorn:owners>"
                "</wfs:member>");
            EXPECT_EQ(collection.rfind("valid ", 0), 0u) << collection;
        },
        options);
}

TEST_F(DescribeFeatureTypeOperation, HiddenFieldsAreLeftOut) {
    ServiceOptions options;
    options.kind = server_config::ServiceKind::GeoData;
    server_config::LayerConfig places;
    places.table = "places";
    // The sample table has both fields, as the declarations in
    // FieldsAndGeometriesAreDeclaredByType show, so their absence below is due to this setting.
    places.hiddenFields = {"pop", "note"};
    options.layers = {places};
    WithService(
        [&](Ostrel& service) {
            std::string schema = Get(service, "1.1.0", "&TYPENAME=places");
            // Proves that a schema with ordinary fields came back; an exception report would pass
            // the two absence checks below as well.
            EXPECT_TRUE(Contains(schema, "name=\"area_km\"")) << schema;
            EXPECT_FALSE(Contains(schema, "name=\"pop\""));
            EXPECT_FALSE(Contains(schema, "name=\"note\""));
        },
        options);
}

TEST_F(DescribeFeatureTypeOperation, ReadContext) {
    ServiceOptions options;
    options.properties = {{"DetermineAxisOrderFromSRSNameFormat", "true"}};
    WithService(
        [&](Ostrel& service) {
            ComPtr<IPropertySet> context;
            ComPtr<IXMLFlags> flags;
            // The two numbers come back as properties of the context: 1 as geometryFormat and 0 as
            // defaultAxisOrder.
            ASSERT_EQ(MakeReadContext(service, 1, 0, context.Put(), flags.Put()), S_OK);
            Variant axis, format;
            context->GetProperty(u"defaultAxisOrder", axis.Put());
            context->GetProperty(u"geometryFormat", format.Put());
            // lVal holds the value only when the variant is a VT_I4, so the type is checked along
            // with it.
            EXPECT_EQ(axis.vt, VT_I4);
            EXPECT_EQ(axis.lVal, 0);
            EXPECT_EQ(format.vt, VT_I4);
            EXPECT_EQ(format.lVal, 1);
            VARIANT_BOOL determine = VARIANT_FALSE;
            flags->Get(u"determineAOFromSRSFormat", &determine);
            // Compared with the service's own setting, so the flag has to agree with the service
            // rather than with a literal.
            EXPECT_EQ(determine, service.DetermineAxisOrder());
        },
        options);
}

}  // namespace
