// The GML geometry objects: one platform geometry, read from or written as a GML element.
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
// through the context's "requestSRSFormat": the OGC URL form follows the EPSG axis order like
// the URN form, the epsg.xml form is longitude first like the EPSG form. Readers report them as
// 2 and 1.
inline constexpr LONG gmlSrsFormatOgcUrl = 3;   // "http://www.opengis.net/def/crs/EPSG/0/" + code
inline constexpr LONG gmlSrsFormatEpsgXml = 4;  // "http://www.opengis.net/gml/srs/epsg.xml#" + code
