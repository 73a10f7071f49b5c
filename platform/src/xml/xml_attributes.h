// The attribute list class, shared with the readers that fill it.
#pragma once

#include <string>
#include <vector>

#include "com/kw_object.h"
#include "xml/xml_lists.h"
#include "xml/xml_lists_direct.h"

class XmlAttributes final : public KwObject<IXMLAttributes, IXMLListDirect> {
  public:
    HRESULT Add(LPCOLESTR localName, LPCOLESTR namespaceUri, LPCOLESTR value) override;
    HRESULT get_Count(LONG* count) override;
    HRESULT Find(LPCOLESTR localName, LPCOLESTR namespaceUri, LONG* index) override;
    HRESULT get_LocalName(LONG index, BSTR* localName) override;
    HRESULT get_NamespaceURI(LONG index, BSTR* namespaceUri) override;
    HRESULT get_Prefix(LONG index, BSTR* prefix) override;
    HRESULT get_Value(LONG index, BSTR* value) override;

    size_t ItemCount() override { return items_.size(); }
    void Item(size_t index, std::u16string_view* local, std::u16string_view* ns,
              std::u16string_view* value) override {
        const Entry& it = items_[index];
        *local = it.localName;
        *ns = it.namespaceUri;
        *value = it.value;
    }

    // For readers: an attribute with the prefix it had in its document.
    void Append(std::u16string localName, std::u16string namespaceUri, std::u16string prefix,
                std::u16string value);

    struct Entry {
        std::u16string localName, namespaceUri, prefix, value;
    };
    // For the writer, which reads every attribute of a start tag.
    const std::vector<Entry>& Entries() const { return items_; }

  private:
    const Entry* At(LONG index) const;
    std::vector<Entry> items_;
};
