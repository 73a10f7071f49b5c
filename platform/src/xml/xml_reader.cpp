// XmlReader: an element cursor over a parsed document.
#include <libxml/tree.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/kw_object.h"
#include "core/bstring.h"
#include "core/request_deadline.h"
#include "xml/xml_attributes.h"
#include "xml/xml_error.h"
#include "xml/xml_parse.h"
#include "xml/xml_reader.h"
#include "xml/xml_reader_position.h"
#include "xml/xml_values.h"

namespace {

// Parses a whole XML document into a libxml2 tree and lets a caller walk it element by element.
// Load fills doc_ and puts current_ on the root; the getters then read from current_, while
// NextSibling, EnterChildren and BackToParent move it. Until a Load has succeeded, reads and moves
// fail through NotLoaded. current_ and entered_ hold bare pointers into the tree that doc_ owns,
// so they must be reset whenever doc_ is replaced. The typed getters start from the element's
// text, and GetPosition and SetPosition save and restore the cursor.
constexpr char16_t kSource[] = u"XmlReader";

class XmlReader final : public KwObject<IXMLReader, IXMLReaderMarkup, IXMLReaderPosition,
                                        IXMLReaderSettings, IXMLReaderNamespaces> {
  public:
    // Checks run on the local result r before doc_ changes, so an unreadable or refused document
    // leaves the earlier one loaded with its cursor in place.
    HRESULT Load(IUnknown* stream) override {
        std::string bytes;
        bool utf8 = false;
        HRESULT hr = kwxml::ReadAll(stream, bytes, &utf8, kwxml::kMaxDocumentBytes);
        if (hr == E_OUTOFMEMORY) return Fail(E_INVALIDARG, u"The XML document is too large.");
        if (FAILED(hr)) return hr;
        // Blanks are kept, so whitespace between tags stays in the tree as text nodes; the moves
        // below therefore use helpers that step over everything but elements.
        kwxml::ParseResult r =
            kwxml::ParseBytes(bytes.data(), bytes.size(), utf8 ? "UTF-8" : nullptr, true);
        if (!r.doc) {
            std::u16string text = u"The XML document cannot be read";
            if (r.line > 0) text += u" (line " + Utf8ToUtf16(std::to_string(r.line)) + u")";
            text += u": " + Utf8ToUtf16(r.message);
            return Fail(E_INVALIDARG, text);
        }
        // The test needs the parsed tree, because a document type declaration shows up as a subset
        // on the document. On refusal r frees that tree.
        if (prohibitDtd_ && (r.doc->intSubset || r.doc->extSubset))
            return Fail(E_INVALIDARG,
                        u"The XML document carries a document type declaration, which is not "
                        u"accepted.");
        // The assignment frees the previous tree, so the cursor and the remembered parents, which
        // pointed into it, are replaced right after.
        doc_ = std::move(r.doc);
        current_ = xmlDocGetRootElement(doc_.get());
        entered_.clear();
        return S_OK;
    }

    HRESULT get_LocalName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        if (!current_) return NotLoaded();
        return kwxml::BstrOf(current_->name, name);
    }
    HRESULT get_NamespaceURI(BSTR* uri) override {
        if (!uri) return E_POINTER;
        *uri = nullptr;
        if (!current_) return NotLoaded();
        // An element in no namespace gives S_OK with a null string, not an error.
        return current_->ns ? kwxml::BstrOf(current_->ns->href, uri) : S_OK;
    }
    HRESULT get_Prefix(BSTR* prefix) override {
        if (!prefix) return E_POINTER;
        *prefix = nullptr;
        if (!current_) return NotLoaded();
        return current_->ns ? kwxml::BstrOf(current_->ns->prefix, prefix) : S_OK;
    }
    HRESULT get_QualifiedName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        if (!current_) return NotLoaded();
        std::string q;
        // An element in a default namespace has ns set but no prefix, so it yields the local name
        // alone; with prefix "a" and name "item" the result is "a:item".
        if (current_->ns && current_->ns->prefix) {
            q = reinterpret_cast<const char*>(current_->ns->prefix);
            q += ':';
        }
        q += reinterpret_cast<const char*>(current_->name);
        return kwxml::BstrOfUtf8(q, name);
    }
    HRESULT get_Attributes(IXMLAttributes** attributes) override {
        if (!attributes) return E_POINTER;
        *attributes = nullptr;
        if (!current_) return NotLoaded();
        // S_FALSE with a null list means the element has no attributes. libxml2 keeps namespace
        // declarations apart from properties, so an element carrying only xmlns declarations ends
        // here too.
        if (!current_->properties) return S_FALSE;
        auto* list = new (std::nothrow) XmlAttributes();
        if (!list) return E_OUTOFMEMORY;
        for (xmlAttr* a = current_->properties; a; a = a->next) {
            // The value is a fresh libxml2 allocation that must go back through xmlFree after
            // ToU16 has converted it; a null value becomes an empty text.
            xmlChar* value = xmlNodeListGetString(doc_.get(), a->children, 1);
            list->Append(
                kwxml::ToU16(a->name), a->ns ? kwxml::ToU16(a->ns->href) : std::u16string(),
                a->ns ? kwxml::ToU16(a->ns->prefix) : std::u16string(), kwxml::ToU16(value));
            if (value) xmlFree(value);
        }
        *attributes = list;
        return S_OK;
    }
    HRESULT get_Text(BSTR* text) override {
        if (!text) return E_POINTER;
        *text = nullptr;
        if (!current_) return NotLoaded();
        // Gathers the text of the whole subtree, not just direct children: for <a>x<b>y</b></a>
        // the result is "xy". The returned buffer is ours to free.
        xmlChar* content = xmlNodeGetContent(current_);
        HRESULT hr = kwxml::BstrOfUtf8(content ? reinterpret_cast<const char*>(content) : "", text);
        if (content) xmlFree(content);
        return hr;
    }
    HRESULT get_HasChildren(VARIANT_BOOL* has) override {
        if (!has) return E_POINTER;
        *has = VARIANT_FALSE;
        if (!current_) return NotLoaded();
        *has = kwxml::FirstElementChild(current_) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_IsLastChild(VARIANT_BOOL* last) override {
        if (!last) return E_POINTER;
        *last = VARIANT_TRUE;
        if (!current_) return NotLoaded();
        *last = kwxml::NextElementSibling(current_) ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    HRESULT NextSibling() override {
        if (!current_) return NotLoaded();
        // Every walk over a long list of children passes here.
        if (RequestDeadlinePassed()) return ReportRequestDeadline();
        xmlNode* next = kwxml::NextElementSibling(current_);
        // Past the last sibling the cursor stays put and a plain E_FAIL comes back without an
        // error text, so loops can use it as their end condition.
        if (!next) return E_FAIL;
        current_ = next;
        return S_OK;
    }
    HRESULT EnterChildren() override {
        if (!current_) return NotLoaded();
        // Remembered even when there is no child, so the caller's BackToParent stays where it is.
        entered_.push_back(current_);
        xmlNode* child = kwxml::FirstElementChild(current_);
        if (!child) return E_FAIL;
        current_ = child;
        return S_OK;
    }
    // Pops remembered elements until one contains the cursor. Example: EnterChildren on root moves
    // to a childless first item; EnterChildren there fails but remembers that item; NextSibling
    // moves to the second. BackToParent then drops the first item, which does not contain the
    // second, and returns to root.
    HRESULT BackToParent() override {
        if (!current_) return NotLoaded();
        // Entries of readers that entered and never came back are dropped: only an element that
        // contains the cursor (or is it) can be the one to return to.
        while (!entered_.empty()) {
            xmlNode* top = entered_.back();
            entered_.pop_back();
            if (Contains(top, current_)) {
                current_ = top;
                return S_OK;
            }
        }
        // With nothing remembered, the tree itself gives the parent. The root's parent is the
        // document node, not an element, so going up from the root fails.
        if (current_->parent && current_->parent->type == XML_ELEMENT_NODE) {
            current_ = current_->parent;
            return S_OK;
        }
        return E_FAIL;
    }
    HRESULT get_DoubleValue(double* value) override {
        if (!value) return E_POINTER;
        *value = 0;
        std::u16string text;
        HRESULT hr = Text(text);
        return FAILED(hr) ? hr : kwxml::ParseDouble(text, value);
    }
    HRESULT get_ShortValue(int16_t* value) override {
        if (!value) return E_POINTER;
        *value = 0;
        int64_t v = 0;
        // The type's limits go down to ParseInteger and the narrowing cast runs only on success,
        // so a failed call leaves 0 in *value.
        HRESULT hr = Integer(INT16_MIN, INT16_MAX, &v);
        if (SUCCEEDED(hr)) *value = int16_t(v);
        return hr;
    }
    HRESULT get_LongValue(LONG* value) override {
        if (!value) return E_POINTER;
        *value = 0;
        int64_t v = 0;
        HRESULT hr = Integer(INT32_MIN, INT32_MAX, &v);
        if (SUCCEEDED(hr)) *value = LONG(v);
        return hr;
    }
    HRESULT get_FloatValue(float* value) override {
        if (!value) return E_POINTER;
        *value = 0;
        double d = 0;
        HRESULT hr = get_DoubleValue(&d);
        if (FAILED(hr)) return hr;
        // The limit is the largest finite float. A finite 1e39 is refused as overflow, while an
        // infinity or NaN skips the test and is carried over by the cast.
        if (std::isfinite(d) && (d > 3.4028234663852886e38 || d < -3.4028234663852886e38))
            return DISP_E_OVERFLOW;
        *value = float(d);
        return S_OK;
    }
    HRESULT get_DateValue(DATE* value) override {
        if (!value) return E_POINTER;
        *value = 0;
        std::u16string text;
        HRESULT hr = Text(text);
        return FAILED(hr) ? hr : kwxml::ParseDate(text, value);
    }

    HRESULT get_OuterXml(BSTR* xml) override {
        if (!xml) return E_POINTER;
        *xml = nullptr;
        if (!current_) return NotLoaded();
        return kwxml::BstrOfUtf8(kwxml::SelfContainedMarkup(current_), xml);
    }

    HRESULT put_ProhibitDTD(VARIANT_BOOL prohibit) override {
        // Only Load looks at this flag, so a change affects the next document and not the one
        // already loaded.
        prohibitDtd_ = prohibit != VARIANT_FALSE;
        return S_OK;
    }

    // Builds attribute text with a leading space per declaration, such as " xmlns:a='urn:x'",
    // ready to be put inside a start tag. Default namespaces and the built-in xml prefix are left
    // out.
    HRESULT get_NamespacesInScope(BSTR* declarations) override {
        if (!declarations) return E_POINTER;
        *declarations = nullptr;
        if (!current_) return NotLoaded();
        std::string text;
        // A null list means no namespace is in scope and gives an empty text. The array is ours to
        // free, but the xmlNs entries in it belong to the tree.
        if (xmlNs** inScope = xmlGetNsList(doc_.get(), current_)) {
            for (xmlNs** p = inScope; *p; ++p) {
                const xmlNs* ns = *p;
                if (!ns->prefix || !ns->href || xmlStrEqual(ns->prefix, BAD_CAST "xml")) continue;
                const std::string_view uri(reinterpret_cast<const char*>(ns->href));
                // The quote that the URI does not hold; a URI holding both cannot be written.
                const char quote = uri.find('\'') == std::string_view::npos  ? '\''
                                   : uri.find('"') == std::string_view::npos ? '"'
                                                                             : '\0';
                if (!quote) continue;
                text += " xmlns:";
                text += reinterpret_cast<const char*>(ns->prefix);
                text += '=';
                text += quote;
                text += uri;
                text += quote;
            }
            xmlFree(inScope);
        }
        return kwxml::BstrOfUtf8(text, declarations);
    }

    // The saved pointers are not owning, so a position is usable only while the document it was
    // taken from stays loaded.
    void GetPosition(KwReaderPosition* position) override {
        position->node = current_;
        position->entered.assign(entered_.begin(), entered_.end());
    }
    void SetPosition(const KwReaderPosition& position) override {
        // A position saved before any document was loaded has a null node and changes nothing.
        if (!position.node) return;
        current_ = static_cast<xmlNode*>(position.node);
        entered_.clear();
        for (void* n : position.entered) entered_.push_back(static_cast<xmlNode*>(n));
    }

  private:
    // Follows the parent links upward, starting at node itself, so an element counts as containing
    // itself. BackToParent relies on that after an EnterChildren that found no child.
    static bool Contains(xmlNode* ancestor, xmlNode* node) {
        for (xmlNode* n = node; n; n = n->parent)
            if (n == ancestor) return true;
        return false;
    }
    HRESULT Fail(HRESULT hr, std::u16string_view text) {
        return kwxml::ReportError(hr, text, IidOf<IXMLReader>(), kSource);
    }
    HRESULT NotLoaded() { return Fail(E_UNEXPECTED, u"No XML document is loaded."); }
    // Common start of the typed getters: it goes through get_Text, so they share its subtree text
    // and its failure when nothing is loaded.
    HRESULT Text(std::u16string& out) {
        BString text;
        HRESULT hr = get_Text(text.Put());
        if (SUCCEEDED(hr)) out.assign(text.View());
        return hr;
    }
    HRESULT Integer(int64_t lo, int64_t hi, int64_t* v) {
        std::u16string text;
        HRESULT hr = Text(text);
        return FAILED(hr) ? hr : kwxml::ParseInteger(text, lo, hi, v);
    }

    kwxml::DocPtr doc_;
    bool prohibitDtd_ = false;
    xmlNode* current_ = nullptr;
    // Works as a stack with the innermost element last. It may hold stale entries, which
    // BackToParent discards.
    std::vector<xmlNode*> entered_;
};

}  // namespace

KW_PLATFORM_CLASS(XmlReader, CLSID_XmlReader, u"vornPlatform.XmlReader");
