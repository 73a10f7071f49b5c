// Spatial and temporal operators of the filter translator.
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/gml/read_geometry.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/wfs2_filter_translator.h"

using filter_reading::Children;
using filter_reading::ElementText;

namespace {

struct SpatialOperator {
    const char16_t* element;
    const char16_t* name;  // as messages show it
    long relation;         // the platform's relation code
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

struct TemporalOperator {
    const char16_t* element;
    const char16_t* name;
    const char16_t* comparison;  // null: refused
};

const TemporalOperator kTemporalOperators[] = {
    {u"After", u"After", u" > "},
    {u"Before", u"Before", u" < "},
    {u"Begins", u"Begins", u" >= "},
    {u"Ends", u"Ends", u" <= "},
    {u"BegunBy", u"BegunBy", nullptr},
    {u"Begun", u"BegunBy", nullptr},
    {u"TContains", u"TContains", nullptr},
    {u"During", u"During", nullptr},
    {u"TEquals", u"TEquals", u" LIKE "},
    {u"TOverlaps", u"TOverlaps", nullptr},
    {u"Meets", u"Meets", nullptr},
    {u"OverlappedBy", u"OverlappedBy", nullptr},
    {u"MetBy", u"MetBy", nullptr},
    {u"EndedBy", u"EndedBy", nullptr},
    {u"AnyInteracts", u"AnyInteracts", nullptr},
};

}  // namespace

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

bool WFS2FilterTranslator::ReadBinarySpatialOperator(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    const SpatialOperator* match = nullptr;
    for (const SpatialOperator& o : kSpatialOperators) {
        if (IsFilterElement(reader, o.element)) {
            match = &o;
            break;
        }
    }
    if (!match) return false;
    const std::u16string op = match->name;
    const long n = countChildElements(reader);
    if (n != 1 && n != 2) {
        ReportError(u"Operator '" + op + u"' requires 1 or 2 operands.");
        return false;
    }
    const std::u16string geometryField =
        m_layerCatalog ? m_layerCatalog->GetGeometryFieldName(m_typeName) : std::u16string();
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
    if (op == u"BBOX" && !IsGmlElement(reader, u"Envelope") && !IsGmlElement(reader, u"Box"))
        ReportError(u"Operator 'BBOX' supports only 'Envelope' or 'Box' geometry operands.");
    ComPtr<IGeometry> geometry;
    if (!readGeometry(reader, geometry, m_config.Get(), m_version, m_srsName, m_report) ||
        !geometry) {
        ReportError(u"Operator '" + op + u"' can't parse geometry.");
        return false;
    }
    if (m_geometry) ReportError(u"Operator '" + op + u"' can only be one per filter request.");
    m_geometryField = geometryField;
    m_geometry = std::move(geometry);
    m_spatialRelation = match->relation;
    m_relationPattern = match->relation == spatialRelRelation ? match->pattern : u"";
    return true;
}

bool WFS2FilterTranslator::ReadTemporalOperator(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    const TemporalOperator* match = nullptr;
    for (const TemporalOperator& o : kTemporalOperators) {
        if (IsFilterElement(reader, o.element)) {
            match = &o;
            break;
        }
    }
    if (!match) return false;
    const std::u16string op = match->name;
    const long n = countChildElements(reader);
    if (n != 1 && n != 2) {
        ReportError(u"Operator '" + op + u"' requires 1 or 2 operands.");
        return false;
    }
    std::u16string a, b;
    {
        Children child(reader);
        if (!ReadExpression(reader, a, u""))
            ReportError(u"Operator '" + op + u"' : first operand is wrong.");
        const std::u16string kind =
            m_layerCatalog ? m_layerCatalog->GetFieldQuoting(m_typeName, a) : std::u16string();
        if (!child.Next() || !ReadExpression(reader, b, kind))
            ReportError(u"Operator '" + op + u"' : second operand is wrong.");
    }
    if (!match->comparison) {
        ReportError(u"Operator '" + op + u"' not supported.");
        return false;
    }
    sql = u"(" + a + match->comparison + b + u")";
    return true;
}
