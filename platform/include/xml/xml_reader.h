// XML readers: the element cursor over a parsed document and the forward-only pull reader.
#pragma once

#include "com/bstr.h"
#include "com/types.h"
#include "com/variant.h"
#include "xml/xml_lists.h"

// A cursor on one element of a parsed document. Readers start on their own element, may step
// into its children and walk them, and stand on their own element again when they answer:
// EnterChildren, any walk, then BackToParent returns to where it began, also when EnterChildren
// failed. A failed NextSibling does not move the cursor.
struct IXMLReader : IUnknown {
    KW_IID("D405F844-8057-4DF4-B2DA-DF25DEDEBF4C");
    // Parses the whole content of a stream (any object answering ISequentialStream); on success
    // the cursor stands on the root element. DTDs and external entities are never loaded.
    virtual HRESULT Load(IUnknown* stream) = 0;
    virtual HRESULT get_LocalName(BSTR* name) = 0;
    // Null when the element has no namespace.
    virtual HRESULT get_NamespaceURI(BSTR* uri) = 0;
    // Null when the element has no prefix.
    virtual HRESULT get_Prefix(BSTR* prefix) = 0;
    // "prefix:local", or the local name alone.
    virtual HRESULT get_QualifiedName(BSTR* name) = 0;
    // The element's attributes (namespace declarations excluded); null and S_FALSE when it has
    // none.
    virtual HRESULT get_Attributes(IXMLAttributes** attributes) = 0;
    // The whole text content of the element (all descendant text, in document order).
    virtual HRESULT get_Text(BSTR* text) = 0;
    // Whether the element has child elements.
    virtual HRESULT get_HasChildren(VARIANT_BOOL* has) = 0;
    // True when no sibling element follows the current one.
    virtual HRESULT get_IsLastChild(VARIANT_BOOL* last) = 0;
    // Moves to the following sibling element; E_FAIL, without moving, when there is none.
    virtual HRESULT NextSibling() = 0;
    // Moves to the first child element; E_FAIL, without moving, when there is none.
    virtual HRESULT EnterChildren() = 0;
    // Returns to the element whose children were entered.
    virtual HRESULT BackToParent() = 0;
    // Typed reads of the element text (surrounding blanks ignored); DISP_E_TYPEMISMATCH when the
    // text is not such a value, DISP_E_OVERFLOW when it is out of range.
    virtual HRESULT get_DoubleValue(double* value) = 0;
    virtual HRESULT get_ShortValue(int16_t* value) = 0;
    virtual HRESULT get_LongValue(LONG* value) = 0;
    virtual HRESULT get_FloatValue(float* value) = 0;
    // An XML Schema date or dateTime; a time-zone designator is accepted and not applied.
    virtual HRESULT get_DateValue(DATE* value) = 0;
};

// The second interface of the reader: the markup of the current element.
struct IXMLReaderMarkup : IUnknown {
    KW_IID("93C1AC3B-4520-450D-B005-95FD01B50C4A");
    // The element with its start and end tags and content; its start tag also carries every
    // namespace declaration in scope, so the text parses on its own.
    virtual HRESULT get_OuterXml(BSTR* xml) = 0;
};

// Settings of the reader that apply to the next Load.
struct IXMLReaderSettings : IUnknown {
    KW_IID("6E0B7D1C-3A52-4E8F-9C61-2B7F4D0A9E53");
    // With true, Load refuses a document that carries a document type declaration at all
    // (whether or not it declares entities); for files that must never name a DTD.
    virtual HRESULT put_ProhibitDTD(VARIANT_BOOL prohibit) = 0;
};

// The namespace bindings a request text makes, for evaluating expressions written in it.
struct IXMLReaderNamespaces : IUnknown {
    KW_IID("B1F3A9E4-7C20-4D6B-8E15-5A9C3E7D2F08");
    // The prefixed namespace declarations in scope at the current element, innermost binding of
    // each prefix, in the selection-namespace form: " xmlns:p='uri'" one after another.
    virtual HRESULT get_NamespacesInScope(BSTR* declarations) = 0;
};

// A forward-only pull reader over a file, for documents too large to hold as a tree. It visits
// elements (start tags) in document order.
struct IXMLTextReader : IUnknown {
    KW_IID("82C90D5E-5F81-45A0-8B33-098E507F8FB1");
    // Opens a file; on success the reader stands on the root element.
    virtual HRESULT Open(LPCOLESTR path) = 0;
    // The same over the content of a stream (read completely first).
    virtual HRESULT OpenStream(IUnknown* stream) = 0;
    // Attributes of the current element; null and S_FALSE when it has none.
    virtual HRESULT get_Attributes(IXMLAttributes** attributes) = 0;
    // The current element as markup (namespace declarations in scope included). The next
    // ReadNext then continues after this element's end tag rather than inside it.
    virtual HRESULT get_OuterXml(BSTR* xml) = 0;
    // Depth of the current element, the root being 0.
    virtual HRESULT get_Depth(LONG* depth) = 0;
    // Moves to the next element in document order: S_OK while there is one, S_FALSE at the end,
    // a failure on malformed input.
    virtual HRESULT ReadNext() = 0;
    // Null when the element has no namespace.
    virtual HRESULT get_NamespaceURI(BSTR* uri) = 0;
    virtual HRESULT get_LocalName(BSTR* name) = 0;
};

inline constexpr CLSID CLSID_XmlReader = KwGuid("B853965E-FD52-4ED2-80C2-F0E27A2C6E8A");
inline constexpr CLSID CLSID_XmlTextReader = KwGuid("97626B37-9EA6-4D67-AF64-AFE6CE5975B9");
