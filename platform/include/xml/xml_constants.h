// Namespace URIs and prefixes, XML Schema type names and serialization option names.
#pragma once

#include "com/types.h"

// Namespace URIs, as the standards publish them.
inline constexpr OLECHAR c_xml_ns_gml[] = u"http://www.opengis.net/gml";  // GML 2 and 3.1.1
inline constexpr OLECHAR c_xml_ns_gml32[] = u"http://www.opengis.net/gml/3.2";
inline constexpr OLECHAR c_xml_ns_wfs[] = u"http://www.opengis.net/wfs";  // WFS 1.0.0 and 1.1.0
inline constexpr OLECHAR c_xml_ns_wfs20[] = u"http://www.opengis.net/wfs/2.0";
inline constexpr OLECHAR c_xml_ns_ogc[] = u"http://www.opengis.net/ogc";  // Filter 1.0 and 1.1
inline constexpr OLECHAR c_xml_ns_fes[] = u"http://www.opengis.net/fes/2.0";
inline constexpr OLECHAR c_xml_ns_ows[] = u"http://www.opengis.net/ows";  // OWS 1.0
inline constexpr OLECHAR c_xml_ns_ows11[] = u"http://www.opengis.net/ows/1.1";
inline constexpr OLECHAR c_xml_ns_xsd[] = u"http://www.w3.org/2001/XMLSchema";
inline constexpr OLECHAR c_xml_ns_xsi[] = u"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr OLECHAR c_xml_ns_xlink[] = u"http://www.w3.org/1999/xlink";
inline constexpr OLECHAR c_xml_ns_xml[] = u"http://www.w3.org/XML/1998/namespace";
// The platform's own namespaces, by release; classes report the oldest they support.
inline constexpr OLECHAR c_xml_ns_vorn_92[] = u"urn:vorn:schemas:geodatabase:9.2";
inline constexpr OLECHAR c_xml_ns_vorn_93[] = u"urn:vorn:schemas:geodatabase:9.3";

// The usual prefixes of those namespaces.
inline constexpr OLECHAR c_xml_nsprefix_gml[] = u"gml";
inline constexpr OLECHAR c_xml_nsprefix_wfs[] = u"wfs";
inline constexpr OLECHAR c_xml_nsprefix_ogc[] = u"ogc";
inline constexpr OLECHAR c_xml_nsprefix_fes[] = u"fes";
inline constexpr OLECHAR c_xml_nsprefix_ows[] = u"ows";
inline constexpr OLECHAR c_xml_nsprefix_xsd[] = u"xsd";
inline constexpr OLECHAR c_xml_nsprefix_xsi[] = u"xsi";
inline constexpr OLECHAR c_xml_nsprefix_xlink[] = u"xlink";

// Built-in XML Schema type names (unqualified).
inline constexpr OLECHAR c_xml_type_xsd_short[] = u"short";
inline constexpr OLECHAR c_xml_type_xsd_int[] = u"int";
inline constexpr OLECHAR c_xml_type_xsd_float[] = u"float";
inline constexpr OLECHAR c_xml_type_xsd_double[] = u"double";
inline constexpr OLECHAR c_xml_type_xsd_string[] = u"string";
inline constexpr OLECHAR c_xml_type_xsd_dateTime[] = u"dateTime";
inline constexpr OLECHAR c_xml_type_xsd_date[] = u"date";
inline constexpr OLECHAR c_xml_type_xsd_base64Binary[] = u"base64Binary";

// The xsi:nil attribute.
inline constexpr OLECHAR c_bstr_xml_attr_nil[] = u"nil";
inline constexpr OLECHAR c_bstr_xml_ns_xsi[] = u"http://www.w3.org/2001/XMLSchema-instance";

// Names of serialization flags (IXMLFlags).
inline constexpr OLECHAR c_gml_serialize_swapAxis[] = u"swapAxis";
inline constexpr OLECHAR c_gml_serialize_swapAxisIsKnown[] = u"swapAxisIsKnown";
// The geometry's column holds lines or polygons of one part each.
inline constexpr OLECHAR c_gml_serialize_singlePart[] = u"singlePart";
inline constexpr OLECHAR c_bstr_xml_serialize_NoSpatialReference[] = u"NoSpatialReference";
