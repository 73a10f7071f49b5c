// XmlWriter: a streaming writer with a namespace-scope stack. Each call formats into one reused
// buffer and hands it to the stream before returning.
#include "xml/xml_writer.h"

#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "com/bstr.h"
#include "com/kw_object.h"
#include "core/change_stamp.h"
#include "xml/xml_constants.h"
#include "xml/xml_error.h"
#include "xml/xml_writer_pieces.h"

namespace {

using kwxml::CopyName;
using kwxml::ListReader;
using kwxml::TagBuffer;
using kwxml::View;

constexpr char16_t kSource[] = u"XmlWriter";
constexpr std::u16string_view kXmlNs = c_xml_ns_xml;

// The prefix a new declaration of a well-known namespace gets.
std::u16string_view UsualPrefix(std::u16string_view ns) {
    struct Known {
        std::u16string_view ns, prefix;
    };
    static constexpr Known kKnown[] = {
        {c_xml_ns_gml, c_xml_nsprefix_gml},     {c_xml_ns_gml32, c_xml_nsprefix_gml},
        {c_xml_ns_wfs, c_xml_nsprefix_wfs},     {c_xml_ns_wfs20, c_xml_nsprefix_wfs},
        {c_xml_ns_ogc, c_xml_nsprefix_ogc},     {c_xml_ns_fes, c_xml_nsprefix_fes},
        {c_xml_ns_ows, c_xml_nsprefix_ows},     {c_xml_ns_ows11, c_xml_nsprefix_ows},
        {c_xml_ns_xsd, c_xml_nsprefix_xsd},     {c_xml_ns_xsi, c_xml_nsprefix_xsi},
        {c_xml_ns_xlink, c_xml_nsprefix_xlink},
    };
    for (const Known& k : kKnown)
        if (k.ns == ns) return k.prefix;
    return {};
}

class XmlWriter final
    : public KwObject<IXMLWriter, IXMLWriterStream, IChangeStamp, IXMLWriterValueText> {
  public:
    HRESULT SetOutput(IUnknown* stream) override {
        if (!stream) return E_POINTER;
        ComPtr<ISequentialStream> seq;
        if (FAILED(stream->QueryInterface(IidOf<ISequentialStream>(), seq.PutVoid())) || !seq) {
            ComPtr<IStream> full;
            if (FAILED(stream->QueryInterface(IidOf<IStream>(), full.PutVoid())) || !full)
                return Fail(E_INVALIDARG, u"The output is not a stream.");
            seq = ComPtr<ISequentialStream>(full.Get());
        }
        out_ = std::move(seq);
        ++stamp_;
        // The stream's own window, when it offers one; out_ keeps the stream alive.
        window_ = &closed_;
        IStreamWindow* direct = nullptr;
        if (SUCCEEDED(
                out_->QueryInterface(IidOf<IStreamWindow>(), reinterpret_cast<void**>(&direct))) &&
            direct) {
            if (StreamWindow* own = direct->Window()) window_ = own;
            direct->Release();
        }
        if (declarationPending_) {
            declarationPending_ = false;
            return WriteDeclaration();
        }
        return S_OK;
    }

    HRESULT BeginDocument() override {
        if (declared_ || declarationPending_) return S_FALSE;
        if (!out_) {  // some callers begin the document before they set the output
            declarationPending_ = true;
            return S_OK;
        }
        return WriteDeclaration();
    }

    // The usual start tag, end tag and text take their short paths here. These make no call but a
    // last one to their general paths, so that they need not keep registers. Their room checks
    // find no room in a closed window, and only an output opens one.
    HRESULT StartElement(LPCOLESTR localName, LPCOLESTR namespaceUri, IXMLAttributes* attributes,
                         IXMLNamespaces* namespaces, VARIANT_BOOL empty) override {
        // A null name is the general path's error; StartPlain finds it with the name's page.
        if (namespaces) return StartGeneral(localName, namespaceUri, attributes, namespaces, empty);
        const bool plain = !namespaceUri || !*namespaceUri;
        if (empty != VARIANT_FALSE)
            return plain ? StartPlain<true>(localName, attributes)
                         : StartScoped<true>(localName, namespaceUri, attributes);
        return plain ? StartPlain<false>(localName, attributes)
                     : StartScoped<false>(localName, namespaceUri, attributes);
    }

    // Most texts end within their first sixteen units: that block is written here, a longer
    // text's runs go on apart.
    HRESULT WriteText(LPCOLESTR text) override {
        StreamWindow* const w = window_;
        char* const p = w->next;
        if (w->limit - p < 32 || !kwxml::BlockReadableNotNull(text)) return WriteTextGeneral(text);
        const unsigned stop = kwxml::PutBlock(p, text, kwxml::TextStops, kwxml::StoreBlock);
        if (!stop) return WriteTextRuns(p + 16, text + 16, text);
        const size_t k = size_t(__builtin_ctz(stop));
        if (text[k]) return WriteTextRest(p + k, text + k, text);
        w->next = p + k;
        return S_OK;
    }

    HRESULT EndElement() override {
        StreamWindow* const w = window_;
        Open* const top = top_;
        // Field by field: the start tag stored them so, and one wider load of them would wait
        // for those stores to reach the cache. At no depth, the stack's first record asks for
        // more room than any window has.
        const Open& o = top[-1];
        const size_t nameOff = o.nameOff, nameLen = o.nameLen;
        char* const p = w->next;
        if (size_t(w->limit - p) < nameLen + 24) return EndGeneral();
        // The element is popped before the bytes are stored, which could otherwise be taken to
        // change the writer's fields.
        const uint32_t bindings = o.bindings;
        const char* const name = names_.data() + nameOff;
        top_ = top - 1;
        namesSize_ = nameOff;
        kwxml::PutPair(p, "</");
        std::memcpy(p + 2, name, 16);
        if (nameLen > 16) CopyName(p + 18, name + 16, nameLen - 16);
        p[2 + nameLen] = '>';
        w->next = p + 3 + nameLen;
        // The record stays as it was: read after the stores, its arena is still the element's.
        return bindings == kNoScope ? S_OK : LeaveScope(bindings, top[-1].arena);
    }

    [[gnu::noinline]] HRESULT StartGeneral(LPCOLESTR localName, LPCOLESTR namespaceUri,
                                           IXMLAttributes* attributes, IXMLNamespaces* namespaces,
                                           VARIANT_BOOL empty) {
        if (!localName || !*localName) return Fail(E_INVALIDARG, u"An element needs a local name.");
        if (!out_) return NoOutput();
        const size_t bindingsBefore = bindings_.size();
        const size_t arenaBefore = arena_.size();
        decls_.clear();

        ListReader declared(namespaces);
        for (size_t i = 0, n = declared.Count(); i < n; ++i) {
            std::u16string_view prefix, ns, unused;
            declared.Item(i, &prefix, &ns, &unused);
            if (prefix == u"xml" || prefix == u"xmlns") continue;
            const Binding* b = FindByPrefix(prefix);
            if (b && Uri(*b) == ns) continue;  // already so in scope
            Declare(prefix, ns);
        }

        std::u16string_view elementNs = View(namespaceUri);
        std::u16string_view elementPrefix;
        if (elementNs.empty()) {
            const Binding* def = FindByPrefix({});
            if (def && !Uri(*def).empty()) Declare({}, {});
        } else if (!FindPrefix(elementNs, true, &elementPrefix)) {
            elementPrefix = NewPrefix(elementNs);
            Declare(elementPrefix, elementNs);
            elementPrefix = Prefix(bindings_.back());
        }

        tag_.Begin(window_);
        tag_.Put('<');
        const size_t nameStart = tag_.Size();
        if (!elementPrefix.empty()) {
            tag_.PutUtf8(elementPrefix);
            tag_.Put(':');
        }
        tag_.PutUtf8(View(localName));
        const size_t nameEnd = tag_.Size();

        const size_t declsBefore = decls_.size();
        tag_.Put(decls_);
        const size_t attributesStart = tag_.Size();
        ListReader attrs(attributes);
        for (size_t i = 0, n = attrs.Count(); i < n; ++i) {
            std::u16string_view local, ns, value;
            attrs.Item(i, &local, &ns, &value);
            if (local.empty()) continue;
            tag_.Put(' ');
            if (!ns.empty()) {
                std::u16string_view prefix;
                if (ns == kXmlNs) {
                    prefix = u"xml";
                } else if (!FindPrefix(ns, false, &prefix)) {
                    Declare(NewPrefix(ns), ns);
                    prefix = Prefix(bindings_.back());
                }
                tag_.PutUtf8(prefix);
                tag_.Put(':');
            }
            tag_.PutUtf8(local);
            tag_.PutLiteral("=\"");
            tag_.PutEscaped(value, true);
            tag_.Put('"');
        }
        // Namespaces first declared for an attribute go with the other declarations.
        if (decls_.size() > declsBefore)
            tag_.Insert(attributesStart, std::string_view(decls_).substr(declsBefore));
        const bool closed = empty != VARIANT_FALSE;
        if (closed)
            tag_.PutLiteral("/>");
        else
            tag_.Put('>');

        if (closed) {
            TruncateBindings(bindingsBefore);
            arena_.resize(arenaBefore);
        } else {
            PushOpen(tag_.Data() + nameStart, nameEnd - nameStart, bindingsBefore, arenaBefore);
        }
        HRESULT hr = FlushTag();
        if (FAILED(hr) && !closed) {  // the start tag never reached the stream: nothing to close
            namesSize_ = (--top_)->nameOff;
            TruncateBindings(bindingsBefore);
            arena_.resize(arenaBefore);
        }
        return hr;
    }

    // The rest of a text from s on, its plain runs before it at p in the window: WriteTextRuns
    // goes on with a plain run, WriteTextRest starts at a unit that ends one. There an ASCII
    // unit (markup, a line end) is written in place and the runs go on after it.
    [[gnu::noinline]] HRESULT WriteTextRuns(char* p, const char16_t* s, LPCOLESTR text) {
        if (!kwxml::PutTerminatedTextRuns(p, window_->limit - 32, s))
            return WriteTextRest(p, s, text);
        window_->next = p;
        return S_OK;
    }
    [[gnu::noinline]] HRESULT WriteTextRest(char* p, const char16_t* s, LPCOLESTR text) {
        const char* const last = window_->limit - 32;
        while (p <= last && *s && *s < 0x80) {
            p = kwxml::PutAsciiEscaped(p, *s++, false);
            if (kwxml::PutTerminatedTextRuns(p, last, s)) {
                window_->next = p;
                return S_OK;
            }
        }
        const std::u16string_view rest = View(s);
        if (window_->limit - p <
            ptrdiff_t(kwxml::kEscapedMaxPerUnit * rest.size() + kwxml::kEscapedSlack))
            return WriteTextGeneral(text);
        window_->next = kwxml::EscapeTo(p, rest, false);
        return S_OK;
    }

    [[gnu::noinline]] HRESULT WriteTextGeneral(LPCOLESTR text) {
        if (!out_) return NoOutput();
        if (!text) return S_OK;
        tag_.Begin(window_);
        tag_.PutEscaped(View(text), false);
        return FlushTag();
    }

    HRESULT WriteCData(LPCOLESTR text) override {
        if (!out_) return NoOutput();
        std::u16string_view s = View(text);
        buf_.assign("<![CDATA[");
        for (size_t pos = 0;;) {
            size_t end = s.find(u"]]>", pos);
            if (end == std::u16string_view::npos) {
                AppendUtf16ToUtf8(s.substr(pos), buf_);
                break;
            }
            AppendUtf16ToUtf8(s.substr(pos, end + 2 - pos), buf_);
            buf_.append("]]><![CDATA[");
            pos = end + 2;
        }
        buf_.append("]]>");
        return Flush();
    }

    [[gnu::noinline]] HRESULT EndGeneral() {
        if (!out_) return NoOutput();
        if (!Depth()) return S_OK;
        tag_.Begin(window_);
        CloseInnermost();
        return FlushTag();
    }

    HRESULT EndDocument() override {
        if (!out_) return NoOutput();
        tag_.Begin(window_);
        while (Depth()) CloseInnermost();
        return tag_.Size() == 0 ? S_OK : FlushTag();
    }

    HRESULT WriteInteger(LONG value) override {
        if (!out_) return NoOutput();
        buf_.clear();
        kwxml::AppendInt(buf_, value);
        return Flush();
    }

    HRESULT WriteDouble(double value) override {
        if (!out_) return NoOutput();
        buf_.clear();
        kwxml::AppendDouble(buf_, value);
        return Flush();
    }

    HRESULT WriteValue(const VARIANT* value) override {
        if (!value) return E_POINTER;
        if (!out_) return NoOutput();
        buf_.clear();
        HRESULT hr = AppendValue(*value);
        if (FAILED(hr)) return hr;
        return buf_.empty() ? S_OK : Flush();
    }

    HRESULT AppendValueText(const VARIANT* value, std::string* utf8) override {
        if (!value || !utf8) return E_POINTER;
        // The formatting appends to buf_: lend it the caller's text meanwhile.
        const size_t before = utf8->size();
        buf_.swap(*utf8);
        HRESULT hr = AppendValue(*value);
        buf_.swap(*utf8);
        if (FAILED(hr)) utf8->resize(before);
        return hr;
    }

    HRESULT WriteBytes(const VARIANT* bytes) override {
        if (!bytes) return E_POINTER;
        if (!out_) return NoOutput();
        if (bytes->vt != (VT_ARRAY | VT_UI1))
            return Fail(DISP_E_TYPEMISMATCH, u"A byte array was expected.");
        buf_.clear();
        HRESULT hr = AppendBase64(bytes->parray);
        if (FAILED(hr)) return hr;
        return buf_.empty() ? S_OK : Flush();
    }

    HRESULT LookupPrefix(LPCOLESTR namespaceUri, BSTR* prefix) override {
        if (!prefix) return E_POINTER;
        *prefix = nullptr;
        std::u16string_view ns = View(namespaceUri);
        if (ns.empty()) return E_INVALIDARG;
        std::u16string_view found;
        if (ns == kXmlNs) {
            found = u"xml";
        } else if (!FindPrefix(ns, true, &found)) {
            return E_FAIL;
        }
        *prefix = SysAllocStringLen(found.data(), UINT(found.size()));
        return *prefix ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT WriteComment(LPCOLESTR text) override {
        if (!out_) return NoOutput();
        std::u16string_view s = View(text);
        buf_.assign("<!--");
        for (size_t i = 0; i < s.size(); ++i) {
            AppendUtf16ToUtf8(s.substr(i, 1), buf_);
            // "--" may not occur in a comment, nor may it end in "-".
            if (s[i] == u'-' && (i + 1 == s.size() || s[i + 1] == u'-')) buf_.push_back(' ');
        }
        buf_.append("-->");
        return Flush();
    }

    HRESULT get_Depth(LONG* depth) override {
        if (!depth) return E_POINTER;
        *depth = LONG(Depth());
        return S_OK;
    }

    HRESULT get_OutputStream(ISequentialStream** stream) override { return out_.CopyTo(stream); }
    // Changes with the output and with the namespaces in scope.
    HRESULT get_ChangeStamp(ULONG* stamp) override {
        if (!stamp) return E_POINTER;
        *stamp = stamp_;
        return S_OK;
    }
    HRESULT get_Stream(ISequentialStream** stream) override { return out_.CopyTo(stream); }

    HRESULT WriteRaw(LPCOLESTR text) override {
        if (!out_) return NoOutput();
        buf_.clear();
        AppendUtf16ToUtf8(View(text), buf_);
        return buf_.empty() ? S_OK : Flush();
    }

  private:
    struct Binding {
        uint32_t prefixOff, prefixLen, uriOff, uriLen;
    };
    // An open element: its name in names_, and the sizes of the bindings and of the arena
    // before it, or kNoScope when it declared nothing.
    struct Open {
        uint32_t nameOff, nameLen, bindings, arena;
    };
    static constexpr uint32_t kNoScope = UINT32_MAX;

    std::u16string_view Prefix(const Binding& b) const {
        return std::u16string_view(arena_.data() + b.prefixOff, b.prefixLen);
    }
    std::u16string_view Uri(const Binding& b) const {
        return std::u16string_view(arena_.data() + b.uriOff, b.uriLen);
    }
    const Binding* FindByPrefix(std::u16string_view prefix) const {
        for (size_t i = bindings_.size(); i-- > 0;)
            if (Prefix(bindings_[i]) == prefix) return &bindings_[i];
        return nullptr;
    }
    // The innermost prefix bound to ns and not shadowed; the default binding counts only for
    // elements.
    bool FindPrefix(std::u16string_view ns, bool allowDefault, std::u16string_view* prefix) const {
        for (size_t i = bindings_.size(); i-- > 0;) {
            const Binding& b = bindings_[i];
            if (Uri(b) != ns) continue;
            std::u16string_view p = Prefix(b);
            if (p.empty() && !allowDefault) continue;
            if (FindByPrefix(p) != &b) continue;  // shadowed by an inner binding
            *prefix = p;
            return true;
        }
        return false;
    }
    void Declare(std::u16string_view prefix, std::u16string_view ns) {
        Binding b{uint32_t(arena_.size()), uint32_t(prefix.size()), 0, uint32_t(ns.size())};
        arena_.append(prefix);
        b.uriOff = uint32_t(arena_.size());
        arena_.append(ns);
        bindings_.push_back(b);
        ++stamp_;
        SetShortEnd();
        decls_.append(" xmlns");
        if (!prefix.empty()) {
            decls_.push_back(':');
            AppendUtf16ToUtf8(prefix, decls_);
        }
        decls_.append("=\"");
        kwxml::AppendEscaped(decls_, ns, true);
        decls_.push_back('"');
    }
    // A prefix for a namespace that has none in scope: its usual one when free, else nsN.
    std::u16string_view NewPrefix(std::u16string_view ns) {
        std::u16string_view usual = UsualPrefix(ns);
        if (!usual.empty() && !FindByPrefix(usual)) return usual;
        for (;;) {
            generated_ = u"ns";
            std::string digits;
            kwxml::AppendInt(digits, ++generatedCount_);
            for (char c : digits) generated_.push_back(char16_t(c));
            if (!FindByPrefix(generated_)) return generated_;
        }
    }
    void TruncateBindings(size_t size) {
        if (bindings_.size() == size) return;
        bindings_.resize(size);
        ++stamp_;
        SetShortEnd();
    }
    void CloseInnermost() {
        const Open& o = top_[-1];
        tag_.PutLiteral("</");
        tag_.Put(std::string_view(names_.data() + o.nameOff, o.nameLen));
        tag_.Put('>');
        PopOpen();
    }
    // The most bytes a start tag takes on the short path; the name of an open element is kept
    // in as many.
    static constexpr ptrdiff_t kShortTag = 512;
    // Room for an open element's name of at most `most` bytes, and 16 more for CopyName.
    char* NameRoom(size_t most) {
        if (names_.size() < namesSize_ + most + 16) {
            names_.resize(2 * (namesSize_ + most + 16));
            SetShortEnd();
        }
        return names_.data() + namesSize_;
    }
    // The element whose name of `size` bytes is in NameRoom is open; it declared nothing.
    void OpenElement(size_t size) {
        *top_++ = Open{uint32_t(namesSize_), uint32_t(size), kNoScope, 0};
        namesSize_ += size;
    }
    // The same for an element whose declarations took bindings and arena to their sizes now.
    void PushOpen(const char* name, size_t size, size_t bindings, size_t arena) {
        // With room for the short path's names and elements after it.
        std::memcpy(NameRoom(size + kShortTag), name, size);
        if (top_ == openEnd_) {
            const size_t used = size_t(top_ - open_.data());
            open_.resize(2 * used + 16);
            top_ = open_.data() + used;
            openEnd_ = open_.data() + open_.size();
        }
        OpenElement(size);
        if (bindings_.size() != bindings || arena_.size() != arena)
            top_[-1].bindings = uint32_t(bindings), top_[-1].arena = uint32_t(arena);
    }
    size_t Depth() const { return size_t(top_ - open_.data()) - 1; }
    // The innermost element is closed.
    HRESULT PopOpen() {
        const Open& o = *--top_;
        const uint32_t bindings = o.bindings, arena = o.arena;
        namesSize_ = o.nameOff;
        return bindings == kNoScope ? S_OK : LeaveScope(bindings, arena);
    }
    // The namespaces an element declared go out of scope with it.
    [[gnu::noinline]] HRESULT LeaveScope(size_t bindings, size_t arena) {
        TruncateBindings(bindings);
        arena_.resize(arena);
        return S_OK;
    }
    // namesShortEnd_ after names_ or the bindings changed. The short paths check it for the names'
    // room anyway, so that it spares them a lookup of the default namespace at each start tag.
    void SetShortEnd() {
        const bool room = names_.size() > size_t(kShortTag) + 16;
        namesShortEnd_ = room && !DefaultBound() ? names_.size() - (kShortTag + 16) + 1 : 0;
    }
    // The default namespace in scope is not the empty one.
    bool DefaultBound() const {
        const Binding* def = bindings_.empty() ? nullptr : FindByPrefix({});
        return def && !Uri(*def).empty();
    }
    // The short paths read attribute lists of our own type directly. The same type object when
    // the type is ours: comparing names could call strcmp.
    static bool OwnList(IXMLAttributes* attributes) {
        return !attributes || &typeid(*attributes) == &typeid(XmlAttributes);
    }
    static const XmlAttributes* Own(IXMLAttributes* attributes) {
        return static_cast<const XmlAttributes*>(attributes);
    }
    static constexpr VARIANT_BOOL Flag(bool closed) {
        return closed ? VARIANT_TRUE : VARIANT_FALSE;
    }

    // The short start tags: nothing to declare, every name's prefix in scope, the stream's window
    // large enough. Formatted with a local pointer straight into the window, so that the state of
    // the writer is stored once. One pass: bytes put past the window's start are not written
    // until it moves, so a tag that turns out longer than kShortTag, or to need a declaration, is
    // left to the general path. Each piece starts at most at last, kShortTag - 32 past the
    // window's start, and stays within 16 bytes past it; the few bytes between pieces take the
    // 16 after those. An open element's name goes to the stack of open names as well, whose room
    // the general path makes, and its record to the top of the stack, where it counts only once
    // top_ moves past it.

    // The most usual start tag: no namespace, an ASCII name of up to 15 units, attributes of up
    // to 16 units each without namespace. Its only calls are its last, to go on where it stopped
    // with any other tag, so that it keeps few values and saves few registers.
    template <bool Closed>
    HRESULT StartPlain(LPCOLESTR localName, IXMLAttributes* attributes) {
        StreamWindow* const w = window_;
        char* const start = w->next;
        // namesShortEnd_ also stands for no default namespace bound.
        if (!OwnList(attributes) || w->limit - start < kShortTag || namesSize_ >= namesShortEnd_ ||
            (!Closed && top_ == openEnd_) || !kwxml::BlockReadableNotNull(localName))
            return StartScoped<Closed>(localName, nullptr, attributes);
        Open* const top = top_;
        const size_t nameOff = namesSize_;
        char* const name = names_.data() + nameOff;
        *start = '<';
        const unsigned stop = kwxml::PutBlock(start + 1, localName, kwxml::NameStops,
                                              [name](char* at, __m128i bytes) {
                                                  kwxml::StoreBlock(at, bytes);
                                                  if (!Closed) kwxml::StoreBlock(name, bytes);
                                              });
        // A name of 16 units or more ends at none of them: the last is no terminator then.
        const size_t k = size_t(__builtin_ctz(stop | 0x8000u));
        if (!k || localName[k]) return StartScoped<Closed>(localName, nullptr, attributes);
        // The element counts before its attributes, so that no value is kept past them for it;
        // StartAttributes takes it back.
        if constexpr (!Closed) {
            *top = Open{uint32_t(nameOff), uint32_t(k), kNoScope, 0};
            top_ = top + 1;
            namesSize_ = nameOff + k;
        }
        char* p = start + 1 + k;
        if (attributes) {
            // For StartAttributes, so that the loop keeps no register for them.
            startName_ = localName;
            startAttributes_ = attributes;
            const XmlAttributes* const attrs = Own(attributes);
            const std::vector<XmlAttributes::Entry>& entries = attrs->Entries();
            const XmlAttributes::Entry* const first = entries.data();
            const XmlAttributes::Entry* const end = first + entries.size();
            // So many short attributes, ' ', name, '="', value and '"' each, fit below last.
            constexpr ptrdiff_t kMost = (kShortTag - 32 - 16) / (1 + 16 + 2 + 16 + 1);
            if (end - first > kMost) return StartAttributes<Closed>(p, first);
            const char16_t* const text = attrs->Text();
            // An attribute that is not so goes on apart.
            const XmlAttributes::Entry* a = first;
            for (; a != end; ++a) {
                const uint32_t nameSize = a->localName.size, valueSize = a->value.size;
                // Both sizes from 1 to 16, apart: together they would take one more register.
                if (nameSize - 1 >= 16 || valueSize - 1 >= 16 || a->namespaceUri.size) break;
                char* q = p + 1;
                if (!kwxml::PutReadableShortName(q, {text + a->localName.at, nameSize})) break;
                kwxml::PutPair(q, "=\"");
                q += 2;
                if (!kwxml::PutReadableShortText(q, {text + a->value.at, valueSize})) break;
                *p = ' ';
                *q = '"';
                p = q + 1;
            }
            if (a != end) return StartAttributes<Closed>(p, a);
        }
        return EndStartTag<Closed>(p);
    }

    // The other short start tags, or the general path's.
    template <bool Closed>
    [[gnu::noinline]] HRESULT StartScoped(LPCOLESTR localName, LPCOLESTR namespaceUri,
                                          IXMLAttributes* attributes) {
        const auto general = [&] {
            return StartGeneral(localName, namespaceUri, attributes, nullptr, Flag(Closed));
        };
        StreamWindow* const w = window_;
        if (!localName || !OwnList(attributes)) return general();
        std::u16string_view prefix;
        if (!namespaceUri || !*namespaceUri ? DefaultBound()
                                            : !FindPrefix(View(namespaceUri), true, &prefix))
            return general();
        char* p = w->next;
        if (w->limit - p < kShortTag) return general();
        const char* const last = p + (kShortTag - 32);
        *p++ = '<';
        // The room itself, not namesShortEnd_, which is 0 under a default namespace that the
        // names here may well be in.
        if (!Closed && (namesSize_ + (kShortTag + 16) > names_.size() || top_ == openEnd_))
            return general();
        char* const name = Closed ? nullptr : names_.data() + namesSize_;
        char* const nameStart = p;
        if (!prefix.empty()) {
            if (!kwxml::PutShortName(p, last, prefix)) return general();
            if constexpr (!Closed) std::memcpy(name, nameStart, 16);  // stored from one register
            *p++ = ':';
            if constexpr (!Closed) name[p - 1 - nameStart] = ':';
        }
        char* const localStart = p;
        // At most 18 bytes are in the tag: p is at most last.
        if (!kwxml::PutElementNameRuns<!Closed>(p, last, localName,
                                                Closed ? nullptr : name + (p - nameStart)) ||
            p == localStart)  // an empty name is the general path's error
            return general();
        if constexpr (!Closed)
            *top_ = Open{uint32_t(namesSize_), uint32_t(p - nameStart), kNoScope, 0};
        if (attributes && !PutAttributes(p, last, Own(attributes), 0)) return general();
        return FinishStart<Closed>(p);
    }

    // A short start tag's attributes from `from` on, after StartPlain's; the entry, not its
    // index, so that StartPlain need not keep the list's start. The open element StartPlain
    // counted counts again only with its tag.
    template <bool Closed>
    [[gnu::noinline]] HRESULT StartAttributes(char* p, const XmlAttributes::Entry* from) {
        const LPCOLESTR localName = startName_;
        IXMLAttributes* const attributes = startAttributes_;
        if constexpr (!Closed) namesSize_ = (--top_)->nameOff;
        const XmlAttributes* const attrs = Own(attributes);
        const size_t index = size_t(from - attrs->Entries().data());
        if (!PutAttributes(p, window_->next + (kShortTag - 32), attrs, index))
            return StartGeneral(localName, nullptr, attributes, nullptr, Flag(Closed));
        return FinishStart<Closed>(p);
    }

    // A short start tag's attributes from the one at `from` on; false when one of them is left
    // to the general path. The list's names and values are terminated, with room to read past
    // the short ones.
    bool PutAttributes(char*& p, const char* last, const XmlAttributes* attrs, size_t from) {
        const std::vector<XmlAttributes::Entry>& entries = attrs->Entries();
        for (size_t i = from; i < entries.size(); ++i) {
            const XmlAttributes::Entry& a = entries[i];
            if (!a.localName.size) continue;
            // Room for a short attribute: ' ', a prefix and ':', name, '="', value, '"'.
            if (p > last - 64) return false;
            *p++ = ' ';
            if (a.namespaceUri.size) {
                const std::u16string_view ns = attrs->View(a.namespaceUri);
                std::u16string_view attrPrefix;
                if (ns == kXmlNs)
                    attrPrefix = u"xml";
                else if (!FindPrefix(ns, false, &attrPrefix))
                    return false;
                if (!kwxml::PutShortName(p, last, attrPrefix)) return false;
                *p++ = ':';
            }
            const std::u16string_view attrName = attrs->View(a.localName);
            const std::u16string_view value = attrs->View(a.value);
            if ((attrName.size() | value.size()) <= 16) {
                if (!kwxml::PutReadableShortName(p, attrName)) return false;
                std::memcpy(p, "=\"", 2);
                p += 2;
                if (!kwxml::PutReadableShortText(p, value)) return false;
            } else {
                if (!(p = kwxml::PutLongName(p, last, attrName))) return false;
                std::memcpy(p, "=\"", 2);
                p += 2;
                if (!(p = kwxml::PutLongText(p, last, value))) return false;
            }
            *p++ = '"';
        }
        return true;
    }

    // The short start tag ends at p: an open element counts, the window moves past the tag.
    template <bool Closed>
    HRESULT FinishStart(char* p) {
        if constexpr (!Closed) {
            const Open& o = *top_++;
            namesSize_ = o.nameOff + o.nameLen;
        }
        return EndStartTag<Closed>(p);
    }
    template <bool Closed>
    HRESULT EndStartTag(char* p) {
        if constexpr (Closed) {
            std::memcpy(p, "/>", 2);
            p += 2;
        } else {
            *p++ = '>';
        }
        window_->next = p;  // read again, so that no register keeps the window
        return S_OK;
    }
    HRESULT WriteDeclaration() {
        declared_ = true;
        buf_.assign("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        return Flush();
    }
    HRESULT Flush() { return Flush(buf_.data(), buf_.size()); }
    HRESULT FlushTag() {
        if (!tag_.InWindow()) return Flush(tag_.Data(), tag_.Size());
        tag_.Commit();
        return S_OK;
    }
    HRESULT Flush(const char* p, size_t left) {
        if (window_->next && window_->Room() >= left) {
            if (left) std::memcpy(window_->next, p, left);
            window_->next += left;
            return S_OK;
        }
        while (left > 0) {
            ULONG chunk = left > 0x40000000u ? 0x40000000u : ULONG(left);
            ULONG written = 0;
            HRESULT hr = out_->Write(p, chunk, &written);
            if (FAILED(hr)) return hr;
            if (written == 0 || written > chunk) return STG_E_WRITEFAULT;
            p += written;
            left -= written;
        }
        return S_OK;
    }
    // The value's text to buf_; a failure of the value's own is reported.
    HRESULT AppendValue(const VARIANT& v) { return Reported(kwxml::AppendVariant(buf_, v)); }
    HRESULT AppendBase64(SAFEARRAY* bytes) { return Reported(kwxml::AppendByteArray(buf_, bytes)); }
    HRESULT Reported(const kwxml::TextResult& r) {
        return r.why.empty() ? r.hr : Fail(r.hr, r.why);
    }
    HRESULT Fail(HRESULT hr, std::u16string_view text) {
        return kwxml::ReportError(hr, text, IidOf<IXMLWriter>(), kSource);
    }
    HRESULT NoOutput() { return Fail(E_UNEXPECTED, u"The XML writer has no output stream."); }

    ComPtr<ISequentialStream> out_;
    StreamWindow closed_;              // stands for a window out_ does not offer
    StreamWindow* window_ = &closed_;  // out_'s, when it offers one
    bool declared_ = false;
    bool declarationPending_ = false;
    std::string buf_, decls_;
    std::vector<char> names_;  // the open elements' names, namesSize_ bytes of it
    size_t namesSize_ = 0;
    // Below it, names_ has room for a short path's name; 0 while a default namespace is bound.
    size_t namesShortEnd_ = 0;
    TagBuffer tag_;
    std::u16string arena_, generated_;
    std::vector<Binding> bindings_;
    // The open elements, after the first record and up to top_; the rest, up to openEnd_, is
    // room. The first record stands for no element, with a name no window has room to close.
    std::vector<Open> open_ = std::vector<Open>(16, Open{0, UINT32_MAX, kNoScope, 0});
    Open* top_ = open_.data() + 1;
    Open* openEnd_ = open_.data() + open_.size();
    // The plain start tag's name and attributes, while it formats them.
    LPCOLESTR startName_ = nullptr;
    IXMLAttributes* startAttributes_ = nullptr;
    int64_t generatedCount_ = 0;
    ULONG stamp_ = 0;
};

}  // namespace

KW_PLATFORM_CLASS(XmlWriter, CLSID_XmlWriter, u"vornPlatform.XmlWriter");
