// What the geometry objects write is valid GML: every kind, in each GML version, validated
// against the OGC schemas inside a small wrapper schema.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "gml_geometry_test_util.h"
#include "support/test_paths.h"

namespace {

using gmltest::Settings;

// One GML version to check. ns is the namespace the written document declares and nsText is the
// one the wrapper schema imports, so both have to name the same URI or the elements will not match
// the schema.
struct SchemaCase {
    const char* name;
    const OLECHAR* ns;
    const char* nsText;
    const char* schemaLocation;
    LONG geometryFormat;
    LONG outputFormat;
    bool compliant;
};

// The two gml212 rows differ only in compliant, so both forms of GML 2 output go through one
// schema. name ends up in the test name and in the temporary directory, so it must be unique and
// hold only letters, digits and underscores.
const SchemaCase kSchemas[] = {
    {"gml212", c_xml_ns_gml, "http://www.opengis.net/gml",
     "http://schemas.opengis.net/gml/2.1.2/feature.xsd", 0, 0, false},
    {"gml212_compliant", c_xml_ns_gml, "http://www.opengis.net/gml",
     "http://schemas.opengis.net/gml/2.1.2/feature.xsd", 0, 0, true},
    {"gml311", c_xml_ns_gml, "http://www.opengis.net/gml",
     "http://schemas.opengis.net/gml/3.1.1/base/gml.xsd", 1, 3, false},
    {"gml321", c_xml_ns_gml32, "http://www.opengis.net/gml/3.2",
     "http://schemas.opengis.net/gml/3.2.1/gml.xsd", 1, 6, false},
};

// valid turns true only when the tool exits with 0; a tool that cannot be started counts as
// invalid with empty output.
struct Validation {
    bool valid = false;
    std::string output;
};

Validation Validate(const SchemaCase& c, const std::string& doc) {
    namespace fs = std::filesystem;
    // Process id and case name keep parallel runs apart: case gml311 in process 42 works in
    // gml_schema_42_gml311.
    fs::path dir =
        fs::temp_directory_path() / ("gml_schema_" + std::to_string(getpid()) + "_" + c.name);
    fs::create_directories(dir);
    {
        // Both streams live in this inner block, so they are flushed and closed before the tool
        // opens the files.
        std::ofstream xsd(dir / "wrapper.xsd");
        // Namespace and element names have to agree with what WriteAll writes: wrapper, g and b in
        // urn:test. The sequence puts every g before the first b, so the test must list its
        // envelopes last.
        xsd << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:gml=\"" << c.nsText
            << "\" targetNamespace=\"urn:test\" elementFormDefault=\"qualified\">"
            << "<xs:import namespace=\"" << c.nsText << "\" schemaLocation=\"" << c.schemaLocation
            << "\"/><xs:element name=\"wrapper\"><xs:complexType><xs:sequence>"
            << "<xs:element name=\"g\" type=\"gml:GeometryPropertyType\" minOccurs=\"0\" "
               "maxOccurs=\"unbounded\"/>"
            << "<xs:element name=\"b\" type=\"gml:BoundingShapeType\" minOccurs=\"0\" "
               "maxOccurs=\"unbounded\"/>"
            << "</xs:sequence></xs:complexType></xs:element></xs:schema>";
        std::ofstream xml(dir / "doc.xml", std::ios::binary);
        xml << doc;
    }
    // The error stream is joined to the output, so the validator's messages reach the failure
    // text.
    std::string command = TestPath("tools/validate-xml") + " --schema '" +
                          (dir / "wrapper.xsd").string() + "' '" + (dir / "doc.xml").string() +
                          "' 2>&1";
    Validation result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), pipe)) result.output += buf.data();
    // pclose waits for the tool to end, so the directory may be removed only after it.
    result.valid = pclose(pipe) == 0;
    fs::remove_all(dir);
    return result;
}

class GmlSchemaValidity : public ::testing::TestWithParam<SchemaCase> {};

// All shapes and both envelopes go into one document, so the validator runs once per schema.
TEST_P(GmlSchemaValidity, EveryKindValidates) {
    const SchemaCase& c = GetParam();
    struct Shape {
        const char* wkt;
        const CLSID* clsid;
    };
    // Single parts, several parts, holes, and the 3D form.
    const Shape shapes[] = {
        {"POINT (10 50)", &CLSID_GmlPointWriter},
        {"POINT Z (10 50 3)", &CLSID_GmlPointWriter},
        {"MULTIPOINT (1 2,3 4)", &CLSID_GmlMultipointWriter},
        {"LINESTRING (0 0,1 1,2 0)", &CLSID_GmlPolylineWriter},
        {"MULTILINESTRING ((0 0,1 1),(5 5,6 6))", &CLSID_GmlPolylineWriter},
        {"POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))", &CLSID_GmlPolygonWriter},
        {"MULTIPOLYGON (((0 0,0 1,1 1,0 0)),((5 5,5 6,6 6,5 5)))", &CLSID_GmlPolygonWriter},
    };
    // Item keeps only a raw pointer; hold owns the objects and has to live until WriteAll has
    // returned.
    std::vector<ComPtr<IGmlGeometry>> hold;
    std::vector<gmltest::Item> items;
    for (const Shape& s : shapes) {
        ComPtr<IGmlGeometry> object;
        EXPECT_EQ(KwCreateInstance(*s.clsid, object), S_OK);
        object->putref_Geometry(gmltest::FromWkt(s.wkt, 4326).Get());
        items.push_back({object.Get(), u"g"});
        hold.push_back(std::move(object));
    }
    // The second envelope never gets coordinates, which checks that the null element written for
    // it is valid too.
    for (bool empty : {false, true}) {
        ComPtr<IGmlGeometry> box;
        EXPECT_EQ(KwCreateInstance(CLSID_GmlEnvelopeWriter, box), S_OK);
        if (empty) {
            ComPtr<IEnvelope> e;
            EXPECT_EQ(KwCreateInstance(CLSID_EnvelopeGeometry, e), S_OK);
            box->putref_Geometry(e.As<IGeometry>().Get());
        } else {
            box->putref_Geometry(gmltest::Envelope(-10, 40, 20, 60, 4326).Get());
        }
        items.push_back({box.Get(), u"b"});
        hold.push_back(std::move(box));
    }
    Settings settings;
    settings.geometryFormat = c.geometryFormat;
    settings.outputFormat = c.outputFormat;
    // GML 2 is written x first, the GML 3 versions with axis order 1.
    settings.defaultAxisOrder = c.geometryFormat == 0 ? 0 : 1;
    settings.compliant = c.compliant;
    HRESULT hr = E_FAIL;
    std::string doc = gmltest::WriteAll(items, settings, c.ns, &hr);
    ASSERT_EQ(hr, S_OK) << gmltest::Utf8(gmltest::ErrorText());
    Validation v = Validate(c, doc);
    EXPECT_TRUE(v.valid) << v.output << "\n" << doc;
}

INSTANTIATE_TEST_SUITE_P(Versions, GmlSchemaValidity, ::testing::ValuesIn(kSchemas),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
