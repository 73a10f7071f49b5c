// GMLUtils: the GML and WFS helpers of the distributed-geodatabase library - version and
// output-format codes, srsName mapping, qualified names and feature ids.
#pragma once

#include <string>
#include <string_view>

#include "com/bstr.h"
#include "com/types.h"
#include "core/bstring.h"
#include "geometry/spatial_reference.h"

struct IXMLReader;
struct IXMLTextReader;
struct IXMLAttributes;
struct IPropertySet;
struct IField;

// WFS version codes; 0 and 1 name no version (0: no text, 1: a text not recognised).
enum wfsVersion : LONG {
    wfsVersionNone = 0,
    wfsVersionUnknown = 1,
    wfsVersion100 = 2,
    wfsVersion110 = 3,
    wfsVersion200 = 4,
};

// Output format codes. 0 is GML 2 (the classic engine writes "fid" for it and its schema is the
// XMLSCHEMA one), 3 GML 3.1.1 simple features, 6 GML 3.2; 1 is the geodatabase's own GML,
// which the feature writers refuse. 2, 4 and 5 are not produced by GetOutputFormat.
enum wfsOutputFormat : LONG {
    wfsOutputFormatGml212 = 0,
    wfsOutputFormatGdbGml93 = 1,
    wfsOutputFormatGml311 = 2,
    wfsOutputFormatGml311Sf0 = 3,
    wfsOutputFormatGml311Sf1 = 4,
    wfsOutputFormatGml321Sf0 = 5,
    wfsOutputFormatGml321 = 6,
};

enum gmlGeometryFormat : LONG {
    gmlGeometryFormatGml2 = 0,
    gmlGeometryFormatGml3 = 1,
};

enum gmlSrsFormatType : LONG {
    gmlSrsFormatNone = 0,
    gmlSrsFormatEpsg = 1,  // "EPSG:" followed by the code
    gmlSrsFormatUrn = 2,   // "urn:ogc:def:crs:EPSG::" followed by the code
};

