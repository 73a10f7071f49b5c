// Name/value lists the XML services pass around: attributes, namespace declarations and
// named boolean flags.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

// An ordered attribute list: (local name, namespace or none, value). A reader hands out one per
// element; writers take one for a start tag.
struct IXMLAttributes : IUnknown {
    KW_IID("3E23A49E-9F66-42D5-9982-5E3E5C0821E0");
    // Appends an attribute; a null or empty namespace means an unqualified attribute.
    virtual HRESULT Add(LPCOLESTR localName, LPCOLESTR namespaceUri, LPCOLESTR value) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    // The index of the attribute with that local name and namespace (exact; a null or empty
    // namespace finds only unqualified ones); -1 and S_FALSE when there is none.
    virtual HRESULT Find(LPCOLESTR localName, LPCOLESTR namespaceUri, LONG* index) = 0;
    virtual HRESULT get_LocalName(LONG index, BSTR* localName) = 0;
    // Null for an unqualified attribute.
    virtual HRESULT get_NamespaceURI(LONG index, BSTR* namespaceUri) = 0;
    // The prefix the attribute had in the document it was read from; null when none.
    virtual HRESULT get_Prefix(LONG index, BSTR* prefix) = 0;
    virtual HRESULT get_Value(LONG index, BSTR* value) = 0;
};

// Namespace declarations for a start tag: (prefix, namespace URI); an empty prefix declares the
// default namespace.
struct IXMLNamespaces : IUnknown {
    KW_IID("032B72DC-E0FB-4BB1-8626-1797E25A72A0");
    virtual HRESULT Add(LPCOLESTR prefix, LPCOLESTR namespaceUri) = 0;
    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT get_Prefix(LONG index, BSTR* prefix) = 0;
    virtual HRESULT get_NamespaceURI(LONG index, BSTR* namespaceUri) = 0;
};

// Named boolean options of a serialization.
struct IXMLFlags : IUnknown {
    KW_IID("647F4C09-3699-4868-A74C-108122A968DC");
    // Sets (or replaces) a flag; names compare exactly.
    virtual HRESULT Set(LPCOLESTR name, VARIANT_BOOL value) = 0;
    // VARIANT_FALSE and S_FALSE for a flag never set.
    virtual HRESULT Get(LPCOLESTR name, VARIANT_BOOL* value) = 0;
};

inline constexpr CLSID CLSID_XmlAttributes = KwGuid("176EDC78-13AD-474C-9F42-083D86FFBA33");
inline constexpr CLSID CLSID_XmlNamespaces = KwGuid("95547DD2-8871-498B-918B-CF10EAF50F63");
inline constexpr CLSID CLSID_XmlFlags = KwGuid("23D488E6-6C77-47E8-948B-CCEEE3589CA2");
