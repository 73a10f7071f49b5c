// Version and output-format codes, qualified names, feature ids and geometry class names.
#include <gtest/gtest.h>

#include "core/bstring.h"
#include "gml/gml_geometry.h"
#include "gml/gml_utils.h"

namespace {

// Matching is exact, blanks included: u"2.0" and u"1.1.0 " both give 1, the code for a text that
// names no known version. Code 0 is kept for no text at all, be it null or empty. The three
// supported versions run from 2 to 4.
TEST(WfsVersion, TextsAndCodes) {
    struct Case {
        const char16_t* text;
        LONG code;
    };
    for (Case c : {Case{u"1.0.0", 2}, Case{u"1.1.0", 3}, Case{u"2.0.0", 4}, Case{nullptr, 0},
                   Case{u"", 0}, Case{u"2.0", 1}, Case{u"3.0.0", 1}, Case{u"1.1.0 ", 1}}) {
        EXPECT_EQ(GMLUtils::ToWfsVersion(c.text), c.code) << (c.text ? BString(c.text).Utf8() : "");
        // Codes 0 and 1 have no version text to map back to, and a case with code 0 may hold a
        // null text, which the string comparison could not take.
        if (c.code >= 2) {
            EXPECT_EQ(std::u16string(GMLUtils::ToString(c.code)), c.text);
        }
    }
    // An unknown code gives an empty text, not a null pointer, so a caller may build a string from
    // the result without a check.
    EXPECT_EQ(std::u16string(GMLUtils::ToString(1)), u"");
    EXPECT_EQ(GMLUtils::ToWfsVersion(GMLUtils::c_wfs_default_version), wfsVersion200);
}

// Here null and empty part ways, though ToWfsVersion gives 0 for both: a missing attribute takes
// the default version, while an attribute that is present but empty is an error.
TEST(WfsVersion, FromTheVersionAttributeText) {
    LONG v = 0;
    EXPECT_EQ(GMLUtils::GetWFSVersionFromText(u"1.1.0", &v), S_OK);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(GMLUtils::GetWFSVersionFromText(nullptr, &v), S_OK);  // no attribute
    EXPECT_EQ(v, 4);
    EXPECT_EQ(GMLUtils::GetWFSVersionFromText(u"9.9.9", &v), E_INVALIDARG);
    // The output is written on refusal too: it held 4 from the call before and now holds 1, so a
    // caller must go by the HRESULT and not by an unchanged value.
    EXPECT_EQ(v, 1);
    EXPECT_EQ(GMLUtils::GetWFSVersionFromText(u"", &v), E_INVALIDARG);
    EXPECT_EQ(GMLUtils::GetWFSVersionFromText(u"1.0.0", nullptr), E_POINTER);
}

// Each text is first turned into a format code, and that code into a geometry encoding. Short
// names, the MIME form with or without quotes or a blank after the semicolon, and any mix of case
// shown here lead to the same code: u"GML3" and u"TEXT/XML; SUBTYPE=GML/3.1.1" both give 3, and 3
// gives encoding 1.
TEST(OutputFormat, KnownTextsAndTheirGeometryEncoding) {
    struct Case {
        const char16_t* text;
        LONG code;
        LONG geometry;
    };
    for (Case c :
         {Case{GMLUtils::c_output_format_gml212, 0, 0}, Case{u"gml2", 0, 0},
          Case{u"text/xml; subtype=gml/2.1.2", 0, 0},
          Case{GMLUtils::c_output_format_gml311_sf0, 3, 1}, Case{u"GML3", 3, 1},
          Case{u"text/xml;subtype=\"gml/3.1.1\"", 3, 1}, Case{u"TEXT/XML; SUBTYPE=GML/3.1.1", 3, 1},
          Case{GMLUtils::c_output_format_gml321, 6, 1}, Case{u"GML32", 6, 1},
          Case{u"text/xml; subtype=gml/3.2", 6, 1},
          Case{GMLUtils::c_output_format_gdbGml93, 1, 1}}) {
        // No case expects -1, so a call that reports success without writing its output is caught.
        LONG code = -1, geometry = -1;
        // This must stop the test on failure, because the code it yields is the input of the next
        // conversion.
        ASSERT_EQ(GMLUtils::GetOutputFormat(c.text, &code), S_OK) << BString(c.text).Utf8();
        EXPECT_EQ(code, c.code) << BString(c.text).Utf8();
        ASSERT_EQ(GMLUtils::WFSFmtToGmlGeomFmt(code, &geometry), S_OK);
        EXPECT_EQ(geometry, c.geometry);
    }
    LONG code = -1;
    // A short name needs its version digits: u"gml2" is known, but u"gml" is refused.
    for (const char16_t* bad : {u"XMLSCHEMA", u"application/json", u"", u"gml"})
        EXPECT_EQ(GMLUtils::GetOutputFormat(bad, &code), E_INVALIDARG) << BString(bad).Utf8();
    // Null is an error here and does not select a default, unlike the null version text above.
    EXPECT_EQ(GMLUtils::GetOutputFormat(nullptr, &code), E_INVALIDARG);
    // The values 7 and -1 lie just outside the lowest and highest codes used in the cases, 0 and
    // 6.
    EXPECT_EQ(GMLUtils::WFSFmtToGmlGeomFmt(7, &code), E_INVALIDARG);
    EXPECT_EQ(GMLUtils::WFSFmtToGmlGeomFmt(-1, &code), E_INVALIDARG);
}

// The colon is written only when there is a prefix, so null and empty prefixes give the bare name.
// The way back cuts after the last colon: u"a:b:c" gives "c", and u"app:" gives an empty name and
// no error.
TEST(XmlNames, QualifyAndUnqualify) {
    EXPECT_EQ(GMLUtils::QualifyXmlName(u"app", u"roads").Utf8(), "app:roads");
    EXPECT_EQ(GMLUtils::QualifyXmlName(u"", u"roads").Utf8(), "roads");
    EXPECT_EQ(GMLUtils::QualifyXmlName(nullptr, u"roads").Utf8(), "roads");
    EXPECT_EQ(GMLUtils::UnqualifyXmlName(u"app:roads").Utf8(), "roads");
    EXPECT_EQ(GMLUtils::UnqualifyXmlName(u"roads").Utf8(), "roads");
    EXPECT_EQ(GMLUtils::UnqualifyXmlName(u"a:b:c").Utf8(), "c");
    EXPECT_EQ(GMLUtils::UnqualifyXmlName(u"app:").Utf8(), "");
    EXPECT_TRUE(GMLUtils::UnqualifyXmlName(nullptr).IsEmpty());
}

// Only the last step of a path counts, and a leading blank or an index in brackets does not
// disturb the test. The prefix must be exactly gml: u"app/gml:name" passes, while u"gmlx:name" and
// the empty prefix of u":name" do not.
TEST(XmlNames, GmlsOwnPropertiesAreToldByTheirLastStepsPrefix) {
    const std::pair<std::u16string_view, bool> cases[] = {
        {u"gml:name", true},    {u" gml:name", true},  {u"app/gml:name", true},
        {u"gml:name[1]", true}, {u"NAME", false},      {u"vorn:NAME", false},
        {u"app/name", false},   {u"gmlx:name", false}, {u":name", false},
    };
    for (const auto& [name, gml] : cases)
        EXPECT_EQ(GMLUtils::IsGmlQualified(name), gml) << BString(name).Utf8();
}

// An id is the letter F, the dataset id, two underscores and the object id, so object 42 of
// dataset 17 becomes F17__42. Parsing gives back the object id alone, as text. The last value is
// the largest a 32-bit LONG can hold.
TEST(GmlId, RoundTrip) {
    for (LONG oid : {0, 1, 42, 2147483647}) {
        BString id = GMLUtils::CreateGmlID(oid, u"17");
        EXPECT_EQ(id.Utf8(), "F17__" + std::to_string(oid));
        BString back;
        ASSERT_EQ(GMLUtils::ParseGmlID(id, back.Put()), S_OK);
        EXPECT_EQ(back.Utf8(), std::to_string(oid));
    }
    std::u16string appended = u"x";
    // Appending keeps what the string already holds. A negative number is written as it is, but
    // ParseGmlID refuses such an id, so this one could not be read back.
    GMLUtils::AppendGmlID(-5, u"3", appended);
    EXPECT_EQ(BString(std::u16string_view(appended)).Utf8(), "xF3__-5");
}

// Three forms are read: the F form, a bare number, and a name followed by a dot and a number. In
// the dotted form the number follows the last dot, so u"app.roads.7" gives 7. u"F17.5" has no
// underscores and therefore counts as a dotted name, giving 5.
TEST(GmlId, AcceptedFormsGiveTheObjectId) {
    struct Case {
        const char16_t* id;
        const char* oid;
    };
    for (Case c : {Case{u"F17__3", "3"}, Case{u"3", "3"}, Case{u"roads.12", "12"},
                   Case{u"app.roads.7", "7"}, Case{u"F17.5", "5"}}) {
        BString out;
        ASSERT_EQ(GMLUtils::ParseGmlID(c.id, out.Put()), S_OK) << BString(c.id).Utf8();
        EXPECT_EQ(out.Utf8(), c.oid);
    }
}

// The whole text must fit one of the forms, with no sign, blank or trailing characters, a capital
// F, and a name before the dot. The number must also fit a LONG: 2147483648 is one above the
// maximum and is refused both bare and after F17__.
TEST(GmlId, OtherTextsAreRefused) {
    for (const char16_t* bad : {u"",
                                u"F17__",
                                u"F__3",
                                u"17__3",
                                u"f17__3",
                                u"F17_3",
                                u"F17__3 ",
                                u"F17__3;DROP",
                                u"F17__-3",
                                u"F17__2147483648",
                                u"F17__99999999999",
                                u"F1x__3",
                                u"-3",
                                u" 3",
                                u"2147483648",
                                u"roads.",
                                u".3",
                                u"roads.3x",
                                u"roads.3 OR 1=1",
                                u"roads"}) {
        // A fresh string for each text makes the null check below tell about this call and not
        // about an earlier one.
        BString out;
        EXPECT_EQ(GMLUtils::ParseGmlID(bad, out.Put()), E_INVALIDARG) << BString(bad).Utf8();
        EXPECT_TRUE(out.IsNull());
    }
    BString out;
    EXPECT_EQ(GMLUtils::ParseGmlID(nullptr, out.Put()), E_INVALIDARG);
    // The id is valid here, so the error can come only from the missing output.
    EXPECT_EQ(GMLUtils::ParseGmlID(u"F1__2", nullptr), E_POINTER);
}

// Single and multiple lines share one class, as do single and multiple surfaces, but Point and
// MultiPoint are kept apart. Element names are matched without regard to case, as u"envelope"
// shows, and the second argument makes no difference to these results.
TEST(GmlGeometryClass, EveryFilterGeometryHasAClass) {
    struct Case {
        const char16_t* element;
        const char16_t* className;
    };
    for (Case c :
         {Case{u"Point", c_gml_class_point}, Case{u"MultiPoint", c_gml_class_multipoint},
          Case{u"LineString", c_gml_class_polyline}, Case{u"MultiCurve", c_gml_class_polyline},
          Case{u"MultiLineString", c_gml_class_polyline}, Case{u"Polygon", c_gml_class_polygon},
          Case{u"MultiSurface", c_gml_class_polygon}, Case{u"MultiPolygon", c_gml_class_polygon},
          Case{u"Envelope", c_gml_class_envelope}, Case{u"Box", c_gml_class_envelope},
          Case{u"envelope", c_gml_class_envelope}}) {
        EXPECT_EQ(std::u16string(GMLUtils::GetTypeNameForGMLGeometry(c.element, u"3")),
                  c.className);
        EXPECT_EQ(std::u16string(GMLUtils::GetTypeNameForGMLGeometry(c.element, nullptr)),
                  c.className);
    }
    // An element without a class and a null element both give an empty text, which the string
    // constructor can take; a null result could not be passed to it.
    EXPECT_EQ(std::u16string(GMLUtils::GetTypeNameForGMLGeometry(u"Tin", nullptr)), u"");
    EXPECT_EQ(std::u16string(GMLUtils::GetTypeNameForGMLGeometry(nullptr, nullptr)), u"");
}

}  // namespace
