// The WFS 1.1.0 capabilities document.
#include "gml/axis_order_rule.h"
#include "gml/gml_utils.h"
#include "service/capabilities_blocks.h"
#include "service/capabilities_document.h"
#include "service/capabilities_service_metadata.h"
#include "service/capabilities_tables.h"
#include "service/capabilities_writers.h"
#include "service/ostrel.h"
#include "xml/xml_constants.h"

namespace {

// Writes the WFS 1.1.0 capabilities answer in one forward pass, steered by a CapabilitiesOptions
// value that decides which operations and axis order are advertised. The long WriteCapabilities110
// opens the root, adds the service metadata, the operations, one entry per listed table and the
// filter capabilities, and closes the root. The sections are written straight to the document, so
// their order in the code is their order in the answer. Errors of single writes are read from the
// document through Ok and Result, while lookups for a table return their own code.
constexpr const OLECHAR* kWfs = c_xml_ns_wfs;
constexpr const OLECHAR* kOws = c_xml_ns_ows;
constexpr const OLECHAR* kOgc = c_xml_ns_ogc;
constexpr const OLECHAR* kGml311 = GMLUtils::c_output_format_gml311_sf0;

// Four pairs of namespace and schema address for GML, Filter, OWS and WFS, separated by blanks as
// xsi:schemaLocation demands.
std::u16string SchemaLocation110() {
    std::u16string base = kOgcSchemaBase;
    return std::u16string(c_xml_ns_gml) + u" " + base + u"gml/3.1.1/base/gml.xsd " + c_xml_ns_ogc +
           u" " + base + u"filter/1.1.0/filter.xsd " + c_xml_ns_ows + u" " + base +
           u"ows/1.0.0/owsAll.xsd " + c_xml_ns_wfs + u" " + base + u"wfs/1.1.0/wfs.xsd";
}

void WriteOperationsMetadata(CapabilitiesDocument& doc, Ostrel& service,
                             const CapabilitiesOptions& options) {
    std::u16string endpoint = CapabilitiesProperty(service, u"EndPoint");
    // Leaves the Operation element open on purpose of its callers: each one adds its parameters
    // and then calls End. The DCP block is written here because OWS wants it before the
    // parameters.
    auto operation = [&](const OLECHAR* name) {
        auto attributes = CapabilitiesDocument::Attributes({{u"name", nullptr, name}});
        doc.Start(u"Operation", kOws, attributes.Get());
        doc.Do([&](IXMLWriter* w) { return WriteDCP(w, kOws, c_xml_ns_xlink, endpoint.c_str()); });
    };
    // Writes one parameter with one or two allowed values; second stays null when there is a
    // single value.
    auto parameter = [&](const OLECHAR* name, const OLECHAR* first,
                         const OLECHAR* second = nullptr) {
        doc.Do([&](IXMLWriter* w) { return WriteParameter(w, name, kOws, first, second); });
    };
    doc.Start(u"OperationsMetadata", kOws);
    operation(u"GetCapabilities");
    parameter(u"AcceptVersions", GMLUtils::c_wfs_version_110, GMLUtils::c_wfs_version_100);
    parameter(u"AcceptFormats", u"text/xml");
    doc.End();
    operation(u"DescribeFeatureType");
    parameter(u"outputFormat", kGml311);
    doc.End();
    operation(u"GetFeature");
    parameter(u"resultType", u"results", u"hits");
    parameter(u"outputFormat", kGml311);
    doc.End();
    // Locking needs both settings. With enableTransactions on and transactionsWithoutLocks also
    // on, Transaction is listed below but GetFeatureWithLock is not.
    if (options.enableTransactions && !options.transactionsWithoutLocks) {
        operation(u"GetFeatureWithLock");
        parameter(u"resultType", u"results");
        parameter(u"outputFormat", kGml311);
        doc.End();
    }
    if (options.enableTransactions) {
        operation(u"Transaction");
        parameter(u"inputFormat", kGml311);
        parameter(u"releaseAction", u"ALL");
        parameter(u"idgen", u"GenerateNew");
        doc.End();
    }
    // This constraint belongs to the service as a whole, so it stands after the last Operation,
    // where OWS expects it. Without the option no limit is mentioned.
    if (options.enableDefMaxFeatures) {
        auto attributes =
            CapabilitiesDocument::Attributes({{u"name", nullptr, u"DefaultMaxFeatures"}});
        doc.Start(u"Constraint", kOws, attributes.Get());
        doc.Start(u"Value", kOws);
        // The number goes inside the open Value element; the two End calls after it close Value
        // and Constraint.
        doc.Integer(options.defMaxFeaturesValue);
        doc.End();
        doc.End();
    }
    // Written whatever the options are, and last, as OWS orders it. It tells clients which
    // coordinate order the service uses for reference systems whose axes can be swapped, taken
    // from axisOrder110.
    doc.Start(u"ExtendedCapabilities", kOws);
    auto attributes =
        CapabilitiesDocument::Attributes({{u"name", nullptr, u"serviceAxisOrderForSwappableSRS"}});
    doc.Start(u"Constraint", kOws, attributes.Get());
    doc.Simple(u"Value", kOws,
               options.axisOrder110 ? u"latitude,longitude" : u"longitude,latitude");
    doc.End();
    doc.End();
    doc.End();
}

HRESULT WriteFeatureType(CapabilitiesDocument& doc, Ostrel& service,
                         const CapabilitiesOptions& options, const CapabilitiesTable& table,
                         ISpatialReference* wgs84, const BString& wgs84Name) {
    BString srsName;
    // A plain table has no spatial reference to name, so srsName stays unset and is not read
    // further down. For a dataset the lookup comes before FeatureType is opened, so a failure
    // leaves no partial entry.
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
    if (table.isGeoDataset) {
        // The code is parsed out of the published name and formatted again in the form that
        // matches the axis setting, so the default name agrees with the order in which coordinates
        // are announced.
        const BString advertised(AxisOrder::AdvertisedSrsName(
            AxisOrder::ParseSrsName(srsName.View()).code, options.axisOrder110 != 0));
        doc.Simple(u"DefaultSRS", kWfs, advertised.Get());
        // The published name is added only if the advertised one differs from it. If srsName,
        // advertised and wgs84Name are all different, the type gets one DefaultSRS and two
        // OtherSRS; if all are equal, it gets DefaultSRS alone.
        if (!(advertised == srsName)) doc.Simple(u"OtherSRS", kWfs, srsName.Get());
        if (!(srsName == wgs84Name)) doc.Simple(u"OtherSRS", kWfs, wgs84Name.Get());
    } else {
        doc.Empty(u"NoSRS", kWfs);
    }
    // Editing is offered per type and needs a versioned workspace as well as the transaction
    // setting. Otherwise the element is left out entirely, Query included.
    if (options.enableTransactions && options.hasVersionedWorkspace) {
        doc.Start(u"Operations", kWfs);
        doc.Simple(u"Operation", kWfs, u"Insert");
        doc.Simple(u"Operation", kWfs, u"Delete");
        doc.Simple(u"Operation", kWfs, u"Update");
        // Follows the same rule as GetFeatureWithLock in the operations list; the two must stay in
        // step.
        if (!options.transactionsWithoutLocks) doc.Simple(u"Operation", kWfs, u"Lock");
        doc.Simple(u"Operation", kWfs, u"Query");
        doc.End();
    }
    doc.Start(u"OutputFormats", kWfs);
    doc.Simple(u"Format", kWfs, kGml311);
    doc.End();
    double box[4];
    // box holds numbers only when ExtentIn returns true. If the extent cannot be given in WGS 84,
    // the type is listed without a bounding box.
    if (ExtentIn(table.extent.Get(), wgs84, box)) WriteWgs84BoundingBox(doc, kOws, box);
    doc.End();
    return doc.Result();
}

void WriteFilterCapabilities(CapabilitiesDocument& doc) {
    doc.Start(u"Filter_Capabilities", kOgc);
    doc.Start(u"Spatial_Capabilities", kOgc);
    doc.Start(u"GeometryOperands", kOgc);
    for (const OLECHAR* operand : kClassicGeometryOperands) {
        // The operand is a qualified name held as text, so its prefix must be the one the root
        // binds to the GML namespace.
        std::u16string text = std::u16string(c_xml_nsprefix_gml) + u":" + operand;
        doc.Simple(u"GeometryOperand", kOgc, text);
    }
    doc.End();
    doc.Start(u"SpatialOperators", kOgc);
    // Filter 1.1.0 names a spatial operator in an attribute but a comparison operator in element
    // text, hence the different calls for the two lists.
    for (const OLECHAR* op : kClassicSpatialOperators) doc.Named(u"SpatialOperator", kOgc, op);
    doc.End();
    doc.End();
    doc.Start(u"Scalar_Capabilities", kOgc);
    doc.Empty(u"LogicalOperators", kOgc);
    doc.Start(u"ComparisonOperators", kOgc);
    for (const OLECHAR* op :
         {u"EqualTo", u"NotEqualTo", u"LessThan", u"GreaterThan", u"LessThanEqualTo",
          u"GreaterThanEqualTo", u"Like", u"Between", u"NullCheck"})
        doc.Simple(u"ComparisonOperator", kOgc, op);
    doc.End();
    doc.End();
    // Both kinds of identifier are declared as empty elements. This block is the last child of
    // Filter_Capabilities, as the 1.1.0 schema orders it.
    doc.Start(u"Id_Capabilities", kOgc);
    doc.Empty(u"EID", kOgc);
    doc.Empty(u"FID", kOgc);
    doc.End();
    doc.End();
}

}  // namespace

