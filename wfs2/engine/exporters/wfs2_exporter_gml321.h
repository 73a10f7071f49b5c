// WFS2ExporterGML321: a WFS 2.0 wfs:FeatureCollection of GML 3.2 features.
#pragma once

#include <vector>

#include "wfs2/engine/exporters/gml_geometry_text.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"

class WFS2ExporterGML321 : public WFS2ExporterBase {
  public:
    explicit WFS2ExporterGML321(bool zip);

    void BeginFeature(std::u16string_view gmlId, std::u16string_view typeName) override;
    void WriteProperty(std::u16string_view gmlId, IField* field, LONG fieldType, LONG geometryType,
                       std::u16string_view fieldName, const VARIANT& value) override;
    void EndFeature(std::u16string_view typeName) override;
    void EndDocument(long numberMatched) override;
    bool WantsCountsFirst() const override { return m_stream && !m_zip && !m_bareFeatures; }
    // Sends the header with the counts, then every feature as it is written.
    void BeginFeatures(long numberMatched, long numberReturned) override;

  protected:
    std::u16string_view FileExtension() const override { return u"xml"; }

  private:
    void BuildHeader(long numberMatched, long numberReturned);
    long m_announcedMatched = -1;
    long m_announcedReturned = -1;
    // The geometry text of a value; false when the value holds no geometry of that type.
    bool AppendGeometry(std::string& out, std::u16string_view gmlId, LONG geometryType,
                        IGeometry* geometry);

    GmlGeometryText m_geometryText;
    std::string m_gmlId8;
    std::vector<ComPtr<IGeometry>> m_parts;
    std::vector<GmlPolygonRings> m_polygons;
};
