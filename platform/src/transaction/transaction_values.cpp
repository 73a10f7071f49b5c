/*
 * Turns the text and GML of a transaction request into values a layer can take. Attribute text is
 * passed to the field check together with the definition of its OGR field. A geometry goes through
 * a fixed sequence: find its coordinate system, decide the axis order, check the coordinate text,
 * parse, swap, reproject, fill Z, and fit it to the layer's geometry type. The first step that
 * fails writes a message to the error string and ends the read with null. No state is kept between
 * calls.
 */
#include "transaction/transaction_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "com/bstr.h"
#include "gdb/field_text_check.h"
#include "gdb/gdb_error.h"
#include "gml/axis_order_rule.h"
#include "gml/gml_utils.h"
#include "gml/xml_utils_axis.h"
#include "xml/xml_parse.h"

#include <ogr_p.h>
#include <ogrsf_frmts.h>

namespace transaction {

namespace {

// Sets every Z to one value: a coordinate "transformation" that OGR applies to each point.
class ZDefaultSetter final : public OGRCoordinateTransformation {
  public:
    explicit ZDefaultSetter(double z) : z_(z) {}
    OGRSpatialReference* GetSourceCS() override { return nullptr; }
    OGRSpatialReference* GetTargetCS() override { return nullptr; }
    // X and Y are left unnamed because they stay as they are; only Z is overwritten. Every point
    // is reported as successful, so OGR does not reject the geometry.
    int Transform(int count, double*, double*, double* z, double*, int* success) override {
        for (int i = 0; i < count; ++i) {
            if (z) z[i] = z_;
            if (success) success[i] = TRUE;
        }
        return TRUE;
    }
    OGRCoordinateTransformation* Clone() const override { return new ZDefaultSetter(z_); }
    OGRCoordinateTransformation* GetInverse() const override { return nullptr; }

