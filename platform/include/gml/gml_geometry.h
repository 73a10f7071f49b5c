// The GML geometry objects: one platform geometry, read from or written as a GML element.
//
// Reading (IXMLObjectElement::Deserialize) takes GML 2.1.2, 3.1.1 and 3.2 elements: Point;
// MultiPoint; LineString, Curve, MultiLineString, MultiCurve, CompositeCurve; Polygon, Surface,
// MultiPolygon, MultiSurface, CompositeSurface; Envelope and Box - each class the ones
// GMLUtils::GetTypeNameForGMLGeometry gives it. The srsName forms of GMLUtils::ParseSrsName,
// "urn:x-ogc:def:crs:EPSG:n" and OGC CRS84 are known; the URN and OGC URL forms have the axis
// order of the EPSG definition (latitude first for 4326), the others longitude first.
// Positions are stored x = east, y = north. Without an srsName the context's "spatialRef"
// (VT_UNKNOWN) is the system, and "defaultAxisOrder" (VT_I4, 1 latitude first) the order of a
// system whose definition has latitude first.
//
// Writing (Serialize) reads from the context "geometryFormat" (gmlGeometryFormat),
// GMLUtils::c_output_format_property (5 and 6: GML 3.2 with gml:id), "defaultAxisOrder" and
// "requestSRSFormat" (gmlSrsFormatType or one of the two URL forms below), and from the flags
// "determineAOFromSRSFormat" (the requested form decides the order), "be10Compliant" (WFS
// 1.0.0: x, y order), c_bstr_xml_serialize_NoSpatialReference (no srsName),
// c_gml_serialize_swapAxisIsKnown with c_gml_serialize_swapAxis (whether the system has
// latitude first) and c_gml_serialize_singlePart (the column holds one part per geometry). The
// srsName written always says the order the positions are in. Polylines are MultiLineString
// (GML 2) or MultiCurve, polygons MultiPolygon or MultiSurface, envelopes Box or Envelope (an
// empty one as a null bounding box); with c_gml_serialize_singlePart a polyline of one part is
// a LineString and a polygon of one exterior a Polygon. An empty geometry, or none, writes
// nothing.
#pragma once

#include "com/types.h"
#include "geometry/geometry.h"

struct IGmlGeometry : IUnknown {
    KW_IID("95016E10-A40C-4AA7-99C9-457C5170BBFC");
    virtual HRESULT putref_Geometry(IGeometry* geometry) = 0;
    virtual HRESULT get_Geometry(IGeometry** geometry) = 0;
    // The gmlSrsFormatType of the srsName the geometry was read with (0 when none decided).
    virtual HRESULT get_SrsFormat(LONG* format) = 0;
};

inline constexpr CLSID CLSID_GmlPointWriter = KwGuid("BE68B104-88F4-46D4-A46F-558EA64FCB16");
inline constexpr CLSID CLSID_GmlMultipointWriter = KwGuid("11825AB8-1F9D-4049-AC43-6414799BD6B4");
inline constexpr CLSID CLSID_GmlPolylineWriter = KwGuid("6ABA7115-C36E-464B-BFAE-931CA224F545");
inline constexpr CLSID CLSID_GmlPolygonWriter = KwGuid("2AEBCB9F-5DA4-44F0-9DB8-E8D296018F3B");
inline constexpr CLSID CLSID_GmlEnvelopeWriter = KwGuid("A0B69EF9-6D3F-44B0-A644-CE1E5D17C8B2");

// Their class names for the XML serializer (registered under the serializer's ProgID prefix,
// xml/xml_object.h); GMLUtils::GetTypeNameForGMLGeometry answers one of these.
inline constexpr OLECHAR c_gml_class_point[] = u"GmlPointWriter";
inline constexpr OLECHAR c_gml_class_multipoint[] = u"GmlMultipointWriter";
inline constexpr OLECHAR c_gml_class_polyline[] = u"GmlPolylineWriter";
inline constexpr OLECHAR c_gml_class_polygon[] = u"GmlPolygonWriter";
inline constexpr OLECHAR c_gml_class_envelope[] = u"GmlEnvelopeWriter";

// srsName forms a writer can be asked for beside gmlSrsFormatEpsg (1) and gmlSrsFormatUrn (2),
// through the context's "requestSRSFormat" (the values of AxisOrder::SrsForm, whose rule says
// which axis order each means). Readers report them as 2 and 1.
inline constexpr LONG gmlSrsFormatOgcUrl = 3;   // "http://www.opengis.net/def/crs/EPSG/0/" + code
inline constexpr LONG gmlSrsFormatEpsgXml = 4;  // "http://www.opengis.net/gml/srs/epsg.xml#" + code
inline constexpr LONG gmlSrsFormatCrs84 = 5;    // "urn:ogc:def:crs:OGC:1.3:CRS84", longitude first
