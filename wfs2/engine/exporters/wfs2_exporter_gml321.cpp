/*
 * Writes a WFS 2.0 collection of GML 3.2 features, with its header made at one of two moments.
 * When the counts are wanted first, BeginFeatures sends the header and lets the body stream, and
 * EndDocument compares the announced counts with the real ones. Otherwise EndDocument builds the
 * header from the final counts. BeginFeature keeps the feature's id in m_gmlId8, from which
 * AppendGeometry derives the ids of the geometries, so it has to run before the properties.
 */
#include "wfs2/engine/exporters/wfs2_exporter_gml321.h"

#include "com/bstr.h"
#include "gdb/gdb_types.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/number_text.h"

namespace {

// Member index i after an id and a point: ".0", ".1", ...
void AppendMemberId(std::string& out, const std::string& base, long i) {
    out += base;
    out += '.';
    AppendInt(out, i);
}

}  // namespace

WFS2ExporterGML321::WFS2ExporterGML321(bool zip) : WFS2ExporterBase(u"WFS2ExporterGML321", zip) {}

void WFS2ExporterGML321::BeginFeature(std::u16string_view gmlId, std::u16string_view) {
    m_nameCursor = 0;
    std::string& body = m_body.Text();
    if (!m_bareFeatures) body += "  <wfs:member>\n";
    OpenFeatureTag(body, "http://www.opengis.net/gml/3.2");
    body += " gml:id=\"";
    // Kept beyond this call because the geometry ids start with it; cleared first, since the
    // conversion appends.
    m_gmlId8.clear();
    AppendUtf16ToUtf8(gmlId, m_gmlId8);
    body += m_gmlId8;
    body += "\">\n";
}

bool WFS2ExporterGML321::AppendGeometry(std::string& out, std::u16string_view, LONG geometryType,
                                        IGeometry* geometry) {
    PrepareExportGeometry(geometry);
    const std::string& srs = SrsAttribute(321, geometry);
    GmlPositionStyle style;
    style.swap = m_swapAxis;
    // One flag decides both the third number of a position and srsDimension, and the two must
    // agree: 1 2 3 4 5 6 in a gml:posList is two points in three dimensions but three points in
    // two.
    style.z = GmlGeometryText::HasZ(geometry);
    const char* dim = style.z ? " srsDimension=\"3\"" : "";
    // GML 3.2 requires a gml:id on geometries, and an id may occur once in a document. The
    // feature's id plus a suffix for the kind of geometry and a member index keeps the elements of
    // a geometry apart.
    const std::string& id = m_gmlId8;
    switch (geometryType) {
        case geometryPoint: {
            out += "<gml:Point gml:id=\"";
            out += id;
            out += ".pn.0\"";
            out += srs;
            out += dim;
            out += "><gml:pos>";
            if (!m_geometryText.AppendPoint(out, geometry, style)) return false;
            out += "</gml:pos></gml:Point>";
            return true;
        }
        case geometryMultipoint: {
            const long count = GmlGeometryText::PointCount(geometry);
            if (count < 0) return false;
            const std::string mp = id + ".mp";
            out += "<gml:MultiPoint gml:id=\"";
            out += mp;
            out += '"';
            out += srs;
            out += dim;
            out += '>';
            for (long i = 0; i < count; ++i) {
                out += "<gml:pointMember><gml:Point gml:id=\"";
                // A member point needs an id of its own but takes reference system and dimension
                // from the gml:MultiPoint around it.
                AppendMemberId(out, mp, i);
                out += "\"><gml:pos>";
                m_geometryText.AppendPointAt(out, geometry, i, style);
                out += "</gml:pos></gml:Point></gml:pointMember>";
            }
            out += "</gml:MultiPoint>";
            return true;
        }
        case geometryPolyline: {
            if (!GmlGeometryText::Parts(geometry, m_parts)) return false;
            // For a feature roads.7 the collection gets roads.7.ln and its parts roads.7.ln.0,
            // roads.7.ln.1 and so on.
            const std::string ln = id + ".ln";
            out += "<gml:MultiCurve gml:id=\"";
            out += ln;
            out += '"';
            out += srs;
            out += dim;
            out += '>';
            for (size_t i = 0; i < m_parts.size(); ++i) {
                out += "<gml:curveMember><gml:LineString gml:id=\"";
                AppendMemberId(out, ln, static_cast<long>(i));
                out += '"';
                out += srs;
                out += dim;
                out += "><gml:posList>";
                m_geometryText.AppendPositions(out, m_parts[i].Get(), style);
                out += "</gml:posList></gml:LineString></gml:curveMember>";
            }
            out += "</gml:MultiCurve>";
            return true;
        }
        case geometryPolygon: {
            if (!GmlGeometryText::Polygons(geometry, m_polygons)) return false;
            const std::string pl = id + ".pl";
            out += "<gml:MultiSurface gml:id=\"";
            out += pl;
            out += '"';
            out += srs;
            out += dim;
            out += '>';
            for (size_t i = 0; i < m_polygons.size(); ++i) {
                out += "<gml:surfaceMember><gml:Polygon gml:id=\"";
                AppendMemberId(out, pl, static_cast<long>(i));
                out += '"';
                out += srs;
                out += dim;
                out += "><gml:exterior><gml:LinearRing><gml:posList>";
                m_geometryText.AppendPositions(out, m_polygons[i].exterior.Get(), style);
                out += "</gml:posList></gml:LinearRing></gml:exterior>";
                for (const ComPtr<IGeometry>& interior : m_polygons[i].interiors) {
                    out += "<gml:interior><gml:LinearRing><gml:posList>";
                    m_geometryText.AppendPositions(out, interior.Get(), style);
                    out += "</gml:posList></gml:LinearRing></gml:interior>";
                }
                out += "</gml:Polygon></gml:surfaceMember>";
            }
            out += "</gml:MultiSurface>";
            return true;
        }
        default:
            return false;
    }
}

