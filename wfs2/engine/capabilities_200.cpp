// The WFS 2.0.0 capabilities document of the engine.
#include <initializer_list>

#include "wfs2/engine/capabilities_common.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/request_checks.h"

namespace {

// One operation parameter with its allowed values. The value list refers to an array that lives
// only as long as the call expression it is written in, so a Parameter200 must not be kept beyond
// it.
struct Parameter200 {
    const char16_t* name;
    std::initializer_list<const char16_t*> values;
};

// Writes one operation at level 2. The Post address is required, while getUrl is a pointer so that
// null can mean an operation without a Get binding. An empty parameter list writes no Parameter
// element at all.
void AppendOperation(std::u16string& d, std::u16string_view name, const std::u16string* getUrl,
                     std::u16string_view postUrl, std::initializer_list<Parameter200> parameters) {
    AppendLine(d, 2, u"<ows:Operation name=\"" + std::u16string(name) + u"\">");
    AppendLine(d, 3, u"<ows:DCP>");
    AppendLine(d, 4, u"<ows:HTTP>");
    if (getUrl) AppendLine(d, 5, u"<ows:Get xlink:href=\"" + *getUrl + u"\"/>");
    AppendLine(d, 5, u"<ows:Post xlink:href=\"" + std::u16string(postUrl) + u"\"/>");
    AppendLine(d, 4, u"</ows:HTTP>");
    AppendLine(d, 3, u"</ows:DCP>");
    for (const Parameter200& p : parameters) {
        AppendLine(d, 3, u"<ows:Parameter name=\"" + std::u16string(p.name) + u"\">");
        // OWS 1.1 wants the values inside AllowedValues; OWS 1.0, used by the 1.1.0 document, has
        // them directly below Parameter.
        AppendLine(d, 4, u"<ows:AllowedValues>");
        for (const char16_t* v : p.values)
            AppendLine(d, 5, u"<ows:Value>" + std::u16string(v) + u"</ows:Value>");
        AppendLine(d, 4, u"</ows:AllowedValues>");
        AppendLine(d, 3, u"</ows:Parameter>");
    }
    AppendLine(d, 2, u"</ows:Operation>");
}

// Writes one yes-or-no statement on a single line. The element name is a parameter because the
// same shape serves ows:Constraint among the operations and fes:Constraint in the filter
// conformance. KVPEncoding with true gives NoValues followed by the default value TRUE: no range
// is offered, and the default carries the answer.
void AppendConstraint(std::u16string& d, int level, std::u16string_view element,
                      std::u16string_view name, bool value) {
    AppendLine(d, level,
               u"<" + std::u16string(element) + u" name=\"" + std::u16string(name) +
                   u"\"><ows:NoValues/><ows:DefaultValue>" + (value ? u"TRUE" : u"FALSE") +
                   u"</ows:DefaultValue></" + std::u16string(element) + u">");
}

// Used for the output format of DescribeFeatureType and the input format of Transaction, which
// keeps the two spelled alike.
constexpr const char16_t* kGml32 = u"text/xml; subtype=gml/3.2";

}  // namespace

