// WFS2ExporterGML311: a WFS 1.1.0 wfs:FeatureCollection of GML 3.1.1 features with a gml:boundedBy
// envelope of everything written.
#pragma once

#include <vector>

#include "wfs2/engine/exporters/gml_geometry_text.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"

class WFS2ExporterGML311 : public WFS2ExporterBase {
  public:
    explicit WFS2ExporterGML311(bool zip);

    void BeginDocument(IPropertySet* config, std::u16string_view version,
                       std::u16string_view serviceUrl, std::u16string_view namespacePrefix,
                       std::u16string_view namespaceURI, bool bareFeatures,
                       std::u16string_view timeStamp, long srsCode, bool swapAxis,
                       ExceptionReport* report) override;
    void BeginFeatureType(std::u16string_view typeName, std::u16string_view geometryPropertyName,
                          long srsCode, bool swapAxis, const LayerCatalog* layerCatalog) override;
    void BeginFeature(std::u16string_view gmlId, std::u16string_view typeName) override;
    void WriteProperty(std::u16string_view gmlId, IField* field, LONG fieldType, LONG geometryType,
                       std::u16string_view fieldName, const VARIANT& value) override;
    void EndFeature(std::u16string_view typeName) override;
    void EndDocument(long numberMatched) override;
    // Grows the running envelope by one point.
    void ExtendEnvelope(double x, double y) { m_envelope.Extend(x, y); }

  protected:
    std::u16string_view FileExtension() const override { return u"xml"; }

  private:
    bool AppendGeometry(std::string& out, LONG geometryType, IGeometry* geometry);

    RunningEnvelope m_envelope;
    GmlGeometryText m_geometryText;
    std::string m_typeName8;
    std::vector<ComPtr<IGeometry>> m_parts;
    std::vector<GmlPolygonRings> m_polygons;
};
