/*
 * Turns configuration values and the layer catalog into text for the capabilities documents.
 * Configuration values and qualified type names are XML-escaped as they are read, so a writer
 * pastes them in as they are and must not escape them again. Each catalog entry becomes one
 * record, whose hasCrs and hasBox flags say which of its other fields are filled. The append
 * helpers then build indented lines in a string the caller owns. Nothing is reported from here: an
 * extent or spatial reference that cannot be had leaves its flag false.
 */
#include "wfs2/engine/capabilities_common.h"

#include "com/factory.h"
#include "core/clone.h"
#include "gdb/table.h"
#include "geometry/clsids.h"
#include "geometry/envelope.h"
#include "geometry/spatial_reference.h"
#include "gml/axis_order_rule.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "gdb/field.h"
#include "gdb/table.h"
#include "wfs2/intake/layer_catalog.h"

namespace {

std::u16string Value(IPropertySet* config, std::u16string_view key) {
    return intake::XmlEscaped(GetProperty(config, key));
}

// The extent of dataset in WGS 84; false when it is empty or cannot be projected.
bool WgsBox(IGeoDataset* dataset, ISpatialReference* wgs84, double box[4]) {
    ComPtr<IEnvelope> extent;
    if (FAILED(dataset->get_Extent(extent.Put())) || !extent) return false;
    VARIANT_BOOL empty = VARIANT_TRUE;
    if (FAILED(extent->get_IsEmpty(&empty)) || empty) return false;
    // Project changes the envelope it is called on, so a clone is projected and the envelope
    // handed out by the dataset keeps its own coordinates.
    ComPtr<IClone> source;
    ComPtr<IClone> copy;
    if (FAILED(extent.As(source)) || FAILED(source->Clone(copy.Put())) || !copy) return false;
    ComPtr<IEnvelope> projected;
    if (FAILED(copy.As(projected)) || !projected) return false;
    if (!wgs84 || FAILED(projected->Project(wgs84))) return false;
    // Emptiness is tested again because the projection can leave nothing of an extent that was not
    // empty before.
    if (FAILED(projected->get_IsEmpty(&empty)) || empty) return false;
    return SUCCEEDED(projected->QueryCoords(&box[0], &box[1], &box[2], &box[3]));
}

}  // namespace

CapabilitiesMetadata ReadCapabilitiesMetadata(IPropertySet* config, std::u16string_view endPoint) {
    CapabilitiesMetadata m;
    m.title = Value(config, u"Title");
    // The default is applied to the escaped value, which is empty exactly when nothing was
    // configured.
    if (m.title.empty()) m.title = u"WFS";
    m.abstract = Value(config, u"Abstract");
    m.keyword = Value(config, u"Keyword");
    // The mode switch is compared with the raw Abstract property, ignoring case, while m.abstract
    // holds its escaped text.
    m.onlineResource = intake::EqualsNoCase(GetProperty(config, u"Abstract"), u"testMode")
                           ? intake::XmlEscaped(endPoint)
                           : Value(config, u"OnlineResource");
    m.fees = Value(config, u"Fees");
    m.accessConstraints = Value(config, u"AccessConstraints");
    m.providerName = Value(config, u"ProviderName");
    m.individualName = Value(config, u"IndividualName");
    m.positionName = Value(config, u"PositionName");
    m.phone = Value(config, u"Phone");
    m.deliveryPoint = Value(config, u"DeliveryPoint");
    m.city = Value(config, u"City");
    m.administrativeArea = Value(config, u"AdministrativeArea");
    m.postalCode = Value(config, u"PostalCode");
    m.country = Value(config, u"County");
    m.electronicMailAddress = Value(config, u"ElectronicMailAddress");
    m.hoursOfService = Value(config, u"HoursOfService");
    m.contactInstructions = Value(config, u"ContactInstructions");
    m.role = Value(config, u"Role");
    return m;
}

