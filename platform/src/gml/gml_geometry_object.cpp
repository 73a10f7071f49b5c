/*
 * Holds one geometry and moves it between COM callers and GML. Deserialize reads the options, lets
 * ReadGmlGeometry build the geometry and keeps it; Serialize hands the kept geometry to a
 * GmlWriter. Both route failure texts through Fail. The writer and its options outlive a single
 * call, so one object can serve many rows without setting them up again.
 */
#include "gml/gml_geometry_object.h"

#include "gml/gml_writer.h"
#include "xml/xml_error.h"

namespace gml_impl {

GmlGeometryObject::GmlGeometryObject(GmlKind kind, const char16_t* className)
    : kind_(kind), className_(className) {}

// Defined here because the header only declares GmlWriter, and unique_ptr needs the complete type
// to delete it.
GmlGeometryObject::~GmlGeometryObject() = default;

HRESULT GmlGeometryObject::putref_Geometry(IGeometry* geometry) {
    geometry_ = ComPtr<IGeometry>(geometry);
    // The format describes the srsName of a geometry that was read, so it does not apply to one
    // set from outside. A null geometry is accepted and makes Serialize write nothing.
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
    // Members change only after a successful read; a failed one leaves the earlier geometry and
    // format in place.
    geometry_ = std::move(result.geometry);
    srsFormat_ = result.srsFormat;
    return S_OK;
}

namespace {

// The change stamp of a context or flags object (0 for none); false when it keeps none. The
// stamp interface found is kept in stamper while the object stays the one before.
bool StampOf(IUnknown* object, bool same, ComPtr<IChangeStamp>& stamper, ULONG* stamp) {
    *stamp = 0;
    if (!object) {
        stamper.Reset();
        return true;
    }
    if (!same || !stamper) {
        stamper.Reset();
        if (FAILED(object->QueryInterface(IidOf<IChangeStamp>(), stamper.PutVoid())) || !stamper)
            return false;
    }
    return SUCCEEDED(stamper->get_ChangeStamp(stamp));
}

}  // namespace

const GmlOptions& GmlGeometryObject::WriteOptions(IPropertySet* context, IXMLFlags* flags) {
    const bool sameContext = context == optionsContext_.Get();
    const bool sameFlags = flags == optionsFlags_.Get();
    ULONG contextStamp = 0, flagsStamp = 0;
    const bool stamped = StampOf(context, sameContext, contextStamper_, &contextStamp) &&
                         StampOf(flags, sameFlags, flagsStamper_, &flagsStamp);
    // optionsValid_ matters on the first call: with null context and null flags, the addresses and
    // stamps already equal the initial members although nothing has been read.
    if (stamped && optionsValid_ && sameContext && sameFlags && contextStamp == contextStamp_ &&
        flagsStamp == flagsStamp_)
        return options_;
    // ReadOptions leaves missing entries alone, so without this reset a setting from the previous
    // context would survive.
    options_ = GmlOptions();
    ReadOptions(context, flags, false, &options_);
    optionsValid_ = stamped;
    optionsContext_ = ComPtr<IPropertySet>(context);
    optionsFlags_ = ComPtr<IXMLFlags>(flags);
    contextStamp_ = contextStamp;
    flagsStamp_ = flagsStamp;
    return options_;
}

HRESULT GmlGeometryObject::Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                                     LPCOLESTR, LPCOLESTR) {
    if (!writer) return E_POINTER;
    if (!geometry_) return S_OK;  // an empty geometry property
    if (!writer_) writer_ = std::make_unique<GmlWriter>();
    const GmlOptions& options = WriteOptions(context, flags);
    std::u16string error;
    HRESULT hr = writer_->Write(writer, geometry_.Get(), kind_, options, &error);
    // A failure without text is passed on as the bare code.
    if (FAILED(hr) && !error.empty()) return Fail(hr, error);
    return hr;
}

}  // namespace gml_impl
