// Small classes on the object base, used by the module tests; Greeter is the example of how a
// class of the library is written.
#pragma once

#include <atomic>
#include <new>
#include <stdexcept>

#include "com/bstr.h"
#include "com/types.h"
#include "module/com_class.h"

struct IGreeter : IUnknown {
    KW_IID("0B6D5D1E-4E0F-4C39-9C1A-1F6A2A0E0001");
    virtual HRESULT Greet(BSTR* out) = 0;
};

struct IGreeter2 : IGreeter {
    KW_IID("0B6D5D1E-4E0F-4C39-9C1A-1F6A2A0E0002");
    virtual HRESULT GreetLoudly(BSTR* out) = 0;
};

struct ICounter : IUnknown {
    KW_IID("0B6D5D1E-4E0F-4C39-9C1A-1F6A2A0E0003");
    virtual HRESULT Next(LONG* out) = 0;
};

// Life-cycle counters of the test classes.
struct LifeCounters {
    static inline std::atomic<int> destroyed{0};
    static inline std::atomic<int> finalReleased{0};
    static void Reset() {
        destroyed = 0;
        finalReleased = 0;
    }
};

inline constexpr CLSID CLSID_Greeter = KwGuid("0B6D5D1E-4E0F-4C39-9C1A-1F6A2A0E1000");

class Greeter final : public ComClass<Greeter, KwFamily<IGreeter2, IGreeter>, ICounter> {
  public:
    static constexpr const OLECHAR* kClassName = u"Greeter";
    static constexpr CLSID kClsid = CLSID_Greeter;

    explicit Greeter(IUnknown* outer) : ComClass(outer) {}
    ~Greeter() override { ++LifeCounters::destroyed; }
    void FinalRelease() override { ++LifeCounters::finalReleased; }

    HRESULT Greet(BSTR* out) override {
        if (!out) return E_POINTER;
        *out = SysAllocString(u"hello");
        return S_OK;
    }
    HRESULT GreetLoudly(BSTR* out) override {
        if (!out) return ReportError(E_POINTER, 0, u"no out", IidOf<IGreeter2>());
        *out = SysAllocString(u"HELLO");
        return S_OK;
    }
    HRESULT Next(LONG* out) override {
        if (!out) return E_POINTER;
        *out = ++count_;
        return S_OK;
    }

  private:
    LONG count_ = 0;
};

// In the object map but without error source, as the filter literal is.
class QuietNode final : public ComClass<QuietNode, ICounter> {
  public:
    static constexpr const OLECHAR* kClassName = u"QuietNode";
    static constexpr CLSID kClsid = KwGuid("0B6D5D1E-4E0F-4C39-9C1A-1F6A2A0E1001");
    static constexpr bool kHasErrorSource = false;
    explicit QuietNode(IUnknown* outer) : ComClass(outer) {}
    HRESULT Next(LONG* out) override { return out ? S_OK : E_POINTER; }
};

// Not in the object map: no class id, no error source.
class PlainHelper final : public ComClass<PlainHelper, ICounter> {
  public:
    static constexpr const OLECHAR* kClassName = u"PlainHelper";
    explicit PlainHelper(IUnknown* outer) : ComClass(outer) {}
    HRESULT Next(LONG* out) override { return out ? S_OK : E_POINTER; }
};

// Throws from its constructor what the test asks for.
class Brittle final : public ComClass<Brittle, ICounter> {
  public:
    enum class Throw { kNothing, kBadAlloc, kOther };
    static inline Throw next = Throw::kNothing;
    static constexpr const OLECHAR* kClassName = u"Brittle";
    explicit Brittle(IUnknown* outer) : ComClass(outer) {
        if (next == Throw::kBadAlloc) throw std::bad_alloc();
        if (next == Throw::kOther) throw std::runtime_error("broken");
    }
    HRESULT Next(LONG* out) override { return out ? S_OK : E_POINTER; }
};

// An outer object that aggregates an inner object and exposes its ICounter; it counts the
// IUnknown calls that reach it.
class Outer final : public IUnknown {
  public:
    static inline std::atomic<int> destroyed{0};
    std::atomic<int> queries{0};
    std::atomic<LONG> refs{1};
    IUnknown* inner = nullptr;  // the aggregated object's inner unknown, owned

    HRESULT QueryInterface(REFIID iid, void** out) override {
        ++queries;
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // Everything else is the inner object's.
        if (inner) return inner->QueryInterface(iid, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs); }
    ULONG Release() override {
        LONG n = --refs;
        if (n == 0) {
            if (inner) inner->Release();
            ++destroyed;
            delete this;
        }
        return ULONG(n);
    }

  private:
    ~Outer() = default;
};
