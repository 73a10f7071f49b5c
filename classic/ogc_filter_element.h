// Element dispatch of the classic filter tree, the shared expression reader and the helpers
// every filter node reads its element with.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "core/bstring.h"
#include "core/property_set.h"
#include "classic/ogc_filter_node_interface.h"
#include "module/unknown.h"
#include "xml/xml_object.h"
#include "xml/xml_reader.h"

// The node class name for an element's local name (without case), or the empty text.
const OLECHAR* FilterElementClassName(const OLECHAR* localName);

// Function, Literal, PropertyName, ValueReference, Add, Sub, Mul, Div (without case).
bool IsFilterExpressionElement(const OLECHAR* localName);

// Reads the element at the cursor as an expression node. An element that is no expression gives
// E_INVALIDARG with message 12043 as the only field of the error info.
HRESULT ReadFilterExpression(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                             LPCOLESTR namespaceUri, IUnknown** object);

// The same in the OGC namespace, into an expression slot; an object that is no expression leaves
// it empty.
HRESULT ReadFilterExpressionInto(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                                 ComPtr<IOGCFilterExpression>& slot);

// Sets the thread's error info to message 12043 with the name: description only.
void SetNotAnExpressionError(const OLECHAR* localName);

namespace ogc_filter {

BString LocalName(IXMLReader* reader);
BString NamespaceUri(IXMLReader* reader);
// A non-empty namespace equal (without case) to the OGC or FES filter namespace.
bool IsFilterNamespace(const BString& namespaceUri);
// The element's attribute in the namespace (unqualified ones found too); null when absent.
BString Attribute(IXMLReader* reader, LPCOLESTR localName, LPCOLESTR namespaceUri);
// The element is localName in the OGC namespace, else in the FES namespace.
bool IsFilterElement(IXMLReader* reader, LPCOLESTR localName);
// The element names a property: PropertyName (OGC or FES), or FES 2.0 ValueReference.
bool IsPropertyReference(IXMLReader* reader);

// The name manager of a reading context, asked for iid; null when the context has none.
void ContextNameManager(IPropertySet* context, REFIID iid, void** manager);
// The context's type name, which must come with a name manager: otherwise E_UNEXPECTED with the
// internal error, reported by the node under its interface.
HRESULT ContextTypeName(UnknownErrorBase* node, REFIID iid, IPropertySet* context,
                        BString* typeName);

// One child read through a new serializer.
HRESULT ReadChild(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                  LPCOLESTR namespaceUri, LPCOLESTR className, IUnknown** object);
// The same with the OGC namespace, then once more with the FES namespace when that fails.
HRESULT ReadChildEitherNamespace(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                                 LPCOLESTR className, IUnknown** object);

// E_INVALIDARG through the node's reporter: the message alone, or formatted with the detail.
HRESULT ReportFilterMessage(UnknownErrorBase* node, REFIID iid, unsigned messageId,
                            const OLECHAR* detail = nullptr);

// Steps into the children on construction and back to the element when it goes, so every way
// out of a reader leaves the cursor on the reader's own element.
class ChildWalk {
  public:
    explicit ChildWalk(IXMLReader* reader) : reader_(reader) {
        entered_ = SUCCEEDED(reader_->EnterChildren());
    }
    ~ChildWalk() { reader_->BackToParent(); }
    ChildWalk(const ChildWalk&) = delete;
    ChildWalk& operator=(const ChildWalk&) = delete;

    // Whether there was a first child to stand on.
    bool Entered() const { return entered_; }
    // Moves to the next sibling; false, without moving, when there is none.
    bool Next() { return SUCCEEDED(reader_->NextSibling()); }

  private:
    IXMLReader* reader_;
    bool entered_ = false;
};

// Operators (logical ones, functions, arithmetic) nest at most this deep; no real filter needs
// more, and a deeper one is refused before reading it costs more.
inline constexpr int kMaxFilterNesting = 64;

// One level of operator nesting on this thread while it lives.
class NestingLevel {
  public:
    NestingLevel();
    ~NestingLevel();
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    bool TooDeep() const { return tooDeep_; }

  private:
    bool tooDeep_;
};

// The detail text of a filter refused for its nesting.
extern const OLECHAR* const kTooDeepDetail;

// Serialize of the filter nodes: they are only ever read.
inline HRESULT SerializeNotOffered() {
    return E_NOTIMPL;
}

}  // namespace ogc_filter
