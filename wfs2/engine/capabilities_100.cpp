// The WFS 1.0.0 capabilities document of the engine.
#include "wfs2/engine/capabilities_common.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/intake_text.h"

namespace {

// Writes Get and Post in a DCPType of their own each, from the given level down to level + 2. Both
// URLs go into attribute values unchanged, so they must come in XML-escaped.
void AppendMethods(std::u16string& d, int level, std::u16string_view getUrl,
                   std::u16string_view postUrl) {
    AppendLine(d, level, u"<wfs:DCPType>");
    AppendLine(d, level + 1, u"<wfs:HTTP>");
    AppendLine(d, level + 2, u"<wfs:Get onlineResource=\"" + std::u16string(getUrl) + u"\"/>");
    AppendLine(d, level + 1, u"</wfs:HTTP>");
    AppendLine(d, level, u"</wfs:DCPType>");
    AppendLine(d, level, u"<wfs:DCPType>");
    AppendLine(d, level + 1, u"<wfs:HTTP>");
    AppendLine(d, level + 2, u"<wfs:Post onlineResource=\"" + std::u16string(postUrl) + u"\"/>");
    AppendLine(d, level + 1, u"</wfs:HTTP>");
    AppendLine(d, level, u"</wfs:DCPType>");
}

}  // namespace

