// The DOM document and KwCreateXML.
#include <memory>
#include <string>

#include "com/bstr.h"
#include "com/kw_object.h"
#include "xml/dom_objects.h"
#include "xml/file_io.h"
#include "xml/web_fetch.h"

namespace {

using kwxml::DomContext;

// Holds the parsed tree, the selection settings and the outcome of the last load. load and loadXML
// both end in Parse, which either installs a new tree or records a failure and drops the old one.
// Queries are passed to the shared Dom... functions with the tree's root document node. Nodes
// handed out receive a copy of ctx_, so they share its settings object and hold their own
// reference to the tree they came from.
class DomDocument final : public KwObject<IXMLDOMDocument2> {
  public:
    DomDocument() { ctx_.settings = std::make_shared<kwxml::DomSettings>(); }

    // DocNode() is null until a tree is loaded, so the name then fails with E_UNEXPECTED, while
    // get_text and get_xml succeed with an empty string.
    HRESULT get_nodeName(BSTR* name) override { return kwxml::DomNodeName(DocNode(), name); }
    HRESULT get_text(BSTR* text) override {
        return Loaded() ? kwxml::DomNodeText(DocNode(), !preserveWhiteSpace_, text) : Empty(text);
    }
    HRESULT get_xml(BSTR* xml) override {
        return Loaded() ? kwxml::DomNodeXml(DocNode(), xml) : Empty(xml);
    }
    HRESULT get_nodeValue(VARIANT* value) override {
        if (!value) return E_POINTER;
        VariantInit(value);
        value->vt = VT_NULL;
        return S_OK;
    }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** map) override {
        if (!map) return E_POINTER;
        *map = nullptr;
        return S_FALSE;
    }
    HRESULT selectNodes(LPCOLESTR xpath, IXMLDOMNodeList** list) override {
        if (!list) return E_POINTER;
        *list = nullptr;
        if (!Loaded()) return E_UNEXPECTED;
        return kwxml::DomSelectNodes(ctx_, DocNode(), xpath, list);
    }
    HRESULT selectSingleNode(LPCOLESTR xpath, IXMLDOMNode** node) override {
        if (!node) return E_POINTER;
        *node = nullptr;
        if (!Loaded()) return E_UNEXPECTED;
        return kwxml::DomSelectSingleNode(ctx_, DocNode(), xpath, node);
    }

