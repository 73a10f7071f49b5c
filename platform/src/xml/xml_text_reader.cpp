// XmlTextReader: a forward-only pull reader over libxml2's text reader.
#include <libxml/xmlreader.h>

#include <string>

#include "com/bstr.h"
#include "com/kw_object.h"
#include "core/request_deadline.h"
#include "xml/xml_attributes.h"
#include "xml/xml_error.h"
#include "xml/xml_parse.h"
#include "xml/xml_reader.h"

namespace {

// Reads XML forward from start tag to start tag without keeping a cursor history. Open or
// OpenStream closes what was open, creates reader_ and calls Start, which moves to the root
// element; ReadNext then advances through SeekElement. The getters describe the element the reader
// stands on and fail through NotPositioned when there is none. atEnd_ is set at the end and on
// errors, after which ReadNext answers S_FALSE. Close releases reader_, doc_ and buffer_ together.
constexpr char16_t kSource[] = u"XmlTextReader";

class XmlTextReader final : public KwObject<IXMLTextReader> {
  public:
    ~XmlTextReader() override { Close(); }

    HRESULT Open(LPCOLESTR path) override {
        if (!path || !*path) return E_INVALIDARG;
        // Closing comes first, so a failed open leaves the reader with no document rather than
        // with the earlier one.
        Close();
        std::string file = Utf16ToUtf8(path);
        kwxml::SafeParseScope scope;
        reader_ = xmlReaderForFile(file.c_str(), nullptr, kwxml::kSafeParseOptions);
        if (!reader_)
            return Fail(STG_E_FILENOTFOUND, u"Cannot open the file " + std::u16string(path) + u".");
        return Start();
    }

    HRESULT OpenStream(IUnknown* stream) override {
        Close();
        bool utf8 = false;
        HRESULT hr = kwxml::ReadAll(stream, buffer_, &utf8, kwxml::kMaxDocumentBytes);
        if (FAILED(hr)) return hr;
        // The scan runs over the raw bytes before libxml2 gets them, because the cost it guards
        // against arises while libxml2 builds the element.
        if (kwxml::HasTooManyAttributes(buffer_.data(), buffer_.size())) {
            buffer_.clear();
            return Fail(E_INVALIDARG, u"The XML document cannot be read: " +
                                          Utf8ToUtf16(kwxml::kTooManyAttributesText));
        }
        kwxml::SafeParseScope scope;
        // The bytes stay in the member buffer_ for the reader's whole life. The cast to int cannot
        // overflow: ReadAll was limited to 256 MiB, which is 268,435,456 bytes.
        reader_ = xmlReaderForMemory(buffer_.data(), int(buffer_.size()), nullptr,
                                     utf8 ? "UTF-8" : nullptr, kwxml::kSafeParseOptions);
        if (!reader_) return E_OUTOFMEMORY;
        return Start();
    }

    HRESULT get_Attributes(IXMLAttributes** attributes) override {
        if (!attributes) return E_POINTER;
        *attributes = nullptr;
        xmlNode* node = Current();
        if (!node) return NotPositioned();
        // No attributes is reported as S_FALSE with a null list, which callers must tell apart
        // from S_OK.
        if (!node->properties) return S_FALSE;
        auto* list = new (std::nothrow) XmlAttributes();
        if (!list) return E_OUTOFMEMORY;
        for (xmlAttr* a = node->properties; a; a = a->next) {
            xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
            list->Append(
                kwxml::ToU16(a->name), a->ns ? kwxml::ToU16(a->ns->href) : std::u16string(),
                a->ns ? kwxml::ToU16(a->ns->prefix) : std::u16string(), kwxml::ToU16(value));
            if (value) xmlFree(value);
        }
        *attributes = list;
        return S_OK;
    }

    HRESULT get_OuterXml(BSTR* xml) override {
        if (!xml) return E_POINTER;
        *xml = nullptr;
        if (!Current()) return NotPositioned();
        kwxml::SafeParseScope scope;
        // Expanding reads ahead until the element's whole subtree is in memory, so this call can
        // meet a parse error that lies further on in the document.
        xmlNode* node = xmlTextReaderExpand(reader_);
        if (!node) return ReadError();
        // The subtree has been handed out as markup, so the next ReadNext passes over it. In
        // <r><a><b/></a><c/></r>, calling this on a makes ReadNext land on c; without the call it
        // would land on b.
        skipSubtree_ = true;
        return kwxml::BstrOfUtf8(kwxml::SelfContainedMarkup(node), xml);
    }

    HRESULT get_Depth(LONG* depth) override {
        if (!depth) return E_POINTER;
        *depth = 0;
        if (!Current()) return NotPositioned();
        *depth = xmlTextReaderDepth(reader_);
        return S_OK;
    }

