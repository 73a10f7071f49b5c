// The WFS 1.0.0 capabilities document.
#include "com/factory.h"
#include "core/value_converter.h"
#include "gml/gml_utils.h"
#include "service/capabilities_blocks.h"
#include "service/capabilities_document.h"
#include "service/capabilities_tables.h"
#include "service/capabilities_writers.h"
#include "service/ostrel.h"
#include "xml/xml_constants.h"

namespace {

// Writes the WFS 1.0.0 capabilities answer in one forward pass to the caller's stream.
// WriteCapabilities100 opens the root element and then adds the service data, the requests, the
// feature type list and the filter capabilities; each helper closes the elements it opened, so the
// sections nest correctly. Single write calls are not checked: the document is asked for its state
// through Ok and Result instead. The feature types come from ForEachCapabilitiesTable, which calls
// back into WriteFeatureType for each table it lists.
constexpr const OLECHAR* kWfs = c_xml_ns_wfs;
constexpr const OLECHAR* kOgc = c_xml_ns_ogc;

// Builds the value of xsi:schemaLocation: pairs of namespace and schema address, all separated by
// blanks. The blanks inside the literals are therefore part of the format, and kOgcSchemaBase has
// to bring its own closing slash.
std::u16string SchemaLocation100() {
    std::u16string base = kOgcSchemaBase;
    return std::u16string(c_xml_ns_gml) + u" " + base + u"gml/2.1.2/feature.xsd " + c_xml_ns_ogc +
           u" " + base + u"filter/1.0.0/filter.xsd " + c_xml_ns_wfs + u" " + base +
           u"wfs/1.0.0/WFS-capabilities.xsd";
}

// The schema fixes the sequence of these children, so they cannot be reordered. Note that the
// Keywords element is filled from the property named Keyword.
void WriteService(CapabilitiesDocument& doc, Ostrel& service) {
    doc.Start(u"Service", kWfs);
    doc.Simple(u"Name", kWfs, CapabilitiesProperty(service, u"Name"));
    doc.Simple(u"Title", kWfs, CapabilitiesTitle(service));
    doc.Simple(u"Abstract", kWfs, CapabilitiesProperty(service, u"Abstract"));
    doc.Simple(u"Keywords", kWfs, CapabilitiesProperty(service, u"Keyword"));
    doc.Simple(u"OnlineResource", kWfs, CapabilitiesProperty(service, u"OnlineResource"));
    doc.Simple(u"Fees", kWfs, CapabilitiesProperty(service, u"Fees"));
    doc.Simple(u"AccessConstraints", kWfs, CapabilitiesProperty(service, u"AccessConstraints"));
    doc.End();
}

void WriteCapability(CapabilitiesDocument& doc, Ostrel& service) {
    std::u16string endpoint = CapabilitiesProperty(service, u"EndPoint");
    // Shared by the three requests below. It reads endpoint by reference, so that string must
    // outlive each use of the lambda.
    auto dcp = [&](IXMLWriter* w) { return WriteDCPType(w, kWfs, endpoint.c_str()); };
    doc.Start(u"Capability", kWfs);
    doc.Start(u"Request", kWfs);
    doc.Start(u"GetCapabilities", kWfs);
    doc.Do(dcp);
    doc.End();
    doc.Start(u"DescribeFeatureType", kWfs);
    // The format description goes before the DCP block, as the 1.0.0 schema orders them;
    // GetFeature below does the same with ResultFormat.
    doc.Start(u"SchemaDescriptionLanguage", kWfs);
    doc.Empty(u"XMLSCHEMA", kWfs);
    doc.End();
    doc.Do(dcp);
    doc.End();
    doc.Start(u"GetFeature", kWfs);
    doc.Start(u"ResultFormat", kWfs);
    doc.Empty(u"GML2", kWfs);
    doc.End();
    doc.Do(dcp);
    doc.End();
    // The last request is already closed, so these two calls close Request and Capability.
    doc.End();
    doc.End();
}

HRESULT WriteFeatureType(CapabilitiesDocument& doc, Ostrel& service, const CapabilitiesTable& table,
                         ISpatialReference* wgs84, IValueConverter* converter) {
    // Every listed type has an SRS: its own, or WGS 84 for tables and unreferenced classes.
    ISpatialReference* sr = table.isGeoDataset && table.ownSR ? table.ownSR.Get() : wgs84;
    BString srsName;
    VARIANT_BOOL substituted = VARIANT_FALSE;
    // The name is resolved before FeatureType is opened, so a spatial reference that cannot be
    // named leaves no half-written element for this type.
    HRESULT hr = GMLUtils::MapSRToSRSName(sr, gmlSrsFormatEpsg, srsName.Put(), &substituted);
    if (FAILED(hr)) return hr;

    doc.Start(u"FeatureType", kWfs);
    BString name =
        GMLUtils::QualifyXmlName(service.AppSchemaPrefix().Get(), table.exposedName.Get());
    doc.Simple(u"Name", kWfs, name.Get());
    doc.Simple(u"Title", kWfs, table.exposedName.Get());
    doc.Simple(u"SRS", kWfs, srsName.Get());
    // LatLongBoundingBox is in WGS 84 degrees whatever the type's SRS, as most servers and
    // clients take it; an extent that cannot be projected gives no box rather than wrong numbers.
    double box[4];
    // box is not initialized and may be read only after ExtentIn has returned true. A table
    // without an extent skips the call and gets no box.
    bool hasBox = false;
    if (table.extent) hasBox = ExtentIn(table.extent.Get(), wgs84, box);
    if (hasBox) {
        BString texts[4];
        for (int i = 0; i < 4; ++i) converter->DoubleToText(box[i], texts[i].Put());
        // The values are pointers into texts, so that array has to live until the attributes are
        // built. The order of box is minx, miny, maxx, maxy.
        auto attributes = CapabilitiesDocument::Attributes({{u"minx", nullptr, texts[0].Get()},
                                                            {u"miny", nullptr, texts[1].Get()},
                                                            {u"maxx", nullptr, texts[2].Get()},
                                                            {u"maxy", nullptr, texts[3].Get()}});
        doc.Empty(u"LatLongBoundingBox", kWfs, attributes.Get());
    }
    doc.End();
    return doc.Result();
}

// In Filter 1.0.0 each operator is an element of its own, so the lists become empty elements. The
// capabilities schema spells Intersect without a final s, although the filter operator itself is
// Intersects.
void WriteFilterCapabilities(CapabilitiesDocument& doc) {
    doc.Start(u"Filter_Capabilities", kOgc);
    doc.Start(u"Spatial_Capabilities", kOgc);
    doc.Start(u"Spatial_Operators", kOgc);
    for (const OLECHAR* op : {u"BBOX", u"Equals", u"Disjoint", u"Intersect", u"Touches", u"Crosses",
                              u"Within", u"Contains", u"Overlaps"})
        doc.Empty(op, kOgc);
    doc.End();
    doc.End();
    doc.Start(u"Scalar_Capabilities", kOgc);
    doc.Empty(u"Logical_Operators", kOgc);
    doc.Start(u"Comparison_Operators", kOgc);
    for (const OLECHAR* op : {u"Simple_Comparisons", u"Like", u"Between", u"NullCheck"})
        doc.Empty(op, kOgc);
    doc.End();
    doc.Start(u"Arithmetic_Operators", kOgc);
    doc.Empty(u"Simple_Arithmetic", kOgc);
    doc.End();
    doc.End();
    doc.End();
}

}  // namespace

