// WFS2ExporterGML311: a WFS 1.1.0 wfs:FeatureCollection of GML 3.1.1 features with a gml:boundedBy
// envelope of everything written.
#pragma once

#include "wfs2/engine/exporters/wfs2_exporter_gml_members.h"

// Produces the features as they come and the collection header at the end, when count and envelope
// are known. BeginDocument has to run first, as it empties the envelope that AppendGeometry
// widens.
class WFS2ExporterGML311 : public WFS2ExporterGMLMembers {
  public:
    explicit WFS2ExporterGML311(bool zip);

    void BeginDocument(IPropertySet* config, std::u16string_view version,
                       std::u16string_view serviceUrl, std::u16string_view namespacePrefix,
                       std::u16string_view namespaceURI, bool bareFeatures,
                       std::u16string_view timeStamp, long srsCode, bool swapAxis,
                       ExceptionReport* report) override;
    void BeginFeature(std::u16string_view gmlId, std::u16string_view typeName) override;
    // Uses numberMatched for a hits answer alone; otherwise the count of written features goes
    // out.
    void EndDocument(long numberMatched) override;

  protected:
    bool AppendGeometry(std::string& out, LONG geometryType, IGeometry* geometry) override;
};
