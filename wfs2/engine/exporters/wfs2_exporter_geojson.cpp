/*
 * Writes features as the text of one GeoJSON FeatureCollection, joined from fixed fragments and
 * the pieces collected for a feature. BeginDocument opens the features array, BeginFeature opens
 * an object with its id, AppendGeometry fills m_geometry, and EndFeature adds m_geometry and
 * m_attributes to the body before it flushes. EndDocument closes the array. The calls have to come
 * in that order, because the fragments form valid JSON in that sequence alone.
 */
#include "wfs2/engine/exporters/wfs2_exporter_geojson.h"

#include "com/bstr.h"
#include "gdb/gdb_types.h"
#include "wfs2/engine/exporters/json_text.h"
#include "wfs2/engine/exporters/json_value.h"

namespace {

constexpr char kDocumentHead[] = "{\n \"type\": \"FeatureCollection\",\n";
constexpr char kCrsHead[] = " \"crs\": {\"type\": \"name\", \"properties\": {\"name\": \"";
constexpr char kCrsTail[] = "\"}},\n";
constexpr char kFeaturesHead[] = " \"features\": [";
constexpr char kDocumentTail[] = "\n ]\n}";
constexpr char kFeatureHead[] = "\n  {\n   \"type\": \"Feature\",";
constexpr char kIdHead[] = "\n   \"id\": \"";
// Ends inside the open string of the type member, so m_geometry has to start with the bare type
// name. kCoordinatesHead then closes that string and opens the coordinates array, which
// AppendGeometry closes itself before kGeometryTail ends the object.
constexpr char kGeometryHead[] = "\n    \"geometry\": {\n    \"type\": \"";
constexpr char kCoordinatesHead[] = "\",\n     \"coordinates\": [";
constexpr char kGeometryTail[] = "    }";
// RFC 7946 wants a geometry member in a Feature even without a location, so null is written
// instead of leaving the member out.
constexpr char kNoGeometry[] = "\n    \"geometry\": null";
constexpr char kPropertiesHead[] = ",\n    \"properties\": {\n";
constexpr char kFeatureTail[] = "\n    }\n  }";

void AppendPosition(std::string& out, const ExportCoord& c, const char* separator) {
    out += '[';
    JsonAppendNumber(out, c.x);
    out += separator;
    JsonAppendNumber(out, c.y);
    out += ']';
}

}  // namespace

WFS2ExporterGEOJSON::WFS2ExporterGEOJSON(bool zip)
    : WFS2ExporterJsonFeatures(u"WFS2ExporterGEOJSON", zip) {}

void WFS2ExporterGEOJSON::BeginDocument(IPropertySet* config, std::u16string_view version,
                                        std::u16string_view serviceUrl,
                                        std::u16string_view namespacePrefix,
                                        std::u16string_view namespaceURI, bool bareFeatures,
                                        std::u16string_view timeStamp, long srsCode, bool swapAxis,
                                        ExceptionReport* report) {
    WFS2ExporterBase::BeginDocument(config, version, serviceUrl, namespacePrefix, namespaceURI,
                                    bareFeatures, timeStamp, srsCode, swapAxis, report);
    std::string& body = m_body.Text();
    body += kDocumentHead;
    // Coordinates in another system than WGS 84 say which (the named-system member readers of
    // GeoJSON before RFC 7946 know).
    if (srsCode != 4326) {
        body += kCrsHead;
        AppendUtf16ToUtf8(FormatSrsCode(321, srsCode), body);
        body += kCrsTail;
    }
    // Stays open until EndDocument; with no feature in between, the result is still a valid empty
    // array.
    body += kFeaturesHead;
    // Nothing comes before the features, so they go out as they are written.
    if (m_stream && !m_zip) StreamBody();
}

void WFS2ExporterGEOJSON::BeginFeature(std::u16string_view gmlId, std::u16string_view) {
    StartFeature(kFeatureHead);
    // The same id as the feature's gml:id, so clients can tell features apart and edit them.
    std::string& body = m_body.Text();
    body += kIdHead;
    // Escaped because the id lands inside a JSON string, where a quote or a backslash would break
    // the text.
    JsonAppendEscaped(body, gmlId);
    body += "\",";
}

