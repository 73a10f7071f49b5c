// The pieces the XML writer formats with: names eight units at a time, the start tags' buffer,
// and the reading of attribute and namespace lists.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "com/stream_window.h"
#include "core/bstring.h"
#include "xml/unit_loads.h"
#include "xml/xml_attributes.h"
#include "xml/xml_lists_direct.h"
#include "xml/xml_values.h"

namespace kwxml {

inline std::u16string_view View(LPCOLESTR s) {
    return s ? std::u16string_view(s, UnitsLength(s)) : std::u16string_view();
}

// Reads a list through the direct interface when it is ours, else through its COM operations.
// The caller holds the list for the reader's lifetime, so the direct interface is kept without a
// reference of its own. The platform's attribute list is known by its type, which spares a
// QueryInterface and its two reference-count changes per start tag.
class ListReader {
  public:
    explicit ListReader(IXMLAttributes* list) {
        if (list && typeid(*list) == typeid(XmlAttributes))
            direct_ = static_cast<XmlAttributes*>(list);
        else
            Init(list, true);
    }
    explicit ListReader(IXMLNamespaces* list) { Init(list, false); }
    size_t Count() {
        if (direct_) return direct_->ItemCount();
        if (!other_) return 0;
        LONG n = 0;
        if (other_->attrs) other_->attrs->get_Count(&n);
        if (other_->nss) other_->nss->get_Count(&n);
        return n > 0 ? size_t(n) : 0;
    }
    void Item(size_t i, std::u16string_view* a, std::u16string_view* b, std::u16string_view* c) {
        if (direct_) return direct_->Item(i, a, b, c);
        Other& o = *other_;
        o.first = BString();
        o.second = BString();
        o.third = BString();
        if (o.attrs) {
            o.attrs->get_LocalName(LONG(i), o.first.Put());
            o.attrs->get_NamespaceURI(LONG(i), o.second.Put());
            o.attrs->get_Value(LONG(i), o.third.Put());
        } else if (o.nss) {
            o.nss->get_Prefix(LONG(i), o.first.Put());
            o.nss->get_NamespaceURI(LONG(i), o.second.Put());
        }
        *a = o.first.View();
        *b = o.second.View();
        *c = o.third.View();
    }

  private:
    void Init(IUnknown* list, bool attributes) {
        if (!list) return;
        if (SUCCEEDED(list->QueryInterface(IidOf<IXMLListDirect>(), DirectSlot())) && direct_) {
            direct_->Release();
            return;
        }
        direct_ = nullptr;
        other_.emplace();
        if (attributes)
            list->QueryInterface(IidOf<IXMLAttributes>(), other_->attrs.PutVoid());
        else
            list->QueryInterface(IidOf<IXMLNamespaces>(), other_->nss.PutVoid());
    }
    void** DirectSlot() { return reinterpret_cast<void**>(&direct_); }
    // A list of another implementation, read through its COM operations.
    struct Other {
        ComPtr<IXMLAttributes> attrs;
        ComPtr<IXMLNamespaces> nss;
        BString first, second, third;
    };
    IXMLListDirect* direct_ = nullptr;
    std::optional<Other> other_;
};

// Names are ASCII nearly always: eight units go to one load and one store, the rest is
// converted. The caller leaves room for 3 bytes a unit and 8 more.
inline char* PutName(char* p, std::u16string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const size_t left = s.size() - i;
#ifdef __SSE2__
        const __m128i v = LoadUnits(s.data() + i, left);
        const __m128i bytes = PackUnits(v, v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), bytes);
        const size_t k = RunOfEight(NameStops(bytes) | BytesPast(left));
#else
        size_t k = 0;
        for (; k < 8 && k < left && s[i + k] < 0x80; ++k) p[k] = char(s[i + k]);
#endif
        p += k;
        i += k;
        if (k < 8 && i < s.size()) return Utf16ToUtf8Into(p, s.substr(i));
    }
    return p;
}

// The ASCII runs of the terminated name at s to p (see PutTerminatedRuns), and with Copy to copy
// as well, stored from the same registers; true when they are the whole name, up to its end when
// that is known. A name with a unit from 0x80 on is left to the caller.
template <bool Copy>
inline bool PutTerminatedNameRuns(char*& p, const char* last, const char16_t* s, char* copy,
                                  const char16_t* end = nullptr) {
#ifdef __SSE2__
    char* const start = p;
    const auto put = [start, copy](char* at, __m128i bytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
        if (Copy) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + (at - start)), bytes);
    };
    return PutTerminatedRuns(p, last, s, NameStops, put) && (!end || s == end);
#else
    (void)p, (void)last, (void)s, (void)copy, (void)end;
    return false;
#endif
}