HRESULT WriteCapabilities100(Ostrel& service, IStream* stream) {
    CapabilitiesDocument doc(stream);
    // The last entry binds the service's own prefix. Feature type names carry that prefix inside
    // element text, where it can be resolved only if it is declared on an enclosing element.
    auto namespaces = CapabilitiesDocument::Namespaces(
        {{c_xml_nsprefix_wfs, c_xml_ns_wfs},
         {c_xml_nsprefix_ogc, c_xml_ns_ogc},
         {c_xml_nsprefix_gml, c_xml_ns_gml},
         {c_xml_nsprefix_xsi, c_xml_ns_xsi},
         {c_xml_nsprefix_xlink, c_xml_ns_xlink},
         {service.AppSchemaPrefix().Get(), service.AppSchemaURI().Get()}});
    std::u16string schemaLocation = SchemaLocation100();
    auto attributes = CapabilitiesDocument::Attributes(
        {{u"version", nullptr, GMLUtils::c_wfs_version_100},
         {u"schemaLocation", c_xml_ns_xsi, schemaLocation.c_str()}});
    doc.Start(u"WFS_Capabilities", kWfs, attributes.Get(), namespaces.Get());
    WriteService(doc, service);
    WriteCapability(doc, service);

    doc.Start(u"FeatureTypeList", kWfs);
    // Declared once for the whole list, so it holds for each type that follows. Query is the only
    // operation offered in this version.
    doc.Start(u"Operations", kWfs);
    doc.Empty(u"Query", kWfs);
    doc.End();
    // Stops before the spatial reference, the converter and the walk over the tables if writing
    // has already failed.
    if (!doc.Ok()) return doc.Result();
    ComPtr<ISpatialReference> wgs84 = MakeWgs84();
    ComPtr<IValueConverter> converter;
    HRESULT hr = KwCreateInstance(CLSID_ValueConverter, converter);
    if (FAILED(hr)) return hr;
    hr = ForEachCapabilitiesTable(service, false, [&](const CapabilitiesTable& table) {
        return WriteFeatureType(doc, service, table, wgs84.Get(), converter.Get());
    });
    // Returning here leaves FeatureTypeList and the root open, so the stream then holds an
    // incomplete document.
    if (FAILED(hr)) return hr;
    doc.End();

    WriteFilterCapabilities(doc);
    // Closes the root element; Result is read after this so that it also covers the last writes.
    doc.End();
    return doc.Result();
}
