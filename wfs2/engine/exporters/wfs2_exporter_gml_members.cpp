/*
 * Writes a feature's properties as XML elements and closes its member element, leaving the
 * encoding of geometries to the AppendGeometry of each GML version.
 */
#include "wfs2/engine/exporters/wfs2_exporter_gml_members.h"

#include "gdb/gdb_types.h"

void WFS2ExporterGMLMembers::WriteProperty(std::u16string_view, IField* field, LONG fieldType,
                                           LONG geometryType, std::u16string_view fieldName,
                                           const VARIANT& value) {
    if (fieldType != fieldTypeGeometry) {
        WriteAttributeElement(field, fieldType, fieldName, value, false);
        return;
    }
    ComPtr<IGeometry> geometry;
    if (value.vt == VT_UNKNOWN) geometry = QueryAs<IGeometry>(value.punkVal);
    // A value that is no geometry leaves the pointer null, so the callback returns false and adds
    // no text, just as when AppendGeometry finds nothing to encode.
    WriteGeometryElement(field, fieldName, false, [&](std::string& out) {
        return geometry && AppendGeometry(out, geometryType, geometry.Get());
    });
}

void WFS2ExporterGMLMembers::EndFeature(std::u16string_view) {
    std::string& body = m_body.Text();
    CloseFeatureTag(body);
    if (!m_bareFeatures) body += "  </gml:featureMember>\n";
    ++m_featureCount;
    m_body.Flush();
}
