/*
 * Builds one JSON object as text. BeginFeatureType writes the layer's head and leaves the
 * "features" array open, BeginFeature and EndFeature write one array element per feature, and
 * EndFeatureType closes the array and the object. Geometry and attribute text gathers apart in
 * m_geometry and m_attributes, and EndFeature sets both into the body. The braces only balance
 * when the calls come in that order, and a second feature type would start a second root object.
 */
#include "wfs2/engine/exporters/wfs2_exporter_vorn_geojson.h"

#include "com/bstr.h"
#include "gdb/gdb_types.h"
#include "gdb/table.h"
#include "wfs2/engine/exporters/json_text.h"
#include "wfs2/engine/exporters/json_value.h"
#include "wfs2/intake/number_text.h"
#include "wfs2/intake/request_checks.h"

namespace {

// Codes that share a name here also share a case in AppendGeometry, so the announced type and the
// members written agree: 3, 6 and 13 give a polyline and "paths". Null for other codes lets the
// caller keep its default.
const char* GeometryTypeName(LONG code) {
    switch (code) {
        case 1:
            return "vornGeometryPoint";
        case 2:
            return "vornGeometryMultipoint";
        case 3:
        case 6:
        case 13:
            return "vornGeometryPolyline";
        case 4:
        case 11:
            return "vornGeometryPolygon";
        case 5:
            return "vornGeometryEnvelope";
        default:
            return nullptr;
    }
}

// JsonAppendEscaped writes only the content, so the quotes are added here; BeginFeature puts its
// own around the id for the same reason.
void AppendQuoted(std::string& out, std::u16string_view text) {
    out += '"';
    JsonAppendEscaped(out, text);
    out += '"';
}

}  // namespace

WFS2ExporterVornGEOJSON::WFS2ExporterVornGEOJSON(bool zip)
    : WFS2ExporterJsonFeatures(u"WFS2ExporterVornGEOJSON", zip) {}

void WFS2ExporterVornGEOJSON::BeginFeatureType(std::u16string_view typeName,
                                               std::u16string_view geometryPropertyName,
                                               long srsCode, bool swapAxis,
                                               const LayerCatalog* layerCatalog) {
    // The layer shows the reference its geometries come in: the query's own when it names one.
    WFS2ExporterJsonFeatures::BeginFeatureType(typeName, geometryPropertyName, srsCode, swapAxis,
                                               layerCatalog);
    // The head reads inherited state such as m_srsCode instead of taking arguments, so it is
    // written after the base class has received this type's values.
    WriteLayerHead();
}

void WFS2ExporterVornGEOJSON::WriteLayerHead() {
    // The published names, so that the field list names what the attributes carry.
    struct Column {
        std::u16string name, alias;
        LONG type, length;
    };
    // The columns are collected before anything is written because they appear twice, under
    // "fieldAliases" and under "fields", with the geometry type found in the same pass standing
    // between them.
    std::vector<Column> columns;
    const char* geometryName = "Unknown";
    ForEachTypeField([&](IField* field, LONG type) {
        // A geometry field never becomes a column: its values go into each feature's "geometry"
        // object, not into the attributes.
        if (type == fieldTypeGeometry) {
            ComPtr<IGeometryDef> def;
            LONG code = 0;
            if (SUCCEEDED(field->get_GeometryDef(def.Put())) && def) def->get_GeometryType(&code);
            // When the definition can't be read, code stays 0, which has no name, and "Unknown"
            // remains.
            if (const char* name = GeometryTypeName(code)) geometryName = name;
            return;
        }
        if (!IsFieldPublished(field)) return;
        BString alias;
        LONG length = 0;
        field->get_AliasName(alias.Put());
        field->get_Length(&length);
        columns.push_back({PublishedFieldName(field), std::u16string(alias.View()), type, length});
    });

    std::string& body = m_body.Text();
    body += "{\n \"displayFieldName\": \"\",\n \"fieldAliases\": {\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        // JSON allows no trailing comma, so the separator precedes every entry but the first; with
        // no columns the object simply stays empty.
        if (i > 0) body += ",\n";
        body += "  ";
        AppendQuoted(body, columns[i].name);
        body += ": ";
        AppendQuoted(body, columns[i].alias);
    }
    body += "\n },\n \"geometryType\": \"";
    body += geometryName;
    body += "\",\n \"spatialReference\": {\n  \"wkid\": ";
    AppendInt(body, m_srsCode);
    body += ",\n  \"latestWkid\": ";
    AppendInt(body, m_srsCode);
    body += "\n },\n \"fields\": [\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) body += ",\n";
        body += "  {\n   \"name\": ";
        AppendQuoted(body, columns[i].name);
        body += ",\n   \"type\": ";
        AppendQuoted(body, VornJsonFieldTypeName(columns[i].type));
        body += ",\n   \"alias\": ";
        AppendQuoted(body, columns[i].alias);
        // Only text and date columns carry a "length"; for the other types the member is left out
        // rather than written as 0.
        if (columns[i].type == fieldTypeString || columns[i].type == fieldTypeDate) {
            body += ",\n   \"length\": ";
            AppendInt(body, columns[i].length);
        }
        body += "\n  }";
    }
    // The array stays open for the features; EndFeatureType writes its closing bracket.
    body += "\n ],\n \"features\": [";
}

void WFS2ExporterVornGEOJSON::BeginFeature(std::u16string_view gmlId, std::u16string_view) {
    StartFeature("\n  {");
    // The same id as the feature's gml:id.
    std::string& body = m_body.Text();
    body += "\n    \"id\": \"";
    JsonAppendEscaped(body, gmlId);
    // The trailing comma is valid because EndFeature goes on with "geometry" whether or not there
    // is any geometry text.
    body += "\",";
}