// The functions kept apart from the short paths take p by value and return where they ended, or
// null for false, so that their callers' pointers can stay in registers.
template <bool Copy>
[[gnu::noinline]] char* PutNameRunsAfterFirst(char* p, const char* last, const char16_t* s,
                                              char* copy) {
    return PutTerminatedNameRuns<Copy>(p, last, s, copy) ? p : nullptr;
}
// PutTerminatedNameRuns for an element's name, p at most last: its first sixteen units inline,
// the rest, which few names have, apart.
template <bool Copy>
inline bool PutElementNameRuns(char*& p, const char* last, const char16_t* s, char* copy) {
#ifdef __SSE2__
    if (!BlockReadable(s)) return false;
    const auto put = [copy](char* at, __m128i bytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), bytes);
        if (Copy) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy), bytes);
    };
    if (const unsigned stop = PutBlock(p, s, NameStops, put)) {
        const size_t k = size_t(__builtin_ctz(stop));
        p += k;
        return s[k] == 0;
    }
    char* const end = PutNameRunsAfterFirst<Copy>(p + 16, last, s + 16, Copy ? copy + 16 : nullptr);
    if (end) p = end;
    return end;
#else
    (void)p, (void)last, (void)s, (void)copy;
    return false;
#endif
}

// The same for the terminated name s of known length, of more units than PutShortName takes;
// apart, so that the short path that calls it keeps its registers for itself.
[[gnu::noinline]] inline char* PutLongName(char* p, const char* last, std::u16string_view s) {
    return PutTerminatedNameRuns<false>(p, last, s.data(), nullptr, s.data() + s.size()) ? p
                                                                                         : nullptr;
}
// PutTerminatedTextRuns for a terminated text of known length, apart as PutLongName is.
[[gnu::noinline]] inline char* PutLongText(char* p, const char* last, std::u16string_view s) {
    const char16_t* v = s.data();
    return PutTerminatedTextRuns(p, last, v, v + s.size()) ? p : nullptr;
}

// Two bytes at p, stored as four: one instruction, where a store of two takes two. The caller
// has room for them and overwrites or ignores the two after.
inline void PutPair(char* p, const char (&pair)[3]) {
    uint32_t v = 0;
    std::memcpy(&v, pair, 2);
    std::memcpy(p, &v, 4);
}

// Copies an open element's name, sixteen bytes to a load and a store: the short path stored it
// so, and a load of bytes from several stores still on their way to the cache would wait for
// them. dest and source both have 16 bytes of room past the name.
inline void CopyName(char* dest, const char* src, size_t n) {
    for (size_t i = 0; i < n; i += 16) std::memcpy(dest + i, src + i, 16);
}

// The bytes of a start tag, a text or end tags, written by pointer: their pieces are a few bytes
// each, where each append to a std::string would cost a library call. A piece is formatted in
// the stream's window when it has one, so that reaching the stream costs only moving the
// window's start; a piece outgrowing the window moves to the buffer's own bytes and is written.
class TagBuffer {
  public:
    void Begin(StreamWindow* window) {
        if (window && window->next) {
            window_ = window;
            begin_ = cur_ = window->next;
            end_ = window->limit;
        } else {
            window_ = nullptr;
            begin_ = cur_ = own_.data();
            end_ = begin_ + own_.size();
        }
    }
    size_t Size() const { return size_t(cur_ - begin_); }
    const char* Data() const { return begin_; }
    // The window the piece is in, or null when it is in the own bytes.
    StreamWindow* InWindow() const { return window_; }
    // The piece is in the stream: the window starts after it.
    void Commit() { window_->next = cur_; }
    void Put(char c) { *Room(1) = c, ++cur_; }
    template <size_t N>
    void PutLiteral(const char (&text)[N]) {
        std::memcpy(Room(N - 1), text, N - 1);
        cur_ += N - 1;
    }
    void Put(std::string_view text) {
        if (text.empty()) return;
        std::memcpy(Room(text.size()), text.data(), text.size());
        cur_ += text.size();
    }
    void PutUtf8(std::u16string_view text) { cur_ = PutName(Room(3 * text.size() + 8), text); }
    void PutEscaped(std::u16string_view text, bool attribute) {
        cur_ = EscapeTo(Room(kEscapedMaxPerUnit * text.size() + kEscapedSlack), text, attribute);
    }
    void Insert(size_t at, std::string_view text) {
        Room(text.size());
        char* p = begin_ + at;
        std::memmove(p + text.size(), p, Size() - at);
        std::memcpy(p, text.data(), text.size());
        cur_ += text.size();
    }

  private:
    char* Room(size_t n) {
        if (size_t(end_ - cur_) < n) Grow(n);
        return cur_;
    }
    void Grow(size_t n) {
        const size_t size = Size();
        const size_t want = std::max(2 * own_.size(), size + n);
        if (window_) {
            // Leaving a window keeps the own bytes when they are enough: a stream whose window
            // stays short would otherwise double them at every piece.
            if (own_.size() < size + n) own_.resize(want);
            std::memcpy(own_.data(), begin_, size);
            window_ = nullptr;
        } else {
            own_.resize(want);
        }
        begin_ = own_.data();
        cur_ = begin_ + size;
        end_ = begin_ + own_.size();
    }
    std::vector<char> own_ = std::vector<char>(512);
    StreamWindow* window_ = nullptr;
    char* begin_ = own_.data();
    char* cur_ = begin_;
    char* end_ = begin_ + own_.size();
};

}  // namespace kwxml
