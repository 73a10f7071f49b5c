// OGCFilterSpatialOperation: a spatial predicate (BBOX, Intersects, ..., DWithin) over a
// PropertyName and a GML geometry operand.
#pragma once

#include "classic/ogc_filter_spatial_interface.h"
#include "core/bstring.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Deserialize fills the node and the getters only read it. It also carries IOGCFilterOperation,
// which is what allows a spatial predicate to stand as an operand of And, Or and Not.
class OGCFilterSpatialOperation final
    : public ComClass<OGCFilterSpatialOperation, IOGCFilterOperation, IOGCFilterSpatialOperation,
                      IXMLObjectElement> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilterSpatialOperation";
    static constexpr CLSID kClsid = CLSID_OGCFilterSpatialOperation;
    explicit OGCFilterSpatialOperation(IUnknown* outer) : ComClass(outer) {}

    HRESULT get_PropertyName(IOGCFilterExpPropertyName** propertyName) override;
    HRESULT get_Geometry(IGmlGeometry** geometry) override;
    HRESULT get_Distance(double* distance) override;
    HRESULT get_DistanceUnits(BSTR* units) override;
    HRESULT get_Operator(LONG* op) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    HRESULT Fail(const OLECHAR* detail);
    // Expects the reader on the geometry element, and Deserialize must have set m_operator first,
    // because BBOX accepts fewer element names.
    HRESULT ReadGeometry(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2);
    // Expects the reader on the distance element; called for Beyond and DWithin.
    HRESULT ReadDistance(IXMLReader* reader);

    // An OGCFilterSpatialCode value; Deserialize replaces the initial one.
    LONG m_operator = ogcSpatialIntersects;
    // Null when a FES 2.0 filter names no property; a reader of this node must allow for that.
    ComPtr<IOGCFilterExpPropertyName> m_propertyName;
    ComPtr<IGmlGeometry> m_geometry;
    // Meaningful only together with m_units, which is non-empty once ReadDistance has succeeded.
    double m_distance = 0.0;
    BString m_units;
};
