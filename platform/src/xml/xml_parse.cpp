/*
 * Parses XML with libxml2 under fixed limits and moves text between streams, nodes and BSTRs.
 * ParseBytes checks the size, scans the raw bytes with HasTooManyAttributes, parses inside a
 * SafeParseScope and then refuses a document that declares entities. The scope and DenyingLoader
 * share a per-thread depth that decides whether external entities may be opened, which works only
 * once EnsureInitialized has installed the loader. ReadAll collects a stream's bytes up to a
 * limit, and SelfContainedMarkup goes the other way, from a node to text.
 */
#include "xml/xml_parse.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "com/bstr.h"
#include "com/stream.h"
#include "xml/xml_streams.h"

namespace kwxml {

namespace {

xmlExternalEntityLoader g_previousLoader = nullptr;
// A count and not a flag, so that the end of an inner scope leaves the outer one in force.
thread_local int t_safeParseDepth = 0;

// While one of our parses runs on this thread nothing outside the document is ever opened;
// other users of libxml2 in the process keep the loader they had.
xmlParserInputPtr DenyingLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    if (t_safeParseDepth > 0 || !g_previousLoader) return nullptr;
    return g_previousLoader(url, id, ctxt);
}

// Stands in for libxml2's default handler, which prints to stderr; ParseBytes takes the error from
// the parser context instead.
void SilentError(void*, const char*, ...) {}

// General and parameter entities are kept in separate tables.
bool HasEntities(xmlDtd* dtd) {
    return dtd && (dtd->entities != nullptr || dtd->pentities != nullptr);
}

}  // namespace

// The initializers save the current handler before the body replaces it. Scopes must end on the
// thread they began on, innermost first, or the wrong handler and depth are left behind.
SafeParseScope::SafeParseScope()
    : previous_(xmlGenericError), previousContext_(xmlGenericErrorContext) {
    EnsureInitialized();
    ++t_safeParseDepth;
    xmlSetGenericErrorFunc(nullptr, SilentError);
}

SafeParseScope::~SafeParseScope() {
    xmlSetGenericErrorFunc(previousContext_, previous_);
    --t_safeParseDepth;
}

void EnsureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // Saved before the new loader goes in; the other way round DenyingLoader would be its own
        // predecessor and call itself without end.
        g_previousLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(DenyingLoader);
    });
}

// Works on the raw bytes, so an overloaded element is turned away before libxml2 builds anything
// for it. Markup that breaks off ends the scan with false and is left for the parser to report.
bool HasTooManyAttributes(const char* data, size_t size) {
    if (!data) return false;
    const char* end = data + size;
    if (size >= 2 && (data[0] == '\0' || data[1] == '\0' ||
                      (static_cast<unsigned char>(data[0]) == 0xFE &&
                       static_cast<unsigned char>(data[1]) == 0xFF) ||
                      (static_cast<unsigned char>(data[0]) == 0xFF &&
                       static_cast<unsigned char>(data[1]) == 0xFE)))
        return false;
    auto startsWith = [&](const char* at, std::string_view marker) {
        return size_t(end - at) >= marker.size() &&
               std::memcmp(at, marker.data(), marker.size()) == 0;
    };
    // Just past the end marker; null when the document ends first.
    auto past = [&](const char* from, std::string_view marker) -> const char* {
        std::string_view rest(from, size_t(end - from));
        size_t at = rest.find(marker);
        return at == std::string_view::npos ? nullptr : from + at + marker.size();
    };
    const char* p = data;
    while (p && p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        // A '<' as the last byte has nothing after it to tell its kind. Past this test p + 2 is at
        // most end, which the searches below rely on.
        if (!p || p + 1 >= end) return false;
        char next = p[1];
        if (next == '!') {
            // Comments and CDATA sections may hold '>' and '=' freely, so each is skipped to its
            // own end marker; in "<!-- a > b -->" a search for '>' would stop too early.
            if (startsWith(p, "<!--"))
                p = past(p + 4, "-->");
            else if (startsWith(p, "<![CDATA["))
                p = past(p + 9, "]]>");
            else
                p = past(p + 2, ">");
        } else if (next == '?') {
            p = past(p + 2, "?>");
        } else if (next == '/') {
            p = past(p + 2, ">");
        } else {
            // A start tag: every '=' outside the quoted values names one attribute.
            size_t count = 0;
            // Holds the quote that opened the current value, or 0 outside values. In <a b="x=y>z"
            // c='1'> the '=' and '>' inside the quotes are passed over and the count is 2.
            char quote = 0;
            for (++p; p < end; ++p) {
                char c = *p;
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    // Exactly kMaxAttributesPerElement attributes are still accepted.
                    if (++count > kMaxAttributesPerElement) return true;
                } else if (c == '>') {
                    break;
                }
            }
        }
    }
    return false;
}

