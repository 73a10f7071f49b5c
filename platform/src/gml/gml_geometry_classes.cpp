// The five GML geometry classes, registered under the names the XML serializer creates them by.
#include "gml/gml_geometry_object.h"
#include "xml/xml_object.h"

namespace gml_impl {
namespace {

// The generated class adds only its two constructor arguments to GmlGeometryObject. The kind
// selects which element names a read accepts and is passed on to the writer; className is the name
// errors are reported under. The default constructor leaves the object without a geometry.
#define KW_GML_GEOMETRY_CLASS(Type, kind, className)   \
    class Type final : public GmlGeometryObject {      \
      public:                                          \
        Type() : GmlGeometryObject(kind, className) {} \
    };

KW_GML_GEOMETRY_CLASS(GmlPointWriter, GmlKind::Point, c_gml_class_point)
KW_GML_GEOMETRY_CLASS(GmlMultipointWriter, GmlKind::Multipoint, c_gml_class_multipoint)
KW_GML_GEOMETRY_CLASS(GmlPolylineWriter, GmlKind::Polyline, c_gml_class_polyline)
KW_GML_GEOMETRY_CLASS(GmlPolygonWriter, GmlKind::Polygon, c_gml_class_polygon)
KW_GML_GEOMETRY_CLASS(GmlEnvelopeWriter, GmlKind::Envelope, c_gml_class_envelope)

}  // namespace

// Class, CLSID and registered name have to denote the same geometry in each of these entries,
// because the kind is fixed by the class and cannot be changed on a created object.
KW_PLATFORM_CLASS(GmlPointWriter, CLSID_GmlPointWriter,
                  u"vornGeoDatabaseDistributed.GmlPointWriter");
KW_PLATFORM_CLASS(GmlMultipointWriter, CLSID_GmlMultipointWriter,
                  u"vornGeoDatabaseDistributed.GmlMultipointWriter");
KW_PLATFORM_CLASS(GmlPolylineWriter, CLSID_GmlPolylineWriter,
                  u"vornGeoDatabaseDistributed.GmlPolylineWriter");
KW_PLATFORM_CLASS(GmlPolygonWriter, CLSID_GmlPolygonWriter,
                  u"vornGeoDatabaseDistributed.GmlPolygonWriter");
KW_PLATFORM_CLASS(GmlEnvelopeWriter, CLSID_GmlEnvelopeWriter,
                  u"vornGeoDatabaseDistributed.GmlEnvelopeWriter");

}  // namespace gml_impl
