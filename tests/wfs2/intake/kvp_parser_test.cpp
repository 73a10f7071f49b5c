/*
 * Drives KvpParser with query strings and checks the three places where its results show: the
 * public fields, the request XML and the exception report. Init must come first, since it sets the
 * namespace and the report that Parse writes to and clears what an earlier query left. Parse
 * splits the query into pairs, decodes the values and stores them. Some faults stop it and make it
 * return false, while a bad value of a known parameter adds an entry and Parse still returns true.
 * Later tests call the static text checks and ParseNamespaces directly.
 */
#include "wfs2/intake/kvp_parser.h"

#include <gtest/gtest.h>

#include "com/bstr.h"
#include "wfs2/intake/exception_report.h"

namespace {

std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

// The locator a KVP entry must carry: the parameter its text names, "outputFormat" for a
// refused format, else "Unknown".
inline std::u16string ExpectedKvpLocator(std::u16string_view text) {
    constexpr std::u16string_view kNamed = u"parameter '";
    const size_t start = text.find(kNamed);
    if (start != std::u16string_view::npos) {
        const size_t from = start + kNamed.size();
        return std::u16string(text.substr(from, text.find(u'\'', from) - from));
    }
    if (text.starts_with(u"OutputFormat '")) return u"outputFormat";
    return u"Unknown";
}

class KvpParserTest : public ::testing::Test {
  protected:
    // The parser gets the address of the fixture's report, so entries show up there without being
    // passed back.
    void SetUp() override { parser.Init(u"app", u"http://example.com/app", &report); }
    bool Parse(std::u16string_view query) { return parser.Parse(query); }
    // The one entry the parser added, as (code, locator, text, status).
    void ExpectOnlyEntry(std::u16string_view code, std::u16string_view text) {
        // Fatal only for this helper: it returns before indexing the lists, but the test that
        // called it goes on.
        ASSERT_EQ(report.Count(), 1u) << (report.Count() ? U8(report.m_texts[0]) : "");
        EXPECT_EQ(report.m_sources[0], u"KvpParser");
        EXPECT_EQ(report.m_exceptionCodes[0], code);
        EXPECT_EQ(report.m_locators[0], ExpectedKvpLocator(text));
        EXPECT_EQ(report.m_texts[0], text) << U8(report.m_texts[0]);
        EXPECT_EQ(report.m_httpStatuses[0], u"400");
    }
    // Declared before the parser and so destroyed after it, which keeps the address given to Init
    // valid for the parser's whole life.
    ExceptionReport report;
    KvpParser parser;
};

TEST_F(KvpParserTest, TypeNamesAccumulateAndVersionDefaults) {
    EXPECT_TRUE(Parse(u"service=WFS&request=GetFeature&typeNames=a:roads&typeNames=b:rivers"));
    // Repeated typeNames are joined with a comma, unlike count, where the last value replaces the
    // earlier one.
    EXPECT_EQ(parser.m_typeNames, u"a:roads,b:rivers");
    // The query has no version, so this is the default from the getter.
    EXPECT_EQ(parser.GetVersion(), u"2.0.0");
    EXPECT_EQ(parser.GetService(), u"WFS");
    EXPECT_EQ(parser.GetRequest(), u"GetFeature");
    EXPECT_TRUE(parser.m_extraNames.empty());
    EXPECT_EQ(report.Count(), 0u);
}

// Two lists of types would make queries some of which no filter pairs with.
TEST_F(KvpParserTest, TypeNameBesideTypeNamesIsRefused) {
    EXPECT_FALSE(Parse(u"service=WFS&request=GetFeature&typeNames=a:roads&typeName=b:rivers"));
    ASSERT_EQ(report.Count(), 1u);
    EXPECT_EQ(report.m_locators[0], u"TYPENAMES");
    // Holds for an empty request too: what matters is that no query was built from either of the
    // two lists.
    EXPECT_EQ(parser.GetXmlRequest().find(u"<wfs:Query"), std::u16string::npos);
}

TEST_F(KvpParserTest, NamesMatchWithoutCaseButWholly) {
    EXPECT_TRUE(Parse(u"SERVICE=WFS&REQUEST=GetCapabilities&VeRsIoN=1.1.0&versionX=7&typ=1"));
    EXPECT_EQ(parser.m_service, u"WFS");
    EXPECT_EQ(parser.m_request, u"GetCapabilities");
    EXPECT_EQ(parser.m_version, u"1.1.0");
    // No prefix matching: these are stored-query parameters, not version or typeName.
    ASSERT_EQ(parser.m_extraNames.size(), 2u);
    EXPECT_EQ(parser.m_extraNames[0], u"versionX");
    EXPECT_EQ(parser.m_extraNames[1], u"typ");
}

// A name that the parser does not know is kept and not refused. The two lists are parallel, and a
// repeated name such as myParam gets a second place in both, neither joined nor overwritten.
TEST_F(KvpParserTest, UnknownParametersKeepTheirOrder) {
    EXPECT_TRUE(Parse(u"request=GetFeature&typeNames=t&myParam=7&other=x&myParam=8"));
    EXPECT_EQ(parser.m_extraNames, (std::vector<std::u16string>{u"myParam", u"other", u"myParam"}));
    EXPECT_EQ(parser.m_extraValues, (std::vector<std::u16string>{u"7", u"x", u"8"}));
}

TEST_F(KvpParserTest, LastValueWinsAndPropertyNameStarIsEmpty) {
    EXPECT_TRUE(Parse(u"request=GetFeature&typeNames=t&count=1&count=2&propertyname=*"));
    EXPECT_EQ(parser.m_count, u"2");
    // "*" asks for all properties and is stored as an empty text, the same as when the parameter
    // is absent.
    EXPECT_EQ(parser.m_propertyName, u"");
    // A second parser, so that the "*" from the first query can't affect the list expected here.
    KvpParser other;
    other.Init(u"app", u"urn:app", &report);
    other.Parse(u"request=GetFeature&typeNames=t&propertyName=a,b");
    EXPECT_EQ(other.m_propertyName, u"a,b");
}

TEST_F(KvpParserTest, ValuesAreDecodedAfterSplitting) {
    // An encoded '&' and '=' stay inside the value; '+' is a blank, "%2B" a plus.
    EXPECT_TRUE(
        Parse(u"request=GetFeature&typeNames=t&myParam=a%26b%3Dc+d%2Be&"
              u"filter=%3CFilter%3E%3CPropertyIsEqualTo%3E%3CValueReference%3Ename"
              u"%3C%2FValueReference%3E%3CLiteral%3EA%26amp%3BB%3C%2FLiteral%3E"
              u"%3C%2FPropertyIsEqualTo%3E%3C%2FFilter%3E"));
    ASSERT_EQ(parser.m_extraValues.size(), 1u);
    EXPECT_EQ(parser.m_extraValues[0], u"a&b=c d+e");
    // Decoding happens once: "%26amp%3B" becomes "&amp;" and stays an entity. A second round of
    // unescaping would leave a bare "&" and break the filter's XML.
    EXPECT_EQ(parser.m_filter,
              u"<Filter><PropertyIsEqualTo><ValueReference>name</ValueReference>"
              u"<Literal>A&amp;B</Literal></PropertyIsEqualTo></Filter>");
    EXPECT_EQ(report.Count(), 0u);
}

// "%C3%A4" is two bytes of one character and "%E2%82%AC" three. The malformed "%ZZ" and "%4" stay
// as they are; x is an unknown parameter, so its value is found among the extra ones.
TEST_F(KvpParserTest, NonAsciiValuesDecodeAsUtf8) {
    EXPECT_TRUE(Parse(u"request=GetFeature&typeNames=app:St%C3%A4dte%E2%82%AC&x=%ZZ%4"));
    EXPECT_EQ(parser.m_typeNames, u"app:St\u00e4dte\u20ac");
    EXPECT_EQ(parser.m_extraValues[0], u"%ZZ%4");
}

// Only the first "=" parts the name from the value; those in the filter's attributes belong to the
// value.
TEST_F(KvpParserTest, FilterKeepsInnerEqualsSigns) {
    EXPECT_TRUE(Parse(u"request=GetFeature&typeNames=t&filter=<Filter a=\"1\" b='2'/>"));
    EXPECT_EQ(parser.m_filter, u"<Filter a=\"1\" b='2'/>");
}

TEST_F(KvpParserTest, StopsAtTheFirstPairWithoutEquals) {
    // The handle parameter would be refused with an entry of its own, so a single entry proves
    // that nothing after "junk" was read.
    EXPECT_FALSE(Parse(u"request=GetFeature&junk&handle=x"));
    ExpectOnlyEntry(u"InvalidParameterValue", u"KVP parser : syntax error in pair 'junk'.");
}

TEST_F(KvpParserTest, EmptyPiecesAreSkipped) {
    EXPECT_TRUE(Parse(u"&&request=GetCapabilities&&service=WFS&"));
    EXPECT_EQ(report.Count(), 0u);
}

// SORTBY becomes the SortBy of each query: properties in order, each with its order if given.
TEST_F(KvpParserTest, SortByBecomesTheQuerysSortBy) {
    ExceptionReport r;
    KvpParser p;
    p.Init(u"app", u"urn:app", &r);
    // Both "%20" and "+" decode to the blank between property and order. "a%26b" becomes "a&b" and
    // must be escaped again as "a&amp;b" in the XML. For pop no order is given, and so no
    // SortOrder element may appear.
    ASSERT_TRUE(
        p.Parse(u"service=WFS&version=2.0.0&request=GetFeature&typeNames=t&"
                u"SORTBY=name%20DESC,pop,a%26b+ASC"));
    EXPECT_EQ(r.Count(), 0u);
    const std::u16string xml = p.GetXmlRequest();
    EXPECT_NE(xml.find(u"<fes:SortProperty><fes:ValueReference>name</fes:ValueReference>"
                       u"<fes:SortOrder>DESC</fes:SortOrder></fes:SortProperty>"
                       u"<fes:SortProperty><fes:ValueReference>pop</fes:ValueReference>"
                       u"</fes:SortProperty><fes:SortProperty><fes:ValueReference>a&amp;b"
                       u"</fes:ValueReference><fes:SortOrder>ASC</fes:SortOrder>"),
              std::u16string::npos)
        << U8(xml);
}

TEST_F(KvpParserTest, RefusedParameterNames) {
    const char16_t* names[] = {u"featureversion",
                               u"expiry",
                               u"traversexlinkdepth",
                               u"traversexlinkexpiry",
                               u"proptravxlinkdepth",
                               u"proptravxlinkexpiry",
                               u"lockaction",
                               u"handle",
                               u"resolve",
                               u"resolvedepth",
                               u"resolvetimeout",
                               u"aliases",
                               u"FILTER_LANGUAGE"};
    // Each name gets a new parser and report, so the single entry belongs to that name alone.
    for (const char16_t* name : names) {
        ExceptionReport r;
        KvpParser p;
        p.Init(u"app", u"urn:app", &r);
        // The refused name stands between two accepted parameters, so that the check of
        // m_typeNames below can show where parsing stopped.
        EXPECT_FALSE(p.Parse(u"request=GetFeature&" + std::u16string(name) + u"=x&typeNames=t"));
        ASSERT_EQ(r.Count(), 1u) << U8(name);
        EXPECT_EQ(r.m_texts[0],
                  u"KVP parser : parameter '" + std::u16string(name) + u"' not supported.");
        EXPECT_EQ(r.m_exceptionCodes[0], u"InvalidParameterValue");
        // Parsing stopped there: typeNames after it was never read.
        EXPECT_EQ(p.m_typeNames, u"");
    }
}

TEST_F(KvpParserTest, AnOperationNotOfferedIsRefusedWhateverParametersItCarries) {
    // The operation is the fault, not its EXPIRY or LOCKACTION, wherever REQUEST stands.
    const std::u16string queries[] = {
        u"request=LockFeature&expiry=5&typeNames=t",
        u"expiry=5&REQUEST=getfeaturewithlock&typeNames=t",
        u"lockaction=SOME&request=LockFeature",
        u"request=Transaction&handle=h",
    };
    // Matches the queries by index. The names are in their standard spelling, which the entry must
    // use even when the query wrote "getfeaturewithlock".
    const std::u16string_view operations[] = {u"LockFeature", u"GetFeatureWithLock", u"LockFeature",
                                              u"Transaction"};
    for (size_t i = 0; i < std::size(queries); ++i) {
        ExceptionReport r;
        KvpParser p;
        p.Init(u"app", u"urn:app", &r);
        EXPECT_FALSE(p.Parse(queries[i]));
        ASSERT_EQ(r.Count(), 1u) << U8(queries[i]);
        EXPECT_EQ(r.m_exceptionCodes[0], u"OperationNotSupported") << U8(queries[i]);
        EXPECT_EQ(r.m_locators[0], operations[i]) << U8(queries[i]);
        EXPECT_EQ(r.m_texts[0], u"KVP parser : '" + std::u16string(operations[i]) +
                                    u"' GET operation not supported.");
    }
}

TEST_F(KvpParserTest, InvalidVersions) {
    struct Case {
        std::u16string query;
        std::u16string text;
    };
    // An empty version is refused, while an absent one falls back to 2.0.0. The last case shows
    // that the text quotes the decoded value, with "<" and not "%3C".
    const Case cases[] = {
        {u"request=GetCapabilities&version=2.0",
         u"KVP parser : parameter 'version' '2.0' not valid."},
        {u"request=GetCapabilities&version=", u"KVP parser : parameter 'version' '' not valid."},
        {u"request=GetCapabilities&version=2.0.0%3Cx",
         u"KVP parser : parameter 'version' '2.0.0<x' not valid."},
    };
    for (const Case& c : cases) {
        ExceptionReport r;
        KvpParser p;
        p.Init(u"app", u"urn:app", &r);
        EXPECT_FALSE(p.Parse(c.query));
        ASSERT_EQ(r.Count(), 1u);
        EXPECT_EQ(r.m_texts[0], c.text);
        // A refused version must leave no request XML behind that a caller could run by mistake.
        EXPECT_EQ(p.GetXmlRequest(), u"");
    }
}

TEST_F(KvpParserTest, InitResetsAndGettersStartEmpty) {
    EXPECT_EQ(parser.GetXmlRequest(), u"");
    EXPECT_EQ(parser.GetVersion(), u"2.0.0");
    // The result is not needed; the call only fills the fields that Init has to clear.
    Parse(u"request=GetFeature&typeNames=t&srsName=EPSG:4326");
    parser.Init(u"app", u"urn:app", &report);
    EXPECT_EQ(parser.m_typeNames, u"");
    EXPECT_EQ(parser.m_srsName, u"");
    EXPECT_EQ(parser.GetXmlRequest(), u"");
    EXPECT_EQ(parser.GetRequest(), u"");
}

TEST(KvpParserText, IntegerAndNumberTexts) {
    // "+-" and the empty text pass, so true does not mean that there is a number to read. A caller
    // has to rule those out itself, as Parse must do for "count=%2B-" in the Validations test.
    for (const char16_t* t : {u"10", u"-5", u"+-", u""}) EXPECT_TRUE(KvpParser::IsIntegerText(t));
    for (const char16_t* t : {u"10.5", u"ten", u"1e3"}) EXPECT_FALSE(KvpParser::IsIntegerText(t));
    // A trailing point is accepted, but an exponent or, unlike for integers, an empty text is not.
    for (const char16_t* t : {u"1", u"-1.5", u"3."}) EXPECT_TRUE(KvpParser::IsNumberText(t));
    for (const char16_t* t : {u"", u"1e5", u"a"}) EXPECT_FALSE(KvpParser::IsNumberText(t));
}

TEST(KvpParserText, SplitFilterList) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> items;
    };
    // Parentheses split the text only where they enclose a whole filter. Those in element text, as
    // in "a(b)", or in a quoted attribute value stay in the item, and a blank between groups is
    // dropped. Text without outer parentheses is one item, and so is the empty text, which gives
    // one empty item and not an empty list.
    const Case cases[] = {
        {u"(A)(B)", {u"A", u"B"}},
        {u"<Filter/>", {u"<Filter/>"}},
        {u"", {u""}},
        {u"(<Filter><Literal>a(b)</Literal></Filter>) (<Filter/>)",
         {u"<Filter><Literal>a(b)</Literal></Filter>", u"<Filter/>"}},
        {u"(<Filter x=\")(\"/>)", {u"<Filter x=\")(\"/>"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> items;
        // The list is a new one for each case, so it doesn't matter whether the call clears or
        // appends.
        EXPECT_TRUE(KvpParser::SplitFilterList(c.text, items));
        EXPECT_EQ(items, c.items) << U8(c.text);
    }
}

TEST(KvpParserText, BalancedFragments) {
    // Tags are counted only where they are markup: a ">" in an attribute value and an "</a>"
    // inside a comment or CDATA section must not change the depth.
    for (const char16_t* t :
         {u"", u"<Filter/>", u"<a><b x='>'>t</b><!-- </a> --><![CDATA[</a>]]></a>",
          u"<fes:Filter xmlns:fes=\"urn:x\"><fes:Not/></fes:Filter>", u"<?pi x?><a/>"})
        EXPECT_TRUE(KvpParser::IsBalancedXmlFragment(t)) << U8(t);
    // A fragment must not close an element that it did not open, since it would then end the one
    // around it when placed in a larger document. Unfinished tags and comments are refused for the
    // same reason, and so is a DOCTYPE, which can't stand inside an element.
    for (const char16_t* t : {u"<Filter>", u"</wfs:Query><wfs:Insert>", u"<a></b>",
                              u"<a/></wfs:Query>", u"<!DOCTYPE x><a/>", u"<a x='1'", u"<a><!--"})
        EXPECT_FALSE(KvpParser::IsBalancedXmlFragment(t)) << U8(t);
}

// Adds nothing to the fixture; it groups the namespace tests under their own name.
class NamespaceTest : public KvpParserTest {};

TEST_F(NamespaceTest, PairsAreRead) {
    // Set directly and not through Parse, so only ParseNamespaces is under test. Init has already
    // run in SetUp, so there is a report to write to.
    parser.m_namespace = u"xmlns(a=urn:a,b=urn:b)";
    std::vector<std::u16string> prefixes, uris;
    EXPECT_TRUE(parser.ParseNamespaces(prefixes, uris));
    EXPECT_EQ(prefixes, (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(uris, (std::vector<std::u16string>{u"urn:a", u"urn:b"}));
    EXPECT_EQ(report.Count(), 0u);
}

// The WFS 2.0 form: one prefix and URI per group, groups joined by commas; the URI may hold
// "=" and the 1.1.0 form may still list several pairs in one group.
TEST_F(NamespaceTest, GroupsOfBothVersionsAreRead) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> prefixes, uris;
    };
    const Case cases[] = {
        {u"xmlns(a,urn:a)", {u"a"}, {u"urn:a"}},
        {u"xmlns(a,http://x.org/a?b=c),xmlns(b,urn:b)",
         {u"a", u"b"},
         {u"http://x.org/a?b=c", u"urn:b"}},
        {u"xmlns(a=urn:a),xmlns(b,urn:b)", {u"a", u"b"}, {u"urn:a", u"urn:b"}},
    };
    for (const Case& c : cases) {
        parser.m_namespace = c.text;
        std::vector<std::u16string> prefixes, uris;
        EXPECT_TRUE(parser.ParseNamespaces(prefixes, uris)) << U8(c.text);
        EXPECT_EQ(prefixes, c.prefixes) << U8(c.text);
        EXPECT_EQ(uris, c.uris) << U8(c.text);
    }
    EXPECT_EQ(report.Count(), 0u);
}

TEST_F(NamespaceTest, UnnamedNamespaceIsRefused) {
    parser.m_namespace = u"xmlns(a=urn:a,=urn:b)";
    std::vector<std::u16string> prefixes, uris;
    EXPECT_FALSE(parser.ParseNamespaces(prefixes, uris));
    ASSERT_EQ(report.Count(), 1u);
    EXPECT_EQ(report.m_exceptionCodes[0], u"InvalidParameterValue");
    EXPECT_EQ(report.m_locators[0], u"NAMESPACES");
    EXPECT_EQ(report.m_texts[0],
              u"KVP parser : parameter 'namespace' can not set unnamed namespaces.");
    // The pair read before the fault stays in the list, so a caller must go by the return value
    // and not by whether the lists hold something.
    EXPECT_EQ(prefixes.size(), 1u);
}

// False has two meanings: an unnamed namespace also writes an entry, but these malformed texts do
// not. A caller that needs an entry for them has to add it itself.
TEST_F(NamespaceTest, OtherFormsGiveFalseWithoutEntry) {
    for (const char16_t* text :
         {u"a=urn:a", u"xmlns(a=urn:a", u"xmlns()", u"xmlns(a)", u"xmlns(a,)", u"xmlns(a,urn:a)x",
          u"xmlns(a,urn:a),", u"xmlns(a,urn:a),b"}) {
        parser.m_namespace = text;
        std::vector<std::u16string> prefixes, uris;
        EXPECT_FALSE(parser.ParseNamespaces(prefixes, uris)) << U8(text);
    }
    // Counted once after the loop, which covers all the texts because they share the fixture's
    // report.
    EXPECT_EQ(report.Count(), 0u);
}

TEST_F(KvpParserTest, Validations) {
    struct Case {
        std::u16string query;
        std::u16string text;           // empty: no entry expected
        std::u16string locator = u"";  // empty: the parameter the text names
    };
    // A plain "+" decodes to a blank and "%2B" to a plus, so "maxFeatures=+10" is read as " 10"
    // and "count=+-" is quoted as ' -'. Signs without digits are refused though IsIntegerText
    // accepts "+-", and so are negative numbers. A bbox is four numbers with an optional
    // coordinate reference system; three or six numbers are refused. Locators are given in the
    // table where they differ from the name in the text, as with MAXFEATURES.
    const Case cases[] = {
        {u"maxFeatures=10", u""},
        {u"maxFeatures=%2B10", u""},
        {u"maxFeatures=+10", u""},
        {u"maxFeatures=-5", u"KVP parser : parameter 'maxFeatures' '-5' not recognized.",
         u"MAXFEATURES"},
        {u"maxFeatures=10.5", u"KVP parser : parameter 'maxFeatures' '10.5' not recognized.",
         u"MAXFEATURES"},
        {u"maxFeatures=ten", u"KVP parser : parameter 'maxFeatures' 'ten' not recognized.",
         u"MAXFEATURES"},
        {u"startIndex=0", u""},
        {u"startIndex=x", u"KVP parser : parameter 'StartIndex' 'x' not recognized.",
         u"STARTINDEX"},
        {u"startIndex=-1", u"KVP parser : parameter 'StartIndex' '-1' not recognized.",
         u"STARTINDEX"},
        {u"STARTINDEX=%2B-", u"KVP parser : parameter 'StartIndex' '+-' not recognized.",
         u"STARTINDEX"},
        {u"count=0", u""},
        {u"COUNT=25", u""},
        {u"count=1.5", u"KVP parser : parameter 'Count' '1.5' not recognized.", u"COUNT"},
        {u"count=-5", u"KVP parser : parameter 'Count' '-5' not recognized.", u"COUNT"},
        {u"count=%2B-", u"KVP parser : parameter 'Count' '+-' not recognized.", u"COUNT"},
        {u"count=+-", u"KVP parser : parameter 'Count' ' -' not recognized.", u"COUNT"},
        {u"count=%2B", u"KVP parser : parameter 'Count' '+' not recognized.", u"COUNT"},
        {u"count=1 2", u"KVP parser : parameter 'Count' '1 2' not recognized.", u"COUNT"},
        {u"resultType=hits", u""},
        {u"resultType=RESULTS", u""},
        {u"resultType=all", u"KVP parser : parameter 'resultType' 'all' not recognized."},
        {u"bbox=1,2,3,4", u""},
        {u"bbox=-1.5,2,3.,4", u""},
        {u"bbox=1,2,3,4,urn:ogc:def:crs:EPSG::4326", u""},
        {u"bbox=1,2,3", u"KVP parser : parameter 'bbox' '1,2,3' not recognized."},
        {u"bbox=1,2,3,4,urn:ogc:def:crs:OGC:1.3:CRS84", u""},
        // A refused coordinate reference system names its parameter.
        {u"bbox=1,2,3,4,CRS:83", u"The coordinate reference system 'CRS:83' is not supported.",
         u"srsName"},
        {u"bbox=1,2,3,4,5,6", u"KVP parser : parameter 'bbox' '1,2,3,4,5,6' not recognized."},
        {u"bbox=1,2,a,4", u"KVP parser : parameter 'bbox' '1,2,a,4' not recognized."},
        {u"outputFormat=GEOJSON&version=1.1.0", u"OutputFormat 'GEOJSON' not supported."},
    };
    for (const Case& c : cases) {
        ExceptionReport r;
        KvpParser p;
        p.Init(u"app", u"urn:app", &r);
        // True even for the refused values: Parse adds the entry and carries on. The return value
        // alone therefore does not tell whether a query is valid; the report must be looked at
        // too.
        EXPECT_TRUE(p.Parse(u"request=GetFeature&typeNames=t&" + c.query)) << U8(c.query);
        if (c.text.empty()) {
            // The first entry's text is added to the message only if there is one, since indexing
            // an empty list would be undefined.
            EXPECT_EQ(r.Count(), 0u) << U8(c.query) << ": " << (r.Count() ? U8(r.m_texts[0]) : "");
        } else {
            ASSERT_EQ(r.Count(), 1u) << U8(c.query);
            EXPECT_EQ(r.m_texts[0], c.text);
            EXPECT_EQ(r.m_exceptionCodes[0], u"InvalidParameterValue");
            // Without a locator in the table the name is cut from the text, so "parameter
            // 'resultType' 'all'" must give resultType and the OutputFormat text outputFormat.
            EXPECT_EQ(r.m_locators[0], c.locator.empty() ? ExpectedKvpLocator(c.text) : c.locator)
                << U8(c.query);
        }
    }
}

}  // namespace