bool DeclaresEntities(xmlDoc* doc) {
    return doc && (HasEntities(doc->intSubset) || HasEntities(doc->extSubset));
}

// Either the result's doc is set and owns the tree, or code and message tell why there is none.
ParseResult ParseBytes(const char* data, size_t size, const char* forcedEncoding, bool keepBlanks) {
    EnsureInitialized();
    ParseResult r;
    // The second limit is there because xmlCtxtReadMemory takes the size as an int.
    if (size > kMaxDocumentBytes || size > size_t(INT32_MAX)) {
        r.code = XML_ERR_DOCUMENT_END;
        r.message = "Document too large.";
        return r;
    }
    if (HasTooManyAttributes(data, size)) {
        r.code = XML_ERR_USER_STOP;
        r.message = kTooManyAttributesText;
        return r;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        r.code = XML_ERR_NO_MEMORY;
        r.message = "Out of memory.";
        return r;
    }
    int options = kSafeParseOptions;
    // Drops text nodes that hold only white space between elements.
    if (!keepBlanks) options |= XML_PARSE_NOBLANKS;
    SafeParseScope scope;
    xmlDoc* doc =
        xmlCtxtReadMemory(ctxt, data ? data : "", int(size), nullptr, forcedEncoding, options);
    // The error belongs to the context, so its texts are copied into the result before the context
    // is freed below.
    const xmlError* err = xmlCtxtGetLastError(ctxt);
    // A tree alone does not prove the input well-formed, so the context's flag is asked as well.
    if (!doc || !ctxt->wellFormed) {
        if (doc) xmlFreeDoc(doc);
        r.code = err && err->code ? err->code : XML_ERR_DOCUMENT_EMPTY;
        r.line = err ? err->line : 0;
        r.message = err && err->message ? err->message : "The document is not well-formed.";
        while (!r.message.empty() && (r.message.back() == '\n' || r.message.back() == '\r'))
            r.message.pop_back();
    } else if (DeclaresEntities(doc)) {
        // Declaring an entity is enough to be refused, even when nothing refers to it.
        xmlFreeDoc(doc);
        r.code = XML_ERR_ENTITY_PE_INTERNAL;
        r.message = "Documents that declare entities are not accepted.";
    } else if (!xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        r.code = XML_ERR_DOCUMENT_EMPTY;
        r.message = "The document has no root element.";
    } else {
        r.doc.reset(doc);
    }
    xmlFreeParserCtxt(ctxt);
    return r;
}

