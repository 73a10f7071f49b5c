// The TransactionResponse forms of WFS 1.0.0 and 2.0.0.
#include "classic/wfs_inserted_feature_interface.h"
#include "classic/wfs_transaction_resp.h"
#include "classic/wfs_transaction_resp_xml.h"
#include "xml/xml_constants.h"

namespace {

// The final VARIANT_TRUE completes the element in this one call, so no EndElement may follow it.
HRESULT Empty(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns) {
    return writer->StartElement(name, ns, nullptr, nullptr, VARIANT_TRUE);
}

// Leaves the element open: each successful call needs one matching EndElement, or the later
// elements end up nested inside it.
HRESULT Start(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns,
              IXMLAttributes* attributes = nullptr, IXMLNamespaces* declarations = nullptr) {
    return writer->StartElement(name, ns, attributes, declarations, VARIANT_FALSE);
}

// Writes an empty element that carries the id in an attribute without a namespace, complete in
// itself like the result of Empty.
HRESULT IdElement(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns,
                  const OLECHAR* attribute, const BString& id) {
    ComPtr<IXMLAttributes> attributes;
    HRESULT hr = transaction_resp_xml::NewAttributes(attributes);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = attributes->Add(attribute, nullptr, id.Get()))) return hr;
    return writer->StartElement(name, ns, attributes.Get(), nullptr, VARIANT_TRUE);
}

// Any negative value counts as not set and is skipped with S_OK; 0 is written.
HRESULT Total(IXMLWriter* writer, const OLECHAR* name, LONG value) {
    if (value < 0) return S_OK;
    HRESULT hr = Start(writer, name, c_xml_ns_wfs20);
    if (SUCCEEDED(hr)) hr = writer->WriteInteger(value);
    if (SUCCEEDED(hr)) hr = writer->EndElement();
    return hr;
}

// Opens the root element and leaves it open, so the last EndElement of each form belongs to this
// call. Only the bindings the writer lacks at its current position are declared.
HRESULT Root(IXMLWriter* writer, const OLECHAR* name, const OLECHAR* ns, const OLECHAR* version,
             std::initializer_list<transaction_resp_xml::Binding> bindings) {
    ComPtr<IXMLNamespaces> declarations;
    HRESULT hr = transaction_resp_xml::DeclareMissing(writer, bindings, declarations);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLAttributes> attributes;
    if (FAILED(hr = transaction_resp_xml::NewAttributes(attributes))) return hr;
    if (FAILED(hr = attributes->Add(u"version", nullptr, version))) return hr;
    return Start(writer, name, ns, attributes.Get(), declarations.Get());
}

}  // namespace

// Gathers the ids in list order, passing over items that are null or not inserted features. On
// failure the vector may already hold the earlier ids, so callers must not use it then.
HRESULT WFSTransactionResp::InsertedIds(std::vector<BString>* ids) {
    ids->clear();
    if (!m_insertResults) return S_OK;
    LONG count = 0;
    HRESULT hr = m_insertResults->get_Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> item;
        if (FAILED(hr = m_insertResults->get_Element(i, item.Put()))) return hr;
        ComPtr<IWFSInsertedFeature> feature;
        if (!item || FAILED(item.As(feature))) continue;
        BString id;
        feature->get_FeatureId(id.Put());
        // The result of get_FeatureId is not looked at; an id still empty after the call is the
        // sign of failure, and one such feature fails the whole response.
        if (id.IsEmpty())
            return ReportError(E_UNEXPECTED, 0,
                               u"WFSInsertedFeature being serialized without a feature id set.",
                               IidOf<IWFSInsertedFeature>());
        ids->push_back(std::move(id));
    }
    return S_OK;
}

HRESULT WFSTransactionResp::Serialize100(IXMLWriter* writer) {
    std::vector<BString> ids;
    // The ids are collected before the first write, so a feature without an id fails the call
    // while the writer is still untouched.
    HRESULT hr = InsertedIds(&ids);
    if (FAILED(hr)) return hr;
    hr = Root(writer, u"WFS_TransactionResponse", c_xml_ns_wfs, u"1.0.0",
              {{c_xml_ns_ogc, c_xml_nsprefix_ogc}, {c_xml_ns_wfs, c_xml_nsprefix_wfs}});
    if (FAILED(hr)) return hr;
    // One InsertResult holds the ids together: for two features it contains two FeatureId
    // elements. Without ids the element is left out.
    if (!ids.empty()) {
        if (FAILED(hr = Start(writer, u"InsertResult", c_xml_ns_wfs))) return hr;
        for (const BString& id : ids)
            if (FAILED(hr = IdElement(writer, u"FeatureId", c_xml_ns_ogc, u"fid", id))) return hr;
        if (FAILED(hr = writer->EndElement())) return hr;
    }
    // Errors are answered as exception reports: a written response reports success.
    if (FAILED(hr = Start(writer, u"TransactionResult", c_xml_ns_wfs))) return hr;
    if (FAILED(hr = Start(writer, u"Status", c_xml_ns_wfs))) return hr;
    if (FAILED(hr = Empty(writer, u"SUCCESS", c_xml_ns_wfs))) return hr;
    // Three elements are open here, as SUCCESS closed itself: this ends Status, the next call
    // TransactionResult and the last one the root.
    if (FAILED(hr = writer->EndElement())) return hr;
    if (FAILED(hr = writer->EndElement())) return hr;
    return writer->EndElement();
}

// Same order as the 1.0.0 form, ids first and output after, but with the totals in a summary and
// no status element.
HRESULT WFSTransactionResp::Serialize200(IXMLWriter* writer) {
    std::vector<BString> ids;
    HRESULT hr = InsertedIds(&ids);
    if (FAILED(hr)) return hr;
    // The 2.0 namespace is offered under the same conventional prefix that the other forms use for
    // the older WFS namespace.
    hr = Root(writer, u"TransactionResponse", c_xml_ns_wfs20, u"2.0.0",
              {{c_xml_ns_fes, c_xml_nsprefix_fes}, {c_xml_ns_wfs20, c_xml_nsprefix_wfs}});
    if (FAILED(hr)) return hr;
    if (FAILED(hr = Start(writer, u"TransactionSummary", c_xml_ns_wfs20))) return hr;
    if (FAILED(hr = Total(writer, u"totalInserted", m_totalInserted))) return hr;
    if (FAILED(hr = Total(writer, u"totalUpdated", m_totalUpdated))) return hr;
    if (FAILED(hr = Total(writer, u"totalDeleted", m_totalDeleted))) return hr;
    if (FAILED(hr = writer->EndElement())) return hr;
    if (!ids.empty()) {
        if (FAILED(hr = Start(writer, u"InsertResults", c_xml_ns_wfs20))) return hr;
        // Here each id gets a Feature of its own: two ids give two Feature elements with one
        // ResourceId each.
        for (const BString& id : ids) {
            if (FAILED(hr = Start(writer, u"Feature", c_xml_ns_wfs20))) return hr;
            if (FAILED(hr = IdElement(writer, u"ResourceId", c_xml_ns_fes, u"rid", id))) return hr;
            if (FAILED(hr = writer->EndElement())) return hr;
        }
        if (FAILED(hr = writer->EndElement())) return hr;
    }
    return writer->EndElement();
}
