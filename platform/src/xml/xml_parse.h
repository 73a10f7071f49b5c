// Safe parsing over libxml2: no DTD loading, no external entities, no network, bounded depth and
// size; documents that declare entities are refused. Also the helpers the readers share.
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <string>

#include "com/bstr.h"
#include "com/types.h"

namespace kwxml {

// Largest document the tree readers accept.
inline constexpr size_t kMaxDocumentBytes = size_t(256) << 20;
// More attributes on one element than any request or file of ours can mean; libxml2 builds an
// element's attributes in time that grows with their square, so such documents are refused
// before it sees them.
inline constexpr size_t kMaxAttributesPerElement = 1024;

struct DocDeleter {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

struct ParseResult {
    DocPtr doc;
    int code = 0;  // libxml2 error code, 0 on success
    int line = 0;
    std::string message;  // UTF-8, without a trailing line break
};

// Once per process; safe to call from any thread.
void EnsureInitialized();
// Held around every libxml2 call that may read input: nothing outside the document is opened on
// this thread meanwhile, and libxml2's messages stay off standard error.
class SafeParseScope {
  public:
    SafeParseScope();
    ~SafeParseScope();
    SafeParseScope(const SafeParseScope&) = delete;
    SafeParseScope& operator=(const SafeParseScope&) = delete;

  private:
    xmlGenericErrorFunc previous_;
    void* previousContext_;
};
// Options of every parse: no network, no entity substitution, no DTD loading, no messages.
inline constexpr int kSafeParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
// Parses a document from bytes; forcedEncoding (e.g. "UTF-8") overrides the declaration.
ParseResult ParseBytes(const char* data, size_t size, const char* forcedEncoding, bool keepBlanks);
// Whether some element of the document bytes carries more than kMaxAttributesPerElement
// attributes (namespace declarations included), found in one pass over the bytes. Documents in
// encodings whose markup is not ASCII bytes (UTF-16, UTF-32) are not scanned.
bool HasTooManyAttributes(const char* data, size_t size);
// The text of that refusal.
inline constexpr char kTooManyAttributesText[] = "An element has more than 1024 attributes.";
// True when the document's DTD declares any entity.
bool DeclaresEntities(xmlDoc* doc);
// Reads a whole stream (anything answering ISequentialStream) into out, at most maxBytes.
// *utf8Text tells whether the stream is a text stream whose bytes are UTF-8 whatever the
// document declares.
HRESULT ReadAll(IUnknown* stream, std::string& out, bool* utf8Text, size_t maxBytes);
// The node as markup that parses on its own: its start tag carries every namespace in scope.
std::string SelfContainedMarkup(xmlNode* node);
// The UTF-16 form of a libxml2 text (null gives an empty text).
std::u16string ToU16(const xmlChar* s);
// Element children, skipping text, comments and the like.
xmlNode* FirstElementChild(xmlNode* n);
xmlNode* NextElementSibling(xmlNode* n);
// A new BSTR of a libxml2 text; null stays null.
HRESULT BstrOf(const xmlChar* s, BSTR* out);
// A new BSTR of UTF-8 text.
HRESULT BstrOfUtf8(std::string_view s, BSTR* out);

}  // namespace kwxml
