// WFS2ExporterVornGEOJSON: the platform's JSON feature set of one feature type: its fields,
// geometry type and spatial reference, then the features with their geometry and attributes.
#pragma once

#include <vector>

#include "wfs2/engine/exporters/export_points.h"
#include "wfs2/engine/exporters/gml_geometry_text.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"

class WFS2ExporterVornGEOJSON : public WFS2ExporterBase {
  public:
    explicit WFS2ExporterVornGEOJSON(bool zip);

    void BeginFeatureType(std::u16string_view typeName, std::u16string_view geometryPropertyName,
                          long srsCode, bool swapAxis, const LayerCatalog* layerCatalog) override;
    void BeginFeature(std::u16string_view gmlId, std::u16string_view typeName) override;
    void WriteProperty(std::u16string_view gmlId, IField* field, LONG fieldType, LONG geometryType,
                       std::u16string_view fieldName, const VARIANT& value) override;
    void EndFeature(std::u16string_view typeName) override;
    void EndFeatureType() override;
    void EndDocument(long numberMatched) override;

  private:
    void WriteLayerHead();
    bool AppendGeometry(LONG geometryType, IGeometry* geometry);
    void AppendPath(bool reversed);

    long m_propertyCount = 0;
    long m_featuresWritten = 0;
    std::string m_attributes;
    std::string m_geometry;
    NameTexts m_keys;
    ExportPoints m_points;
    std::vector<ComPtr<IGeometry>> m_parts;
    std::vector<GmlPolygonRings> m_polygons;
};
