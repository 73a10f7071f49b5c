/*
 * Holds the result of a transaction and writes it as a TransactionResponse document. The service
 * first fills in the version text, the totals and the inserted features; Serialize then picks one
 * of three forms from the serialization context. The 1.0.0 and 2.0.0 forms are handed on whole,
 * while the default form is written here, with each inserted feature passed to an XML serializer.
 * Every step returns its first failure at once, so a failed call can leave a partly written
 * document in the writer.
 */
#include "classic/wfs_transaction_resp.h"

#include "classic/wfs_inserted_feature_interface.h"
#include "classic/wfs_transaction_resp_xml.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "module/class_factory.h"
#include "xml/xml_constants.h"

KW_OBJECT_MAP_CLASS(WFSTransactionResp)

namespace {

// Has the same value as the initializers of the three totals in the class; the two must change
// together.
constexpr LONG kTotalNotSet = -1;

HRESULT GetLong(LONG value, LONG* out) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// Zero is a real result and is written: 0 gives an element with the text 0, while -1 gives no
// element at all.
HRESULT WriteTotal(IXMLWriter* writer, const OLECHAR* name, LONG value) {
    if (value == kTotalNotSet) return S_OK;
    HRESULT hr = writer->StartElement(name, c_xml_ns_wfs, nullptr, nullptr, VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    hr = writer->WriteInteger(value);
    if (FAILED(hr)) return hr;
    return writer->EndElement();
}

}  // namespace

HRESULT WFSTransactionResp::get_Version(BSTR* version) {
    if (!version) return E_POINTER;
    return m_version.CopyTo(version);
}
// This text reaches the document only in the default form; the other two write a fixed version of
// their own.
HRESULT WFSTransactionResp::put_Version(BSTR version) {
    m_version = BString(version);
    return S_OK;
}
HRESULT WFSTransactionResp::get_TotalInserted(LONG* total) {
    return GetLong(m_totalInserted, total);
}
HRESULT WFSTransactionResp::put_TotalInserted(LONG total) {
    m_totalInserted = total;
    return S_OK;
}
HRESULT WFSTransactionResp::get_TotalUpdated(LONG* total) {
    return GetLong(m_totalUpdated, total);
}
HRESULT WFSTransactionResp::put_TotalUpdated(LONG total) {
    m_totalUpdated = total;
    return S_OK;
}
HRESULT WFSTransactionResp::get_TotalDeleted(LONG* total) {
    return GetLong(m_totalDeleted, total);
}
HRESULT WFSTransactionResp::put_TotalDeleted(LONG total) {
    m_totalDeleted = total;
    return S_OK;
}
// The caller receives its own reference and must release it. With no list set the result is null
// and still S_OK.
HRESULT WFSTransactionResp::get_InsertResults(IInterfaceArray** features) {
    if (!features) return E_POINTER;
    *features = m_insertResults.Get();
    if (*features) (*features)->AddRef();
    return S_OK;
}
// Passing null drops the list, and the response is then written without insert results.
HRESULT WFSTransactionResp::putref_InsertResults(IInterfaceArray* features) {
    m_insertResults = ComPtr<IInterfaceArray>(features);
    return S_OK;
}

HRESULT WFSTransactionResp::Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                                      LPCOLESTR, LPCOLESTR) {
    if (!writer) return E_POINTER;
    // Asked for, each version's clients get their own form.
    LONG form = 0;
    // A missing context, a missing entry or a value of another variant type leaves form at 0,
    // which selects the default form below, as does any number other than the two tested.
    if (context) {
        Variant value;
        if (SUCCEEDED(context->GetProperty(BString(c_transactionResponseForm), value.Put())) &&
            value.vt == VT_I4)
            form = value.lVal;
    }
    if (form == wfsVersion100) return Serialize100(writer);
    if (form == wfsVersion200) return Serialize200(writer);
    ComPtr<IXMLNamespaces> declarations;
    // The lookup has to come before StartElement, because the declarations are part of the root's
    // start tag and depend on what is bound outside it.
    HRESULT hr = transaction_resp_xml::DeclareMissing(writer,
                                                      {{c_xml_ns_xsd, c_xml_nsprefix_xsd},
                                                       {c_xml_ns_gml, c_xml_nsprefix_gml},
                                                       {c_xml_ns_ogc, c_xml_nsprefix_ogc},
                                                       {c_xml_ns_wfs, c_xml_nsprefix_wfs}},
                                                      declarations);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLAttributes> attributes;
    if (FAILED(hr = transaction_resp_xml::NewAttributes(attributes))) return hr;
    if (FAILED(hr = attributes->Add(u"version", nullptr, m_version.Get()))) return hr;
    hr = writer->StartElement(u"TransactionResponse", c_xml_ns_wfs, attributes.Get(),
                              declarations.Get(), VARIANT_FALSE);
    if (FAILED(hr)) return hr;

    // The summary is written even when no total is set; it is then an element without children.
    hr = writer->StartElement(u"TransactionSummary", c_xml_ns_wfs, nullptr, nullptr, VARIANT_FALSE);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = WriteTotal(writer, u"totalInserted", m_totalInserted))) return hr;
    if (FAILED(hr = WriteTotal(writer, u"totalUpdated", m_totalUpdated))) return hr;
    if (FAILED(hr = WriteTotal(writer, u"totalDeleted", m_totalDeleted))) return hr;
    if (FAILED(hr = writer->EndElement())) return hr;

    // Must stay between the end of the summary and the end of the root: the results are a sibling
    // of the summary.
    if (FAILED(hr = WriteInsertResults(writer, context, flags))) return hr;
    if (FAILED(hr = writer->EndElement())) return hr;
    return S_OK;
}