    // Accepted without effect: load and loadXML have finished by the time they return.
    HRESULT put_async(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_validateOnParse(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_resolveExternals(VARIANT_BOOL) override { return S_OK; }
    HRESULT put_preserveWhiteSpace(VARIANT_BOOL value) override {
        preserveWhiteSpace_ = value != VARIANT_FALSE;
        // The flag is kept twice. Parse and get_text read the member, while nodes read the shared
        // settings, so a change reaches the text of nodes already handed out. Parsing sees the
        // value held at load time, so set it before loading.
        ctx_.settings->preserveWhiteSpace = preserveWhiteSpace_;
        return S_OK;
    }

    HRESULT load(VARIANT source, VARIANT_BOOL* ok) override {
        // Cleared first, so that every early return below reports failure through ok too.
        if (ok) *ok = VARIANT_FALSE;
        const VARIANT* v = &source;
        // Unwraps one level of reference, the form in which a script engine passes a variable.
        if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
        // A rejected argument returns before anything changes: the current tree and the last parse
        // error stay as they were.
        if (v->vt != VT_BSTR || SysStringLen(v->bstrVal) == 0) return E_INVALIDARG;
        std::u16string location(BstrView(v->bstrVal));
        std::string bytes;
        HRESULT hr;
        std::u16string error;
        if (kwxml::IsFetchableUrl(location)) {
            hr = kwxml::FetchUrl(Utf16ToUtf8(location), kwxml::kDefaultTimeoutMs, bytes, error);
        } else {
            hr = kwxml::ReadFileBytes(Utf16ToUtf8(location), bytes, kwxml::kMaxDocumentBytes);
            if (FAILED(hr)) error = u"Cannot read the file " + location + u".";
        }
        if (FAILED(hr)) {
            SetFailure(hr, error, 0);
            return S_FALSE;
        }
        // No encoding is passed, so it is left to be found from the bytes themselves.
        return Parse(bytes, nullptr, ok);
    }

    HRESULT loadXML(LPCOLESTR text, VARIANT_BOOL* ok) override {
        if (ok) *ok = VARIANT_FALSE;
        std::string bytes = Utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view());
        // The text has just been converted from UTF-16, so the encoding is given as UTF-8 whatever
        // its XML declaration names.
        return Parse(bytes, "UTF-8", ok);
    }

    HRESULT get_parseError(IXMLDOMParseError** error) override {
        // The error object gets its own copy of the values, so a later load does not alter one
        // already handed out. After a successful load it carries code 0 and an empty reason.
        return kwxml::DomMakeParseError(errorCode_, errorReason_, errorLine_, error);
    }

    HRESULT get_documentElement(IXMLDOMNode** root) override {
        if (!root) return E_POINTER;
        *root = nullptr;
        if (!Loaded()) return S_FALSE;
        return kwxml::DomMakeNode(ctx_, xmlDocGetRootElement(ctx_.tree->doc.get()), root);
    }

    HRESULT setProperty(LPCOLESTR name, VARIANT value) override {
        if (!name) return E_INVALIDARG;
        std::u16string_view n(name);
        if (n == u"SelectionNamespaces") {
            if (value.vt != VT_BSTR) return E_INVALIDARG;
            // Parsed into a local first, so malformed text leaves the earlier declarations in
            // force. A valid value replaces the whole set; it does not add to it.
            std::vector<std::pair<std::string, std::string>> parsed;
            if (!kwxml::ParseSelectionNamespaces(BstrView(value.bstrVal), &parsed))
                return E_INVALIDARG;
            ctx_.settings->selectionNamespaces = std::move(parsed);
            ctx_.settings->selectionNamespacesText.assign(BstrView(value.bstrVal));
            return S_OK;
        }
        if (n == u"SelectionLanguage") {
            return value.vt == VT_BSTR && BstrView(value.bstrVal) == u"XPath" ? S_OK : E_INVALIDARG;
        }
        if (n == u"ProhibitDTD") return S_OK;  // DTDs are never loaded, whatever the caller asks
        return E_INVALIDARG;
    }

    HRESULT getProperty(LPCOLESTR name, VARIANT* value) override {
        if (!value) return E_POINTER;
        VariantInit(value);
        if (!name) return E_INVALIDARG;
        std::u16string_view n(name);
        const std::u16string text = n == u"SelectionNamespaces"
                                        ? ctx_.settings->selectionNamespacesText
                                    : n == u"SelectionLanguage" ? std::u16string(u"XPath")
                                                                : std::u16string();
        // An empty text marks an unknown name, except for SelectionNamespaces, which is empty
        // until it has been set.
        if (text.empty() && n != u"SelectionNamespaces") return E_INVALIDARG;
        value->vt = VT_BSTR;
        value->bstrVal = SysAllocStringLen(text.data(), UINT(text.size()));
        return S_OK;
    }

  protected:
    void* FindInterface(REFIID iid) override {
        // The base class is given IXMLDOMDocument2 alone, so the interfaces that one derives from
        // are answered here.
        if (iid == IidOf<IXMLDOMDocument>() || iid == IidOf<IXMLDOMNode>())
            return static_cast<IXMLDOMDocument2*>(this);
        return KwObject<IXMLDOMDocument2>::FindInterface(iid);
    }

  private:
    bool Loaded() const { return ctx_.tree && ctx_.tree->doc; }
    xmlNode* DocNode() const {
        return Loaded() ? reinterpret_cast<xmlNode*>(ctx_.tree->doc.get()) : nullptr;
    }
    static HRESULT Empty(BSTR* out) {
        if (!out) return E_POINTER;
        *out = SysAllocString(u"");
        return S_OK;
    }
    void SetFailure(HRESULT code, std::u16string reason, LONG line) {
        // Releases the document's reference only; nodes handed out earlier still hold the old
        // tree.
        ctx_.tree.reset();
        errorCode_ = code;
        errorReason_ = std::move(reason);
        errorLine_ = line;
    }
    HRESULT Parse(const std::string& bytes, const char* encoding, VARIANT_BOOL* ok) {
        kwxml::ParseResult r =
            kwxml::ParseBytes(bytes.data(), bytes.size(), encoding, preserveWhiteSpace_);
        if (!r.doc) {
            // Parser codes are small positive numbers; the error code is kept negative like an
            // HRESULT.
            SetFailure(LONG(0xC00CE000u | uint32_t(r.code & 0xFFF)), Utf8ToUtf16(r.message),
                       r.line);
            return S_FALSE;
        }
        // A new DomTree is made instead of replacing doc inside the present one: nodes share that
        // object and point into its tree, which would be freed under them.
        ctx_.tree = std::make_shared<kwxml::DomTree>();
        ctx_.tree->doc = std::move(r.doc);
        errorCode_ = 0;
        errorReason_.clear();
        errorLine_ = 0;
        if (ok) *ok = VARIANT_TRUE;
        return S_OK;
    }

    DomContext ctx_;
    bool preserveWhiteSpace_ = false;
    LONG errorCode_ = 0;
    std::u16string errorReason_;
    LONG errorLine_ = 0;
};

// Both class ids create the same DomDocument, so the free-threaded one behaves no differently.
const KwClassRegistrar kDomRegistrar{CLSID_DOMDocument60, u"vornPlatform.DOMDocument60",
                                     &KwCreateObject<DomDocument>};
const KwClassRegistrar kFreeThreadedDomRegistrar{CLSID_FreeThreadedDOMDocument60,
                                                 u"vornPlatform.FreeThreadedDOMDocument60",
                                                 &KwCreateObject<DomDocument>};

}  // namespace

HRESULT KwCreateXML(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(clsid == CLSID_DOMDocument60 || clsid == CLSID_FreeThreadedDOMDocument60))
        return REGDB_E_CLASSNOTREG;
    return KwCreateObject<DomDocument>(nullptr, iid, out);
}
