// WFS2ExporterVornGEOJSON: the platform's JSON feature set of one feature type: its fields,
// geometry type and spatial reference, then the features with their geometry and attributes.
#pragma once

#include "wfs2/engine/exporters/wfs2_exporter_json_features.h"

class WFS2ExporterVornGEOJSON : public WFS2ExporterJsonFeatures {
  public:
    explicit WFS2ExporterVornGEOJSON(bool zip);

    void BeginFeatureType(std::u16string_view typeName, std::u16string_view geometryPropertyName,
                          long srsCode, bool swapAxis, const LayerCatalog* layerCatalog) override;
    void BeginFeature(std::u16string_view gmlId, std::u16string_view typeName) override;
    void EndFeature(std::u16string_view typeName) override;
    void EndFeatureType() override;
    void EndDocument(long numberMatched) override;

  protected:
    bool AppendGeometry(LONG geometryType, IGeometry* geometry) override;

  private:
    void WriteLayerHead();
    void AppendPath(bool reversed);
};
