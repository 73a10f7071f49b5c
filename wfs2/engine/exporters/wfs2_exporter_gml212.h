// WFS2ExporterGML212: a WFS 1.0.0 wfs:FeatureCollection of GML 2.1.2 features with fid identifiers,
// gml:coordinates geometries and a gml:boundedBy box of everything written.
#pragma once

#include "wfs2/engine/exporters/wfs2_exporter_gml_members.h"

class WFS2ExporterGML212 : public WFS2ExporterGMLMembers {
  public:
    explicit WFS2ExporterGML212(bool zip);

    void BeginDocument(IPropertySet* config, std::u16string_view version,
                       std::u16string_view serviceUrl, std::u16string_view namespacePrefix,
                       std::u16string_view namespaceURI, bool bareFeatures,
                       std::u16string_view timeStamp, long srsCode, bool swapAxis,
                       ExceptionReport* report) override;
    void BeginFeatureType(std::u16string_view typeName, std::u16string_view geometryPropertyName,
                          long srsCode, bool swapAxis, const LayerCatalog* layerCatalog) override;
    void BeginFeature(std::u16string_view gmlId, std::u16string_view typeName) override;
    void EndDocument(long numberMatched) override;

  protected:
    bool AppendGeometry(std::string& out, LONG geometryType, IGeometry* geometry) override;

  private:
    bool m_compliant = false;
    // The swap the coordinates get: "EPSG:" names put x first whatever EPSG says.
    bool m_positionSwap = false;
};
