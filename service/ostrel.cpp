// Ostrel's life cycle, the host's small interfaces, service properties and warnings.
#include "service/ostrel.h"

#include "com/factory.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "module/class_factory.h"
#include "module/messages.h"
#include "soe/ostrel_class.h"

KW_OBJECT_MAP_CLASS(Ostrel)

namespace {

// The member objects are made as the host would make them: by class id, then OleRun (a no-op
// for in-process objects) and a query for the interface kept.
template <class T>
void CreateMember(REFCLSID clsid, ComPtr<T>& out) {
    // On failure out is left as it was, which for the constructor's fields means null. The
    // constructor cannot return an HRESULT, so Construct tests the fields instead.
    ComPtr<IUnknown> object;
    if (FAILED(KwCreateInstance(clsid, object))) return;
    object.As(out);
}

}  // namespace

Ostrel::Ostrel(IUnknown* outer) : ComClass(outer) {
    // A member that cannot be made leaves its field empty; Construct then fails on it.
    CreateMember(CLSID_RequestTimer, m_requestTimer);
    // Serves SetProperty and GetServiceProperty until Construct puts the copied configuration in
    // its place; values stored before that are dropped with it.
    CreateMember(CLSID_PropertySet, m_serviceProperties);
    CreateMember(CLSID_WFSNameManager, m_nameManager);
    m_scratchBuffer.reserve(1024);
}

// The releases are written out because their order differs from the reverse order of declaration
// that the compiler would use. The lock manager goes before the versioned workspace it was
// initialised with.
Ostrel::~Ostrel() {
    // The registry itself lives on in its thread's instance.
    m_nameManager.Reset();
    m_serviceProperties.Reset();
    m_scratchBuffer = std::u16string();
    m_lockManager.Reset();
    m_versionedWorkspace.Reset();
    m_requestTimer.Reset();
    m_helper.Reset();
}

// Must come before Construct, which gets the server object through this helper.
HRESULT Ostrel::AttachHelper(IUnknown* helper) {
    if (helper == m_helper.Get()) return S_OK;
    m_helper = ComPtr<IUnknown>(helper);
    return S_OK;
}

HRESULT Ostrel::DetachHelper() {
    m_helper.Reset();
    return S_OK;
}

// Activation changes no state: what Construct set up stays in place between activations.
HRESULT Ostrel::Activate() {
    return S_OK;
}
HRESULT Ostrel::Deactivate() {
    return S_OK;
}

HRESULT Ostrel::Reserved3(BSTR, BSTR, VARIANT*) {
    return E_UNEXPECTED;
}

HRESULT Ostrel::SetProperty(BSTR name, BSTR value) {
    if (!m_serviceProperties) return S_OK;
    Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = value ? SysAllocStringLen(value, SysStringLen(value)) : nullptr;
    m_serviceProperties->SetProperty(name, v);
    return S_OK;
}

// These configuration callbacks have nothing to do and answer S_OK; the checks ahead of a start
// belong to BeforeStart.
HRESULT Ostrel::ConfigurationCallback3(IUnknown*, IPropertySet*) {
    return S_OK;
}
HRESULT Ostrel::ConfigurationCallback4() {
    return S_OK;
}
HRESULT Ostrel::ConfigurationCallback5(IUnknown*, IPropertySet*) {
    return S_OK;
}
HRESULT Ostrel::ConfigurationCallback6(IUnknown*, IPropertySet*) {
    return S_OK;
}
HRESULT Ostrel::ConfigurationCallback7(IUnknown*, IPropertySet*) {
    return S_OK;
}
HRESULT Ostrel::ConfigurationCallback9(IUnknown*, IPropertySet*) {
    return S_OK;
}

BString Ostrel::GetServiceProperty(const OLECHAR* name) {
    Variant v;
    if (!m_serviceProperties || FAILED(m_serviceProperties->GetProperty(name, &v)) ||
        v.vt != VT_BSTR)
        return BString(u"");
    return BString(BstrView(v.bstrVal));
}

void Ostrel::LogWarning(const OLECHAR* tag, int code, unsigned messageId, const OLECHAR* argument) {
    BString text = LoadFormattedMessage(messageId, argument);
    // A message that cannot be loaded is still logged, with an empty text, so its code is not
    // lost.
    m_logger.LogMessage(2, tag, code, text.IsNull() ? u"" : text.Get());
}

// Version 2.0.0 shares the format and the configured axis order of 1.1.0; with the default
// settings both get GML 3 and order 1, while 1.0.0 gets GML 2 and order 0. The version is judged
// before the pointers, so an unsupported one is reported even when an output is null. On failure
// neither output is written.
HRESULT Ostrel::GetGeometryFormatAndAxisOrder(LONG version, LONG* geometryFormat, LONG* axisOrder) {
    LONG format;
    LONG order;
    switch (version) {
        case wfsVersion100:
            format = gmlGeometryFormatGml2;
            order = m_axisOrderWFS10;
            break;
        case wfsVersion110:
        case wfsVersion200:
            format = gmlGeometryFormatGml3;
            order = m_axisOrderWFS11;
            break;
        default:
            return ReportError(E_INVALIDARG, 0, u"Unsupported WFS version.", IidOf<IOstrel>());
    }
    if (!geometryFormat || !axisOrder) return E_POINTER;
    *geometryFormat = format;
    *axisOrder = order;
    return S_OK;
}
