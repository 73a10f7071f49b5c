// The WFS 2.0.0 capabilities document.
#include <string>

#include "gml/axis_order_rule.h"
#include "gml/gml_utils.h"
#include "service/capabilities_blocks.h"
#include "service/capabilities_document.h"
#include "service/capabilities_service_metadata.h"
#include "service/capabilities_tables.h"
#include "service/capabilities_writers.h"
#include "service/ostrel.h"
#include "wfs2/engine/stored_query_file.h"
#include "xml/xml_constants.h"

namespace {

constexpr const OLECHAR* kWfs = c_xml_ns_wfs20;
constexpr const OLECHAR* kOws = c_xml_ns_ows11;
constexpr const OLECHAR* kFes = c_xml_ns_fes;
constexpr const OLECHAR* kGml32 = GMLUtils::c_output_format_gml321;

// Pairs of namespace and schema address for WFS, FES, GML and OWS, joined with blanks. The base is
// put before each relative path without a separator, so it must end in a slash.
std::u16string SchemaLocation200() {
    std::u16string base = kOgcSchemaBase;
    return std::u16string(c_xml_ns_wfs20) + u" " + base + u"wfs/2.0/wfs.xsd " + c_xml_ns_fes +
           u" " + base + u"filter/2.0/filterAll.xsd " + c_xml_ns_gml32 + u" " + base +
           u"gml/3.2.1/gml.xsd " + c_xml_ns_ows11 + u" " + base + u"ows/1.1.0/owsAll.xsd";
}

// An OWS 1.1 constraint: <Constraint name=...><NoValues/><DefaultValue>value</DefaultValue>.
void WriteConstraint(CapabilitiesDocument& doc, const OLECHAR* ns, const OLECHAR* name,
                     const OLECHAR* value) {
    // The namespace argument applies to the Constraint element alone. Its children stay in OWS
    // 1.1, which lets the filter section pass the FES namespace and still get valid content.
    auto attributes = CapabilitiesDocument::Attributes({{u"name", nullptr, name}});
    doc.Start(u"Constraint", ns, attributes.Get());
    doc.Simple(u"NoValues", kOws, u"");
    doc.Simple(u"DefaultValue", kOws, value);
    doc.End();
}

void WriteOperationsMetadata(CapabilitiesDocument& doc, Ostrel& service,
                             const CapabilitiesOptions& options) {
    std::u16string endpoint = CapabilitiesProperty(service, u"EndPoint");
    // Opens an Operation and writes its DCP block, but leaves the element open for the parameters.
    // Each call therefore needs an End of its own, even for operations without parameters such as
    // ListStoredQueries.
    auto operation = [&](const OLECHAR* name) {
        auto attributes = CapabilitiesDocument::Attributes({{u"name", nullptr, name}});
        doc.Start(u"Operation", kOws, attributes.Get());
        doc.Do([&](IXMLWriter* w) { return WriteDCP(w, kOws, c_xml_ns_xlink, endpoint.c_str()); });
    };
    // Takes up to three allowed values, with null for those not used; AcceptVersions is the one
    // parameter that needs the third.
    auto parameter = [&](const OLECHAR* name, const OLECHAR* first, const OLECHAR* second = nullptr,
                         const OLECHAR* third = nullptr) {
        doc.Do([&](IXMLWriter* w) {
            return WriteAllowedValuesParameter(w, name, kOws, first, second, third);
        });
    };
    // True only with transactions on and locking not switched off; it governs whether
    // GetFeatureWithLock is listed.
    bool withLocks = options.enableTransactions && !options.transactionsWithoutLocks;
    doc.Start(u"OperationsMetadata", kOws);
    operation(u"GetCapabilities");
    parameter(u"AcceptVersions", GMLUtils::c_wfs_version_200, GMLUtils::c_wfs_version_110,
              GMLUtils::c_wfs_version_100);
    parameter(u"AcceptFormats", u"text/xml");
    doc.End();
    operation(u"DescribeFeatureType");
    parameter(u"outputFormat", kGml32);
    doc.End();
    operation(u"GetFeature");
    parameter(u"outputFormat", kGml32);
    doc.End();
    operation(u"ListStoredQueries");
    doc.End();
    operation(u"DescribeStoredQueries");
    doc.End();
    if (withLocks) {
        operation(u"GetFeatureWithLock");
        parameter(u"resultType", u"results");
        parameter(u"outputFormat", kGml32);
        doc.End();
    }
    if (options.enableTransactions) {
        operation(u"Transaction");
        parameter(u"inputFormat", kGml32);
        parameter(u"releaseAction", u"ALL");
        parameter(u"idgen", u"GenerateNew");
        doc.End();
    }
    if (options.enableDefMaxFeatures) {
        // OWS 1.1 constraints hold their value after the value domain.
        auto attributes =
            CapabilitiesDocument::Attributes({{u"name", nullptr, u"DefaultMaxFeatures"}});
        // Spelled out by hand instead of through WriteConstraint, because the value is a number
        // written with Integer and that helper takes text.
        doc.Start(u"Constraint", kOws, attributes.Get());
        doc.Simple(u"NoValues", kOws, u"");
        doc.Start(u"DefaultValue", kOws);
        doc.Integer(options.defMaxFeaturesValue);
        doc.End();
        doc.End();
    }
    // The transactional conformance follows the Transaction operation listed above.
    const struct {
        // Written unchanged into the name attribute, so it must match the spelling of the WFS 2.0
        // standard.
        const OLECHAR* name;
        // Turned into the text TRUE or FALSE. Two rows follow the options, the others are fixed,
        // so a new ability of the engine has to be entered here by hand.
        bool value;
    } conformance[] = {
        // Simple needs the GetFeatureById stored query, Basic also GetPropertyValue, which this
        // engine does not offer.
        {u"ImplementsSimpleWFS", options.hasGetFeatureById},
        {u"ImplementsBasicWFS", false},
        {u"ImplementsTransactionalWFS", options.enableTransactions},
        {u"ImplementsLockingWFS", false},
        {u"ImplementsInheritance", false},
        {u"ImplementsRemoteResolve", false},
        {u"ImplementsResultPaging", false},
        {u"ImplementsStandardJoins", false},
        {u"ImplementsSpatialJoins", false},
        {u"ImplementsTemporalJoins", false},
        {u"ImplementsFeatureVersioning", false},
        {u"ManageStoredQueries", false},
        {u"KVPEncoding", true},
        {u"XMLEncoding", true},
        {u"SOAPEncoding", false},
    };
    // Each row is written even when it is FALSE, so clients get an explicit answer for each listed
    // class.
    for (const auto& c : conformance)
        WriteConstraint(doc, kOws, c.name, c.value ? u"TRUE" : u"FALSE");

    // Comes after the constraints because OWS wants it last. The setting read here is
    // axisOrder200, which is separate from the one for 1.1.0, so the two versions can announce
    // different orders.
    doc.Start(u"ExtendedCapabilities", kOws);
    auto attributes =
        CapabilitiesDocument::Attributes({{u"name", nullptr, u"serviceAxisOrderForSwappableSRS"}});
    doc.Start(u"Constraint", kOws, attributes.Get());
    doc.Simple(u"Value", kOws,
               options.axisOrder200 ? u"latitude,longitude" : u"longitude,latitude");
    doc.End();
    doc.End();
    doc.End();
}

// Writes one entry of the feature type list. shortLatFirst carries the axis setting of this
// version and affects only the form of the default CRS name.
HRESULT WriteFeatureType(CapabilitiesDocument& doc, Ostrel& service, const CapabilitiesTable& table,
                         ISpatialReference* wgs84, const BString& wgs84Name, bool shortLatFirst) {
    BString srsName;
    // Only datasets have a CRS name. The lookup is done before FeatureType is opened, so an error
    // leaves no partial entry behind.
    if (table.isGeoDataset) {
        VARIANT_BOOL substituted = VARIANT_FALSE;
        HRESULT hr = GMLUtils::MapSRToSRSName(table.publishedSR.Get(), gmlSrsFormatUrn,
                                              srsName.Put(), &substituted);
        if (FAILED(hr)) return hr;
    }
    doc.Start(u"FeatureType", kWfs);
    BString name =
        GMLUtils::QualifyXmlName(service.AppSchemaPrefix().Get(), table.exposedName.Get());
    doc.Simple(u"Name", kWfs, name.Get());
    doc.Simple(u"Title", kWfs, table.exposedName.Get());
    // WFS 2.0 names them DefaultCRS, OtherCRS and NoCRS, and has no per-type operations.
    if (table.isGeoDataset) {
        // The code inside the published name is kept and only the form of the name changes with
        // shortLatFirst.
        const BString advertised(AxisOrder::AdvertisedSrsName(
            AxisOrder::ParseSrsName(srsName.View()).code, shortLatFirst));
        doc.Simple(u"DefaultCRS", kWfs, advertised.Get());
        // Avoids naming the same CRS twice. If advertised differs from srsName and srsName equals
        // wgs84Name, the type gets DefaultCRS and one OtherCRS; if all three are equal, no
        // OtherCRS is written.
        if (!(advertised == srsName)) doc.Simple(u"OtherCRS", kWfs, srsName.Get());
        if (!(srsName == wgs84Name)) doc.Simple(u"OtherCRS", kWfs, wgs84Name.Get());
    } else {
        doc.Empty(u"NoCRS", kWfs);
    }
    doc.Start(u"OutputFormats", kWfs);
    doc.Simple(u"Format", kWfs, kGml32);
    doc.End();
    double box[4];
    // The box is read only after ExtentIn has returned true, as the array starts out without
    // values. A type with no usable extent is listed without a box.
    if (ExtentIn(table.extent.Get(), wgs84, box)) WriteWgs84BoundingBox(doc, kOws, box);
    doc.End();
    return doc.Result();
}

void WriteFilterCapabilities(CapabilitiesDocument& doc) {
    // The Filter Encoding schema requires the conformance block; only what the classic filters
    // surely do is claimed.
    const struct {
        // Constraint name as Filter Encoding 2.0 spells it.
        const OLECHAR* name;
        // Fixed claims that do not depend on the service's options. A class should be set to true
        // only when the filters cover the whole of it, since clients may rely on it.
        bool value;
    } conformance[] = {
        {u"ImplementsQuery", true},
        {u"ImplementsAdHocQuery", true},
        {u"ImplementsFunctions", false},
        {u"ImplementsResourceId", true},
        {u"ImplementsMinStandardFilter", true},
        {u"ImplementsStandardFilter", false},
        {u"ImplementsMinSpatialFilter", true},
        {u"ImplementsSpatialFilter", false},
        {u"ImplementsMinTemporalFilter", false},
        {u"ImplementsTemporalFilter", false},
        {u"ImplementsVersionNav", false},
        {u"ImplementsSorting", true},
        {u"ImplementsExtendedOperators", false},
        {u"ImplementsMinimumXPath", false},
        {u"ImplementsSchemaElementFunc", false},
    };
    doc.Start(u"Filter_Capabilities", kFes);
    doc.Start(u"Conformance", kFes);
    // Here the constraints themselves lie in the FES namespace, while WriteConstraint keeps their
    // children in OWS.
    for (const auto& c : conformance)
        WriteConstraint(doc, kFes, c.name, c.value ? u"TRUE" : u"FALSE");
    doc.End();
    // What the classic filters read, as the 1.1.0 document lists it: clients filter on their
    // own side for every operator left out. The temporal operators compare with a literal only,
    // which has no operand name to offer, so they are not listed.
    const std::u16string fes = std::u16string(c_xml_nsprefix_fes) + u":";
    doc.Start(u"Id_Capabilities", kFes);
    // Held in a local variable because Named takes a raw pointer, which must stay valid during the
    // call. The prefix is part of the text and is bound on the root.
    const std::u16string resourceId = fes + u"ResourceId";
    doc.Named(u"ResourceIdentifier", kFes, resourceId.c_str());
    doc.End();
    doc.Start(u"Scalar_Capabilities", kFes);
    doc.Empty(u"LogicalOperators", kFes);
    doc.Start(u"ComparisonOperators", kFes);
    // FES 2.0 uses the full element names of the filter operators, so PropertyIsEqualTo stands
    // where the 1.1.0 document says EqualTo. They also go through Named here, not into element
    // text.
    for (const OLECHAR* op : {u"PropertyIsEqualTo", u"PropertyIsNotEqualTo", u"PropertyIsLessThan",
                              u"PropertyIsGreaterThan", u"PropertyIsLessThanOrEqualTo",
                              u"PropertyIsGreaterThanOrEqualTo", u"PropertyIsLike",
                              u"PropertyIsNull", u"PropertyIsBetween"})
        doc.Named(u"ComparisonOperator", kFes, op);
    doc.End();
    doc.End();
    doc.Start(u"Spatial_Capabilities", kFes);
    doc.Start(u"GeometryOperands", kFes);
    for (const OLECHAR* operand : kClassicGeometryOperands) {
        // The prefix is the same text as in the 1.1.0 document, but the root of this one binds it
        // to the GML 3.2 namespace, so the names mean the GML 3.2 types.
        const std::u16string name = std::u16string(c_xml_nsprefix_gml) + u":" + operand;
        doc.Named(u"GeometryOperand", kFes, name.c_str());
    }
    doc.End();
    doc.Start(u"SpatialOperators", kFes);
    // Uses the same operator table as the 1.1.0 document, so a change to that table shows in both
    // versions.
    for (const OLECHAR* op : kClassicSpatialOperators) doc.Named(u"SpatialOperator", kFes, op);
    doc.End();
    doc.End();
    doc.End();
}

}  // namespace

