// DOM nodes, node lists, attribute maps and the parse error.
#include <algorithm>

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "com/bstr.h"
#include "com/kw_object.h"
#include "core/request_deadline.h"
#include "xml/dom_objects.h"
#include "xml/xml_values.h"

namespace kwxml {

namespace {

// Installed as the error handler so that libxml2 does not print XPath errors to stderr; Select
// learns of a failure from the missing result.
void SilentStructured(void*, xmlErrorPtr) {}

std::string QualifiedName(xmlNode* n) {
    std::string q;
    // Also used for attributes cast to xmlNode, which works because xmlAttr begins with the same
    // fields up to and including ns. The prefix is the one written in the document, so the result
    // reads like "p:item".
    if (n->ns && n->ns->prefix) {
        q = reinterpret_cast<const char*>(n->ns->prefix);
        q += ':';
    }
    if (n->name) q += reinterpret_cast<const char*>(n->name);
    return q;
}

// node_ points into the tree that ctx_ keeps alive, so the context must be held for as long as the
// pointer is.
class DomNode final : public KwObject<IXMLDOMNode> {
  public:
    DomNode(DomContext ctx, xmlNode* node) : ctx_(std::move(ctx)), node_(node) {}
    HRESULT get_nodeName(BSTR* name) override { return DomNodeName(node_, name); }
    HRESULT get_text(BSTR* text) override {
        // The setting is read at call time, so a node follows later changes on its document.
        // Without settings the text is not trimmed.
        return DomNodeText(node_, ctx_.settings && !ctx_.settings->preserveWhiteSpace, text);
    }
    HRESULT get_xml(BSTR* xml) override { return DomNodeXml(node_, xml); }
    HRESULT get_nodeValue(VARIANT* value) override { return DomNodeValue(node_, value); }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** map) override {
        return DomNodeAttributes(ctx_, node_, map);
    }
    HRESULT selectNodes(LPCOLESTR xpath, IXMLDOMNodeList** list) override {
        return DomSelectNodes(ctx_, node_, xpath, list);
    }
    HRESULT selectSingleNode(LPCOLESTR xpath, IXMLDOMNode** node) override {
        return DomSelectSingleNode(ctx_, node_, xpath, node);
    }

  private:
    DomContext ctx_;
    xmlNode* node_;
};

// A fixed snapshot of one selection. It stores bare node pointers and makes a new node object for
// each get_item call, so asking twice for an index gives two distinct objects for one node.
class DomNodeList final : public KwObject<IXMLDOMNodeList> {
  public:
    DomNodeList(DomContext ctx, std::vector<xmlNode*> nodes)
        : ctx_(std::move(ctx)), nodes_(std::move(nodes)) {}
    HRESULT get_length(LONG* length) override {
        if (!length) return E_POINTER;
        *length = LONG(nodes_.size());
        return S_OK;
    }
    HRESULT get_item(LONG index, IXMLDOMNode** node) override {
        if (!node) return E_POINTER;
        *node = nullptr;
        // An index outside the list is S_FALSE with a null node, not an error.
        if (index < 0 || size_t(index) >= nodes_.size()) return S_FALSE;
        return DomMakeNode(ctx_, nodes_[size_t(index)], node);
    }

  private:
    DomContext ctx_;
    std::vector<xmlNode*> nodes_;
};

// Walks libxml2's linked attribute list on every call and stores no copy. Namespace declarations
// are kept elsewhere in the element, so <a xmlns:p="u" p:x="1" y="2"/> has length 2. The element
// must really be an element node, which DomNodeAttributes checks before creating a map.
class DomAttributeMap final : public KwObject<IXMLDOMNamedNodeMap> {
  public:
    DomAttributeMap(DomContext ctx, xmlNode* element) : ctx_(std::move(ctx)), element_(element) {}
    HRESULT getNamedItem(LPCOLESTR name, IXMLDOMNode** node) override {
        if (!node) return E_POINTER;
        *node = nullptr;
        if (!name) return E_INVALIDARG;
        std::string wanted = Utf16ToUtf8(name);
        // Compares the name as written, prefix included and case-sensitive: "p:x" is found, "x"
        // alone is not.
        for (xmlAttr* a = element_->properties; a; a = a->next)
            if (QualifiedName(reinterpret_cast<xmlNode*>(a)) == wanted)
                return DomMakeNode(ctx_, reinterpret_cast<xmlNode*>(a), node);
        return S_FALSE;
    }
    HRESULT get_length(LONG* length) override {
        if (!length) return E_POINTER;
        LONG n = 0;
        for (xmlAttr* a = element_->properties; a; a = a->next) ++n;
        *length = n;
        return S_OK;
    }
    HRESULT get_item(LONG index, IXMLDOMNode** node) override {
        if (!node) return E_POINTER;
        *node = nullptr;
        LONG i = 0;
        // Counts from the head of the list, so a negative or too large index runs off the end and
        // gives S_FALSE.
        for (xmlAttr* a = element_->properties; a; a = a->next, ++i)
            if (i == index) return DomMakeNode(ctx_, reinterpret_cast<xmlNode*>(a), node);
        return S_FALSE;
    }

