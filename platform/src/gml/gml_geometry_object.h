// The common body of the five GML geometry classes: one geometry, read from or written as a GML
// element. The classes differ in the elements they read and in their names.
#pragma once

#include <memory>
#include <string>

#include "com/kw_object.h"
#include "core/change_stamp.h"
#include "gml/gml_geometry.h"
#include "gml/gml_options.h"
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
    // The writing options of context and flags, read again only when either has changed.
    const GmlOptions& WriteOptions(IPropertySet* context, IXMLFlags* flags);

    GmlKind kind_;
    const char16_t* className_;
    ComPtr<IGeometry> geometry_;
    LONG srsFormat_ = 0;
    // Kept across rows: the output buffer, the srsName of the last system and the writer's
    // stream.
    std::unique_ptr<GmlWriter> writer_;
    // What the options were read from, held so that their addresses stay theirs, and their
    // change stamps then.
    GmlOptions options_;
    bool optionsValid_ = false;
    ComPtr<IPropertySet> optionsContext_;
    ComPtr<IXMLFlags> optionsFlags_;
    ComPtr<IChangeStamp> contextStamper_, flagsStamper_;
    ULONG contextStamp_ = 0, flagsStamp_ = 0;
};

}  // namespace gml_impl
