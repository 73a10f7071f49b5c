/*
 * Reads a spatial predicate element into an operator code, a property name, a GML geometry and,
 * for Beyond and DWithin, a distance with units. Deserialize drives a single forward walk over the
 * children, and ReadGeometry and ReadDistance each read the child the reader stands on, so the
 * order property, geometry, distance is fixed. The getters hand out the stored parts for a
 * translator to use. A failure at any step ends the read with the parts stored so far left in
 * place.
 */
#include "classic/ogc_filter_spatial_operation.h"

#include <string>
#include <string_view>

#include "classic/ogc_filter_element.h"
#include "core/case_map.h"
#include "gml/gml_utils.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"
#include "xml/xml_utils.h"

KW_OBJECT_MAP_CLASS(OGCFilterSpatialOperation)

namespace {

constexpr unsigned kMsgSpatialInvalid = 12042;

// The position in this table is the operator code, so the order must match OGCFilterSpatialCode:
// BBOX stands at index 7 and ogcSpatialBBOX is 7.
constexpr std::u16string_view kOperators[] = {
    u"Crosses",  u"Disjoint", u"Intersects", u"Touches", u"Within",  u"Contains",
    u"Overlaps", u"BBOX",     u"Equals",     u"Beyond",  u"DWithin",
};

// Used twice: to recognize a geometry that stands first because the property was left out, and to
// refuse unsupported operands. A new name here also needs a type name from
// GMLUtils::GetTypeNameForGMLGeometry, or ReadGeometry still fails on it.
constexpr std::u16string_view kGeometryElements[] = {
    u"Envelope", u"Point",      u"MultiPoint",   u"LineString",
    u"Polygon",  u"MultiCurve", u"MultiSurface", u"Box",
};

bool IsGeometryElement(std::u16string_view name) {
    for (std::u16string_view candidate : kGeometryElements)
        if (KwEqualsNoCase(name, candidate)) return true;
    return false;
}

// BBOX takes an envelope of GML 2/3.1.1 or of GML 3.2 (FES 2.0 filters carry the latter).
bool IsEnvelopeElement(IXMLReader* reader) {
    for (LPCOLESTR ns : {c_xml_ns_gml, c_xml_ns_gml32})
        if (XmlUtils::ValidateElement(reader, u"Envelope", ns) ||
            XmlUtils::ValidateElement(reader, u"Box", ns))
            return true;
    return false;
}

}  // namespace

HRESULT OGCFilterSpatialOperation::get_PropertyName(IOGCFilterExpPropertyName** propertyName) {
    return m_propertyName.CopyTo(propertyName);
}

HRESULT OGCFilterSpatialOperation::get_Geometry(IGmlGeometry** geometry) {
    return m_geometry.CopyTo(geometry);
}

HRESULT OGCFilterSpatialOperation::get_Distance(double* distance) {
    if (!distance) return E_POINTER;
    *distance = m_distance;
    return S_OK;
}

HRESULT OGCFilterSpatialOperation::get_DistanceUnits(BSTR* units) {
    return m_units.CopyTo(units);
}

HRESULT OGCFilterSpatialOperation::get_Operator(LONG* op) {
    if (!op) return E_POINTER;
    *op = m_operator;
    return S_OK;
}

HRESULT OGCFilterSpatialOperation::Serialize(IXMLWriter* writer, IPropertySet*, IXMLFlags*,
                                             LPCOLESTR, LPCOLESTR) {
    if (!writer) return E_POINTER;
    return ogc_filter::SerializeNotOffered();
}

// Gives the structural errors of this class the same message number and leaves the detail to tell
// them apart.
HRESULT OGCFilterSpatialOperation::Fail(const OLECHAR* detail) {
    return ogc_filter::ReportFilterMessage(this, IID_IOGCFilterSpatialOperation, kMsgSpatialInvalid,
                                           detail);
}

