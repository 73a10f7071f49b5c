// WFS2ExporterJsonFeatures: what the two JSON exporters share, each feature's attributes as JSON
// members and its geometry, written by the exporter in its own form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wfs2/engine/exporters/export_points.h"
#include "wfs2/engine/exporters/gml_geometry_text.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"

class WFS2ExporterJsonFeatures : public WFS2ExporterBase {
  public:
    using WFS2ExporterBase::WFS2ExporterBase;

    void BeginFeatureType(std::u16string_view typeName, std::u16string_view geometryPropertyName,
                          long srsCode, bool swapAxis, const LayerCatalog* layerCatalog) override;
    void WriteProperty(std::u16string_view gmlId, IField* field, LONG fieldType, LONG geometryType,
                       std::u16string_view fieldName, const VARIANT& value) override;

  protected:
    // Opens a feature's object with head, after a comma when it is not the first.
    void StartFeature(std::string_view head);
    // The geometry's members into m_geometry; false when it has none.
    virtual bool AppendGeometry(LONG geometryType, IGeometry* geometry) = 0;

    long m_propertyCount = 0;
    long m_featuresWritten = 0;
    std::string m_attributes;
    std::string m_geometry;
    NameTexts m_keys;
    ExportPoints m_points;
    std::vector<ComPtr<IGeometry>> m_parts;
    std::vector<GmlPolygonRings> m_polygons;
};