// Takes the options from the service's own settings; the other overload lets the caller supply
// them.
HRESULT WriteCapabilities110(Ostrel& service, IStream* stream) {
    return WriteCapabilities110(service, CapabilitiesOptions::Of(service), stream);
}

HRESULT WriteCapabilities110(Ostrel& service, const CapabilitiesOptions& options, IStream* stream) {
    CapabilitiesDocument doc(stream);
    // The GML and OWS prefixes must be declared here because operand names use the GML one in
    // text, and the last entry does the same for the feature type names.
    auto namespaces = CapabilitiesDocument::Namespaces(
        {{c_xml_nsprefix_wfs, c_xml_ns_wfs},
         {c_xml_nsprefix_ogc, c_xml_ns_ogc},
         {c_xml_nsprefix_gml, c_xml_ns_gml},
         {c_xml_nsprefix_ows, c_xml_ns_ows},
         {c_xml_nsprefix_xsi, c_xml_ns_xsi},
         {c_xml_nsprefix_xlink, c_xml_ns_xlink},
         {service.AppSchemaPrefix().Get(), service.AppSchemaURI().Get()}});
    std::u16string schemaLocation = SchemaLocation110();
    auto attributes = CapabilitiesDocument::Attributes(
        {{u"version", nullptr, GMLUtils::c_wfs_version_110},
         {u"schemaLocation", c_xml_ns_xsi, schemaLocation.c_str()}});
    doc.Start(u"WFS_Capabilities", kWfs, attributes.Get(), namespaces.Get());
    WriteServiceIdentification(doc, service, kOws, GMLUtils::c_wfs_version_110);
    WriteServiceProvider(doc, service, kOws);
    WriteOperationsMetadata(doc, service, options);

    doc.Start(u"FeatureTypeList", kWfs);
    // If writing has already failed, there is no use in walking the tables, so the error is
    // returned first.
    if (!doc.Ok()) return doc.Result();
    ComPtr<ISpatialReference> wgs84 = MakeWgs84();
    BString wgs84Name;
    VARIANT_BOOL substituted = VARIANT_FALSE;
    // Worked out once before the walk, since each dataset compares its own name with this one.
    GMLUtils::MapSRToSRSName(wgs84.Get(), gmlSrsFormatUrn, wgs84Name.Put(), &substituted);
    HRESULT hr = ForEachCapabilitiesTable(service, true, [&](const CapabilitiesTable& table) {
        return WriteFeatureType(doc, service, options, table, wgs84.Get(), wgs84Name);
    });
    // A failure in a table ends the answer early with the list and the root still open, so the
    // stream content is not a complete document.
    if (FAILED(hr)) return hr;
    doc.End();

    WriteFilterCapabilities(doc);
    doc.End();
    return doc.Result();
}