// Writes the points last read into m_points, so the caller reads a part first. Points (1,2) and
// (3,4) give [1,2],[3,4], or [3,4],[1,2] when reversed. The comma test needs i to be the position
// in the walk, in both directions.
void WFS2ExporterVornGEOJSON::AppendPath(bool reversed) {
    m_points.ForEach(reversed, [&](size_t i, const ExportCoord& c) {
        if (i > 0) m_geometry += ',';
        m_geometry += '[';
        JsonAppendNumber(m_geometry, c.x);
        m_geometry += ',';
        JsonAppendNumber(m_geometry, c.y);
        m_geometry += ']';
    });
}

// Appends only the members inside the "geometry" object, whose braces EndFeature writes. Each case
// reads or converts its geometry before it appends, so a false result leaves m_geometry as it was.
bool WFS2ExporterVornGEOJSON::AppendGeometry(LONG geometryType, IGeometry* geometry) {
    switch (geometryType) {
        case 1: {
            ExportCoord c;
            if (!ExportPoints::ReadPoint(geometry, false, c)) return false;
            m_geometry += "    \"x\": ";
            JsonAppendNumber(m_geometry, c.x);
            m_geometry += ",\n    \"y\": ";
            JsonAppendNumber(m_geometry, c.y);
            m_geometry += '\n';
            return true;
        }
        case 2: {
            if (!m_points.Read(geometry, false)) return false;
            m_geometry += "    \"points\": [\n";
            m_points.ForEach(false, [&](size_t i, const ExportCoord& c) {
                if (i > 0) m_geometry += ",\n";
                m_geometry += "     [\n      ";
                JsonAppendNumber(m_geometry, c.x);
                m_geometry += ",\n      ";
                JsonAppendNumber(m_geometry, c.y);
                m_geometry += "\n     ]";
            });
            m_geometry += "\n    ]\n";
            return true;
        }
        case 3:
        case 6:
        case 13: {
            if (!GmlGeometryText::Parts(geometry, m_parts)) return false;
            m_geometry += "    \"paths\": [\n";
            for (size_t p = 0; p < m_parts.size(); ++p) {
                if (p > 0) m_geometry += ',';
                m_geometry += '[';
                // A part that can't be read still gets its brackets, as an empty path, which keeps
                // the array well formed.
                if (m_points.Read(m_parts[p].Get(), false)) AppendPath(false);
                m_geometry += "]\n";
            }
            m_geometry += "]\n";
            return true;
        }
        case 4:
        case 11: {
            // Every ring in turn, each polygon's exterior before its holes; exteriors clockwise,
            // holes counter-clockwise, which is how readers of this format tell them apart.
            if (!GmlGeometryText::Polygons(geometry, m_polygons)) return false;
            m_geometry += "    \"rings\": [";
            // Declared outside the loops because the rings of all polygons share one flat array:
            // two polygons with one hole each make four entries, with commas between all of them.
            bool first = true;
            auto ring = [&](IGeometry* part, bool exterior) {
                if (!first) m_geometry += ',';
                first = false;
                m_geometry += "\n[";
                // Clockwise() judges the points that Read has just loaded. An exterior is reversed
                // when it returns false and a hole when it returns true; other rings keep their
                // order.
                if (m_points.Read(part, false))
                    AppendPath(exterior ? !m_points.Clockwise() : m_points.Clockwise());
                m_geometry += ']';
            };
            for (const GmlPolygonRings& polygon : m_polygons) {
                ring(polygon.exterior.Get(), true);
                for (const ComPtr<IGeometry>& hole : polygon.interiors) ring(hole.Get(), false);
            }
            m_geometry += "\n]\n";
            return true;
        }
        case 5: {
            // The corners come through IEnvelope, so a geometry that doesn't offer it is refused
            // before any text is added.
            ComPtr<IEnvelope> envelope = ComPtr<IUnknown>(geometry).As<IEnvelope>();
            if (!envelope) return false;
            double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
            envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
            m_geometry += "     \"xmin\": ";
            JsonAppendNumber(m_geometry, xmin);
            m_geometry += ",\n     \"ymin\": ";
            JsonAppendNumber(m_geometry, ymin);
            m_geometry += ",\n     \"xmax\": ";
            JsonAppendNumber(m_geometry, xmax);
            m_geometry += ",\n     \"ymax\": ";
            JsonAppendNumber(m_geometry, ymax);
            m_geometry += '\n';
            return true;
        }
        default:
            return false;
    }
}

// Sets the collected geometry and attributes into the feature opened by BeginFeature. Empty
// geometry text leaves an empty "geometry" object. Flush follows the closing brace, so it is
// called with the feature complete.
void WFS2ExporterVornGEOJSON::EndFeature(std::u16string_view) {
    std::string& body = m_body.Text();
    body += "\n    \"geometry\": {\n";
    body += m_geometry;
    body += "    },\n    \"attributes\": {\n";
    body += m_attributes;
    body += "\n    }\n  }";
    ++m_featureCount;
    m_body.Flush();
}

void WFS2ExporterVornGEOJSON::EndFeatureType() {
    m_body.Text() += "\n ]\n}";
}

// Nothing is left to write: the root object belongs to the feature type and EndFeatureType has
// closed it. This format has no place for the matched count.
void WFS2ExporterVornGEOJSON::EndDocument(long) {}