// Builds the complete document in d and writes it once at the end. As in the other versions, the
// schemas prescribe the order of the children, so new elements have to go in at their place in the
// sequence and not simply at the end of a block.
void WFS2Server::WriteCapabilities200(std::u16string& contentType, IXMLStringStream* stream) {
    const CapabilitiesMetadata m = ReadCapabilitiesMetadata(m_config.Get(), m_endPoint);
    const std::u16string postUrl = intake::XmlEscaped(m_endPoint);
    // Kept as a named string because AppendOperation takes its address; it has to outlive those
    // calls.
    const std::u16string getUrl = postUrl + u"?";

    std::u16string d = u"\n";
    // This reserves 16384 UTF-16 units, or 32 KiB, more than for the older versions; longer
    // documents still grow past it.
    d.reserve(16384);
    // The WFS namespace is bound twice, as the default and as wfs. The default is needed too:
    // NoCRS is written without a prefix further down and would belong to no namespace without it.
    // The gml prefix is not bound here but at the geometry operands.
    d += u"<wfs:WFS_Capabilities xmlns=\"http://www.opengis.net/wfs/2.0\""
         u" xmlns:wfs=\"http://www.opengis.net/wfs/2.0\""
         u" xmlns:ows=\"http://www.opengis.net/ows/1.1\""
         u" xmlns:fes=\"http://www.opengis.net/fes/2.0\"";
    d += AppSchemaNamespaceDeclaration(m_appSchemaPrefix, m_appSchemaURI);
    // The version attribute comes before schemaLocation because that value must stay open at the
    // end for the application schema's pair, which has to begin with its own blank.
    d += u" xmlns:xlink=\"http://www.w3.org/1999/xlink\""
         u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"2.0.0\""
         u" xsi:schemaLocation=\"http://www.opengis.net/wfs/2.0"
         u" http://schemas.opengis.net/wfs/2.0/wfs.xsd";
    d += AppSchemaLocationPair(m_appSchemaURI, m_endPoint, u"2.0.0");
    // Ends the schemaLocation value and the root's start tag, so further namespaces and attributes
    // must be added above.
    d += u"\">\n";

    AppendLine(d, 1, u"<ows:ServiceIdentification>");
    // The metadata texts go between the tags unchanged and therefore have to be XML-escaped when
    // they arrive. Missing ones show up as empty elements.
    AppendLine(d, 2, u"<ows:Title>" + m.title + u"</ows:Title>");
    AppendLine(d, 2, u"<ows:Abstract>" + m.abstract + u"</ows:Abstract>");
    AppendLine(d, 2, u"<ows:Keywords><ows:Keyword>" + m.keyword + u"</ows:Keyword></ows:Keywords>");
    AppendLine(d, 2, u"<ows:ServiceType>WFS</ows:ServiceType>");
    AppendLine(d, 2, u"<ows:ServiceTypeVersion>2.0.0</ows:ServiceTypeVersion>");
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
    AppendLine(d, 5, u"<ows:Facsimile>" + m.phone + u"</ows:Facsimile>");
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
    AppendLine(d, 4, u"<ows:OnlineResource xlink:href=\"" + m.onlineResource + u"\"/>");
    AppendLine(d, 4, u"<ows:HoursOfService>" + m.hoursOfService + u"</ows:HoursOfService>");
    AppendLine(
        d, 4, u"<ows:ContactInstructions>" + m.contactInstructions + u"</ows:ContactInstructions>");
    AppendLine(d, 3, u"</ows:ContactInfo>");
    // Role follows ContactInfo in the OWS 1.1 sequence, so it stands after the closed contact
    // block and not beside the names above.
    AppendLine(d, 3, u"<ows:Role>" + m.role + u"</ows:Role>");
    AppendLine(d, 2, u"</ows:ServiceContact>");
    AppendLine(d, 1, u"</ows:ServiceProvider>");

    AppendLine(d, 1, u"<ows:OperationsMetadata>");
    AppendOperation(d, u"GetCapabilities", &getUrl, postUrl, {{u"AcceptVersions", {u"2.0.0"}}});
    AppendOperation(d, u"DescribeFeatureType", &getUrl, postUrl, {{u"outputFormat", {kGml32}}});
    // The empty braces stand for an operation without parameters; only its addresses are written.
    AppendOperation(d, u"GetPropertyValue", &getUrl, postUrl, {});
    // The values mix short names with media types. The KML media type appears with a plus and with
    // a blank, because an unescaped plus in a query string is decoded as a blank.
    AppendOperation(d, u"GetFeature", &getUrl, postUrl,
                    {{u"resultType", {u"results", u"hits"}},
                     {u"outputFormat",
                      {u"GML32",
                       u"GML32+ZIP",
                       u"application/gml+xml;version=3.2",
                       u"GML3",
                       u"GML3+ZIP",
                       u"text/xml; subtype=gml/3.1.1",
                       u"GML2",
                       u"GML2+ZIP",
                       u"text/xml; subtype=gml/2.1.2",
                       u"GEOJSON",
                       u"GEOJSON+ZIP",
                       u"VORNGEOJSON",
                       u"VORNGEOJSON+ZIP",
                       u"KML",
                       u"application/vnd.google-earth.kml xml",
                       u"application/vnd.google-earth.kml+xml",
                       u"KMZ",
                       u"application/vnd.google-earth.kmz",
                       u"SHAPE+ZIP",
                       u"CSV",
                       u"CSV+ZIP"}}});
    AppendOperation(d, u"GetGmlObject", &getUrl, postUrl, {});
    // Transaction is offered by Post alone, hence the null pointer in place of the Get address.
    if (m_transactionsEnabled)
        AppendOperation(d, u"Transaction", nullptr, postUrl,
                        {{u"inputFormat", {kGml32}}, {u"releaseAction", {u"ALL", u"SOME"}}});
    AppendOperation(d, u"ListStoredQueries", &getUrl, postUrl, {});
    AppendOperation(d, u"DescribeStoredQueries", &getUrl, postUrl, {});
    // The table drives the constraints in the order given. Most entries are fixed; a change in
    // what the engine supports has to be entered here by hand, since nothing derives these values.
    const std::pair<const char16_t*, bool> constraints[] = {
        {u"ImplementsBasicWFS", true},
        {u"ImplementsTransactionalWFS", m_transactionsEnabled},
        {u"ImplementsLockingWFS", false},
        {u"KVPEncoding", true},
        {u"XMLEncoding", true},
        {u"SOAPEncoding", false},
        {u"ImplementsInheritance", false},
        {u"ImplementsRemoteResolve", false},
        {u"ImplementsResultPaging", false},
        {u"ImplementsStandardJoins", false},
        {u"ImplementsSpatialJoins", false},
        {u"ImplementsTemporalJoins", false},
        {u"ImplementsFeatureVersioning", false},
        {u"ManageStoredQueries", false},
    };
    // The bindings refer to the table's entries, so nothing is copied; each pair becomes one line.
    for (const auto& [name, value] : constraints)
        AppendConstraint(d, 2, u"ows:Constraint", name, value);
    AppendLine(d, 1, u"</ows:OperationsMetadata>");

    // Fetched first, so that an empty result can suppress the whole list before its start tag is
    // written.
    const auto types =
        DescribeCapabilitiesFeatureTypes(m_layerCatalog.get(), m_appSchemaPrefix, m_locale);
    // The list needs at least one feature type; without any it is left out.
    if (!types.empty()) {
        AppendLine(d, 1, u"<wfs:FeatureTypeList>");
        for (const CapabilitiesFeatureType& t : types) {
            AppendLine(d, 2, u"<wfs:FeatureType>");
            AppendLine(d, 3, u"<wfs:Name>" + t.qualifiedName + u"</wfs:Name>");
            AppendLine(d, 3, u"<wfs:Title>" + t.qualifiedName + u"</wfs:Title>");
            // The two branches exclude each other: a type has either NoCRS and nothing more, or
            // its systems and then perhaps a box.
            if (!t.hasCrs) {
                AppendLine(d, 3, u"<NoCRS/>");
            } else {
                // WFS 2.0 says CRS where 1.1.0 says SRS, so the element stem is passed in. The
                // axis order is asked for under this version and may thus differ from the answer
                // for 1.1.0.
                AppendAdvertisedSystem(d, t, u"CRS", IsLatLongAxisOrder(m_config.Get(), u"2.0.0"));
                if (t.hasBox) {
                    AppendLine(d, 3, u"<ows:WGS84BoundingBox>");
                    // Longitude comes first by the definition of this element, independent of the
                    // axis order used for the CRS above. With x from -10 to 20 and y from 35 to 60
                    // the corners read "-10 35" and "20 60".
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

    AppendLine(d, 1, u"<fes:Filter_Capabilities>");
    AppendLine(d, 2, u"<fes:Conformance>");
    // These statements describe filter support and stand apart from the service constraints above,
    // though both tables are written by AppendConstraint. They have to agree with the operators
    // listed further down.
    const std::pair<const char16_t*, bool> conformance[] = {
        {u"ImplementsQuery", true},
        {u"ImplementsAdHocQuery", true},
        {u"ImplementsFunctions", true},
        {u"ImplementsResourceId", true},
        {u"ImplementsMinStandardFilter", true},
        {u"ImplementsStandardFilter", true},
        {u"ImplementsMinSpatialFilter", true},
        {u"ImplementsSpatialFilter", true},
        {u"ImplementsMinTemporalFilter", false},
        {u"ImplementsTemporalFilter", false},
        {u"ImplementsVersionNav", false},
        {u"ImplementsSorting", true},
        {u"ImplementsExtendedOperators", false},
        {u"ImplementsMinimumXPath", true},
        {u"ImplementsSchemaElementFunc", false},
    };
    // Level 3 places the lines inside fes:Conformance. Their NoValues and DefaultValue children
    // use the ows prefix, which the root has bound.
    for (const auto& [name, value] : conformance)
        AppendConstraint(d, 3, u"fes:Constraint", name, value);
    AppendLine(d, 2, u"</fes:Conformance>");
    AppendLine(d, 2, u"<fes:Id_Capabilities>");
    // Filter 2.0 selects features by fes:ResourceId, which takes the place of the EID and FID
    // entries in the 1.1.0 document.
    AppendLine(d, 3, u"<fes:ResourceIdentifier name=\"fes:ResourceId\"/>");
    AppendLine(d, 2, u"</fes:Id_Capabilities>");
    AppendLine(d, 2, u"<fes:Scalar_Capabilities>");
    AppendLine(d, 3, u"<fes:LogicalOperators/>");
    AppendLine(d, 3, u"<fes:ComparisonOperators>");
    // Filter 2.0 lists the operators by their full element names, so they carry the PropertyIs
    // prefix that 1.1.0 drops. PropertyIsNull and PropertyIsNil are separate tests: one for a
    // missing value, the other for an element marked as nil.
    for (const char16_t* op : {u"PropertyIsEqualTo", u"PropertyIsNotEqualTo", u"PropertyIsLessThan",
                               u"PropertyIsGreaterThan", u"PropertyIsLessThanOrEqualTo",
                               u"PropertyIsGreaterThanOrEqualTo", u"PropertyIsLike",
                               u"PropertyIsNull", u"PropertyIsNil", u"PropertyIsBetween"})
        AppendLine(d, 4, u"<fes:ComparisonOperator name=\"" + std::u16string(op) + u"\"/>");
    AppendLine(d, 3, u"</fes:ComparisonOperators>");
    AppendLine(d, 2, u"</fes:Scalar_Capabilities>");
    AppendLine(d, 2, u"<fes:Spatial_Capabilities>");
    // Filters of a 2.0.0 client are GML 3.2: the operand names are in its namespace.
    AppendLine(d, 3,
               u"<fes:GeometryOperands xmlns:gml=\"http://www.opengis.net/gml/3.2\""
               u" xmlns:gml32=\"http://www.opengis.net/gml/3.2\">");
    // GML 3.2 has no Box: the operands listed are the ones its filters are read with.
    for (const char16_t* operand :
         {u"gml:Envelope", u"gml:Point", u"gml:LineString", u"gml:LinearRing", u"gml:Polygon",
          u"gml:MultiPoint", u"gml:MultiCurve", u"gml:MultiSurface"})
        AppendLine(d, 4, u"<fes:GeometryOperand name=\"" + std::u16string(operand) + u"\"/>");
    // The gml and gml32 prefixes go out of scope with this tag, so operand names have to be
    // written before it.
    AppendLine(d, 3, u"</fes:GeometryOperands>");
    AppendLine(d, 3, u"<fes:SpatialOperators>");
    // Beyond and DWithin are refused by the filter translator, so they are not offered.
    for (const char16_t* op : {u"BBOX", u"Equals", u"Disjoint", u"Intersects", u"Touches",
                               u"Crosses", u"Within", u"Contains", u"Overlaps"})
        AppendLine(d, 4, u"<fes:SpatialOperator name=\"" + std::u16string(op) + u"\"/>");
    AppendLine(d, 3, u"</fes:SpatialOperators>");
    AppendLine(d, 2, u"</fes:Spatial_Capabilities>");
    AppendLine(d, 1, u"</fes:Filter_Capabilities>");
    d += u"</wfs:WFS_Capabilities>\n";

    // The stream receives the document here for the first time, after the closing root tag has
    // been appended.
    WriteDocumentText(stream, d, true);
    contentType = u"application/xml";
}