HRESULT OGCFilterSpatialOperation::Deserialize(IXMLReader* reader, IPropertySet* context,
                                               IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    if (!ogc_filter::IsFilterNamespace(ogc_filter::NamespaceUri(reader)))
        return Fail(u"expected element belonging to the ogc or fes namespace.");
    BString name = ogc_filter::LocalName(reader);
    // -1 stays when no name matches, since 0 is already the code of Crosses. The names in the
    // table differ, so at most one index is taken.
    LONG code = -1;
    for (size_t i = 0; i < std::size(kOperators); ++i)
        if (KwEqualsNoCase(name.View(), kOperators[i])) code = static_cast<LONG>(i);
    if (code < 0) return Fail(u"unrecognized spatial operator.");
    m_operator = code;
    const bool fes2 = ogc_filter::NamespaceUri(reader).EqualsNoCase(c_xml_ns_fes);

    ogc_filter::ChildWalk children(reader);
    if (!children.Entered()) return Fail(u"spatial operator w/o operands.");
    // FES 2.0 may leave the property out: the operator then applies to the type's geometry.
    const bool unnamed = fes2 && !ogc_filter::IsPropertyReference(reader) &&
                         IsGeometryElement(ogc_filter::LocalName(reader).View());
    HRESULT hr = S_OK;
    // When the property is left out, the reader already stands on the geometry, so there is no
    // step to the next child and m_propertyName stays null. Calling Next here would skip the
    // geometry.
    if (!unnamed) {
        ComPtr<IUnknown> object;
        hr = ogc_filter::ReadChild(reader, context, context2, c_xml_ns_ogc,
                                   u"OGCFilterExpPropertyName", object.Put());
        if (FAILED(hr)) return hr;
        if (object) object.As(m_propertyName);
        if (!children.Next())
            return Fail(
                u"spatial operator incorrectly formed. Missing geometry, envelope, or distance");
    }
    hr = ReadGeometry(reader, context, context2);
    if (FAILED(hr)) return hr;

    // The other operators stop after the geometry and keep the initial distance of 0.0 and no
    // units. These two must have a third child.
    if (m_operator == ogcSpatialBeyond || m_operator == ogcSpatialDWithin) {
        if (!children.Next())
            return Fail(u"spatial operator incorrectly formed. Missing distance element");
        hr = ReadDistance(reader);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT OGCFilterSpatialOperation::ReadGeometry(IXMLReader* reader, IPropertySet* context,
                                                IXMLFlags* context2) {
    BString name = ogc_filter::LocalName(reader);
    if (!IsGeometryElement(name.View())) {
        std::u16string detail = u"Unsupported geometry type: " + std::u16string(name.View());
        return Fail(detail.c_str());
    }
    // Narrower than the test above: a Point is a supported geometry for Intersects but is refused
    // for BBOX.
    if (m_operator == ogcSpatialBBOX && !IsEnvelopeElement(reader))
        return Fail(u"BBOX spatial operator w/o Envelope");

    // The dimension is passed along with the element name because the choice of geometry class may
    // depend on both. It is read here, while the reader still stands on the geometry's own
    // element.
    BString srsDimension = ogc_filter::Attribute(reader, u"srsDimension", nullptr);
    const OLECHAR* typeName = GMLUtils::GetTypeNameForGMLGeometry(name.Get(), srsDimension.Get());
    if (!typeName || !*typeName)
        return ReportError(E_INVALIDARG, 0, u"Unrecognized geometry element name.",
                           IID_IOGCFilterSpatialOperation);
    BString ns = ogc_filter::NamespaceUri(reader);
    // The geometry readers take the GML version from the element's own namespace.
    LPCOLESTR gmlNs = ns.EqualsNoCase(c_xml_ns_gml32) ? c_xml_ns_gml32 : c_xml_ns_gml;
    ComPtr<IUnknown> object;
    // The class name picks the object that reads the element, and the namespace tells it which GML
    // it is reading. GML 3.2 is passed on as such; any other namespace is treated as the older GML
    // one.
    HRESULT hr = ogc_filter::ReadChild(reader, context, context2, gmlNs, typeName, object.Put());
    if (FAILED(hr)) return hr;
    if (object) object.As(m_geometry);
    return S_OK;
}

HRESULT OGCFilterSpatialOperation::ReadDistance(IXMLReader* reader) {
    // Filter Encoding writes Distance; FES 2.0 puts it in its own namespace with uom for units.
    BString name = ogc_filter::LocalName(reader);
    BString ns = ogc_filter::NamespaceUri(reader);
    if (!name.EqualsNoCase(u"distance") || !ogc_filter::IsFilterNamespace(ns))
        return Fail(u"invalid name or namespace for distance element");
    HRESULT hr = reader->get_DoubleValue(&m_distance);
    if (FAILED(hr)) return hr;
    // The units attribute wins when both are present; uom is looked up only if units is missing or
    // empty. A distance without either is refused, since the number alone cannot be converted to a
    // length.
    BString units = ogc_filter::Attribute(reader, u"units", c_xml_ns_ogc);
    if (units.IsEmpty()) units = ogc_filter::Attribute(reader, u"uom", c_xml_ns_fes);
    if (units.IsEmpty()) return Fail(u"no units for distance");
    m_units = std::move(units);
    return S_OK;
}
