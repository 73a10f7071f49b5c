// WFS2ExporterGEOJSON: one GeoJSON FeatureCollection (RFC 7946) of the features of every query.
#pragma once

#include <vector>

#include "wfs2/engine/exporters/export_points.h"
#include "wfs2/engine/exporters/gml_geometry_text.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"

class WFS2ExporterGEOJSON : public WFS2ExporterBase {
  public:
    explicit WFS2ExporterGEOJSON(bool zip);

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

  protected:
    std::u16string_view FileExtension() const override { return u"json"; }

  private:
    // The type member and coordinates of a geometry into m_geometry; false when it has none.
    bool AppendGeometry(LONG geometryType, IGeometry* geometry);
    void AppendPositions(bool reversed);

    long m_propertyCount = 0;
    long m_featuresWritten = 0;
    std::string m_attributes;
    std::string m_geometry;
    NameTexts m_keys;
    ExportPoints m_points;
    std::vector<ComPtr<IGeometry>> m_parts;
    std::vector<GmlPolygonRings> m_polygons;
};