// Adds the positions held in m_points without the brackets around them, which the caller writes.
// The comma goes before a position, so the index has to be 0 for the first one visited in either
// direction.
void WFS2ExporterGEOJSON::AppendPositions(bool reversed) {
    m_points.ForEach(reversed, [&](size_t i, const ExportCoord& c) {
        if (i > 0) m_geometry += ',';
        AppendPosition(m_geometry, c, ",");
    });
}

// Picks the JSON form by geometry type. The failing cases return before the first append, so an
// empty m_geometry stays empty and EndFeature writes a null geometry.
bool WFS2ExporterGEOJSON::AppendGeometry(LONG geometryType, IGeometry* geometry) {
    // Lines and polygons are written as their multi forms, which hold any number of parts,
    // polygons with their holes; exterior rings counter-clockwise, holes clockwise.
    switch (geometryType) {
        case 1: {
            ExportCoord c;
            if (!ExportPoints::ReadPoint(geometry, false, c)) return false;
            m_geometry += "Point";
            m_geometry += kCoordinatesHead;
            JsonAppendNumber(m_geometry, c.x);
            m_geometry += ", ";
            JsonAppendNumber(m_geometry, c.y);
            m_geometry += "]\n";
            return true;
        }
        case 2: {
            if (!m_points.Read(geometry, false)) return false;
            m_geometry += "MultiPoint";
            m_geometry += kCoordinatesHead;
            m_geometry += "\n      ";
            m_points.ForEach(false, [&](size_t i, const ExportCoord& c) {
                if (i > 0) m_geometry += ',';
                AppendPosition(m_geometry, c, ", ");
            });
            m_geometry += "\n     ]\n";
            return true;
        }
        case 3:
        case 6:
        case 13: {
            if (!GmlGeometryText::Parts(geometry, m_parts)) return false;
            m_geometry += "MultiLineString";
            m_geometry += kCoordinatesHead;
            m_geometry += "\n      ";
            for (size_t p = 0; p < m_parts.size(); ++p) {
                if (p > 0) m_geometry += ',';
                m_geometry += '[';
                // A part that cannot be read stays as an empty pair of brackets, which keeps the
                // commas between the parts right.
                if (m_points.Read(m_parts[p].Get(), false)) AppendPositions(false);
                m_geometry += ']';
            }
            m_geometry += "\n     ]\n";
            return true;
        }
        case 4:
        case 11: {
            if (!GmlGeometryText::Polygons(geometry, m_polygons)) return false;
            m_geometry += "MultiPolygon";
            m_geometry += kCoordinatesHead;
            m_geometry += "\n      ";
            for (size_t p = 0; p < m_polygons.size(); ++p) {
                if (p > 0) m_geometry += ',';
                // Opens the polygon and its exterior ring at once; the ring closes before the
                // holes, the polygon after them. One hole gives [[exterior],[hole]].
                m_geometry += "[[";
                // Clockwise tells about the points just read, so it is asked after Read. A
                // clockwise exterior is written backwards and comes out counter-clockwise; for a
                // hole the test is negated.
                if (m_points.Read(m_polygons[p].exterior.Get(), false))
                    AppendPositions(m_points.Clockwise());
                m_geometry += ']';
                for (const ComPtr<IGeometry>& hole : m_polygons[p].interiors) {
                    m_geometry += ",[";
                    if (m_points.Read(hole.Get(), false)) AppendPositions(!m_points.Clockwise());
                    m_geometry += ']';
                }
                m_geometry += ']';
            }
            m_geometry += "\n     ]\n";
            return true;
        }
        default:
            return false;
    }
}

void WFS2ExporterGEOJSON::EndFeature(std::u16string_view) {
    std::string& body = m_body.Text();
    if (m_geometry.empty()) {
        body += kNoGeometry;
    } else {
        body += kGeometryHead;
        body += m_geometry;
        body += kGeometryTail;
    }
    body += kPropertiesHead;
    body += m_attributes;
    body += kFeatureTail;
    ++m_featureCount;
    m_body.Flush();
}

void WFS2ExporterGEOJSON::EndDocument(long) {
    m_body.Text() += kDocumentTail;
}
