// The attribute list class, shared with the readers that fill it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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
        *local = View(it.localName);
        *ns = View(it.namespaceUri);
        *value = View(it.value);
    }

    // For readers: an attribute with the prefix it had in its document.
    void Append(std::u16string_view localName, std::u16string_view namespaceUri,
                std::u16string_view prefix, std::u16string_view value);

    // A name or value: where it starts in the list's text, and its length.
    struct Piece {
        uint32_t at, size;
    };
    struct Entry {
        Piece localName, namespaceUri, prefix, value;
    };
    // For the writer, which reads every attribute of a start tag.
    const std::vector<Entry>& Entries() const { return items_; }
    // A piece's text. Each is followed by a terminator, and the last by kReadable zeros more, so
    // that 32 bytes can be read from the start of any piece of up to 16 units.
    static constexpr size_t kReadable = 16;
    std::u16string_view View(Piece p) const { return {text_.data() + p.at, p.size}; }
    // The text the pieces' `at` count in, for a reader of many pieces.
    const char16_t* Text() const { return text_.data(); }

  private:
    const Entry* At(LONG index) const;
    Piece Put(std::u16string_view s);
    // One string for every piece, where each would otherwise take an allocation of its own.
    std::u16string text_;
    std::vector<Entry> items_;
};
