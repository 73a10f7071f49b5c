/*
 * Collects one feature at a time in two texts, m_attributes and m_geometry, which the derived
 * exporter places in its own object. StartFeature must come before a feature's properties, because
 * it empties both texts and restarts the property count.
 */
#include "wfs2/engine/exporters/wfs2_exporter_json_features.h"

#include "gdb/gdb_types.h"
#include "wfs2/engine/exporters/json_text.h"
#include "wfs2/engine/exporters/json_value.h"

void WFS2ExporterJsonFeatures::BeginFeatureType(std::u16string_view typeName,
                                                std::u16string_view geometryPropertyName,
                                                long srsCode, bool swapAxis,
                                                const LayerCatalog* layerCatalog) {
    WFS2ExporterBase::BeginFeatureType(typeName, geometryPropertyName, srsCode, swapAxis,
                                       layerCatalog);
    // Cached keys hold the previous type's field names; within a type StartFeature only rewinds
    // them, so they serve every feature.
    m_keys.Clear();
}

void WFS2ExporterJsonFeatures::StartFeature(std::string_view head) {
    m_attributes.clear();
    m_geometry.clear();
    m_keys.Rewind();
    std::string& body = m_body.Text();
    // The count runs on across feature types, so the first feature of a second type also gets its
    // comma.
    if (m_featuresWritten > 0) body += ',';
    body += head;
    ++m_featuresWritten;
    m_propertyCount = 0;
}

void WFS2ExporterJsonFeatures::WriteProperty(std::u16string_view, IField*, LONG fieldType,
                                             LONG geometryType, std::u16string_view fieldName,
                                             const VARIANT& value) {
    if (fieldType >= fieldTypeSmallInteger && fieldType <= fieldTypeOID) {
        const std::string& key = m_keys.Get(fieldName, [&](std::string& text) {
            text = "    \"";
            JsonAppendEscaped(text, fieldName);
            text += "\": ";
        });
        if (m_propertyCount > 0) m_attributes += ",\n";
        m_attributes += key;
        // JSON has no date type, so a date is quoted text; a null date takes the other branch and
        // stays unquoted.
        if (fieldType == fieldTypeDate && value.vt != VT_NULL && value.vt != VT_EMPTY) {
            m_attributes += '"';
            AppendXmlValue(m_attributes, fieldType, value);
            m_attributes += '"';
        } else {
            AppendJsonValue(m_attributes, value);
        }
        ++m_propertyCount;
        return;
    }
    ComPtr<IGeometry> geometry = GeometryToExport(fieldType, value);
    if (!geometry) return;
    m_geometry.clear();
    // Clearing again drops whatever a failed AppendGeometry had already written.
    if (!AppendGeometry(geometryType, geometry.Get())) m_geometry.clear();
}