void WFS2ExporterGML321::WriteProperty(std::u16string_view gmlId, IField* field, LONG fieldType,
                                       LONG geometryType, std::u16string_view fieldName,
                                       const VARIANT& value) {
    // Attributes take the short way out; what follows handles geometry fields.
    if (fieldType != fieldTypeGeometry) {
        WriteAttributeElement(field, fieldType, fieldName, value, true);
        return;
    }
    ComPtr<IGeometry> geometry;
    // A value that holds no object, such as VT_NULL, leaves the pointer empty. The callback then
    // returns false, and WriteGeometryElement is still called, so it is the one that deals with a
    // missing geometry.
    if (value.vt == VT_UNKNOWN) geometry = QueryAs<IGeometry>(value.punkVal);
    WriteGeometryElement(field, fieldName, true, [&](std::string& out) {
        return geometry && AppendGeometry(out, gmlId, geometryType, geometry.Get());
    });
}

void WFS2ExporterGML321::EndFeature(std::u16string_view) {
    std::string& body = m_body.Text();
    // Closes in the reverse order of BeginFeature: the feature element first, then the member
    // around it.
    CloseFeatureTag(body);
    if (!m_bareFeatures) body += "  </wfs:member>\n";
    // EndDocument holds this count against the announced one, or writes it as numberReturned.
    ++m_featureCount;
    m_body.Flush();
}

void WFS2ExporterGML321::BeginFeatures(long numberMatched, long numberReturned) {
    // Without counts up front nothing is sent here, and EndDocument builds the header instead.
    if (!WantsCountsFirst()) return;
    BuildHeader(numberMatched, numberReturned);
    // The header has to be in the stream before StreamBody lets features follow it. If the write
    // fails, streaming is not started.
    if (!WriteToStream(m_stream, m_header.data(), m_header.size())) return;
    // Already sent, so it must not remain as a header still to be written.
    m_header.clear();
    m_announcedMatched = numberMatched;
    m_announcedReturned = numberReturned;
    StreamBody();
}

void WFS2ExporterGML321::EndDocument(long numberMatched) {
    // Bare features stand without a collection, so neither header nor footer is made.
    if (m_bareFeatures) return;
    if (m_streaming) {
        // The counts went out first; rows that came or went since make them wrong. A read that
        // failed has its own entry, which names the cause.
        const bool failed = m_report && m_report->Count() > 0;
        // With 120 matched and 50 returned announced, 49 features written lead to an entry in the
        // report. The header cannot be changed any more, and the footer is set all the same.
        if (!failed &&
            (numberMatched != m_announcedMatched || m_featureCount != m_announcedReturned))
            ReportError(u"The features changed while the answer was written.");
        m_footer = "</wfs:FeatureCollection>";
        return;
    }
    // Nothing has gone out yet on this path, so the header can state the number of features really
    // written.
    BuildHeader(numberMatched, m_featureCount);
    m_footer = "</wfs:FeatureCollection>";
}

// Serves both paths and takes the counts as parameters, because m_featureCount is not final when
// BeginFeatures calls it.
void WFS2ExporterGML321::BuildHeader(long numberMatched, long numberReturned) {
    m_header.clear();
    m_header += "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n";
    m_header += "<wfs:FeatureCollection";
    m_header += " xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";
    m_header += " xmlns:wfs=\"http://www.opengis.net/wfs/2.0\"";
    m_header += " xmlns:gml=\"http://www.opengis.net/gml/3.2\"";
    m_header += " xmlns:" + m_prefix8 + "=\"" + m_uri8 + "\"";
    m_header += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    m_header += " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
    m_header += " timeStamp=\"" + m_timeStamp8 + "\"";
    m_header += " numberMatched=\"";
    AppendInt(m_header, numberMatched);
    m_header += "\" numberReturned=\"";
    AppendInt(m_header, numberReturned);
    m_header += "\" xsi:schemaLocation=\"";
    m_header += "http://www.opengis.net/wfs/2.0 http://schemas.opengis.net/wfs/2.0/wfs.xsd";
    m_header += " http://www.opengis.net/gml/3.2 http://schemas.opengis.net/gml/3.2.1/gml.xsd";
    // The version comes from the request data kept in m_version8, not from a fixed text as in the
    // GML 2.1.2 and 3.1.1 headers.
    m_header += " " + m_uri8 + " " + m_serviceUrl8 + "?service=wfs&amp;version=" + m_version8 +
                "&amp;request=DescribeFeatureType\"";
    m_header += ">\n";
}