// Entry for callers without options of their own. It changes a local copy, so the lookup result
// does not reach the settings kept by the service.
HRESULT WriteCapabilities200(Ostrel& service, IStream* stream) {
    CapabilitiesOptions options = CapabilitiesOptions::Of(service);
    // Only this version names the stored query, so only it reads the stored-query file for it.
    options.hasGetFeatureById = service.HasStoredQuery(kGetFeatureByIdQuery);
    return WriteCapabilities200(service, options, stream);
}

// A caller that uses this overload directly has to set hasGetFeatureById itself, as no stored
// query is looked up here and ImplementsSimpleWFS is taken from that flag.
HRESULT WriteCapabilities200(Ostrel& service, const CapabilitiesOptions& options, IStream* stream) {
    CapabilitiesDocument doc(stream);
    // The gml and ows prefixes are bound to GML 3.2 and OWS 1.1 here, unlike in the older
    // versions. The operand names written as text later depend on this binding, and the feature
    // type names depend on the last entry.
    auto namespaces = CapabilitiesDocument::Namespaces(
        {{u"", c_xml_ns_wfs20},
         {c_xml_nsprefix_fes, c_xml_ns_fes},
         {c_xml_nsprefix_ogc, c_xml_ns_ogc},
         {c_xml_nsprefix_gml, c_xml_ns_gml32},
         {c_xml_nsprefix_ows, c_xml_ns_ows11},
         {c_xml_nsprefix_xsi, c_xml_ns_xsi},
         {c_xml_nsprefix_xlink, c_xml_ns_xlink},
         {service.AppSchemaPrefix().Get(), service.AppSchemaURI().Get()}});
    std::u16string schemaLocation = SchemaLocation200();
    auto attributes = CapabilitiesDocument::Attributes(
        {{u"version", nullptr, GMLUtils::c_wfs_version_200},
         {u"schemaLocation", c_xml_ns_xsi, schemaLocation.c_str()}});
    doc.Start(u"WFS_Capabilities", kWfs, attributes.Get(), namespaces.Get());
    WriteServiceIdentification(doc, service, kOws, GMLUtils::c_wfs_version_200);
    WriteServiceProvider(doc, service, kOws);
    WriteOperationsMetadata(doc, service, options);

    doc.Start(u"FeatureTypeList", kWfs);
    // Gives up before the table walk if an earlier write has failed, because further output would
    // be useless.
    if (!doc.Ok()) return doc.Result();
    ComPtr<ISpatialReference> wgs84 = MakeWgs84();
    BString wgs84Name;
    VARIANT_BOOL substituted = VARIANT_FALSE;
    // Computed once and passed to each type, which lists WGS 84 as a further CRS unless its own
    // published name is the same.
    GMLUtils::MapSRToSRSName(wgs84.Get(), gmlSrsFormatUrn, wgs84Name.Put(), &substituted);
    // The lambda captures the document, the options and the WGS 84 data by reference; they are
    // locals of this method and outlive the walk.
    HRESULT hr = ForEachCapabilitiesTable(service, true, [&](const CapabilitiesTable& table) {
        return WriteFeatureType(doc, service, table, wgs84.Get(), wgs84Name,
                                options.axisOrder200 != 0);
    });
    // The list and the root are still open at this point, so after a failure the stream holds an
    // unfinished document.
    if (FAILED(hr)) return hr;
    doc.End();

    WriteFilterCapabilities(doc);
    // Closes the root element, after which Result reports whether the writing succeeded.
    doc.End();
    return doc.Result();
}
