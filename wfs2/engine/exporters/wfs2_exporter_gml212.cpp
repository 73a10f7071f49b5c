/*
 * Writes GML 2 features into the body and builds the collection header last, because the bounding
 * box is known only when the geometries have been written. BeginDocument empties m_envelope,
 * AppendGeometry hands it to the position writer through the style, and EndDocument turns it into
 * the gml:boundedBy element. The header and footer are left in m_header and m_footer, apart from
 * the body.
 */
#include "wfs2/engine/exporters/wfs2_exporter_gml212.h"

#include "com/bstr.h"
#include "gdb/gdb_types.h"
#include "gml/xml_utils_axis.h"
#include "wfs2/intake/number_text.h"

WFS2ExporterGML212::WFS2ExporterGML212(bool zip)
    : WFS2ExporterGMLMembers(u"WFS2ExporterGML212", zip) {}

void WFS2ExporterGML212::BeginDocument(IPropertySet* config, std::u16string_view version,
                                       std::u16string_view serviceUrl,
                                       std::u16string_view namespacePrefix,
                                       std::u16string_view namespaceURI, bool bareFeatures,
                                       std::u16string_view timeStamp, long srsCode, bool swapAxis,
                                       ExceptionReport* report) {
    WFS2ExporterBase::BeginDocument(config, version, serviceUrl, namespacePrefix, namespaceURI,
                                    bareFeatures, timeStamp, srsCode, swapAxis, report);
    // Emptied per document, so that the box does not take in positions of an earlier one.
    m_envelope.Clear();
    m_compliant = CompliantMode();
    m_positionSwap = m_swapAxis;
}

void WFS2ExporterGML212::BeginFeatureType(std::u16string_view typeName,
                                          std::u16string_view geometryPropertyName, long srsCode,
                                          bool swapAxis, const LayerCatalog* layerCatalog) {
    WFS2ExporterBase::BeginFeatureType(typeName, geometryPropertyName, srsCode, swapAxis,
                                       layerCatalog);
    m_positionSwap = m_swapAxis;
}

void WFS2ExporterGML212::BeginFeature(std::u16string_view gmlId, std::u16string_view) {
    // Set back so that the position reached by the previous feature's properties does not carry
    // over.
    m_nameCursor = 0;
    std::string& body = m_body.Text();
    // Bare features go without the member wrapper. The closing tags are left to the base class,
    // which has to make the same choice.
    if (!m_bareFeatures) body += "  <gml:featureMember>\n";
    // Leaves the start tag open, so that the fid attribute can still be added; the bracket that
    // ends the tag comes after the id.
    OpenFeatureTag(body, "http://www.opengis.net/gml");
    body += " fid=\"";
    AppendUtf16ToUtf8(gmlId, body);
    body += "\">\n";
    // GML 2 puts description, name and boundedBy, in this order, ahead of a feature's own
    // properties, so these empty elements have to be written before the first property.
    if (m_compliant) {
        body += "<gml:description></gml:description>\n";
        body += "<gml:name></gml:name>\n";
        body += "<gml:boundedBy><gml:Box><gml:coordinates/></gml:Box></gml:boundedBy>\n";
    }
}