namespace GMLUtils {

inline constexpr OLECHAR c_wfs_version_100[] = u"1.0.0";
inline constexpr OLECHAR c_wfs_version_110[] = u"1.1.0";
inline constexpr OLECHAR c_wfs_version_200[] = u"2.0.0";
// The newest version answers requests that name none.
inline constexpr OLECHAR c_wfs_default_version[] = u"2.0.0";

// The texts WFS clients send for these formats (other spellings are accepted too, see
// GetOutputFormat).
inline constexpr OLECHAR c_output_format_gml212[] = u"GML2";
inline constexpr OLECHAR c_output_format_gml311_sf0[] = u"text/xml; subtype=gml/3.1.1";
inline constexpr OLECHAR c_output_format_gml321[] = u"application/gml+xml; version=3.2";
inline constexpr OLECHAR c_output_format_gdbGml93[] = u"text/xml; subtype=gdbgml/9.3";

// Serialization-context property names.
inline constexpr OLECHAR c_output_format_property[] = u"outputFormat";
inline constexpr OLECHAR c_xml_appXsd_ns_property[] = u"appXsdNamespace";

// Per-table property names of the published-data set-up.
inline constexpr OLECHAR c_tableprop_canUseIDs[] = u"canUseIDs";
inline constexpr OLECHAR c_tableprop_objClassID[] = u"objClassID";
inline constexpr OLECHAR c_tableprop_objIDIndex[] = u"objIDIndex";
inline constexpr OLECHAR c_tableprop_excludeFromSF[] = u"excludeFromSF";
inline constexpr OLECHAR c_tableprop_rasterFieldIndex[] = u"rasterFieldIndex";
inline constexpr OLECHAR c_tableprop_isVersioned[] = u"isVersioned";

// Version code of a version text: exactly "1.0.0", "1.1.0" or "2.0.0"; 0 for a null or empty
// text, 1 for any other.
LONG ToWfsVersion(const OLECHAR* text);
// Version text of a code; the empty text for a code that names no version.
const OLECHAR* ToString(LONG version);

// The version code of a request from the "version" attribute of its root element. A root
// without one gets the code of c_wfs_default_version; a text that names no supported version
// gives E_INVALIDARG with *version = 1.
HRESULT GetWFSVersion(IXMLAttributes* attributes, LONG* version);
HRESULT GetWFSVersion(IXMLReader* reader, LONG* version);
HRESULT GetWFSVersion(IXMLTextReader* reader, LONG* version);
// The same from the attribute's text (null when absent).
HRESULT GetWFSVersionFromText(const OLECHAR* versionText, LONG* version);

// The wfsOutputFormat of an output format text (case and blanks around ";" and "=" ignored);
// E_INVALIDARG for a text it does not know. "XMLSCHEMA" is left to the caller.
HRESULT GetOutputFormat(const OLECHAR* text, LONG* format);
// The GML geometry encoding of an output format code; E_INVALIDARG for an unknown code.
HRESULT WFSFmtToGmlGeomFmt(LONG outputFormat, LONG* geometryFormat);

// srsName of a spatial reference in the EPSG form (1) or the URN form (2). A reference without
// an EPSG code is substituted: by the EPSG code PROJ identifies for it, else by WGS 84 (4326);
// *substituted tells. A reference without any coordinate system, or another form, gives
// E_INVALIDARG.
HRESULT MapSRToSRSName(ISpatialReference* sr, LONG format, BSTR* srsName,
                       VARIANT_BOOL* substituted);
// The spatial reference an srsName names: "EPSG:n", "urn:ogc:def:crs:EPSG::n",
// "urn:ogc:def:crs:EPSG:<version>:n", "http://www.opengis.net/def/crs/EPSG/0/n" or
// "http://www.opengis.net/gml/srs/epsg.xml#n" (prefixes without case). E_INVALIDARG, *sr null,
// for another text or a code that is not known.
HRESULT MapSRSNameToSR(const OLECHAR* srsName, ISpatialReference** sr);
// The EPSG code and gmlSrsFormatType of those srsName forms; false for any other text. The
// OGC URL form counts as the URN form and the epsg.xml form as the EPSG form, as their axis
// orders go.
bool ParseSrsName(std::u16string_view srsName, LONG* code, LONG* format);

// prefix + ":" + local name (the local name alone for an empty prefix).
BString QualifyXmlName(const OLECHAR* prefix, const OLECHAR* localName);
// The part after the last ":" (the whole text when there is none).
BString UnqualifyXmlName(const OLECHAR* name);
// Whether a property name as a request writes it has the prefix gml on its last step
// ("gml:name", "a/gml:name"): one of GML's own properties, which no field of a feature type is,
// whatever the fields are called.
bool IsGmlQualified(std::u16string_view written);

// Feature id "F" + class id + "__" + object id, the form of inserted features' ids.
BString CreateGmlID(LONG objectId, const OLECHAR* classIdText);
void AppendGmlID(LONG objectId, std::u16string_view classIdText, std::u16string& out);
// The object id (decimal text, a 32-bit id) of a feature id: the CreateGmlID form, a bare
// number, or "type.number" as clients build it from a type name. E_INVALIDARG for any other
// text, so only digits reach a query.
HRESULT ParseGmlID(const OLECHAR* id, BSTR* objectId);

// The serializer class name that reads a GML geometry element (GML 2, 3 and 3.2 names), or the
// empty text. srsDimension (may be null) does not change the class.
const OLECHAR* GetTypeNameForGMLGeometry(const OLECHAR* localName, const OLECHAR* srsDimension);

// Whether a field's schema element is optional: a nullable field.
bool IsGMLPropertyOptional(IField* field);

// The application-schema namespace URI of a serialization context (c_xml_appXsd_ns_property);
// E_FAIL when the context has none.
HRESULT GetAppXmlSchemaUri(IPropertySet* context, BSTR* uri);

}  // namespace GMLUtils
