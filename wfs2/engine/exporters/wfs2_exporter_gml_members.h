// WFS2ExporterGMLMembers: what the GML 2.1.2 and GML 3.1.1 collections share: features in
// gml:featureMember, attribute and geometry properties, the running envelope. Each version brings
// its own document templates and geometry encoding.
#pragma once

#include <string>
#include <vector>

#include "wfs2/engine/exporters/gml_geometry_text.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"

class WFS2ExporterGMLMembers : public WFS2ExporterBase {
  public:
    using WFS2ExporterBase::WFS2ExporterBase;

    void WriteProperty(std::u16string_view gmlId, IField* field, LONG fieldType, LONG geometryType,
                       std::u16string_view fieldName, const VARIANT& value) override;
    void EndFeature(std::u16string_view typeName) override;
    // Grows the running envelope by one point.
    void ExtendEnvelope(double x, double y) { m_envelope.Extend(x, y); }

  protected:
    std::u16string_view FileExtension() const override { return u"xml"; }
    // Appends the geometry in the version's encoding; false when it has none.
    virtual bool AppendGeometry(std::string& out, LONG geometryType, IGeometry* geometry) = 0;

    RunningEnvelope m_envelope;
    GmlGeometryText m_geometryText;
    std::vector<ComPtr<IGeometry>> m_parts;
    std::vector<GmlPolygonRings> m_polygons;
};
