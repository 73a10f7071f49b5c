/*
 * Passes features on to the GML 3.2 writer until one takes the body past the limit, then ignores
 * the rest. The size is checked only in EndFeature, so the feature that crosses the limit is still
 * written whole and the document stays well formed.
 */
#include "wfs2/engine/property_value_writer.h"

PropertyValueWriter::PropertyValueWriter(uint64_t limitBytes)
    : WFS2ExporterGML321(false), m_limit(limitBytes) {}

void PropertyValueWriter::BeginFeature(std::u16string_view gmlId, std::u16string_view typeName) {
    if (!m_overflowed) WFS2ExporterGML321::BeginFeature(gmlId, typeName);
}

void PropertyValueWriter::WriteProperty(std::u16string_view gmlId, IField* field, LONG fieldType,
                                        LONG geometryType, std::u16string_view fieldName,
                                        const VARIANT& value) {
    if (!m_overflowed)
        WFS2ExporterGML321::WriteProperty(gmlId, field, fieldType, geometryType, fieldName, value);
}

void PropertyValueWriter::EndFeature(std::u16string_view typeName) {
    if (m_overflowed) return;
    WFS2ExporterGML321::EndFeature(typeName);
    // Exactly the limit still fits.
    m_overflowed = m_body.Size() > m_limit;
}