  private:
    double z_;
};

// The srsName of the geometry element or of its first descendant that carries one.
std::u16string FindSrsName(xmlNode* node) {
    // Goes down through first child elements only, so the outermost srsName wins: one on a
    // MultiPoint is used before one on its first Point.
    for (xmlNode* n = node; n; n = kwxml::FirstElementChild(n)) {
        if (xmlChar* v = xmlGetProp(n, BAD_CAST "srsName")) {
            std::u16string s = kwxml::ToU16(v);
            xmlFree(v);
            return s;
        }
    }
    return {};
}

// Whether a single geometry may go into a column of the layer's type, promoted to the multi
// type where needed; null when it may not.
OGRGeometry* FitToLayer(OGRGeometry* g, OGRwkbGeometryType layerType) {
    // Takes ownership of g: the caller gets back g itself, a promoted geometry that replaces it,
    // or null after g has been deleted. Flattening drops Z and M from the comparison, so a Point Z
    // fits a Point column.
    const OGRwkbGeometryType want = wkbFlatten(layerType);
    const OGRwkbGeometryType have = wkbFlatten(g->getGeometryType());
    if (want == wkbUnknown || want == have) return g;
    if (want == wkbMultiPoint && have == wkbPoint) return OGRGeometryFactory::forceToMultiPoint(g);
    if (want == wkbMultiLineString && have == wkbLineString)
        return OGRGeometryFactory::forceToMultiLineString(g);
    if (want == wkbMultiPolygon && have == wkbPolygon)
        return OGRGeometryFactory::forceToMultiPolygon(g);
    // GML 3 writes multi polygons as MultiSurface and multi lines as MultiCurve, so both are
    // accepted for the older simple feature types.
    if (want == wkbMultiPolygon && have == wkbMultiSurface)
        return OGRGeometryFactory::forceToMultiPolygon(g);
    if (want == wkbMultiLineString && have == wkbMultiCurve)
        return OGRGeometryFactory::forceToMultiLineString(g);
    delete g;
    return nullptr;
}

// OGR reads a coordinate that is not a number as 0: every coordinate text is checked first.
bool CoordinatesAreNumbers(xmlNode* node, std::string* bad) {
    // Looks at the children of node, not at node itself, and compares names without their
    // namespace prefix.
    for (xmlNode* n = kwxml::FirstElementChild(node); n; n = kwxml::NextElementSibling(n)) {
        const char* name = reinterpret_cast<const char*>(n->name);
        const bool coordinates = std::strcmp(name, "coordinates") == 0;
        if (coordinates || std::strcmp(name, "pos") == 0 || std::strcmp(name, "posList") == 0 ||
            std::strcmp(name, "X") == 0 || std::strcmp(name, "Y") == 0 ||
            std::strcmp(name, "Z") == 0) {
            std::string separators = " \t\r\n";
            std::string decimal = ".";
            // Only the coordinates element can choose its own separators. By default "1,2 3,4"
            // splits into four tokens; with cs=" " and decimal="," the text "1,5 2,5" gives 1.5
            // and 2.5.
            if (coordinates) {
                xmlChar* cs = xmlGetProp(n, BAD_CAST "cs");
                xmlChar* ts = xmlGetProp(n, BAD_CAST "ts");
                xmlChar* dec = xmlGetProp(n, BAD_CAST "decimal");
                separators += cs ? reinterpret_cast<const char*>(cs) : ",";
                if (ts) separators += reinterpret_cast<const char*>(ts);
                if (dec) decimal = reinterpret_cast<const char*>(dec);
                xmlFree(cs);
                xmlFree(ts);
                xmlFree(dec);
            }
            xmlChar* content = xmlNodeGetContent(n);
            std::string text = content ? reinterpret_cast<const char*>(content) : "";
            xmlFree(content);
            size_t start = 0, tokens = 0;
            while (start < text.size()) {
                size_t end = text.find_first_of(separators, start);
                if (end == std::string::npos) end = text.size();
                // Neighbouring separators leave an empty piece, which is skipped: "1, 2" yields
                // two tokens, not three.
                if (end > start) {
                    std::string token = text.substr(start, end - start);
                    if (decimal != "." && decimal.size() == 1)
                        for (char& c : token)
                            if (c == decimal[0]) c = '.';
                    if (!gdb::IsRealNumberText(token)) {
                        *bad = token.substr(0, 40);
                        return false;
                    }
                    ++tokens;
                }
                start = end + 1;
            }
            // An empty coordinate element is refused too, since it holds no token that could fail
            // the number check.
            if (tokens == 0) {
                *bad = "(no coordinates)";
                return false;
            }
            continue;
        }
        if (!CoordinatesAreNumbers(n, bad)) return false;
    }
    return true;
}

}  // namespace

// ogrField must be a valid field index of the layer, because the definition is dereferenced
// without a test.
std::string CheckAttributeText(OGRLayer* layer, int ogrField, const std::string& text) {
    return gdb::FieldTextNeed(*layer->GetLayerDefn()->GetFieldDefn(ogrField), text);
}

// Returns a geometry owned by the caller, or null with *error set. An srsName in the markup takes
// precedence over the default of the context.
std::shared_ptr<OGRGeometry> ReadGmlGeometry(xmlNode* element, OGRLayer* layer,
                                             const GeometryContext& context, std::string* error) {
    std::u16string srsName = FindSrsName(element);
    if (srsName.empty()) srsName = context.defaultSrsName;
    const OGRSpatialReference* tableSrs = layer->GetSpatialRef();

    // The coordinate system and axis order the coordinates are written in.
    ogr_bridge::OgrSrsPtr writtenSrs;
    LONG code = 0;
    const AxisOrder::SrsNameParts parts = AxisOrder::ParseSrsName(srsName);
    if (!srsName.empty()) {
        code = parts.code;
        if (parts.form == AxisOrder::SrsForm::Unknown) {
            *error = Utf16ToUtf8(AxisOrder::UnsupportedCrsText(srsName));
            return nullptr;
        }
        writtenSrs.reset(new OGRSpatialReference());
        // Keeps the system in x, y order whatever EPSG defines, because the swap below already
        // brings the coordinates into that order. Without this, a latitude-first system would be
        // turned twice.
        writtenSrs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (writtenSrs->importFromEPSG(static_cast<int>(code)) != OGRERR_NONE) {
            *error = Utf16ToUtf8(AxisOrder::UnsupportedCrsText(srsName));
            return nullptr;
        }
    } else if (tableSrs) {
        // Without an srsName only the code is taken from the table, to decide the axis order;
        // writtenSrs stays null, so nothing is reprojected. The code stays 0 for a table system
        // that is not from EPSG.
        const char* authority = tableSrs->GetAuthorityName(nullptr);
        const char* value = tableSrs->GetAuthorityCode(nullptr);
        if (authority && value && EQUAL(authority, "EPSG")) code = std::atoi(value);
    }
    // A geometry without srsName is in the table's system, in the order of the setting.
    const bool shortLatFirst = AxisOrder::ShortFormLatitudeFirst(
        context.defaultAxisOrder == 1,
        context.axisOrderFromSrsFormat && parts.form != AxisOrder::SrsForm::None);
    const bool swap = AxisOrder::LatitudeFirst(parts.form, code, shortLatFirst);

    std::string bad;
    if (!CoordinatesAreNumbers(element, &bad)) {
        *error = "The coordinate '" + bad + "' is not a number.";
        return nullptr;
    }
    std::string markup = kwxml::SelfContainedMarkup(element);
    // Opened before the parse so that the message below can report what GDAL raised during it.
    gdb::GdalErrorScope errors;
    OGRGeometry* raw = OGRGeometryFactory::createFromGML(markup.c_str());
    if (!raw) {
        *error = "The geometry could not be read: " +
                 (errors.HasError() ? errors.Message() : std::string("not a GML geometry"));
        return nullptr;
    }
    // Must come before the reprojection, which expects x first: a latitude-first "48 11" becomes x
    // 11, y 48.
    if (swap) raw->swapXY();
    raw->assignSpatialReference(nullptr);
    if (writtenSrs && tableSrs && !writtenSrs->IsSame(tableSrs)) {
        // Works on a clone, because setting the axis order on the layer's own reference would
        // change it for every other user of the layer.
        ogr_bridge::OgrSrsPtr target(tableSrs->Clone());
        target->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        ogr_bridge::OgrTransformPtr ct(
            OGRCreateCoordinateTransformation(writtenSrs.get(), target.get()));
        if (!ct || raw->transform(ct.get()) != OGRERR_NONE) {
            delete raw;
            *error = "The geometry cannot be moved from '" + Utf16ToUtf8(srsName) +
                     "' into the coordinate system of the data.";
            return nullptr;
        }
    }
    const OGRwkbGeometryType layerType = layer->GetGeomType();
    if (wkbHasZ(layerType) && !raw->Is3D() && context.zDefaults) {
        // The geometry is made 3D first so that it has Z values for the setter to fill. Geometries
        // that already carry Z keep their own.
        raw->set3D(TRUE);
        ZDefaultSetter setter(context.zDefault);
        raw->transform(&setter);
    }
    // The type name is copied before the fit, since FitToLayer deletes a geometry it refuses and
    // the message still needs the name.
    const char* typeName = OGRGeometryTypeToName(raw->getGeometryType());
    std::string written = typeName ? typeName : "unknown";
    OGRGeometry* fitted = FitToLayer(raw, layerType);
    if (!fitted) {
        *error = "A " + written + " geometry cannot be stored where the data hold " +
                 OGRGeometryTypeToName(layerType) + " geometries.";
        return nullptr;
    }
    // Done last because a transform assigns its own target system, and ZDefaultSetter reports
    // none.
    if (tableSrs) fitted->assignSpatialReference(const_cast<OGRSpatialReference*>(tableSrs));
    return std::shared_ptr<OGRGeometry>(fitted, [](OGRGeometry* g) { delete g; });
}

}  // namespace transaction
