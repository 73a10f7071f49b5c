// Spatial operators of the filter translator: one spatial constraint per filter.
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/gml/read_geometry.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/wfs2_filter_translator.h"

using filter_reading::Children;

namespace {

// One row ties an accepted element to the relation handed on with the geometry. Several elements
// may share a relation code and differ only by pattern.
struct SpatialOperator {
    // May differ from name: the element Disjoin is accepted too and appears in messages as
    // Disjoint.
    const char16_t* element;
    const char16_t* name;  // as messages show it
    long relation;         // the platform's relation code
    // A nine-place intersection matrix, used only with spatialRelRelation: T requires an
    // intersection, F forbids one and * accepts either. FF*FF**** forbids any contact between the
    // interiors and boundaries of the two shapes.
    const char16_t* pattern;
};

// The platform's codes: 7 selects features that contain the operand, 8 features within it.
const SpatialOperator kSpatialOperators[] = {
    {u"BBOX", u"BBOX", spatialRelIntersects, u""},
    {u"Equals", u"Equals", spatialRelRelation, u"T*F**FFF*"},
    {u"Disjoint", u"Disjoint", spatialRelRelation, u"FF*FF****"},
    {u"Disjoin", u"Disjoint", spatialRelRelation, u"FF*FF****"},
    {u"Intersects", u"Intersects", spatialRelIntersects, u""},
    {u"Touches", u"Touches", spatialRelTouches, u""},
    {u"Crosses", u"Crosses", spatialRelCrosses, u""},
    {u"Within", u"Within", spatialRelWithin, u""},
    {u"Contains", u"Contains", spatialRelContains, u""},
    {u"Overlaps", u"Overlaps", spatialRelOverlaps, u""},
};

const char16_t* const kGeometryOperands[] = {u"Envelope",   u"Box",        u"Point",
                                             u"MultiPoint", u"LineString", u"MultiLineString",
                                             u"Polygon",    u"MultiCurve", u"MultiSurface"};

}  // namespace

// Returns false in every case. The two names are recognised only so that the message can say which
// operator is refused.
bool WFS2FilterTranslator::ReadDistanceOperator(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    for (const char16_t* name : {u"Beyond", u"DWithin"}) {
        if (IsFilterElement(reader, name)) {
            ReportError(u"Operator '" + std::u16string(name) + u"' not supported.");
            break;
        }
    }
    return false;
}

// The result goes into the translator's members, not into sql, which stays empty even on success.
// The members are set only after the geometry has been parsed, so an early false leaves them as
// they were.
bool WFS2FilterTranslator::ReadBinarySpatialOperator(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    const SpatialOperator* match = filter_reading::MatchElement(reader, kSpatialOperators);
    if (!match) return false;
    const std::u16string op = match->name;
    const long n = countChildElements(reader);
    // A single operand is the geometry alone; with two, a reference to the geometry field comes
    // first.
    if (n != 1 && n != 2) {
        ReportError(u"Operator '" + op + u"' requires 1 or 2 operands.");
        return false;
    }
    // The constraint uses the catalog's geometry field for the type. A field named in the request
    // is read below but does not replace it.
    const std::u16string geometryField =
        m_layerCatalog ? m_layerCatalog->GetGeometryFieldName(m_typeName) : std::u16string();
    // Lives to the end of the method, because the reader must stand on the geometry element until
    // readGeometry has used it.
    Children child(reader);
    if (n == 2) {
        std::u16string field;
        if (!ReadValueReference(reader, field, u""))
            ReportError(u"Operator '" + op + u"' found wrong geometry field '" + field + u"'.");
        child.Next();
    }
    bool accepted = false;
    for (const char16_t* name : kGeometryOperands)
        accepted = accepted || IsGmlElement(reader, name);
    if (!accepted) {
        ReportError(u"Operator '" + op + u"' can't recognize geometry.");
        return false;
    }
    // BBOX is narrower than the general list above: a Polygon passes that list but is reported
    // here.
    if (op == u"BBOX" && !IsGmlElement(reader, u"Envelope") && !IsGmlElement(reader, u"Box"))
        ReportError(u"Operator 'BBOX' supports only 'Envelope' or 'Box' geometry operands.");
    ComPtr<IGeometry> geometry;
    if (!readGeometry(reader, geometry, m_config.Get(), m_version,
                      DefaultGeometrySrsName(m_layerCatalog, m_typeName, m_srsName), m_report) ||
        !geometry) {
        ReportError(u"Operator '" + op + u"' can't parse geometry.");
        return false;
    }
    // A geometry already held comes from an earlier spatial operator; the members have room for
    // one constraint.
    if (m_geometry) ReportError(u"Operator '" + op + u"' can only be one per filter request.");
    m_geometryField = geometryField;
    m_geometry = std::move(geometry);
    m_spatialRelation = match->relation;
    // Cleared for the named relations, so the pattern always belongs to the relation stored with
    // it.
    m_relationPattern = match->relation == spatialRelRelation ? match->pattern : u"";
    return true;
}
