// WFS2ExporterGEOJSON: one GeoJSON FeatureCollection (RFC 7946) of the features of every query.
#pragma once

#include "wfs2/engine/exporters/wfs2_exporter_json_features.h"

// Frames features as JSON objects inside one features array, which BeginDocument opens and
// EndDocument closes. Between them BeginFeature and EndFeature enclose a feature, whose geometry
// text AppendGeometry supplies.
class WFS2ExporterGEOJSON : public WFS2ExporterJsonFeatures {
  public:
    explicit WFS2ExporterGEOJSON(bool zip);

    void BeginDocument(IPropertySet* config, std::u16string_view version,
                       std::u16string_view serviceUrl, std::u16string_view namespacePrefix,
                       std::u16string_view namespaceURI, bool bareFeatures,
                       std::u16string_view timeStamp, long srsCode, bool swapAxis,
                       ExceptionReport* report) override;
    void BeginFeature(std::u16string_view gmlId, std::u16string_view typeName) override;
    void EndFeature(std::u16string_view typeName) override;
    void EndDocument(long numberMatched) override;

  protected:
    std::u16string_view FileExtension() const override { return u"json"; }
    // The type member and coordinates.
    bool AppendGeometry(LONG geometryType, IGeometry* geometry) override;

  private:
    // Reads no geometry itself: it writes what m_points holds at the call, last point first when
    // reversed is set.
    void AppendPositions(bool reversed);
};
