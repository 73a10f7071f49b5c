// The common body of the five GML geometry classes: one geometry, read from or written as a GML
// element. The classes differ in the elements they read and in their names.
#pragma once

#include <memory>
#include <string>

#include "com/kw_object.h"
#include "gml/gml_geometry.h"
#include "gml/gml_reader.h"
#include "xml/xml_object.h"

namespace gml_impl {

class GmlWriter;

class GmlGeometryObject : public KwObject<IGmlGeometry, IXMLObjectElement> {
  public:
    GmlGeometryObject(GmlKind kind, const char16_t* className);
    ~GmlGeometryObject() override;

    // IGmlGeometry
    HRESULT putref_Geometry(IGeometry* geometry) override;
    HRESULT get_Geometry(IGeometry** geometry) override;
    HRESULT get_SrsFormat(LONG* format) override;

    // IXMLObjectElement
    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

  private:
    HRESULT Fail(HRESULT hr, const std::u16string& text);

    GmlKind kind_;
    const char16_t* className_;
    ComPtr<IGeometry> geometry_;
    LONG srsFormat_ = 0;
    // Kept across rows: the output buffer, the srsName of the last system and the writer's
    // stream.
    std::unique_ptr<GmlWriter> writer_;
};

}  // namespace gml_impl
