#include "gml/gml_geometry_object.h"

#include "gml/gml_writer.h"
#include "xml/xml_error.h"

namespace gml_impl {

GmlGeometryObject::GmlGeometryObject(GmlKind kind, const char16_t* className)
    : kind_(kind), className_(className) {}

GmlGeometryObject::~GmlGeometryObject() = default;

HRESULT GmlGeometryObject::putref_Geometry(IGeometry* geometry) {
    geometry_ = ComPtr<IGeometry>(geometry);
    srsFormat_ = 0;
    return S_OK;
}

HRESULT GmlGeometryObject::get_Geometry(IGeometry** geometry) {
    if (!geometry) return E_POINTER;
    return geometry_.CopyTo(geometry);
}

HRESULT GmlGeometryObject::get_SrsFormat(LONG* format) {
    if (!format) return E_POINTER;
    *format = srsFormat_;
    return S_OK;
}

HRESULT GmlGeometryObject::Fail(HRESULT hr, const std::u16string& text) {
    return kwxml::ReportError(hr, text, IidOf<IGmlGeometry>(), className_);
}

HRESULT GmlGeometryObject::Deserialize(IXMLReader* reader, IPropertySet* context,
                                       IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    GmlOptions options;
    ReadOptions(context, context2, true, &options);
    GmlReadResult result;
    std::u16string error;
    HRESULT hr = ReadGmlGeometry(reader, kind_, options, &result, &error);
    if (FAILED(hr)) return Fail(hr, error.empty() ? u"The GML geometry cannot be read." : error);
    geometry_ = std::move(result.geometry);
    srsFormat_ = result.srsFormat;
    return S_OK;
}

HRESULT GmlGeometryObject::Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                                     LPCOLESTR, LPCOLESTR) {
    if (!writer) return E_POINTER;
    if (!geometry_) return S_OK;  // an empty geometry property
    if (!writer_) writer_ = std::make_unique<GmlWriter>();
    GmlOptions options;
    ReadOptions(context, flags, false, &options);
    std::u16string error;
    HRESULT hr = writer_->Write(writer, geometry_.Get(), kind_, options, &error);
    if (FAILED(hr) && !error.empty()) return Fail(hr, error);
    return hr;
}

}  // namespace gml_impl
