// ComClass: the base every COM class of the library derives from.
//
//   // wfs_query.h
//   class WFSQuery final : public ComClass<WFSQuery, IWFSQuery, IXMLObjectElement> {
//   public:
//       static constexpr const OLECHAR* kClassName = u"WFSQuery";  // its object-map name
//       static constexpr CLSID kClsid = CLSID_WFSQuery;             // object-map classes only
//       explicit WFSQuery(IUnknown* outer) : ComClass(outer) {}
//       HRESULT get_SrsName(BSTR* out) override;  // ... the interfaces' own methods
//   };
//   // wfs_query.cpp (with module/class_factory.h), at global scope:
//   KW_OBJECT_MAP_CLASS(WFSQuery)  // switches its object-map entry to this class
//
// ComClass gives every interface the delegating IUnknown (calls go to the controlling unknown,
// so every class can be aggregated), InternalQueryInterface over the listed interfaces in order
// (then IUnknown, ISupportErrorInfo and IClassID of the base), GetClassName, GetClassID and the
// error source: the quoted ProgID for a class with a kClsid, none for any other class or when the
// class sets `static constexpr bool kHasErrorSource = false;`. The first listed interface is the
// one the class factory queries. Versions of one interface family share one table: list them as
// KwFamily<IFoo2, IFoo> (the newest first; IFoo2 derives from IFoo). Report failures with
// ReportError(hr, messageId, text, IidOf<IWFSQuery>()). A class overriding
// InternalQueryInterface ends in ComClass::InternalQueryInterface.
#pragma once

#include <string>

#include "com/types.h"
#include "module/unknown.h"

// The library's ProgID prefix; a class's ProgID is this, a '.', and its object-map name.
inline constexpr const OLECHAR* kProgIdPrefix = u"vornGeoDatabaseDistributed";

// Several versions of one interface answered through the newest one's table.
template <class Newest, class... Older>
struct KwFamily {};

namespace kw_detail {

template <class Spec>
struct InterfaceSpec {
    using Type = Spec;
    template <class Object>
    static bool Find(Object* self, REFIID iid, void** out) {
        if (iid != IidOf<Spec>()) return false;
        Spec* p = static_cast<Spec*>(self);
        p->AddRef();
        *out = p;
        return true;
    }
};

template <class Newest, class... Older>
struct InterfaceSpec<KwFamily<Newest, Older...>> {
    using Type = Newest;
    template <class Object>
    static bool Find(Object* self, REFIID iid, void** out) {
        Newest* p = static_cast<Newest*>(self);
        // The base version's id is compared first; every version yields the same table.
        bool found =
            ((iid == IidOf<Older>() ? (*out = static_cast<Older*>(p), true) : false) || ...) ||
            (iid == IidOf<Newest>() ? (*out = p, true) : false);
        if (found) p->AddRef();
        return found;
    }
};

template <class First, class... Rest>
struct FirstOf {
    using Type = First;
};

template <class T>
concept HasClsid = requires {
    T::kClsid;
};

template <class T>
constexpr bool ErrorSourceOn() {
    if constexpr (requires { T::kHasErrorSource; })
        return T::kHasErrorSource;
    else
        return true;
}

}  // namespace kw_detail

template <class Derived, class... Interfaces>
class ComClass : public Unknown, public kw_detail::InterfaceSpec<Interfaces>::Type... {
  public:
    using FirstInterfaceType =
        typename kw_detail::InterfaceSpec<typename kw_detail::FirstOf<Interfaces...>::Type>::Type;

    explicit ComClass(IUnknown* outer) : Unknown(outer) {}

    // The delegating IUnknown of every interface.
    HRESULT QueryInterface(REFIID iid, void** out) override {
        return ControllingUnknown()->QueryInterface(iid, out);
    }
    ULONG AddRef() override { return ControllingUnknown()->AddRef(); }
    ULONG Release() override { return ControllingUnknown()->Release(); }

    HRESULT InternalQueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if ((kw_detail::InterfaceSpec<Interfaces>::Find(this, iid, out) || ...)) return S_OK;
        return Unknown::InternalQueryInterface(iid, out);
    }
    const OLECHAR* GetClassName() override { return Derived::kClassName; }
    HRESULT GetClassID(CLSID* out) override {
        if constexpr (kw_detail::HasClsid<Derived>) {
            if (!out) return E_POINTER;
            *out = Derived::kClsid;
            return S_OK;
        } else {
            return Unknown::GetClassID(out);
        }
    }
    const OLECHAR* GetErrorSource() override {
        if constexpr (kw_detail::HasClsid<Derived> && kw_detail::ErrorSourceOn<Derived>()) {
            static const std::u16string source = u"\"" + ProgId() + u"\"";
            return source.c_str();
        } else {
            return nullptr;
        }
    }
    const OLECHAR* GetHelpFile() override {
        if constexpr (kw_detail::HasClsid<Derived> && kw_detail::ErrorSourceOn<Derived>())
            return u"\"\"";
        else
            return nullptr;
    }

    // "vornGeoDatabaseDistributed." and the class name.
    static std::u16string ProgId() {
        return std::u16string(kProgIdPrefix) + u"." + std::u16string(Derived::kClassName);
    }
    // The interface through which the class factory queries a new object.
    FirstInterfaceType* FirstInterface() { return this; }
};
