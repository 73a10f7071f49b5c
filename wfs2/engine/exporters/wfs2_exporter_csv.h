// WFS2ExporterCSV: per feature type a header line and one line per feature (id, attribute values,
// geometry as quoted WKT); types separated by an empty line.
#pragma once

#include <vector>

#include "wfs2/engine/exporters/export_points.h"
#include "wfs2/engine/exporters/gml_geometry_text.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"

class WFS2ExporterCSV : public WFS2ExporterBase {
  public:
    explicit WFS2ExporterCSV(bool zip);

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

  protected:
    std::u16string_view FileExtension() const override { return u"csv"; }

  private:
    bool AppendWkt(LONG geometryType, IGeometry* geometry);
    void AppendPoints(bool parenthesised);
    // The column of a property: the next one in order when the names come as the header has
    // them, -1 for a property without column.
    long ColumnOf(std::u16string_view fieldName);

    long m_typeCount = 0;
    // The published names of the current type's columns, in header order, and the cell of each
    // in the current line (reused from line to line).
    std::vector<std::u16string> m_columns;
    std::vector<std::string> m_cells;
    size_t m_nextColumn = 0;
    std::string m_geometry;
    ExportPoints m_points;
    std::vector<ComPtr<IGeometry>> m_parts;
    std::vector<GmlPolygonRings> m_polygons;
};