  private:
    DomContext ctx_;
    xmlNode* element_;
};

class DomParseError final : public KwObject<IXMLDOMParseError> {
  public:
    DomParseError(LONG code, std::u16string reason, LONG line)
        : code_(code), reason_(std::move(reason)), line_(line) {}
    HRESULT get_errorCode(LONG* code) override {
        if (!code) return E_POINTER;
        *code = code_;
        return S_OK;
    }
    HRESULT get_reason(BSTR* reason) override {
        if (!reason) return E_POINTER;
        *reason = SysAllocStringLen(reason_.data(), UINT(reason_.size()));
        return *reason ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT get_line(LONG* line) override {
        if (!line) return E_POINTER;
        *line = line_;
        return S_OK;
    }

  private:
    LONG code_;
    std::u16string reason_;
    LONG line_;
};

constexpr unsigned long kXPathOperationLimit = 100'000'000;
// Operations an evaluation may spend for each millisecond its request has left: well below what
// the slowest (sanitizer) build manages, since the evaluator cannot be asked about the time.
constexpr unsigned long kXPathOperationsPerMs = 10'000;

// The operations one evaluation may spend: the fixed bound, or less when the request's time
// limit leaves less; 0 when its time is up.
unsigned long XPathOperationBudget() {
    const long long left = RequestTimeLeft().count();
    // A negative value is taken as no time limit, leaving the fixed bound.
    if (left < 0) return kXPathOperationLimit;
    // With 250 ms left the budget is 2,500,000 operations. From 10,000 ms upwards the product
    // reaches the fixed bound, which then applies.
    return static_cast<unsigned long>(
        std::min<long long>(left * kXPathOperationsPerMs, kXPathOperationLimit));
}

// Evaluates xpath with node as the starting point and appends the nodes found, in the evaluator's
// order. Both selection functions go through it, so the limits and error codes are the same for
// lists and single nodes. On failure nothing is appended.
HRESULT Select(const DomContext& ctx, xmlNode* node, LPCOLESTR xpath,
               std::vector<xmlNode*>* nodes) {
    if (!xpath) return E_INVALIDARG;
    if (!node || !ctx.tree || !ctx.tree->doc) return E_UNEXPECTED;
    // A zero limit would mean none to the evaluator.
    const unsigned long budget = XPathOperationBudget();
    // Tested before the context is created, so this return has nothing to free.
    if (budget == 0 || RequestDeadlinePassed()) return ReportRequestDeadline();
    SafeParseScope scope;
    xmlXPathContextPtr xc = xmlXPathNewContext(ctx.tree->doc.get());
    if (!xc) return E_OUTOFMEMORY;
    xc->error = SilentStructured;
    // Relative expressions start at this node, while those beginning with "/" start at the root of
    // the tree the context was created for.
    xc->node = node;
    // An expression whose predicates walk the document inside each other costs the document's
    // size to a power; the budget stops it with an error instead of running for minutes, or
    // past the request's time limit.
    xc->opLimit = budget;
    // The evaluator does not look at the prefixes declared in the document. To select <p:a
    // xmlns:p="u"/>, some prefix must be declared for "u" in SelectionNamespaces; it need not be
    // p.
    if (ctx.settings)
        for (auto& [prefix, uri] : ctx.settings->selectionNamespaces)
            xmlXPathRegisterNs(xc, BAD_CAST prefix.c_str(), BAD_CAST uri.c_str());
    std::string expr = Utf16ToUtf8(xpath);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expr.c_str(), xc);
    HRESULT hr = S_OK;
    // A null result covers a syntax error, an unregistered prefix and a spent budget alike. A
    // valid expression that yields a number, string or boolean, such as count(//a), is also
    // E_FAIL, since there are no nodes to return.
    if (!result || result->type != XPATH_NODESET) {
        hr = E_FAIL;
    } else if (result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlNode* n = result->nodesetval->nodeTab[i];
            // Namespace entries are xmlNs structures and not xmlNode, and the evaluator's copies
            // are freed with the result, so keeping such a pointer would leave it dangling.
            if (n && n->type != XML_NAMESPACE_DECL) nodes->push_back(n);
        }
    }
    // Frees the set but not the tree nodes it refers to, so the collected pointers stay valid.
    if (result) xmlXPathFreeObject(result);
    xmlXPathFreeContext(xc);
    return hr;
}

}  // namespace

