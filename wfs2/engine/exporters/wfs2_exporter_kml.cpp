/*
 * Builds a KML document in three texts: m_header takes the document head and a Schema per feature
 * type, m_body a Folder of Placemarks per type, and m_footer the closing tags. Because m_header
 * still grows after features have gone into m_body, the answer is put together at the end, by
 * WriteResponse or GetContent. Within a feature, WriteProperty collects attributes in m_simpleData
 * and the geometry in m_geometry, and EndFeature joins them into the Placemark that BeginFeature
 * opened. m_points, m_parts and m_polygons are work buffers reused from one geometry to the next.
 */
#include "wfs2/engine/exporters/wfs2_exporter_kml.h"

#include "com/bstr.h"
#include "com/factory.h"
#include "core/clone.h"
#include "geometry/clsids.h"
#include "geometry/spatial_reference.h"
#include "gdb/gdb_types.h"
#include "wfs2/intake/number_text.h"
#include "wfs2/intake/request_checks.h"
#include "xml/xml_escape.h"

namespace {

constexpr char kDocumentHead[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\"\n"
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
    " xsi:schemaLocation=\"http://www.opengis.net/kml/2.2 "
    "http://schemas.opengis.net/kml/2.2.0/ogckml22.xsd\"\n"
    ">\n"
    "  <Document>\n";
constexpr char kDocumentTail[] = "  </Document>\n</kml>\n";

// The KML type of a field type; null for a field without SimpleField.
const char* KmlType(LONG type) {
    // The types named here must match those WriteProperty writes as SimpleData, or a value would
    // refer to a SimpleField that its Schema lacks.
    switch (type) {
        case fieldTypeSmallInteger:
        case fieldTypeInteger:
        case fieldTypeOID:
            return "int";
        case fieldTypeSingle:
            return "float";
        case fieldTypeDouble:
            return "double";
        case fieldTypeString:
        case fieldTypeGUID:
        case fieldTypeXML:
            return "string";
        case fieldTypeDate:
            return "date";
        default:
            return nullptr;
    }
}

}  // namespace

WFS2ExporterKML::WFS2ExporterKML(bool kmz) : WFS2ExporterBase(u"WFS2ExporterKML", kmz) {}

void WFS2ExporterKML::BeginDocument(IPropertySet* config, std::u16string_view version,
                                    std::u16string_view serviceUrl,
                                    std::u16string_view namespacePrefix,
                                    std::u16string_view namespaceURI, bool bareFeatures,
                                    std::u16string_view timeStamp, long srsCode, bool swapAxis,
                                    ExceptionReport* report) {
    WFS2ExporterBase::BeginDocument(config, version, serviceUrl, namespacePrefix, namespaceURI,
                                    bareFeatures, timeStamp, srsCode, swapAxis, report);
    m_header = kDocumentHead;
}

void WFS2ExporterKML::BeginFeatureType(std::u16string_view typeName,
                                       std::u16string_view geometryPropertyName, long srsCode,
                                       bool swapAxis, const LayerCatalog* layerCatalog) {
    WFS2ExporterBase::BeginFeatureType(typeName, geometryPropertyName, srsCode, swapAxis,
                                       layerCatalog);
    // Both belong to one feature type: the tags hold its field names, and m_wgs84 depends on its
    // coordinate system.
    m_dataTags.Clear();
    m_wgs84.Reset();
    // With 4326 the pointer stays null and WriteProperty skips the copy and the projection; with
    // 3857, for example, each geometry is projected first.
    if (srsCode != 4326) {
        ComPtr<ISpatialReferenceFactory> factory;
        if (SUCCEEDED(KwCreateInstance(CLSID_SpatialReferenceFactory, factory)) && factory)
            factory->CreateSpatialReference(4326, m_wgs84.Put());
    }
    // Escaped once and used four times: as the Schema's name and id, as the Folder's name, and in
    // the schemaUrl of EndFeature, where the text after # must equal the id.
    m_schemaName.clear();
    XmlAppendEscapedUtf8(m_schemaName, typeName);

    m_header += "    <Schema name=\"";
    m_header += m_schemaName;
    m_header += "\" id=\"";
    m_header += m_schemaName;
    m_header += "\">\n";
    ForEachTypeField([&](IField* field, LONG type) {
        const char* kmlType = KmlType(type);
        // A field without a KML type, such as the geometry, gets no SimpleField, and neither does
        // one the service does not publish.
        if (!kmlType || !IsFieldPublished(field)) return;
        m_header += "      <SimpleField type=\"";
        m_header += kmlType;
        m_header += "\" name=\"";
        // The published name, which the SimpleData elements carry.
        XmlAppendEscapedUtf8(m_header, PublishedFieldName(field));
        m_header += "\"/>\n";
    });
    m_header += "    </Schema>\n";

    std::string& body = m_body.Text();
    body += "    <Folder>\n      <name>";
    body += m_schemaName;
    body += "</name>\n";
}

void WFS2ExporterKML::BeginFeature(std::u16string_view gmlId, std::u16string_view) {
    // The tags are kept for the whole type and only rewound, while the two texts are emptied so
    // that a feature without attributes or geometry does not repeat those of the one before.
    m_dataTags.Rewind();
    m_simpleData.clear();
    m_geometry.clear();
    std::string& body = m_body.Text();
    body += "      <Placemark id=\"";
    // The id is escaped once and then copied from the body itself for the name. Offsets are kept,
    // not a pointer, because an append may move the string's memory.
    const size_t idStart = body.size();
    XmlAppendEscapedUtf8(body, gmlId);
    const size_t idEnd = body.size();
    body += "\">\n        <name>";
    body.append(body, idStart, idEnd - idStart);
    body += "</name>\n";
}

void WFS2ExporterKML::WriteProperty(std::u16string_view, IField*, LONG fieldType, LONG geometryType,
                                    std::u16string_view fieldName, const VARIANT& value) {
    if ((fieldType >= fieldTypeSmallInteger && fieldType <= fieldTypeOID) ||
        fieldType == fieldTypeGUID || fieldType == fieldTypeXML) {
        // A null has no SimpleData, so a reader sees it missing, not as a default.
        if (value.vt == VT_NULL || value.vt == VT_EMPTY) return;
        const std::string& tag = m_dataTags.Get(fieldName, [&](std::string& text) {
            text = "            <SimpleData name=\"";
            XmlAppendEscapedUtf8(text, fieldName);
            text += "\">";
        });
        m_simpleData += tag;
        // GUID and XML values are formatted as strings, in line with the type their SimpleField
        // declares.
        AppendXmlValue(
            m_simpleData,
            fieldType == fieldTypeGUID || fieldType == fieldTypeXML ? fieldTypeString : fieldType,
            value);
        m_simpleData += "</SimpleData>\n";
        return;
    }
    ComPtr<IGeometry> geometry = GeometryToExport(fieldType, value);
    if (!geometry) return;
    if (m_wgs84) {
        // A copy: the row's own geometry is the cursor's, refilled for the next row.
        ComPtr<IClone> original = geometry.As<IClone>();
        ComPtr<IClone> copy;
        // When the copy or the projection fails, the Placemark goes out without a geometry:
        // coordinates of another system would be read as longitude and latitude.
        if (!original || FAILED(original->Clone(copy.Put())) || !copy) return;
        geometry = copy.As<IGeometry>();
        if (!geometry || FAILED(geometry->Project(m_wgs84.Get()))) return;
    }
    // A second geometry of the same feature replaces the first.
    m_geometry.clear();
    AppendGeometry(geometryType, geometry.Get());
}

// KML wants longitude, latitude and then height, so x comes first whatever axis order the request
// asked for. No space follows a comma, because white space separates one tuple from the next.
void WFS2ExporterKML::AppendTuple(const ExportCoord& c, bool z) {
    AppendDouble(m_geometry, c.x);
    m_geometry += ',';
    AppendDouble(m_geometry, c.y);
    if (z) {
        m_geometry += ',';
        AppendDouble(m_geometry, c.z);
    }
}

// Writes one boundary of a polygon, with clockwise giving the direction it must have. A ring that
// cannot be read adds nothing, not even its tags.
void WFS2ExporterKML::AppendRing(const char* boundary, IGeometry* ring, bool z, bool clockwise) {
    if (!m_points.Read(ring, z)) return;
    m_geometry += "            <";
    m_geometry += boundary;
    m_geometry += ">\n              <LinearRing>\n                <coordinates>";
    // The ring is walked backwards when its direction is not the wanted one. An outer ring passes
    // clockwise as false, so one stored clockwise gives true != false and is reversed; a hole
    // stored clockwise gives true != true and keeps its order.
    m_points.ForEach(m_points.Clockwise() != clockwise, [&](size_t, const ExportCoord& c) {
        m_geometry += '\n';
        AppendTuple(c, z);
    });
    m_geometry += "\n                </coordinates>\n              </LinearRing>\n            </";
    m_geometry += boundary;
    m_geometry += ">\n";
}

void WFS2ExporterKML::AppendGeometry(LONG geometryType, IGeometry* geometry) {
    // Decided once for the whole geometry, so all its tuples have the same number of values.
    const bool z = GmlGeometryText::HasZ(geometry);
    // Types 2 to 4 are wrapped in a MultiGeometry even when they hold a single part, since a
    // Placemark takes just one geometry element. Any other type leaves m_geometry empty.
    switch (geometryType) {
        case 1: {
            ExportCoord c;
            if (!ExportPoints::ReadPoint(geometry, z, c)) return;
            m_geometry += "        <Point>\n          <coordinates>";
            AppendTuple(c, z);
            m_geometry += "</coordinates>\n        </Point>\n";
            return;
        }
        case 2:
            if (!m_points.Read(geometry, z)) return;
            m_geometry += "        <MultiGeometry>\n";
            m_points.ForEach(false, [&](size_t, const ExportCoord& c) {
                m_geometry += "          <Point>\n            <coordinates>";
                AppendTuple(c, z);
                m_geometry += "</coordinates>\n          </Point>\n";
            });
            m_geometry += "        </MultiGeometry>\n";
            return;
        case 3:
            if (!GmlGeometryText::Parts(geometry, m_parts)) return;
            m_geometry += "        <MultiGeometry>\n";
            for (const ComPtr<IGeometry>& part : m_parts) {
                // Read refills m_points, so each part is written out before the next is read. A
                // part that cannot be read is left out and the others stay.
                if (!m_points.Read(part.Get(), z)) continue;
                m_geometry += "          <LineString>\n            <coordinates>";
                m_points.ForEach(false, [&](size_t, const ExportCoord& c) {
                    m_geometry += '\n';
                    AppendTuple(c, z);
                });
                m_geometry += "\n            </coordinates>\n          </LineString>\n";
            }
            m_geometry += "        </MultiGeometry>\n";
            return;
        case 4:
            // Outer boundaries counter-clockwise as KML asks, holes the other way.
            if (!GmlGeometryText::Polygons(geometry, m_polygons)) return;
            m_geometry += "        <MultiGeometry>\n";
            for (const GmlPolygonRings& polygon : m_polygons) {
                m_geometry += "          <Polygon>\n";
                AppendRing("outerBoundaryIs", polygon.exterior.Get(), z, false);
                for (const ComPtr<IGeometry>& hole : polygon.interiors)
                    AppendRing("innerBoundaryIs", hole.Get(), z, true);
                m_geometry += "          </Polygon>\n";
            }
            m_geometry += "        </MultiGeometry>\n";
            return;
        default:
            return;
    }
}

// KML wants ExtendedData ahead of the geometry, while properties may arrive in either order; that
// is why both were held back until now.
void WFS2ExporterKML::EndFeature(std::u16string_view) {
    std::string& body = m_body.Text();
    body += "        <ExtendedData>\n          <SchemaData schemaUrl=\"#";
    body += m_schemaName;
    body += "\">\n";
    body += m_simpleData;
    body += "          </SchemaData>\n        </ExtendedData>\n";
    body += m_geometry;
    body += "      </Placemark>\n";
    ++m_featureCount;
    m_body.Flush();
}

void WFS2ExporterKML::EndFeatureType() {
    m_body.Text() += "    </Folder>\n";
}

void WFS2ExporterKML::EndDocument(long) {
    m_footer = kDocumentTail;
}

void WFS2ExporterKML::WriteResponse(IStream* responseStream) {
    // Tested before the first byte is sent, so that the response carries no part of a document
    // whose features are incomplete.
    if (m_body.Failed()) {
        ReportError(u"The features could not be buffered for the response.");
        return;
    }
    if (m_zip) {
        WriteZippedResponse(responseStream);
        return;
    }
    // Tells the two ways WriteDocument can fail apart: when the response stream itself refuses
    // bytes, no error is reported; when the buffered features cannot be read back, one is.
    bool streamFailed = false;
    auto sink = [&](const char* bytes, size_t size) {
        if (!WriteToStream(responseStream, bytes, size)) streamFailed = true;
        return !streamFailed;
    };
    if (!WriteDocument(sink, false) && !streamFailed)
        ReportError(u"The buffered features could not be read back.");
}

void WFS2ExporterKML::GetContent(std::u16string& text) {
    // The bytes are gathered first and converted in one go, because a piece may end in the middle
    // of a multi-byte UTF-8 character. The result is appended to what text already holds.
    std::string bytes;
    WriteDocument(
        [&](const char* data, size_t size) {
            bytes.append(data, size);
            return true;
        },
        false);
    text += Utf8ToUtf16(bytes);
}
