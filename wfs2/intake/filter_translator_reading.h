// Reader plumbing shared by the filter translator's handler files.
#pragma once

#include <string>
#include <string_view>

#include "core/bstring.h"
#include "wfs2/intake/engine_helpers.h"
#include "xml/xml_reader.h"

namespace filter_reading {

// The text content of the current element; empty when it has none.
inline std::u16string ElementText(IXMLReader* reader) {
    BString text;
    if (!reader || FAILED(reader->get_Text(text.Put()))) return {};
    return std::u16string(text.View());
}

inline std::u16string ElementLocalName(IXMLReader* reader) {
    BString name;
    if (!reader || FAILED(reader->get_LocalName(name.Put()))) return {};
    return std::u16string(name.View());
}

// The entry of table whose element (a member named element) the current filter element is.
template <class Entry, size_t N>
const Entry* MatchElement(IXMLReader* reader, const Entry (&table)[N]) {
    for (const Entry& entry : table)
        if (IsFilterElement(reader, entry.element)) return &entry;
    return nullptr;
}

// Stands on the first child while it lives and on the element again when it goes, so every way
// out of a handler leaves the reader where the caller put it.
class Children {
  public:
    explicit Children(IXMLReader* reader) : m_reader(reader) {
        m_entered = SUCCEEDED(m_reader->EnterChildren());
    }
    ~Children() { m_reader->BackToParent(); }
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    bool Entered() const { return m_entered; }
    // The next sibling; false, without moving, when there is none.
    bool Next() { return m_entered && SUCCEEDED(m_reader->NextSibling()); }

  private:
    IXMLReader* m_reader;
    bool m_entered = false;
};

}  // namespace filter_reading
