// The WFS 1.1.0 capabilities document of the engine.
#include <initializer_list>

#include "wfs2/engine/capabilities_common.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/request_checks.h"

namespace {

// One ows:Parameter of an operation with its permitted values. The initializer_list does not own
// its array, so a Parameter110 is good only within the call expression that spells it out and must
// not be stored.
struct Parameter110 {
    const char16_t* name;
    std::initializer_list<const char16_t*> values;
};

// Writes one operation at level 2 with both Get and Post. OWS 1.0 puts the Value elements directly
// below Parameter, without the AllowedValues wrapper of the 2.0.0 document. The names, values and
// URLs are inserted unescaped, so they must already be fit for XML.
void AppendOperation(std::u16string& d, std::u16string_view name, std::u16string_view getUrl,
                     std::u16string_view postUrl, std::initializer_list<Parameter110> parameters) {
    AppendLine(d, 2, u"<ows:Operation name=\"" + std::u16string(name) + u"\">");
    AppendLine(d, 3, u"<ows:DCP>");
    AppendLine(d, 4, u"<ows:HTTP>");
    AppendLine(d, 5, u"<ows:Get xlink:href=\"" + std::u16string(getUrl) + u"\"/>");
    AppendLine(d, 5, u"<ows:Post xlink:href=\"" + std::u16string(postUrl) + u"\"/>");
    AppendLine(d, 4, u"</ows:HTTP>");
    AppendLine(d, 3, u"</ows:DCP>");
    for (const Parameter110& p : parameters) {
        AppendLine(d, 3, u"<ows:Parameter name=\"" + std::u16string(p.name) + u"\">");
        for (const char16_t* v : p.values)
            AppendLine(d, 4, u"<ows:Value>" + std::u16string(v) + u"</ows:Value>");
        AppendLine(d, 3, u"</ows:Parameter>");
    }
    AppendLine(d, 2, u"</ows:Operation>");
}

// Shared by the operation parameters and the Format elements of the feature types, so that both
// places advertise the same spelling.
constexpr const char16_t* kGml311 = u"text/xml;subType=gml/3.1.1";

}  // namespace