// Writes nothing for a missing or empty list. Otherwise it walks the items in order and lets the
// serializer write each feature with the caller's context and flags.
HRESULT WFSTransactionResp::WriteInsertResults(IXMLWriter* writer, IPropertySet* context,
                                               IXMLFlags* flags) {
    if (!m_insertResults) return S_OK;
    LONG count = 0;
    HRESULT hr = m_insertResults->get_Count(&count);
    if (FAILED(hr)) return hr;
    if (count <= 0) return S_OK;

    ComPtr<IXMLSerializer> serializer;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlSerializer, serializer))) return hr;
    // Opened at the first inserted feature: an InsertResults without a Feature is not a valid
    // response.
    bool open = false;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> item;
        if (FAILED(hr = m_insertResults->get_Element(i, item.Put()))) return hr;
        ComPtr<IWFSInsertedFeature> feature;
        // Null items and objects of other kinds are passed over without an error. With a null at 0
        // and features at 1 and 2, InsertResults is opened at 1 and holds two objects.
        if (!item || FAILED(item.As(feature))) continue;
        if (!open) {
            hr = writer->StartElement(u"InsertResults", c_xml_ns_wfs, nullptr, nullptr,
                                      VARIANT_FALSE);
            if (FAILED(hr)) return hr;
            open = true;
        }
        // A feature that cannot be written fails the response: leaving it out would tell the
        // client its insert did not happen, while the service goes on to save it.
        hr = serializer->WriteObject(writer, context, flags, nullptr, nullptr, item.Get());
        if (FAILED(hr)) return hr;
    }
    // Ends the element only if the loop opened it; otherwise this call would close the
    // TransactionResponse root too early.
    if (open && FAILED(hr = writer->EndElement())) return hr;
    return S_OK;
}

// Checks its arguments but neither moves the reader nor changes the object.
HRESULT WFSTransactionResp::Deserialize(IXMLReader* reader, IPropertySet* context,
                                        IXMLFlags* context2) {
    if (!reader || !context || !context2) return E_POINTER;
    return S_OK;
}