HRESULT DomMakeNode(const DomContext& ctx, xmlNode* node, IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) DomNode(ctx, node);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT DomMakeParseError(LONG code, std::u16string reason, LONG line, IXMLDOMParseError** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) DomParseError(code, std::move(reason), line);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT DomNodeName(xmlNode* node, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    // A document that has nothing loaded arrives here with a null node.
    if (!node) return E_UNEXPECTED;
    switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
            return BstrOfUtf8(QualifiedName(node), name);
        // The DOM names are spelled out because libxml2 stores its own for these types, such as
        // "text" without the "#".
        case XML_TEXT_NODE:
            return BstrOfUtf8("#text", name);
        case XML_CDATA_SECTION_NODE:
            return BstrOfUtf8("#cdata-section", name);
        case XML_COMMENT_NODE:
            return BstrOfUtf8("#comment", name);
        case XML_DOCUMENT_NODE:
            return BstrOfUtf8("#document", name);
        default:
            // For a processing instruction the stored name is its target: <?go x?> gives "go".
            return BstrOf(node->name, name);
    }
}

// Returns the joined text of the node and its descendants. Trimming touches the two ends alone and
// removes just XML's four white-space characters: " a  b\n" becomes "a  b", and a no-break space
// stays.
HRESULT DomNodeText(xmlNode* node, bool trim, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (!node) return E_UNEXPECTED;
    xmlChar* content = xmlNodeGetContent(node);
    std::string_view v = content ? reinterpret_cast<const char*>(content) : "";
    if (trim) {
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        while (!v.empty() && blank(v.front())) v.remove_prefix(1);
        while (!v.empty() && blank(v.back())) v.remove_suffix(1);
    }
    // v points into content, so the conversion has to come before xmlFree.
    HRESULT hr = BstrOfUtf8(v, text);
    if (content) xmlFree(content);
    return hr;
}

HRESULT DomNodeXml(xmlNode* node, BSTR* xml) {
    if (!xml) return E_POINTER;
    *xml = nullptr;
    if (!node) return E_UNEXPECTED;
    if (node->type == XML_DOCUMENT_NODE) {
        xmlChar* mem = nullptr;
        int len = 0;
        // Unlike the other branches, this one writes the XML declaration, naming UTF-8 to match
        // the bytes that are then converted.
        xmlDocDumpMemoryEnc(reinterpret_cast<xmlDoc*>(node), &mem, &len, "UTF-8");
        HRESULT hr = BstrOfUtf8(
            std::string_view(reinterpret_cast<const char*>(mem ? mem : BAD_CAST ""), size_t(len)),
            xml);
        if (mem) xmlFree(mem);
        return hr;
    }
    if (node->type == XML_ELEMENT_NODE) return BstrOfUtf8(SelfContainedMarkup(node), xml);
    if (node->type == XML_ATTRIBUTE_NODE) {
        std::string s = QualifiedName(node) + "=\"";
        // The content comes back with entities already resolved, so it must be escaped again
        // before it is put between quotes.
        xmlChar* value = xmlNodeGetContent(node);
        AppendEscapedUtf8(s, value ? reinterpret_cast<const char*>(value) : "", true);
        if (value) xmlFree(value);
        s += '"';
        return BstrOfUtf8(s, xml);
    }
    std::string s;
    if (xmlBufferPtr buf = xmlBufferCreate()) {
        // Level 0 and format 0 write the node as it stands, with no added indentation.
        xmlNodeDump(buf, node->doc, node, 0, 0);
        s.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                 size_t(xmlBufferLength(buf)));
        xmlBufferFree(buf);
    }
    return BstrOfUtf8(s, xml);
}