// Collects the whole document in d and writes it once at the end. The OWS and WFS schemas declare
// their children as sequences, so the order of the blocks and of the elements inside them is part
// of the format and must be kept.
void WFS2Server::WriteCapabilities110(std::u16string& contentType, IXMLStringStream* stream) {
    const CapabilitiesMetadata m = ReadCapabilitiesMetadata(m_config.Get(), m_endPoint);
    // The end point is escaped once, and the Get form is derived from it by adding the question
    // mark that starts a query.
    const std::u16string postUrl = intake::XmlEscaped(m_endPoint);
    const std::u16string getUrl = postUrl + u"?";

    std::u16string d = u"\n";
    // This reserves 12288 UTF-16 units, or 24 KiB; it is a starting size and not a limit.
    d.reserve(12288);
    // The gml prefix is bound on the root although no gml element follows: the geometry operands
    // further down are qualified names in element text, and they need the binding to mean
    // anything.
    d += u"<wfs:WFS_Capabilities xmlns:wfs=\"http://www.opengis.net/wfs\""
         u" xmlns:ogc=\"http://www.opengis.net/ogc\" xmlns:gml=\"http://www.opengis.net/gml\""
         u" xmlns:ows=\"http://www.opengis.net/ows\"";
    d += AppSchemaNamespaceDeclaration(m_appSchemaPrefix, m_appSchemaURI);
    // The attribute value holds pairs of namespace and location parted by blanks. It stays open
    // for the application schema's pair, which must start with its own blank because the last
    // literal has none.
    d += u" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
         u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         u" xsi:schemaLocation=\"http://www.opengis.net/wfs"
         u" http://schemas.opengis.net/wfs/1.1.0/wfs.xsd"
         u" http://www.opengis.net/ogc http://schemas.opengis.net/filter/1.1.0/filter.xsd"
         u" http://www.opengis.net/gml http://schemas.opengis.net/gml/3.1.1/base/gml.xsd"
         u" http://www.opengis.net/ows http://schemas.opengis.net/ows/1.0.0/owsAll.xsd";
    d += AppSchemaLocationPair(m_appSchemaURI, m_endPoint, u"1.1.0");
    // The quote here ends the schemaLocation value; nothing but further pairs may be appended
    // before it.
    d += u"\" version=\"1.1.0\">\n";

    AppendLine(d, 1, u"<ows:ServiceIdentification>");
    // The metadata texts are placed between tags as they are, so they have to arrive escaped. An
    // empty one gives an empty element; it is not left out.
    AppendLine(d, 2, u"<ows:Title>" + m.title + u"</ows:Title>");
    AppendLine(d, 2, u"<ows:Abstract>" + m.abstract + u"</ows:Abstract>");
    AppendLine(d, 2, u"<ows:Keywords>");
    AppendLine(d, 3, u"<ows:Keyword>" + m.keyword + u"</ows:Keyword>");
    AppendLine(d, 2, u"</ows:Keywords>");
    AppendLine(d, 2, u"<ows:ServiceType>WFS</ows:ServiceType>");
    AppendLine(d, 2, u"<ows:ServiceTypeVersion>1.1.0</ows:ServiceTypeVersion>");
    AppendLine(d, 2, u"<ows:Fees>" + m.fees + u"</ows:Fees>");
    AppendLine(d, 2,
               u"<ows:AccessConstraints>" + m.accessConstraints + u"</ows:AccessConstraints>");
    AppendLine(d, 1, u"</ows:ServiceIdentification>");

    AppendLine(d, 1, u"<ows:ServiceProvider>");
    AppendLine(d, 2, u"<ows:ProviderName>" + m.providerName + u"</ows:ProviderName>");
    AppendLine(d, 2, u"<ows:ServiceContact>");
    AppendLine(d, 3, u"<ows:IndividualName>" + m.individualName + u"</ows:IndividualName>");
    AppendLine(d, 3, u"<ows:PositionName>" + m.positionName + u"</ows:PositionName>");
    AppendLine(d, 3, u"<ows:ContactInfo>");
    AppendLine(d, 4, u"<ows:Phone>");
    AppendLine(d, 5, u"<ows:Voice>" + m.phone + u"</ows:Voice>");
    AppendLine(d, 5, u"<ows:Facsimile></ows:Facsimile>");
    AppendLine(d, 4, u"</ows:Phone>");
    AppendLine(d, 4, u"<ows:Address>");
    AppendLine(d, 5, u"<ows:DeliveryPoint>" + m.deliveryPoint + u"</ows:DeliveryPoint>");
    AppendLine(d, 5, u"<ows:City>" + m.city + u"</ows:City>");
    AppendLine(d, 5,
               u"<ows:AdministrativeArea>" + m.administrativeArea + u"</ows:AdministrativeArea>");
    AppendLine(d, 5, u"<ows:PostalCode>" + m.postalCode + u"</ows:PostalCode>");
    AppendLine(d, 5, u"<ows:Country>" + m.country + u"</ows:Country>");
    AppendLine(
        d, 5,
        u"<ows:ElectronicMailAddress>" + m.electronicMailAddress + u"</ows:ElectronicMailAddress>");
    AppendLine(d, 4, u"</ows:Address>");
    // Here the online resource stands in an attribute, so its text must also be free of bare
    // double quotes.
    AppendLine(d, 4, u"<ows:OnlineResource xlink:href=\"" + m.onlineResource + u"\"/>");
    AppendLine(d, 4, u"<ows:HoursOfService>" + m.hoursOfService + u"</ows:HoursOfService>");
    AppendLine(
        d, 4, u"<ows:ContactInstructions>" + m.contactInstructions + u"</ows:ContactInstructions>");
    AppendLine(d, 3, u"</ows:ContactInfo>");
    AppendLine(d, 2, u"</ows:ServiceContact>");
    AppendLine(d, 1, u"</ows:ServiceProvider>");

    AppendLine(d, 1, u"<ows:OperationsMetadata>");
    // The nested braces build the parameter list in place: the outer pair is the list, the next a
    // parameter, the inner one its values.
    AppendOperation(d, u"GetCapabilities", getUrl, postUrl,
                    {{u"AcceptVersions", {u"1.1.0"}}, {u"AcceptFormats", {u"GML3", kGml311}}});
    AppendOperation(d, u"DescribeFeatureType", getUrl, postUrl,
                    {{u"outputFormat", {u"GML3", kGml311}}});
    AppendOperation(
        d, u"GetFeature", getUrl, postUrl,
        {{u"resultType", {u"results", u"hits"}}, {u"outputFormat", {u"GML3", kGml311}}});
    // The flag governs this operation and, further down, the Insert, Delete and Update entries, so
    // a read-only service shows neither.
    if (m_transactionsEnabled)
        AppendOperation(d, u"Transaction", getUrl, postUrl,
                        {{u"inputFormat", {u"GML3", kGml311}},
                         {u"releaseAction", {u"ALL"}},
                         {u"idgen", {u"GenerateNew"}}});
    AppendLine(d, 1, u"</ows:OperationsMetadata>");

    // The types are fetched before the list element is opened, because whether to open it depends
    // on the result.
    const auto types =
        DescribeCapabilitiesFeatureTypes(m_layerCatalog.get(), m_appSchemaPrefix, m_locale);
    // The list needs at least one feature type; without any it is left out.
    if (!types.empty()) {
        AppendLine(d, 1, u"<wfs:FeatureTypeList>");
        AppendLine(d, 2, u"<wfs:Operations>");
        AppendLine(d, 3, u"<wfs:Operation>Query</wfs:Operation>");
        // Query is offered in any case; the editing operations join it only while transactions are
        // enabled. They hold for the whole list, as no feature type writes operations of its own.
        if (m_transactionsEnabled)
            for (const char16_t* kind : {u"Insert", u"Delete", u"Update"})
                AppendLine(d, 3, u"<wfs:Operation>" + std::u16string(kind) + u"</wfs:Operation>");
        AppendLine(d, 2, u"</wfs:Operations>");
        for (const CapabilitiesFeatureType& t : types) {
            AppendLine(d, 2, u"<wfs:FeatureType>");
            AppendLine(d, 3, u"<wfs:Name>" + t.qualifiedName + u"</wfs:Name>");
            AppendLine(d, 3, u"<wfs:Title>" + t.qualifiedName + u"</wfs:Title>");
            // A type without a CRS is closed right after NoSRS: it gets neither output formats nor
            // a bounding box, even if hasBox is set.
            if (!t.hasCrs) {
                AppendLine(d, 3, u"<wfs:NoSRS/>");
            } else {
                // The axis order is asked for with the protocol version and does not depend on t,
                // so all types of one document get the same answer.
                AppendAdvertisedSystem(d, t, u"SRS", IsLatLongAxisOrder(m_config.Get(), u"1.1.0"));
                AppendLine(d, 3, u"<wfs:OutputFormats>");
                AppendLine(d, 4, u"<wfs:Format>GML3</wfs:Format>");
                AppendLine(d, 4, u"<wfs:Format>" + std::u16string(kGml311) + u"</wfs:Format>");
                AppendLine(d, 3, u"</wfs:OutputFormats>");
                if (t.hasBox) {
                    AppendLine(d, 3, u"<ows:WGS84BoundingBox>");
                    // WGS84BoundingBox is defined with longitude first, so the corners are x then
                    // y whatever axis order was passed for the SRS. A box from 5 to 15 east and 47
                    // to 55 north gives the lower corner "5 47" and the upper corner "15 55".
                    AppendLine(
                        d, 4,
                        u"<ows:LowerCorner>" + t.xmin + u" " + t.ymin + u"</ows:LowerCorner>");
                    AppendLine(
                        d, 4,
                        u"<ows:UpperCorner>" + t.xmax + u" " + t.ymax + u"</ows:UpperCorner>");
                    AppendLine(d, 3, u"</ows:WGS84BoundingBox>");
                }
            }
            AppendLine(d, 2, u"</wfs:FeatureType>");
        }
        AppendLine(d, 1, u"</wfs:FeatureTypeList>");
    }

    AppendLine(d, 1, u"<ogc:Filter_Capabilities>");
    AppendLine(d, 2, u"<ogc:Spatial_Capabilities>");
    AppendLine(d, 3, u"<ogc:GeometryOperands>");
    // Each operand uses the gml prefix from the root, which stands for the GML 3.1.1 namespace in
    // this document.
    for (const char16_t* operand :
         {u"gml:Envelope", u"gml:Point", u"gml:Polygon", u"gml:LineString"})
        AppendLine(d, 4,
                   u"<ogc:GeometryOperand>" + std::u16string(operand) + u"</ogc:GeometryOperand>");
    AppendLine(d, 3, u"</ogc:GeometryOperands>");
    AppendLine(d, 3, u"<ogc:SpatialOperators>");
    // Filter 1.1.0 gives spatial operators as name attributes, but comparison operators, below, as
    // element text.
    for (const char16_t* op : {u"BBOX", u"Equals", u"Disjoint", u"Intersects", u"Crosses",
                               u"Touches", u"Within", u"Contains", u"Overlaps"})
        AppendLine(d, 4, u"<ogc:SpatialOperator name=\"" + std::u16string(op) + u"\"/>");
    AppendLine(d, 3, u"</ogc:SpatialOperators>");
    AppendLine(d, 2, u"</ogc:Spatial_Capabilities>");
    AppendLine(d, 2, u"<ogc:Scalar_Capabilities>");
    AppendLine(d, 3, u"<ogc:LogicalOperators/>");
    AppendLine(d, 3, u"<ogc:ComparisonOperators>");
    // Unlike the 1.0.0 document, which groups them, this one names each comparison: the first six
    // entries together match its Simple_Comparisons.
    for (const char16_t* op :
         {u"EqualTo", u"NotEqualTo", u"LessThan", u"GreaterThan", u"LessThanEqualTo",
          u"GreaterThanEqualTo", u"Like", u"Between", u"NullCheck"})
        AppendLine(d, 4,
                   u"<ogc:ComparisonOperator>" + std::u16string(op) + u"</ogc:ComparisonOperator>");
    AppendLine(d, 3, u"</ogc:ComparisonOperators>");
    AppendLine(d, 2, u"</ogc:Scalar_Capabilities>");
    // In Filter 1.1.0 the identifier capabilities come last, after the spatial and scalar ones;
    // the 2.0.0 document has them ahead of both.
    AppendLine(d, 2, u"<ogc:Id_Capabilities>");
    AppendLine(d, 3, u"<ogc:EID/>");
    AppendLine(d, 3, u"<ogc:FID/>");
    AppendLine(d, 2, u"</ogc:Id_Capabilities>");
    AppendLine(d, 1, u"</ogc:Filter_Capabilities>");
    d += u"</wfs:WFS_Capabilities>\n";

    // Nothing has gone to the stream before this call, so d must be complete, closing root tag
    // included.
    WriteDocumentText(stream, d, true);
    contentType = u"application/xml";
}