// On a failed read or an exceeded limit, out may still hold the bytes that came before.
HRESULT ReadAll(IUnknown* stream, std::string& out, bool* utf8Text, size_t maxBytes) {
    out.clear();
    if (utf8Text) *utf8Text = false;
    if (!stream) return E_POINTER;
    ComPtr<ISequentialStream> seq;
    HRESULT hr = stream->QueryInterface(IidOf<ISequentialStream>(), seq.PutVoid());
    // Some objects answer for IStream but not for its base interface.
    if (FAILED(hr) || !seq) {
        ComPtr<IStream> full;
        hr = stream->QueryInterface(IidOf<IStream>(), full.PutVoid());
        if (FAILED(hr) || !full) return E_INVALIDARG;
        seq = ComPtr<ISequentialStream>(full.Get());
    }
    ComPtr<IXMLTextStream> text;
    if (utf8Text && SUCCEEDED(stream->QueryInterface(IidOf<IXMLTextStream>(), text.PutVoid())) &&
        text)
        *utf8Text = true;
    char buf[65536];
    for (;;) {
        ULONG got = 0;
        hr = seq->Read(buf, sizeof buf, &got);
        if (FAILED(hr)) return hr;
        // A count beyond the buffer breaks the Read contract, and appending it would read past
        // buf.
        if (got > sizeof buf) return E_UNEXPECTED;
        if (out.size() + got > maxBytes) return E_OUTOFMEMORY;
        out.append(buf, got);
        // S_FALSE means fewer bytes than asked for and is taken as the end, after those bytes were
        // kept. A short read with S_OK goes on until one returns nothing.
        if (got == 0 || hr == S_FALSE) break;
    }
    return S_OK;
}

// Works on a copy in a temporary document, so the node and its own document stay as they are. An
// empty string means a null node or a failed allocation.
std::string SelfContainedMarkup(xmlNode* node) {
    std::string result;
    if (!node) return result;
    xmlDoc* tmp = xmlNewDoc(BAD_CAST "1.0");
    if (!tmp) return result;
    xmlNode* copy = xmlDocCopyNode(node, tmp, 1);
    if (!copy) {
        xmlFreeDoc(tmp);
        return result;
    }
    xmlDocSetRootElement(tmp, copy);
    if (node->type == XML_ELEMENT_NODE) {
        // The list also holds what the ancestors declare. For an element inside <a xmlns:q="v">, q
        // is declared on the copy even when no name uses it, so a value such as "q:x" keeps its
        // meaning.
        if (xmlNs** inScope = xmlGetNsList(node->doc, node)) {
            for (xmlNs** p = inScope; *p; ++p) {
                xmlNs* ns = *p;
                // The xml prefix is bound by definition and needs no declaration.
                if (ns->prefix && xmlStrEqual(ns->prefix, BAD_CAST "xml")) continue;
                // The copy's own declaration of a prefix wins over an outer one; two null prefixes
                // both mean the default namespace.
                bool declared = false;
                for (xmlNs* d = copy->nsDef; d && !declared; d = d->next)
                    declared = xmlStrEqual(d->prefix, ns->prefix) || (!d->prefix && !ns->prefix);
                if (!declared) xmlNewNs(copy, ns->href, ns->prefix);
            }
            // Frees the array only; the namespaces in it belong to the node's document.
            xmlFree(inScope);
        }
    }
    xmlBufferPtr buf = xmlBufferCreate();
    if (buf) {
        // No indentation is added, as it would change the text content.
        xmlNodeDump(buf, tmp, copy, 0, 0);
        result.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                      size_t(xmlBufferLength(buf)));
        xmlBufferFree(buf);
    }
    xmlFreeDoc(tmp);
    return result;
}

std::u16string ToU16(const xmlChar* s) {
    if (!s) return {};
    return Utf8ToUtf16(reinterpret_cast<const char*>(s));
}

// Steps over text, comments and other nodes. A null node gives null, so calls can be nested
// without a check between them.
xmlNode* FirstElementChild(xmlNode* n) {
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// With FirstElementChild this makes a loop over the child elements that ends at null.
xmlNode* NextElementSibling(xmlNode* n) {
    for (xmlNode* c = n ? n->next : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// A missing string is no failure: S_OK comes with a null BSTR, so callers cannot take S_OK to mean
// that there is text.
HRESULT BstrOf(const xmlChar* s, BSTR* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!s) return S_OK;
    return BstrOfUtf8(reinterpret_cast<const char*>(s), out);
}

HRESULT BstrOfUtf8(std::string_view s, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringUtf8(s);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kwxml