// Attributes, text, CDATA, comments and processing instructions have a value; other types,
// elements among them, succeed with VT_NULL.
HRESULT DomNodeValue(xmlNode* node, VARIANT* value) {
    if (!value) return E_POINTER;
    VariantInit(value);
    if (!node) return E_UNEXPECTED;
    switch (node->type) {
        case XML_ATTRIBUTE_NODE:
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE: {
            value->vt = VT_BSTR;
            // A value is not trimmed, whatever preserveWhiteSpace says, so it can differ from
            // get_text on the same node.
            HRESULT hr = DomNodeText(node, false, &value->bstrVal);
            // Set back so that a failed call does not hand out a string variant.
            if (FAILED(hr)) value->vt = VT_EMPTY;
            return hr;
        }
        default:
            value->vt = VT_NULL;
            return S_OK;
    }
}

HRESULT DomNodeAttributes(const DomContext& ctx, xmlNode* node, IXMLDOMNamedNodeMap** map) {
    if (!map) return E_POINTER;
    *map = nullptr;
    if (!node) return E_UNEXPECTED;
    // The map reads the properties field unchecked, so other node types must be turned away here.
    // An element without attributes still gets a map, of length 0.
    if (node->type != XML_ELEMENT_NODE) return S_FALSE;
    *map = new (std::nothrow) DomAttributeMap(ctx, node);
    return *map ? S_OK : E_OUTOFMEMORY;
}

HRESULT DomSelectNodes(const DomContext& ctx, xmlNode* node, LPCOLESTR xpath,
                       IXMLDOMNodeList** list) {
    if (!list) return E_POINTER;
    *list = nullptr;
    std::vector<xmlNode*> nodes;
    // A selection that finds nothing is a success with an empty list, whereas DomSelectSingleNode
    // gives S_FALSE and a null node.
    HRESULT hr = Select(ctx, node, xpath, &nodes);
    if (FAILED(hr)) return hr;
    *list = new (std::nothrow) DomNodeList(ctx, std::move(nodes));
    return *list ? S_OK : E_OUTOFMEMORY;
}

HRESULT DomSelectSingleNode(const DomContext& ctx, xmlNode* node, LPCOLESTR xpath,
                            IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<xmlNode*> nodes;
    // The whole expression is evaluated even though one node is used, so this costs as much of the
    // budget as selecting the list.
    HRESULT hr = Select(ctx, node, xpath, &nodes);
    if (FAILED(hr)) return hr;
    if (nodes.empty()) return S_FALSE;
    return DomMakeNode(ctx, nodes.front(), out);
}

// Reads the declarations from left to right. For xmlns:p='u', i is 5 at the colon, 7 at the equals
// sign and 9 at the start of the URI; the closing quote is found at 10 and the next pass starts at
// 11. Any malformed part rejects the whole text and leaves *out untouched.
bool ParseSelectionNamespaces(std::u16string_view text,
                              std::vector<std::pair<std::string, std::string>>* out) {
    std::vector<std::pair<std::string, std::string>> result;
    size_t i = 0;
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    for (;;) {
        while (i < text.size() && blank(text[i])) ++i;
        if (i == text.size()) break;
        if (text.substr(i, 5) != u"xmlns") return false;
        i += 5;
        std::u16string prefix;
        if (i < text.size() && text[i] == u':') {
            ++i;
            while (i < text.size() && text[i] != u'=' && !blank(text[i]))
                prefix.push_back(text[i++]);
            if (prefix.empty()) return false;
        }
        while (i < text.size() && blank(text[i])) ++i;
        if (i == text.size() || text[i] != u'=') return false;
        ++i;
        while (i < text.size() && blank(text[i])) ++i;
        if (i == text.size() || (text[i] != u'\'' && text[i] != u'"')) return false;
        char16_t quote = text[i++];
        // The value ends at the same kind of quote that opened it, so the other kind may occur
        // inside. Entities are not decoded.
        size_t end = text.find(quote, i);
        if (end == std::u16string_view::npos) return false;
        if (prefix.empty()) return false;  // XPath 1.0 has no default namespace for names
        // A repeated prefix is kept as a second pair; Select registers the pairs in order, so the
        // later URI wins.
        result.emplace_back(Utf16ToUtf8(prefix), Utf16ToUtf8(text.substr(i, end - i)));
        i = end + 1;
    }
    *out = std::move(result);
    return true;
}

}  // namespace kwxml