std::vector<CapabilitiesFeatureType> DescribeCapabilitiesFeatureTypes(const LayerCatalog* catalog,
                                                                      std::u16string_view prefix,
                                                                      const NumericLocale& locale) {
    std::vector<CapabilitiesFeatureType> types;
    if (!catalog) return types;
    ComPtr<ISpatialReference> wgs84;
    ComPtr<ISpatialReferenceFactory> factory;
    // If the factory or the system cannot be created, wgs84 stays null. WgsBox then refuses every
    // extent, and the types are still listed, only without a box.
    if (SUCCEEDED(KwCreateInstance(CLSID_SpatialReferenceFactory, factory)))
        factory->CreateSpatialReference(4326, wgs84.Put());

    types.reserve(catalog->Count());
    for (size_t i = 0; i < catalog->Count(); ++i) {
        CapabilitiesFeatureType type;
        const std::u16string typeName = catalog->GetTypeName(i);
        // The prefix and name are joined first and escaped as one string. Prefix "app" and type
        // "roads" give "app:roads"; with no prefix the colon is left out too.
        type.qualifiedName = intake::XmlEscaped(
            prefix.empty() ? typeName : std::u16string(prefix) + u":" + typeName);
        ComPtr<IGeoDataset> dataset;
        // Names and feature classes share the index i. An entry beyond the end of
        // m_featureClasses, or with a null class, keeps dataset null and is listed without CRS and
        // box.
        if (i < catalog->m_featureClasses.size() && catalog->m_featureClasses[i])
            catalog->m_featureClasses[i].As(dataset);
        ComPtr<ISpatialReference> sr;
        // A table without geometry has no spatial reference: the no-CRS form fits it.
        if (dataset && SUCCEEDED(dataset->get_SpatialReference(sr.Put())) && sr) {
            LONG code = 0;
            sr->get_FactoryCode(&code);
            type.hasCrs = true;
            type.code = FormatInt(code);
            // The box is tied to the CRS branch, so hasBox implies hasCrs. WgsBox fills the array
            // as xmin, ymin, xmax, ymax, and the four lines below rely on that order.
            double box[4] = {};
            if (WgsBox(dataset.Get(), wgs84.Get(), box)) {
                type.hasBox = true;
                type.xmin = FormatDouble(locale, box[0]);
                type.ymin = FormatDouble(locale, box[1]);
                type.xmax = FormatDouble(locale, box[2]);
                type.ymax = FormatDouble(locale, box[3]);
            }
        }
        types.push_back(std::move(type));
    }
    return types;
}

void AppendAdvertisedSystem(std::u16string& out, const CapabilitiesFeatureType& type,
                            std::u16string_view kind, bool shortLatitudeFirst) {
    // Call this only for a type with hasCrs set; otherwise code is empty and the URN would end
    // after its last colon. For code 4326 the URN is urn:ogc:def:crs:EPSG::4326. When that is also
    // the advertised name, the Other line is left out, so the same system is not listed twice.
    const std::u16string urn = u"urn:ogc:def:crs:EPSG::" + type.code;
    const std::u16string advertised =
        AxisOrder::AdvertisedSrsName(intake::AsLong(type.code), shortLatitudeFirst);
    const std::u16string k(kind);
    AppendLine(out, 3, u"<wfs:Default" + k + u">" + advertised + u"</wfs:Default" + k + u">");
    if (advertised != urn)
        AppendLine(out, 3, u"<wfs:Other" + k + u">" + urn + u"</wfs:Other" + k + u">");
}

void AppendLine(std::u16string& out, int level, std::u16string_view text) {
    // Level 3 gives six blanks. The level must not be negative, since the cast would turn it into
    // a huge count.
    out.append(static_cast<size_t>(level) * 2, u' ');
    out += text;
    out += u'\n';
}

std::u16string AppSchemaLocationPair(std::u16string_view appSchemaURI, std::u16string_view endPoint,
                                     std::u16string_view version) {
    // The leading blank lets the pair follow another one directly in a schemaLocation list. The
    // end point must come without a query string, because the question mark is added here.
    std::u16string pair = u" ";
    pair += intake::XmlEscaped(appSchemaURI);
    pair += u" ";
    pair += intake::XmlEscaped(endPoint);
    pair += u"?service=wfs&amp;version=";
    pair += version;
    pair += u"&amp;request=DescribeFeatureType";
    return pair;
}

std::u16string AppSchemaNamespaceDeclaration(std::u16string_view prefix, std::u16string_view uri) {
    if (prefix.empty()) return {};
    // The leading blank separates the declaration from the element name or attribute it is
    // appended to.
    return u" xmlns:" + intake::XmlEscaped(prefix) + u"=\"" + intake::XmlEscaped(uri) + u"\"";
}
