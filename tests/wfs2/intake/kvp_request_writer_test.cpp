/*
 * Feeds key-value query strings to KvpParser and checks what comes back: the XML request text, the
 * canonical operation name and the entries left in an ExceptionReport. The tests go through Write,
 * which runs one query on a fresh parser and gathers the outcome in a Written, so no state passes
 * from one query to the next. Expected texts are built from shared header strings and compared
 * character for character where the form matters. Elsewhere the tests search for fragments, run
 * XmlParseProblem for well-formedness or ValidateXml for the schemas. Parse's return value and the
 * report are separate signals: a request can return true and still carry an exception.
 */
#include <gtest/gtest.h>

#include "com/bstr.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/kvp_parser.h"
#include "xml_test_support.h"

namespace {

// Narrows UTF-16 for the failure messages, which are assembled as UTF-8.
std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

// The attributes expected on a 2.0.0 root element. Whole texts are compared, so the order, the
// two-space indent and the closing newline all count. The app line comes from the default prefix
// and uri of Write, so a change there must be made here too.
const std::u16string kHeader20 =
    u"  xmlns=\"http://www.opengis.net/wfs/2.0\"\n"
    u"  xmlns:wfs=\"http://www.opengis.net/wfs/2.0\"\n"
    u"  xmlns:ogc=\"http://www.opengis.net/ogc\"\n"
    u"  xmlns:fes=\"http://www.opengis.net/fes/2.0\"\n"
    u"  xmlns:gml=\"http://www.opengis.net/gml/3.2\"\n"
    u"  xmlns:app=\"http://example.com/app\"\n"
    u"  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    u"  version=\"2.0.0\"\n"
    u"  service=\"WFS\"\n";

// The 1.x counterpart of kHeader20. It has no fes declaration, and wfs and gml take their
// unversioned URIs; the version attribute is the one part that varies.
std::u16string Header1(std::u16string_view version) {
    return u"  xmlns=\"http://www.opengis.net/wfs\"\n"
           u"  xmlns:wfs=\"http://www.opengis.net/wfs\"\n"
           u"  xmlns:ogc=\"http://www.opengis.net/ogc\"\n"
           u"  xmlns:gml=\"http://www.opengis.net/gml\"\n"
           u"  xmlns:app=\"http://example.com/app\"\n"
           u"  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
           u"  version=\"" +
           std::u16string(version) + u"\"\n  service=\"WFS\"\n";
}

// A 2.0.0 filter's gml prefix is GML 3.2, as in the document header.
const std::u16string kQueryNs20 =
    u" xmlns:wfs=\"http://www.opengis.net/wfs/2.0\"\n"
    u" xmlns=\"http://www.opengis.net/fes/2.0\"\n"
    u" xmlns:gml=\"http://www.opengis.net/gml/3.2\"\n";

// Owns everything a test looks at after the parser is gone. Write hands the parser the address of
// report, so the entries land here directly, while xml and operation are filled in after parsing.
struct Written {
    bool result = false;
    std::u16string xml;
    std::u16string operation;
    ExceptionReport report;
};

// Init must come before Parse, since it supplies the application prefix, its URI and the report
// that Parse writes to. The Written is declared ahead of the parser and so is destroyed after it,
// which keeps the report pointer valid for the parser's whole life. The XML and the operation are
// read even when Parse returns false, because the refusal tests look at them too.
Written Write(std::u16string_view query, std::u16string_view prefix = u"app",
              std::u16string_view uri = u"http://example.com/app") {
    Written w;
    KvpParser parser;
    parser.Init(prefix, uri, &w.report);
    w.result = parser.Parse(query);
    w.xml = parser.GetXmlRequest();
    w.operation = parser.GetRequest();
    return w;
}

// Joins the exception texts one to a line, to show in a failure which entries were not expected.
// An empty report gives an empty string.
std::string Entries(const ExceptionReport& r) {
    std::string s;
    for (const std::u16string& t : r.m_texts) s += U8(t) + "\n";
    return s;
}

// Whole texts for the forms the engine's readers rely on.
TEST(KvpRequestWriter, ExactTexts) {
    struct Case {
        std::u16string query;
        std::u16string operation;
        std::u16string xml;
        // Rows that leave this out are compared in full. Those that set it to false end their
        // expected text early and check only the part under test.
        bool whole = true;  // false: xml is the start of the text
    };
    // Rows without a version expect the 2.0.0 header. Several rows pin a conversion:
    // getcapabilities comes back as GetCapabilities, bbox 1,2,3,4 becomes the corner pairs "1,2
    // 3,4", and gml32%2Bzip is decoded to gml32+zip. The type attribute on wfs:Query is typeNames
    // for 2.0.0 and typeName for 1.1.0. With a stored query, typeNames and the unknown key NAME
    // turn into wfs:Parameter elements, whereas propertyname becomes an ogc:PropertyName.
    const Case cases[] = {
        {u"service=WFS&request=getcapabilities", u"GetCapabilities",
         u"\n<GetCapabilities\n" + kHeader20 + u"/>\n"},
        {u"service=WFS&request=DescribeFeatureType&typeNames=a:roads,b:rivers",
         u"DescribeFeatureType",
         u"\n<DescribeFeatureType\n" + kHeader20 +
             u"\n outputFormat=\"\"\n>\n  <wfs:TypeName>a:roads</wfs:TypeName>\n"
             u"  <wfs:TypeName>b:rivers</wfs:TypeName>\n</DescribeFeatureType>\n"},
        {u"service=WFS&request=GetFeature&typeNames=a:roads", u"GetFeature",
         u"\n<GetFeature\n" + kHeader20 + u">\n<wfs:Query\n typeNames=\"a:roads\"\n" + kQueryNs20 +
             u">\n\n</wfs:Query>\n</GetFeature>\n"},
        {u"service=WFS&version=1.1.0&request=GetFeature&typeName=a:roads&srsName=EPSG:4326",
         u"GetFeature",
         u"\n<GetFeature\n" + Header1(u"1.1.0") +
             u">\n<wfs:Query\n typeName=\"a:roads\"\n srsName=\"EPSG:4326\"\n"
             u" xmlns:wfs=\"http://www.opengis.net/wfs\"\n"
             u" xmlns=\"http://www.opengis.net/ogc\"\n"
             u" xmlns:gml=\"http://www.opengis.net/gml\"\n>\n\n</wfs:Query>\n</GetFeature>\n"},
        {u"service=WFS&request=GetFeature&typeNames=t&bbox=1,2,3,4&srsName=EPSG:4326",
         u"GetFeature",
         u"\n<GetFeature\n" + kHeader20 +
             u">\n<wfs:Query typeNames=\"t\" srsName=\"EPSG:4326\">\n  <ogc:Filter>\n"
             u"    <ogc:BBOX xmlns:gml=\"http://www.opengis.net/gml\">\n"
             u"      <gml:Box srsName=\"EPSG:4326\">\n"
             u"        <gml:coordinates>1,2 3,4</gml:coordinates>\n      </gml:Box>\n"
             u"    </ogc:BBOX>\n  </ogc:Filter>\n</wfs:Query>\n</GetFeature>\n"},
        {u"service=WFS&request=GetFeature&typeNames=a&resourceid=a.1,a.2", u"GetFeature",
         u"\n<GetFeature\n" + kHeader20 +
             u">\n<wfs:Query typeNames=\"a\">\n"
             u"  <ogc:Filter xmlns=\"http://www.opengis.net/fes/2.0\">\n"
             u"    <fes:ResourceId rid=\"a.1\"/>\n    <fes:ResourceId rid=\"a.2\"/>\n"
             u"  </ogc:Filter>\n</wfs:Query>\n</GetFeature>\n"},
        {u"service=WFS&request=GetFeature&storedquery_id=Q1&typeNames=t&propertyname=p&NAME=x",
         u"GetFeature",
         u"\n<GetFeature\n" + kHeader20 +
             u">\n<StoredQuery id=\"Q1\"\n>\n  <ogc:PropertyName>p</ogc:PropertyName>\n"
             u"  <wfs:Parameter name=\"typeName\">t</wfs:Parameter>\n"
             u"  <wfs:Parameter name=\"NAME\">x</wfs:Parameter>\n</StoredQuery>\n"
             u"</GetFeature>\n"},
        {u"service=WFS&request=GetFeature&typeNames=t&resultType=hits&maxFeatures=3&"
         u"startIndex=1&count=2&outputFormat=gml32%2Bzip",
         u"GetFeature",
         u"\n<GetFeature\n" + kHeader20 +
             u"  resultType=\"hits\"\n  maxFeatures=\"3\"\n  startIndex=\"1\"\n"
             u"  count=\"2\"\n  outputFormat=\"gml32+zip\"\n>\n",
         false},
        {u"service=WFS&request=GetPropertyValue&typeNames=t&valueReference=name&outputFormat=CSV",
         u"GetPropertyValue",
         u"\n<GetPropertyValue\n" + kHeader20 +
             u"  valueReference=\"name\"\noutputFormat=\"CSV\"\n>\n<wfs:Query\n",
         false},
        {u"service=WFS&version=1.1.0&request=GetGmlObject&gmlobjectid=roads.1", u"GetGmlObject",
         u"\n<GetGmlObject \n" + Header1(u"1.1.0") +
             u">\n<ogc:GmlObjectId srsName=\"\" gml:id=\"roads.1\"/>\n</GetGmlObject>\n"},
        {u"service=WFS&request=ListStoredQueries", u"ListStoredQueries",
         u"\n<wfs:ListStoredQueries\n" + kHeader20 + u"></wfs:ListStoredQueries>\n"},
        {u"service=WFS&request=DescribeStoredQueries&storedquery_id=Q1", u"DescribeStoredQueries",
         u"\n<wfs:DescribeStoredQueries\n" + kHeader20 +
             u"  storedquery_id=\"Q1\"\n>\n</wfs:DescribeStoredQueries>\n"},
        {u"request=TestGMLParser", u"TestGMLParser",
         u"\n<wfs:TestGMLParser>\n</wfs:TestGMLParser>\n"},
    };
    // The checks are EXPECTs and stream the query, so one bad row is named and the remaining rows
    // still run.
    for (const Case& c : cases) {
        Written w = Write(c.query);
        EXPECT_TRUE(w.result) << U8(c.query);
        EXPECT_EQ(w.operation, c.operation) << U8(c.query);
        if (c.whole) {
            EXPECT_EQ(U8(w.xml), U8(c.xml)) << U8(c.query);
        } else {
            EXPECT_TRUE(w.xml.starts_with(c.xml)) << U8(c.query) << "\n" << U8(w.xml);
        }
        EXPECT_EQ(w.report.Count(), 0u) << U8(c.query) << Entries(w.report);
    }
}

// Every request text parses; the ones that are plain WFS also validate against the schemas.
TEST(KvpRequestWriter, EveryOperationAndVersionParsesAndValidWfsValidates) {
    struct Case {
        std::u16string query;
        // False means that the schema check is skipped for the row, not that validation must fail.
        // Well-formedness is checked either way.
        bool schemaValid;
    };
    const char16_t* versions[] = {u"2.0.0", u"1.1.0", u"1.0.0"};
    std::vector<Case> cases;
    // Fifteen requests for each of three versions, 45 in all. Operations that belong to another
    // version are kept in, because the parser is expected to write them without an exception as
    // well.
    for (const char16_t* v : versions) {
        const std::u16string base = u"service=WFS&version=" + std::u16string(v) + u"&";
        // Wrapped in a string_view to compare characters; comparing the two pointers directly
        // would compare addresses.
        const bool v2 = std::u16string_view(v) == u"2.0.0";
        cases.push_back({base + u"request=GetCapabilities", false});
        cases.push_back({base + u"request=DescribeFeatureType&typeName=app:roads", true});
        cases.push_back({base + u"request=DescribeFeatureType", true});
        cases.push_back({base + u"request=GetFeature&typeName=app:roads", true});
        // The feature limit is count in 2.0.0 and maxFeatures before it, and the format name goes
        // with the GML of the version. A schema-valid document needs the matching pair.
        const std::u16string format = v2 ? u"count=5&outputFormat=GML32"
                                      : std::u16string_view(v) == u"1.1.0"
                                          ? u"maxFeatures=5&outputFormat=GML3"
                                          : u"maxFeatures=5&outputFormat=GML2";
        cases.push_back(
            {base + u"request=GetFeature&typeName=app:roads,app:rivers&" + format, true});
        // The %26 keeps the ampersand from splitting the query. Once decoded, the literal is
        // A&amp;B, which is what a filter must hold as XML, since its markup is carried into the
        // document. The property element is ValueReference in 2.0.0 and PropertyName in the older
        // versions.
        cases.push_back({base + u"request=GetFeature&typeName=app:roads&filter=" +
                             std::u16string(v2 ? u"<Filter><PropertyIsEqualTo><ValueReference>"
                                                 u"name</ValueReference>"
                                               : u"<Filter><PropertyIsEqualTo><PropertyName>"
                                                 u"name</PropertyName>") +
                             u"<Literal>A%26amp;B</Literal></PropertyIsEqualTo></Filter>",
                         true});
        cases.push_back({base + u"request=GetFeature&typeName=app:roads&bbox=1,2,3,4", false});
        cases.push_back(
            {base + u"request=GetFeature&typeName=app:roads&resourceid=roads.1", false});
        cases.push_back({base + u"request=GetFeature&featureid=roads.1,roads.2", false});
        cases.push_back({base + u"request=GetFeature&storedquery_id=Q&typeName=app:roads", false});
        // GetPropertyValue was introduced with WFS 2.0, as was ListStoredQueries below, so v2
        // decides whether a schema exists to validate against.
        cases.push_back(
            {base + u"request=GetPropertyValue&typeName=app:roads&valueReference=n", v2});
        cases.push_back({base + u"request=GetGmlObject&gmlobjectid=roads.1", false});
        cases.push_back({base + u"request=ListStoredQueries", v2});
        cases.push_back({base + u"request=DescribeStoredQueries&storedquery_id=Q", false});
        cases.push_back({base + u"request=TestGMLParser", false});
    }
    for (const Case& c : cases) {
        Written w = Write(c.query);
        EXPECT_TRUE(w.result) << U8(c.query);
        EXPECT_EQ(w.report.Count(), 0u) << U8(c.query) << ": " << Entries(w.report);
        // An empty string means that the text parsed. This runs before the schema check, so a
        // failure there can be told apart from broken markup.
        EXPECT_EQ(XmlParseProblem(w.xml), "") << U8(c.query) << "\n" << U8(w.xml);
        if (c.schemaValid) {
            // The generated text starts with a newline and has no XML declaration. A declaration
            // is allowed only at the very start of a document, so it goes in front of the whole
            // text.
            std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + U8(w.xml);
            ValidationResult v = ValidateXml(utf8);
            EXPECT_TRUE(v.valid) << U8(c.query) << "\n" << v.output << U8(w.xml);
        }
    }
}

TEST(KvpRequestWriter, ValuesCannotAddMarkup) {
    // Percent-encoded as a client sends it: the '&' and '=' are part of the value.
    const std::u16string evil = u"x\"/><wfs:Insert><a>%26amp;</a></wfs:Insert><q a%3D\"";
    // Each row puts the value into a different place in the output, attribute or element text. The
    // stored query row also uses it as a parameter name: its '=' is encoded, so the first bare '='
    // still separates name from value.
    const std::u16string queries[] = {
        u"request=GetFeature&typeNames=" + evil,
        u"request=GetFeature&typeNames=t&srsName=" + evil,
        u"request=GetFeature&typeNames=t&propertyname=" + evil,
        u"request=GetFeature&typeNames=t&storedquery_id=" + evil + u"&" + evil + u"=" + evil,
        u"request=GetFeature&typeNames=t&resourceid=" + evil,
        u"request=DescribeFeatureType&typeNames=" + evil + u"&outputFormat=" + evil,
        u"request=GetGmlObject&gmlobjectid=" + evil + u"&srsName=" + evil,
        u"request=DescribeStoredQueries&storedquery_id=" + evil,
        u"request=GetCapabilities&service=" + evil,
        u"request=GetPropertyValue&typeNames=t&valueReference=" + evil,
    };
    for (const std::u16string& q : queries) {
        // Neither the result nor the report is checked here. A parser that refuses the value
        // passes, and so does one that writes it escaped, as long as no wfs:Insert tag appears and
        // the text stays well-formed.
        Written w = Write(q);
        EXPECT_EQ(w.xml.find(u"<wfs:Insert>"), std::u16string::npos) << U8(q) << U8(w.xml);
        EXPECT_EQ(XmlParseProblem(w.xml), "") << U8(q) << "\n" << U8(w.xml);
    }
}

TEST(KvpRequestWriter, AFilterCannotLeaveItsQuery) {
    // The first value would leave the whole document balanced if pasted between the query's tags,
    // so the filter has to be parsed by itself to be caught. The second is never closed. The third
    // is refused for its document type declaration, even though the element after it is complete.
    for (const char16_t* filter :
         {u"<Filter/></wfs:Query><wfs:Insert><app:roads/></wfs:Insert><wfs:Query typeNames=\"t\">",
          u"<Filter>", u"<!DOCTYPE x [<!ENTITY e 'x'>]><Filter/>"}) {
        Written w = Write(u"request=GetFeature&typeNames=t&filter=" + std::u16string(filter));
        // An ASSERT, because the next line indexes the first entry and must not run on an empty
        // report.
        ASSERT_EQ(w.report.Count(), 1u) << U8(filter);
        EXPECT_EQ(w.report.m_texts[0], u"KVP parser : parameter 'filter' is not well-formed XML.");
        EXPECT_EQ(w.xml.find(u"wfs:Insert"), std::u16string::npos);
        EXPECT_EQ(w.xml.find(u"<wfs:Query"), std::u16string::npos);
    }
}

TEST(KvpRequestWriter, FiltersPairWithTypeNamesByPosition) {
    // Several filters are given as parenthesised groups, one for each type name. The expected
    // order in the text is a, <A/>, b, <B/>, so each filter has to sit inside the query of its own
    // type.
    Written two = Write(
        u"request=GetFeature&typeNames=a,b&filter=(<Filter><A/></Filter>)"
        u"(<Filter><B/></Filter>)");
    EXPECT_EQ(two.report.Count(), 0u);
    size_t first = two.xml.find(u"typeNames=\"a\"");
    size_t second = two.xml.find(u"typeNames=\"b\"");
    ASSERT_NE(first, std::u16string::npos);
    ASSERT_NE(second, std::u16string::npos);
    EXPECT_LT(first, two.xml.find(u"<A/>"));
    EXPECT_LT(two.xml.find(u"<A/>"), second);
    EXPECT_LT(second, two.xml.find(u"<B/>"));

    // Fewer filters than types would leave the last types unfiltered: every feature of them.
    Written one = Write(u"request=GetFeature&typeNames=a,b&filter=<Filter><A/></Filter>");
    ASSERT_EQ(one.report.Count(), 1u);
    EXPECT_EQ(one.report.m_texts[0],
              u"KVP parser : parameter 'filter' not consistent with parameter 'typeNames'");
    EXPECT_EQ(one.xml.find(u"<wfs:Query"), std::u16string::npos);

    // A surplus filter is refused in the same way as a missing one. Parse still returns true and
    // the root element is closed, but the document holds no query, so the refusal shows in the
    // report and not in the result.
    Written tooMany = Write(u"request=GetFeature&typeNames=a&filter=(<F/>)(<G/>)");
    EXPECT_TRUE(tooMany.result);
    ASSERT_EQ(tooMany.report.Count(), 1u);
    EXPECT_EQ(tooMany.report.m_texts[0],
              u"KVP parser : parameter 'filter' not consistent with parameter 'typeNames'");
    EXPECT_EQ(tooMany.xml.find(u"<wfs:Query"), std::u16string::npos);
    EXPECT_TRUE(tooMany.xml.ends_with(u"</GetFeature>\n"));
}

TEST(KvpRequestWriter, NamespaceParameterAddsToTheDefaults) {
    // The form with '=' lists several bindings inside one xmlns(...), separated by commas: here a
    // and fes.
    Written w = Write(
        u"request=GetFeature&typeNames=a:roads&namespace=xmlns(a=urn:a,"
        u"fes=http://www.opengis.net/fes/2.0)&filter=<fes:Filter/>");
    EXPECT_EQ(w.report.Count(), 0u) << Entries(w.report);
    // The trailing '>' pins these two as the last declarations of their element, after the
    // defaults.
    EXPECT_NE(w.xml.find(u" xmlns:a=\"urn:a\"\n xmlns:fes=\"http://www.opengis.net/fes/2.0\"\n>"),
              std::u16string::npos)
        << U8(w.xml);
    // A filter without prefixes still reads as filter encoding.
    EXPECT_NE(w.xml.find(u" xmlns=\"http://www.opengis.net/fes/2.0\""), std::u16string::npos);
    // The 2.0 name and form; a prefix of the defaults takes the client's URI.
    Written v2 = Write(
        u"request=GetFeature&typeNames=a:roads&NAMESPACES=xmlns(a,urn:a),xmlns(gml,"
        u"http://www.opengis.net/gml/3.2)&filter=<Filter/>");
    EXPECT_EQ(v2.report.Count(), 0u) << Entries(v2.report);
    EXPECT_NE(v2.xml.find(u" xmlns:gml=\"http://www.opengis.net/gml/3.2\"\n"), std::u16string::npos)
        << U8(v2.xml);
    EXPECT_EQ(v2.xml.find(u" xmlns:gml=\"http://www.opengis.net/gml\"\n"), std::u16string::npos)
        << U8(v2.xml);
    EXPECT_NE(v2.xml.find(u" xmlns:a=\"urn:a\"\n"), std::u16string::npos) << U8(v2.xml);
    // Writing both the default and the client's binding for gml on one element would repeat an
    // attribute, which the parse refuses. The client's URI therefore has to replace the default.
    EXPECT_EQ(XmlParseProblem(v2.xml), "");
}

TEST(KvpRequestWriter, MalformedNamespaceParameterIsReported) {
    // In turn: a semicolon where the separator belongs, a binding without its xmlns(...) wrapper,
    // and a group that is never closed.
    for (const char16_t* value : {u"xmlns(a;urn:a)", u"a,urn:a", u"xmlns(a,urn:a"}) {
        Written w =
            Write(u"request=GetFeature&typeNames=a:roads&NAMESPACES=" + std::u16string(value));
        ASSERT_EQ(w.report.Count(), 1u) << Entries(w.report);
        // The text says 'namespace' whichever spelling was sent and quotes the value in full; the
        // locator below carries the key of the request in upper case.
        EXPECT_EQ(w.report.m_texts[0], u"KVP parser : parameter 'namespace' '" +
                                           std::u16string(value) + u"' not recognized.");
        EXPECT_EQ(w.report.m_locators[0], u"NAMESPACES");
    }
    // A binding with nothing before the '=' is well formed but would set the default namespace, so
    // it gets a text of its own.
    Written unnamed = Write(u"request=GetFeature&typeNames=a:roads&namespace=xmlns(=urn:a)");
    ASSERT_EQ(unnamed.report.Count(), 1u) << Entries(unnamed.report);
    EXPECT_EQ(unnamed.report.m_texts[0],
              u"KVP parser : parameter 'namespace' can not set unnamed namespaces.");
}

TEST(KvpRequestWriter, EmptyAppSchemaPrefixLeavesItsDeclarationOut) {
    // The URI is still given, so the empty prefix alone must suppress the declaration. Written out
    // it would read xmlns:="...", which is not a legal name.
    Written w = Write(u"request=GetCapabilities&service=WFS", u"", u"http://example.com/app");
    EXPECT_EQ(w.xml.find(u"xmlns:="), std::u16string::npos);
    EXPECT_EQ(XmlParseProblem(w.xml), "");
}

TEST(KvpRequestWriter, ResourceIdsOfVersion1DeclareFes) {
    // The 1.1.0 header declares no fes prefix, yet the ids are written as fes:ResourceId elements.
    // Without a declaration the prefix would be unbound.
    Written w = Write(u"version=1.1.0&request=GetFeature&typeName=a&resourceid=a.1");
    EXPECT_NE(w.xml.find(u"xmlns:fes=\"http://www.opengis.net/fes/2.0\""), std::u16string::npos);
    EXPECT_EQ(XmlParseProblem(w.xml), "") << U8(w.xml);
}

TEST(KvpRequestWriter, FeatureIdSelectsAndNamesItsType) {
    // No typeName is given, so the types come from the part of each id before the dot. From
    // roads.3, roads.9 and rivers.1 that gives "roads,rivers": each type once, in order of first
    // appearance, in a single query that holds the ids.
    Written w = Write(
        u"version=1.1.0&request=GetFeature&featureId=roads.3,roads.9,rivers.1&"
        u"propertyName=name");
    EXPECT_EQ(w.report.Count(), 0u) << Entries(w.report);
    EXPECT_NE(w.xml.find(u"<wfs:Query typeName=\"roads,rivers\">"), std::u16string::npos)
        << U8(w.xml);
    EXPECT_NE(w.xml.find(u"<fes:ResourceId rid=\"roads.9\"/>"), std::u16string::npos);
    EXPECT_NE(w.xml.find(u"<ogc:PropertyName>name</ogc:PropertyName>"), std::u16string::npos);
}

TEST(KvpRequestWriter, BboxWithReferenceSystem) {
    // The fifth bbox value is the reference system and goes to the srsName of the box. The numbers
    // are paired in the order sent, 50,5 and 51,6, with no swapping of axes for this system.
    Written w = Write(u"request=GetFeature&typeNames=t&bbox=50,5,51,6,urn:ogc:def:crs:EPSG::4326");
    EXPECT_EQ(w.report.Count(), 0u) << Entries(w.report);
    EXPECT_NE(w.xml.find(u"<gml:Box srsName=\"urn:ogc:def:crs:EPSG::4326\">"),
              std::u16string::npos);
    EXPECT_NE(w.xml.find(u"<gml:coordinates>50,5 51,6</gml:coordinates>"), std::u16string::npos);
}

TEST(KvpRequestWriter, Refusals) {
    struct Case {
        std::u16string query;
        // The expected return value of Parse. In these rows it is false when the operation is
        // refused as a whole and true when GetFeature is accepted but one of its parameters is
        // reported.
        bool result;
        std::u16string code;
        std::u16string text;
        std::u16string locator;
    };
    // A known operation that is refused appears under its canonical name, so transaction is
    // reported as Transaction, while an unknown one is quoted as sent. In the id rows app:t
    // accepts t.1, so the prefix plays no part in the match, and u.2 is the id that fails. The
    // text says 'resourceId' for featureId too, and only the locator tells which key was used. A
    // bbox goes with typeNames, but adding a filter or a stored query with ids to such a selection
    // is a conflict.
    const Case cases[] = {
        {u"request=LockFeature", false, u"OperationNotSupported",
         u"KVP parser : 'LockFeature' GET operation not supported.", u"LockFeature"},
        {u"request=GetFeatureWithLock&typeNames=t", false, u"OperationNotSupported",
         u"KVP parser : 'GetFeatureWithLock' GET operation not supported.", u"GetFeatureWithLock"},
        // An id of another type than the ones asked for selects nothing: refused.
        {u"request=GetFeature&typeNames=app:t&resourceId=t.1,u.2", true, u"InvalidParameterValue",
         u"KVP parser : parameter 'resourceId' 'u.2' names a feature of a type not in "
         u"'typeNames'.",
         u"RESOURCEID"},
        {u"version=1.1.0&request=GetFeature&typeName=t&featureId=u.2", true,
         u"InvalidParameterValue",
         u"KVP parser : parameter 'resourceId' 'u.2' names a feature of a type not in "
         u"'typeNames'.",
         u"FEATUREID"},
        {u"request=transaction", false, u"OperationNotSupported",
         u"KVP parser : 'Transaction' GET operation not supported.", u"Transaction"},
        {u"service=WFS", false, u"MissingParameterValue",
         u"KVP parser : operation '' not recognized.", u"request"},
        {u"request=GetFeatures", false, u"OperationNotSupported",
         u"KVP parser : operation 'GetFeatures' not recognized.", u"GetFeatures"},
        {u"request=GetGmlObject", false, u"InvalidParameterValue",
         u"KVP parser : parameter 'gmlobjectid' not defined.", u"gmlobjectid"},
        {u"request=GetFeature&bbox=1,2,3,4", true, u"InvalidParameterValue",
         u"KVP parser : parameter 'typeNames' '' can't be empty.", u"typeNames"},
        {u"request=GetFeature", true, u"InvalidParameterValue",
         u"KVP parser : parameter 'typeNames' '' can't be empty.", u"typeNames"},
        {u"request=GetFeature&typeNames=t&resultType=all", true, u"InvalidParameterValue",
         u"KVP parser : parameter 'resultType' 'all' not recognized.", u"resultType"},
        {u"request=GetFeature&typeNames=t&outputFormat=text/html", true, u"InvalidParameterValue",
         u"OutputFormat 'text/html' not supported.", u"outputFormat"},
        {u"request=GetFeature&typeNames=t&bbox=1,2,3,4&filter=<Filter/>", false,
         u"InvalidParameterValue",
         u"KVP parser : parameter 'typeNames', 'filter', 'storedquery_id' - only one allowed.",
         u"typeNames"},
        {u"request=GetFeature&typeNames=t&storedquery_id=Q&resourceid=t.1", false,
         u"InvalidParameterValue",
         u"KVP parser : parameter 'typeNames', 'filter', 'storedquery_id' - only one allowed.",
         u"typeNames"},
    };
    for (const Case& c : cases) {
        Written w = Write(c.query);
        EXPECT_EQ(w.result, c.result) << U8(c.query);
        // Exactly one entry is required, so a refusal must not set off further messages. The code,
        // locator and text lists run in parallel, and index 0 in each describes that same entry.
        ASSERT_EQ(w.report.Count(), 1u) << U8(c.query) << ": " << Entries(w.report);
        EXPECT_EQ(w.report.m_exceptionCodes[0], c.code) << U8(c.query);
        EXPECT_EQ(w.report.m_locators[0], c.locator) << U8(c.query);
        EXPECT_EQ(w.report.m_texts[0], c.text) << U8(c.query);
    }
    // A refused resultType leaves its attribute out and the rest of the request is written.
    Written w = Write(u"request=GetFeature&typeNames=t&resultType=all&count=4");
    EXPECT_EQ(w.xml.find(u"resultType"), std::u16string::npos);
    EXPECT_NE(w.xml.find(u"  count=\"4\""), std::u16string::npos);
    // A refused output format is left out too.
    Written f = Write(u"version=1.1.0&request=GetFeature&typeName=t&outputFormat=GEOJSON");
    EXPECT_EQ(f.xml.find(u"outputFormat"), std::u16string::npos);
    EXPECT_EQ(f.report.m_httpStatuses[0], u"400");
    // Unrecognised operation: no canonical name, nothing written.
    Written u = Write(u"request=Nope");
    EXPECT_EQ(u.operation, u"");
    EXPECT_EQ(u.xml, u"");
    // Known but unsupported, so the canonical name is still available, unlike for Nope above.
    Written l = Write(u"request=LockFeature");
    EXPECT_EQ(l.operation, u"LockFeature");
}

TEST(KvpRequestWriter, ResultTypeKeepsTheClientsCase) {
    // The value is recognised whatever its case but copied out as typed, not normalised to "hits".
    Written w = Write(u"request=GetFeature&typeNames=t&resultType=hItS");
    EXPECT_NE(w.xml.find(u"  resultType=\"hItS\"\n"), std::u16string::npos);
}

}  // namespace

