// The XML DOM with XPath selection, created through KwCreateXML. Documents are parsed without
// DTDs, external entities or network access; a document that declares entities is refused.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "com/variant.h"

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;

struct IXMLDOMNode : IUnknown {
    KW_IID("45FDA712-EF41-4189-A2A5-E56E30C3E8DF");
    // The qualified name ("#text" for a text node, "#document" for the document).
    virtual HRESULT get_nodeName(BSTR* name) = 0;
    // The text content (all descendant text for an element).
    virtual HRESULT get_text(BSTR* text) = 0;
    // The node as markup; an element's start tag carries the namespace declarations in scope.
    virtual HRESULT get_xml(BSTR* xml) = 0;
    // The value of an attribute, text, CDATA or comment node as VT_BSTR; VT_NULL for others.
    virtual HRESULT get_nodeValue(VARIANT* value) = 0;
    // The attributes of an element; null and S_FALSE for other nodes.
    virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
    // XPath 1.0 with this node as context and the document's selection namespaces; E_FAIL for
    // an expression the engine refuses, an empty list when nothing matches.
    virtual HRESULT selectNodes(LPCOLESTR xpath, IXMLDOMNodeList** nodes) = 0;
    // The first node of the selection; null and S_FALSE when nothing matches.
    virtual HRESULT selectSingleNode(LPCOLESTR xpath, IXMLDOMNode** node) = 0;
};

struct IXMLDOMNodeList : IUnknown {
    KW_IID("95EB0322-E081-4B55-BD9A-ED546ED4AEE5");
    virtual HRESULT get_length(LONG* length) = 0;
    // Null and S_FALSE for an index out of range.
    virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
};

struct IXMLDOMNamedNodeMap : IUnknown {
    KW_IID("588F22EC-B453-42C5-B91E-81D903A09459");
    // By qualified name as written; null and S_FALSE when absent.
    virtual HRESULT getNamedItem(LPCOLESTR name, IXMLDOMNode** node) = 0;
    virtual HRESULT get_length(LONG* length) = 0;
    virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
};

struct IXMLDOMParseError : IUnknown {
    KW_IID("23CA8785-2A4E-4368-BB0B-E0438FB2DDCC");
    // 0 when the last load succeeded.
    virtual HRESULT get_errorCode(LONG* code) = 0;
    virtual HRESULT get_reason(BSTR* reason) = 0;
    virtual HRESULT get_line(LONG* line) = 0;
};

struct IXMLDOMDocument : IXMLDOMNode {
    KW_IID("2933BF81-7B36-11D2-B20E-00C04F983E60");
    // Loading is always synchronous; these settings are kept for callers that set them.
    virtual HRESULT put_async(VARIANT_BOOL value) = 0;
    virtual HRESULT put_validateOnParse(VARIANT_BOOL value) = 0;
    // External resources are never resolved, whatever is set here.
    virtual HRESULT put_resolveExternals(VARIANT_BOOL value) = 0;
    // With false (the default) whitespace-only text between elements is dropped.
    virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL value) = 0;
    // Loads from a VT_BSTR location: a file path, or a file, http or https URL. *ok tells the
    // outcome; a failed load answers S_FALSE and sets the parse error.
    virtual HRESULT load(VARIANT source, VARIANT_BOOL* ok) = 0;
    virtual HRESULT loadXML(LPCOLESTR text, VARIANT_BOOL* ok) = 0;
    virtual HRESULT get_parseError(IXMLDOMParseError** error) = 0;
    // Null and S_FALSE when nothing is loaded.
    virtual HRESULT get_documentElement(IXMLDOMNode** root) = 0;
};

struct IXMLDOMDocument2 : IXMLDOMDocument {
    KW_IID("2933BF95-7B36-11D2-B20E-00C04F983E60");
    // "SelectionNamespaces" (declarations like " xmlns:p='uri'"), "SelectionLanguage" ("XPath"
    // only) and "ProhibitDTD" (accepted; DTDs are never loaded). Other names: E_INVALIDARG.
    virtual HRESULT setProperty(LPCOLESTR name, VARIANT value) = 0;
    virtual HRESULT getProperty(LPCOLESTR name, VARIANT* value) = 0;
};

inline constexpr CLSID CLSID_DOMDocument60 = KwGuid("88D96A05-F192-11D4-A65F-0040963251E5");
inline constexpr CLSID CLSID_FreeThreadedDOMDocument60 =
    KwGuid("88D96A06-F192-11D4-A65F-0040963251E5");

// Creates a DOM document of one of the two classes above and hands out iid.
HRESULT KwCreateXML(REFCLSID clsid, REFIID iid, void** out);
template <class T>
HRESULT KwCreateXML(REFCLSID clsid, ComPtr<T>& out) {
    return KwCreateXML(clsid, IidOf<T>(), out.PutVoid());
}
