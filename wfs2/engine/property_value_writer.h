// PropertyValueWriter: the GML 3.2 writer of GetPropertyValue, whose document is searched in
// memory and therefore may not grow past a size limit. Past it the writer takes no more
// features and says so, instead of letting one request exhaust the server's memory.
#pragma once

#include <cstdint>

#include "wfs2/engine/exporters/wfs2_exporter_gml321.h"

class PropertyValueWriter : public WFS2ExporterGML321 {
  public:
    explicit PropertyValueWriter(uint64_t limitBytes);

    void BeginFeature(std::u16string_view gmlId, std::u16string_view typeName) override;
    void WriteProperty(std::u16string_view gmlId, IField* field, LONG fieldType, LONG geometryType,
                       std::u16string_view fieldName, const VARIANT& value) override;
    void EndFeature(std::u16string_view typeName) override;
    bool Full() const override { return m_overflowed; }

    // A feature took the document past the limit; the features after it were not written.
    bool Overflowed() const { return m_overflowed; }
    uint64_t Limit() const { return m_limit; }

  private:
    uint64_t m_limit;
    bool m_overflowed = false;
};