namespace {

// The well-formedness check used above does refuse broken markup.
TEST(KvpRequestWriter, ParseCheckRefusesBrokenMarkup) {
    // If XmlParseProblem returned an empty string for everything, the checks above would pass
    // without testing anything. The repeated attribute matters because doubled namespace
    // declarations are caught that way, and the last line confirms that the newlines around
    // generated texts are accepted.
    EXPECT_NE(XmlParseProblem(u"<a><b></a>"), "");
    EXPECT_NE(XmlParseProblem(u"<a x=\"1\" x=\"2\"/>"), "");
    EXPECT_EQ(XmlParseProblem(u"\n<a/>\n"), "");
}

}  // namespace

// SORTBY, PROPERTYNAME and SRSNAME go into every query of a filtered request: a request of a few
// hundred kilobytes would make a document of gigabytes.
TEST(KvpRequestWriter, RepeatedParametersCannotSquareTheDocument) {
    // Builds as many filters as type names, since unequal counts would be refused for that reason
    // before the size could matter.
    auto request = [](int types, int sortItems) {
        std::u16string q = u"request=GetFeature&version=2.0.0&typeNames=";
        std::u16string filters;
        for (int i = 0; i < types; ++i) {
            q += i ? u",t" : u"t";
            filters += u"(<Filter/>)";
        }
        q += u"&filter=" + filters + u"&sortBy=";
        for (int i = 0; i < sortItems; ++i) q += i ? u",name" : u"name";
        return q;
    };
    // The query itself is only about 90,000 characters. Its sort list is 24,999 characters long,
    // and repeating it in 5000 queries would come to roughly 125 million.
    Written big = Write(request(5000, 5000));
    ASSERT_EQ(big.report.Count(), 1u);
    EXPECT_EQ(big.report.m_texts[0], u"KVP parser : the request is too large to be read.");
    EXPECT_EQ(big.xml.find(u"<wfs:Query"), std::u16string::npos);
    // Enough room for the root element and its header, so the refusal has to come before the
    // queries are written out and not after.
    EXPECT_LT(big.xml.size(), 4096u);

    // A thousand queries that each repeat a 14-character sort list add only 14,000 characters. The
    // limit must follow the expanded size and not refuse a request for its number of types.
    Written usual = Write(request(1000, 3));
    EXPECT_EQ(usual.report.Count(), 0u) << Entries(usual.report);
    size_t queries = 0;
    // Searching on from at + 1 steps past the match just counted; searching from at would find the
    // same one forever.
    for (size_t at = usual.xml.find(u"<wfs:Query"); at != std::u16string::npos;
         at = usual.xml.find(u"<wfs:Query", at + 1))
        ++queries;
    EXPECT_EQ(queries, 1000u);
}

