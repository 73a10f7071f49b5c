/*
 * Writes one inserted feature as a Feature element in the WFS namespace, wrapped around an OGC
 * FeatureId element whose fid attribute carries the id. The put methods supply the values, and the
 * feature id must be set before Serialize is called. Nothing is read back from XML.
 */
#include "classic/wfs_inserted_feature.h"

#include "classic/wfs_transaction_resp_xml.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(WFSInsertedFeature)

HRESULT WFSInsertedFeature::get_Handle(BSTR* handle) {
    if (!handle) return E_POINTER;
    return m_handle.CopyTo(handle);
}
HRESULT WFSInsertedFeature::put_Handle(BSTR handle) {
    m_handle = BString(handle);
    return S_OK;
}
HRESULT WFSInsertedFeature::get_FeatureId(BSTR* featureId) {
    if (!featureId) return E_POINTER;
    return m_featureId.CopyTo(featureId);
}
HRESULT WFSInsertedFeature::put_FeatureId(BSTR featureId) {
    m_featureId = BString(featureId);
    return S_OK;
}

HRESULT WFSInsertedFeature::Serialize(IXMLWriter* writer, IPropertySet*, IXMLFlags*, LPCOLESTR,
                                      LPCOLESTR) {
    if (!writer) return E_POINTER;
    // Checked before the first StartElement, so a refusal leaves no half-written Feature in the
    // output.
    if (m_featureId.IsEmpty())
        return ReportError(E_UNEXPECTED, 0,
                           u"WFSInsertedFeature being serialized without a feature id set.",
                           IidOf<IWFSInsertedFeature>());
    ComPtr<IXMLNamespaces> declarations;
    HRESULT hr = transaction_resp_xml::DeclareMissing(
        writer, {{c_xml_ns_wfs, c_xml_nsprefix_wfs}, {c_xml_ns_ogc, c_xml_nsprefix_ogc}},
        declarations);
    if (FAILED(hr)) return hr;

    ComPtr<IXMLAttributes> featureAttributes;
    if (FAILED(hr = transaction_resp_xml::NewAttributes(featureAttributes))) return hr;
    // An empty handle leaves the attribute out altogether, so the output never has handle="".
    if (!m_handle.IsEmpty() &&
        FAILED(hr = featureAttributes->Add(u"handle", nullptr, m_handle.Get())))
        return hr;
    hr = writer->StartElement(u"Feature", c_xml_ns_wfs, featureAttributes.Get(), declarations.Get(),
                              VARIANT_FALSE);
    if (FAILED(hr)) return hr;

    ComPtr<IXMLAttributes> idAttributes;
    if (FAILED(hr = transaction_resp_xml::NewAttributes(idAttributes))) return hr;
    if (FAILED(hr = idAttributes->Add(u"fid", nullptr, m_featureId.Get()))) return hr;
    // No declarations are passed here: FeatureId lies inside Feature, where the prefixes declared
    // on the outer element are still in scope.
    hr = writer->StartElement(u"FeatureId", c_xml_ns_ogc, idAttributes.Get(), nullptr,
                              VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    // Two elements are open, so EndElement runs twice, first for FeatureId and then for Feature.
    if (FAILED(hr = writer->EndElement())) return hr;
    return writer->EndElement();
}

HRESULT WFSInsertedFeature::Deserialize(IXMLReader* reader, IPropertySet* context,
                                        IXMLFlags* context2) {
    if (!reader || !context || !context2) return E_POINTER;
    // Succeeds without touching the reader, and both members keep their values.
    return S_OK;
}