bool WFS2ExporterGML212::AppendGeometry(std::string& out, LONG geometryType, IGeometry* geometry) {
    // Comes first, so that the reference system and the positions below are taken from the
    // prepared geometry.
    PrepareExportGeometry(geometry);
    GmlPositionStyle style;
    // In gml:coordinates a comma joins the numbers of a tuple and a space parts the tuples: the
    // points 1 2 and 3 4 read 1,2 3,4.
    style.coordinateSeparator = ',';
    style.swap = m_positionSwap;
    // Writing the positions is also what widens the envelope, which saves a second pass over the
    // geometry for the box.
    style.envelope = &m_envelope;
    const std::string& srsText = SrsAttribute(212, geometry);
    auto srs = [&] { out += srsText; };
    switch (geometryType) {
        case geometryPoint:
            out += "<gml:Point";
            srs();
            out += "><gml:coordinates>";
            // Here the start tags are already in out when false is returned; the other failing
            // cases leave out untouched. A caller therefore has to take false as meaning that the
            // appended text does not count.
            if (!m_geometryText.AppendPoint(out, geometry, style)) return false;
            out += "</gml:coordinates></gml:Point>";
            return true;
        case geometryMultipoint: {
            const long count = GmlGeometryText::PointCount(geometry);
            // A negative count means that the points cannot be counted. Zero is no failure and
            // gives a gml:MultiPoint without members.
            if (count < 0) return false;
            out += "<gml:MultiPoint";
            srs();
            out += '>';
            for (long i = 0; i < count; ++i) {
                // The member points carry no srsName; the one on the gml:MultiPoint holds for
                // them.
                out += "<gml:pointMember><gml:Point><gml:coordinates>";
                m_geometryText.AppendPointAt(out, geometry, i, style);
                out += "</gml:coordinates></gml:Point></gml:pointMember>";
            }
            out += "</gml:MultiPoint>";
            return true;
        }
        case geometryPolyline:
            // A line with a single part also becomes a gml:MultiLineString, with one member, so
            // the element does not change from feature to feature.
            if (!GmlGeometryText::Parts(geometry, m_parts)) return false;
            out += "<gml:MultiLineString";
            srs();
            out += '>';
            for (const ComPtr<IGeometry>& part : m_parts) {
                out += "<gml:lineStringMember><gml:LineString><gml:coordinates>";
                m_geometryText.AppendPositions(out, part.Get(), style);
                out += "</gml:coordinates></gml:LineString></gml:lineStringMember>";
            }
            out += "</gml:MultiLineString>";
            return true;
        case geometryPolygon:
            if (!GmlGeometryText::Polygons(geometry, m_polygons)) return false;
            out += "<gml:MultiPolygon";
            srs();
            out += '>';
            for (const GmlPolygonRings& polygon : m_polygons) {
                out +=
                    "<gml:polygonMember><gml:Polygon><gml:outerBoundaryIs><gml:LinearRing>"
                    "<gml:coordinates>";
                m_geometryText.AppendPositions(out, polygon.exterior.Get(), style);
                out += "</gml:coordinates></gml:LinearRing></gml:outerBoundaryIs>";
                for (const ComPtr<IGeometry>& interior : polygon.interiors) {
                    out += "<gml:innerBoundaryIs><gml:LinearRing><gml:coordinates>";
                    m_geometryText.AppendPositions(out, interior.Get(), style);
                    out += "</gml:coordinates></gml:LinearRing></gml:innerBoundaryIs>";
                }
                out += "</gml:Polygon></gml:polygonMember>";
            }
            out += "</gml:MultiPolygon>";
            return true;
        default:
            return false;
    }
}

void WFS2ExporterGML212::EndDocument(long) {
    // Built by appending, so it has to start empty.
    m_header.clear();
    m_header += "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
    m_header += "<wfs:FeatureCollection";
    m_header += " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";
    m_header += " xmlns:wfs=\"http://www.opengis.net/wfs\"";
    m_header += " xmlns:gml=\"http://www.opengis.net/gml\"";
    m_header += " xmlns:" + m_prefix8 + "=\"" + m_uri8 + "\"";
    m_header += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    m_header += " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    m_header += " xsi:schemaLocation=\"";
    m_header += "http://www.opengis.net/wfs http://schemas.opengis.net/wfs/1.0.0/WFS-basic.xsd";
    m_header += " http://www.opengis.net/gml http://schemas.opengis.net/gml/2.1.2/feature.xsd";
    // schemaLocation is a list of pairs, namespace then address, parted by spaces. The address
    // sits in an attribute, hence the ampersands written as entities.
    m_header += " " + m_uri8 + " " + m_serviceUrl8 +
                "?service=wfs&amp;version=1.0.0&amp;request=DescribeFeatureType\"";
    m_header += ">\n";
    const RunningEnvelope& e = m_envelope;
    const bool swap = m_positionSwap;
    if (!e.hasEnvelope) {
        // The collection must be bounded; without a geometry a box would put it at 0,0.
        m_header += "<gml:boundedBy><gml:null>missing</gml:null></gml:boundedBy>\n";
        // Set here too, because this return skips the assignment at the end.
        m_footer = "</wfs:FeatureCollection>";
        return;
    }
    m_header += "<gml:boundedBy>\n";
    m_header += "  <gml:Box srsName=\"";
    AppendUtf16ToUtf8(SrsNameFor(212, m_srsCode), m_header);
    m_header += "\">\n";
    // Two corners, each a comma tuple, as the coordinates of a box are.
    m_header += "    <gml:coordinates>";
    // A box from x 10, y 20 to x 30, y 40 gives 10,20 30,40 without the swap and 20,10 40,30 with
    // it.
    AppendDouble(m_header, swap ? e.minY : e.minX);
    m_header += ',';
    AppendDouble(m_header, swap ? e.minX : e.minY);
    m_header += ' ';
    AppendDouble(m_header, swap ? e.maxY : e.maxX);
    m_header += ',';
    AppendDouble(m_header, swap ? e.maxX : e.maxY);
    m_header += "</gml:coordinates>\n";
    m_header += "  </gml:Box>\n";
    m_header += "</gml:boundedBy>\n";
    m_footer = "</wfs:FeatureCollection>";
}