// A selection given with nothing in it must not read as no selection, which is every feature.
TEST(KvpRequestWriter, EmptySelectionsAreRefused) {
    // Blank comes in three forms here: no value, separators only, and spaces that appear once %20
    // is decoded. The locator is the upper-case key that was sent, so featureId and resourceId
    // stay distinguishable.
    const struct {
        const char16_t* query;
        const char16_t* locator;
    } cases[] = {
        {u"request=GetFeature&typeNames=t&resourceId=", u"RESOURCEID"},
        {u"request=GetFeature&typeNames=t&resourceId=,,,,", u"RESOURCEID"},
        {u"request=GetFeature&version=1.1.0&typeName=t&featureId=", u"FEATUREID"},
        {u"request=GetFeature&typeNames=t&filter=", u"FILTER"},
        {u"request=GetFeature&typeNames=t&filter=%20%20", u"FILTER"},
    };
    for (const auto& c : cases) {
        Written w = Write(c.query);
        ASSERT_EQ(w.report.Count(), 1u) << U8(c.query);
        EXPECT_EQ(w.report.m_locators[0], c.locator) << U8(c.query);
        // The report alone is not enough: a query written without its selection would still ask
        // for all features of the type.
        EXPECT_EQ(w.xml.find(u"<wfs:Query"), std::u16string::npos) << U8(c.query);
    }
    // Absent, they select as they always did.
    Written plain = Write(u"request=GetFeature&typeNames=t");
    EXPECT_EQ(plain.report.Count(), 0u);
    EXPECT_NE(plain.xml.find(u"<wfs:Query"), std::u16string::npos);
}
