// WFS2ExporterKML: one KML 2.2 document, a Schema and a Folder of Placemarks per feature type;
// zipped as KMZ when made so.
#pragma once

#include <vector>

#include "wfs2/engine/exporters/export_points.h"
#include "wfs2/engine/exporters/gml_geometry_text.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"

class WFS2ExporterKML : public WFS2ExporterBase {
  public:
    explicit WFS2ExporterKML(bool kmz);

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
    void EndFeatureType() override;
    void EndDocument(long numberMatched) override;
    void WriteResponse(IStream* responseStream) override;
    void GetContent(std::u16string& text) override;

  protected:
    std::u16string_view FileExtension() const override { return u"kml"; }

  private:
    void AppendGeometry(LONG geometryType, IGeometry* geometry);
    void AppendTuple(const ExportCoord& c, bool z);
    void AppendRing(const char* boundary, IGeometry* ring, bool z, bool clockwise);

    // KML coordinates are WGS 84 longitude and latitude: geometries of another system are
    // projected to it (null while the type's geometries come in WGS 84).
    ComPtr<ISpatialReference> m_wgs84;
    std::string m_schemaName;
    std::string m_simpleData;
    std::string m_geometry;
    NameTexts m_dataTags;
    ExportPoints m_points;
    std::vector<ComPtr<IGeometry>> m_parts;
    std::vector<GmlPolygonRings> m_polygons;
};