    HRESULT ReadNext() override {
        if (!reader_) return NotPositioned();
        if (atEnd_) return S_FALSE;
        if (RequestDeadlinePassed()) return ReportRequestDeadline();
        kwxml::SafeParseScope scope;
        int rc = skipSubtree_ ? xmlTextReaderNext(reader_) : xmlTextReaderRead(reader_);
        // The skip holds for one move only.
        skipSubtree_ = false;
        return SeekElement(rc);
    }

    HRESULT get_NamespaceURI(BSTR* uri) override {
        if (!uri) return E_POINTER;
        *uri = nullptr;
        if (!Current()) return NotPositioned();
        // The string belongs to the reader, so it is copied; an element without a namespace gives
        // a null string and S_OK.
        return kwxml::BstrOf(xmlTextReaderConstNamespaceUri(reader_), uri);
    }

    HRESULT get_LocalName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        if (!Current()) return NotPositioned();
        return kwxml::BstrOf(xmlTextReaderConstLocalName(reader_), name);
    }

  private:
    // Resets the per-document flags, then makes the first read. Here S_FALSE, the end of input
    // before any element, becomes an error.
    HRESULT Start() {
        atEnd_ = false;
        skipSubtree_ = false;
        checked_ = false;
        kwxml::SafeParseScope scope;
        HRESULT hr = SeekElement(xmlTextReaderRead(reader_));
        return hr == S_FALSE ? Fail(E_INVALIDARG, u"The XML document has no root element.") : hr;
    }

    // From the node rc left the reader on, on to the next start tag.
    HRESULT SeekElement(int rc) {
        // rc follows libxml2: 1 means a node was read, 0 the end of the input and a negative value
        // an error. Text, comments and end tags are read past.
        while (rc == 1) {
            if (xmlTextReaderNodeType(reader_) == XML_READER_TYPE_ELEMENT) {
                // Done once, at the first start tag: a DTD can only stand before the root element,
                // so its declarations have been read by now.
                if (!checked_) {
                    checked_ = true;
                    // Asking for the document hands it to us: Close frees it.
                    doc_ = xmlTextReaderCurrentDoc(reader_);
                    if (kwxml::DeclaresEntities(doc_)) {
                        // Marks the document as finished, so the getters find no element and
                        // ReadNext cannot go on into it.
                        atEnd_ = true;
                        return Fail(E_INVALIDARG,
                                    u"Documents that declare entities are not accepted.");
                    }
                }
                return S_OK;
            }
            rc = xmlTextReaderRead(reader_);
        }
        atEnd_ = true;
        return rc == 0 ? S_FALSE : ReadError();
    }

    xmlNode* Current() {
        if (!reader_ || atEnd_) return nullptr;
        // The node is the reader's own and must not be freed or kept across a move.
        xmlNode* n = xmlTextReaderCurrentNode(reader_);
        return n && n->type == XML_ELEMENT_NODE ? n : nullptr;
    }

    HRESULT ReadError() {
        std::u16string text = u"The XML document cannot be read";
        // Takes the last error libxml2 recorded, which is why callers come here straight after the
        // failing call. Without a message, only the general sentence is reported.
        if (const xmlError* e = xmlGetLastError(); e && e->message) {
            std::string m = e->message;
            while (!m.empty() && m.back() == '\n') m.pop_back();
            text += u" (line " + Utf8ToUtf16(std::to_string(e->line)) + u"): " + Utf8ToUtf16(m);
        }
        // The error is reported once; later ReadNext calls return S_FALSE.
        atEnd_ = true;
        return Fail(E_INVALIDARG, text);
    }

    HRESULT NotPositioned() { return Fail(E_UNEXPECTED, u"The reader stands on no element."); }
    HRESULT Fail(HRESULT hr, std::u16string_view text) {
        return kwxml::ReportError(hr, text, IidOf<IXMLTextReader>(), kSource);
    }

    void Close() {
        // The reader is freed before the document and the bytes it works on. doc_ is set only once
        // SeekElement has asked for the document; until then the reader frees its own tree.
        if (reader_) xmlFreeTextReader(reader_);
        reader_ = nullptr;
        if (doc_) xmlFreeDoc(doc_);
        doc_ = nullptr;
        buffer_.clear();
        atEnd_ = true;
    }

    xmlTextReaderPtr reader_ = nullptr;
    xmlDocPtr doc_ = nullptr;
    std::string buffer_;
    bool atEnd_ = true;
    bool skipSubtree_ = false;
    bool checked_ = false;
};

}  // namespace

KW_PLATFORM_CLASS(XmlTextReader, CLSID_XmlTextReader, u"vornPlatform.XmlTextReader");