// The document is put together in d and handed to the stream in one call at the end, so no partial
// document is written along the way. Elements follow the order of the 1.0.0 schema, which is a
// sequence; moving a block makes the document invalid.
void WFS2Server::WriteCapabilities100(std::u16string& contentType, IXMLStringStream* stream) {
    const CapabilitiesMetadata m = ReadCapabilitiesMetadata(m_config.Get(), m_endPoint);
    const std::u16string postUrl = intake::XmlEscaped(m_endPoint);
    // The question mark lets clients append their key-value pairs directly; it needs no escaping,
    // so it can follow the escaped text.
    const std::u16string getUrl = postUrl + u"?";

    std::u16string d = u"\n";
    // Room for 8192 UTF-16 units, or 16 KiB, saves regrowth while appending; a long type list
    // still makes the string grow.
    d.reserve(8192);
    d += u"<wfs:WFS_Capabilities xmlns:wfs=\"http://www.opengis.net/wfs\""
         u" xmlns:ogc=\"http://www.opengis.net/ogc\"";
    d += AppSchemaNamespaceDeclaration(m_appSchemaPrefix, m_appSchemaURI);
    // The schemaLocation value is left open here so that the application schema's pair can join
    // it; the quote that closes it comes with the version attribute. The literal ends without a
    // blank, so the text appended next has to bring its own separator.
    d += u" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
         u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         u" xsi:schemaLocation=\"http://www.opengis.net/wfs"
         u" http://schemas.opengis.net/wfs/1.0.0/WFS-capabilities.xsd";
    d += AppSchemaLocationPair(m_appSchemaURI, m_endPoint, u"1.0.0");
    d += u"\" version=\"1.0.0\">\n";

    AppendLine(d, 1, u"<wfs:Service>");
    // The texts of m are inserted without escaping at this point, so ReadCapabilitiesMetadata has
    // to deliver them ready for XML. Name and Title carry the same text.
    AppendLine(d, 2, u"<wfs:Name>" + m.title + u"</wfs:Name>");
    AppendLine(d, 2, u"<wfs:Title>" + m.title + u"</wfs:Title>");
    AppendLine(d, 2, u"<wfs:Abstract>" + m.abstract + u"</wfs:Abstract>");
    AppendLine(d, 2, u"<wfs:Keywords>" + m.keyword + u"</wfs:Keywords>");
    AppendLine(d, 2, u"<wfs:OnlineResource>" + m.onlineResource + u"</wfs:OnlineResource>");
    AppendLine(d, 2, u"<wfs:Fees></wfs:Fees>");
    AppendLine(d, 2, u"<wfs:AccessConstraints></wfs:AccessConstraints>");
    AppendLine(d, 1, u"</wfs:Service>");

    AppendLine(d, 1, u"<wfs:Capability>");
    AppendLine(d, 2, u"<wfs:Request>");
    AppendLine(d, 3, u"<wfs:GetCapabilities>");
    AppendMethods(d, 4, getUrl, postUrl);
    AppendLine(d, 3, u"</wfs:GetCapabilities>");
    AppendLine(d, 3, u"<wfs:DescribeFeatureType>");
    AppendLine(d, 4, u"<wfs:SchemaDescriptionLanguage>");
    AppendLine(d, 5, u"<wfs:XMLSCHEMA/>");
    AppendLine(d, 4, u"</wfs:SchemaDescriptionLanguage>");
    AppendMethods(d, 4, getUrl, postUrl);
    AppendLine(d, 3, u"</wfs:DescribeFeatureType>");
    AppendLine(d, 3, u"<wfs:GetFeature>");
    AppendLine(d, 4, u"<wfs:ResultFormat>");
    AppendLine(d, 5, u"<wfs:GML2/>");
    AppendLine(d, 4, u"</wfs:ResultFormat>");
    AppendMethods(d, 4, getUrl, postUrl);
    AppendLine(d, 3, u"</wfs:GetFeature>");
    AppendLine(d, 2, u"</wfs:Request>");
    AppendLine(d, 1, u"</wfs:Capability>");

    AppendLine(d, 1, u"<wfs:FeatureTypeList>");
    AppendLine(d, 2, u"<wfs:Operations>");
    AppendLine(d, 3, u"<wfs:Query/>");
    AppendLine(d, 2, u"</wfs:Operations>");
    // The returned list is a temporary that the range-based loop keeps alive until it ends.
    for (const CapabilitiesFeatureType& t :
         DescribeCapabilitiesFeatureTypes(m_layerCatalog.get(), m_appSchemaPrefix, m_locale)) {
        AppendLine(d, 2, u"<wfs:FeatureType>");
        AppendLine(d, 3, u"<wfs:Name>" + t.qualifiedName + u"</wfs:Name>");
        AppendLine(d, 3, u"<wfs:Title>" + t.qualifiedName + u"</wfs:Title>");
        if (!t.hasCrs) {
            // 1.0.0 has no form for "no SRS", and clients that read the SRS as a CRS (OWSLib)
            // refuse the whole document over an empty one; WGS 84 is what the engine's answers
            // name for such a type, as the classic engine's capabilities do.
            AppendLine(d, 3, u"<wfs:SRS>EPSG:4326</wfs:SRS>");
        } else {
            // The code is text without its authority: "3857" becomes EPSG:3857.
            AppendLine(d, 3, u"<wfs:SRS>EPSG:" + t.code + u"</wfs:SRS>");
            // The box depends on both flags: a type without a CRS gets none, even if hasBox is
            // set.
            if (t.hasBox)
                AppendLine(d, 3,
                           u"<wfs:LatLongBoundingBox minx=\"" + t.xmin + u"\" miny=\"" + t.ymin +
                               u"\" maxx=\"" + t.xmax + u"\" maxy=\"" + t.ymax + u"\"/>");
        }
        AppendLine(d, 2, u"</wfs:FeatureType>");
    }
    AppendLine(d, 1, u"</wfs:FeatureTypeList>");

    AppendLine(d, 1, u"<ogc:Filter_Capabilities>");
    AppendLine(d, 2, u"<ogc:Spatial_Capabilities>");
    AppendLine(d, 3, u"<ogc:Spatial_Operators>");
    // Filter 1.0.0 names each operator by an empty element, and its capabilities spell this one
    // Intersect, where 1.1.0 and 2.0.0 say Intersects.
    for (const char16_t* op : {u"BBOX", u"Equals", u"Disjoint", u"Intersect", u"Touches",
                               u"Crosses", u"Within", u"Contains", u"Overlaps"})
        AppendLine(d, 4, u"<ogc:" + std::u16string(op) + u"/>");
    AppendLine(d, 3, u"</ogc:Spatial_Operators>");
    AppendLine(d, 2, u"</ogc:Spatial_Capabilities>");
    AppendLine(d, 2, u"<ogc:Scalar_Capabilities>");
    AppendLine(d, 3, u"<ogc:Logical_Operators/>");
    AppendLine(d, 3, u"<ogc:Comparison_Operators>");
    // Simple_Comparisons stands for the whole group of equality and ordering operators, which the
    // later versions list one by one.
    for (const char16_t* op : {u"Simple_Comparisons", u"Like", u"Between", u"NullCheck"})
        AppendLine(d, 4, u"<ogc:" + std::u16string(op) + u"/>");
    AppendLine(d, 3, u"</ogc:Comparison_Operators>");
    AppendLine(d, 3, u"<ogc:Arithmetic_Operators>");
    AppendLine(d, 4, u"<ogc:Simple_Arithmetic/>");
    AppendLine(d, 3, u"</ogc:Arithmetic_Operators>");
    AppendLine(d, 2, u"</ogc:Scalar_Capabilities>");
    AppendLine(d, 1, u"</ogc:Filter_Capabilities>");
    d += u"</wfs:WFS_Capabilities>\n";

    WriteDocumentText(stream, d, true);
    // The content type goes back to the caller through the reference, apart from the document
    // itself.
    contentType = u"application/xml";
}
