// The object base of every COM class of the library.
//
// An object has a non-delegating inner unknown (IVORNInternalUnknown, handed out as IUnknown
// through InnerUnknown()), a controlling unknown (the outer object when aggregated, else the inner
// unknown), a reference count starting at 1 and the error reporter of UnknownErrorBase. Every live
// object adds 1 to ModuleLockCount. Classes derive from ComClass (module/com_class.h), which
// supplies the delegating IUnknown of every interface and the per-class QueryInterface.
#pragma once

#include <atomic>

#include "com/types.h"

// The non-delegating unknown of an object; the slot order is fixed.
class IVORNInternalUnknown {
  public:
    virtual HRESULT InternalQueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG InternalAddRef() = 0;
    virtual ULONG InternalRelease() = 0;
    virtual const OLECHAR* GetClassName() = 0;
    virtual ~IVORNInternalUnknown() = default;
    virtual HRESULT GetClassID(CLSID* out) = 0;
    virtual void FinalRelease() = 0;
};

// Error source and help file of a class, and the one failure reporter.
class UnknownErrorBase {
  public:
    // The class's error source; null when the class has none.
    virtual const OLECHAR* GetErrorSource() { return nullptr; }
    virtual const OLECHAR* GetHelpFile() { return nullptr; }

    // Fills the calling thread's COM error info and returns hr unchanged. A non-null text is the
    // description (even when empty); with a null text the string-table message messageId is used,
    // and an id without a message sets no error info at all.
    HRESULT ReportError(HRESULT hr, unsigned messageId, const OLECHAR* text, REFIID iid);
    // The same, for callers that pass the reporter's historical unused fourth argument.
    HRESULT ReportError(HRESULT hr, unsigned messageId, const OLECHAR* text, const void* unused,
                        REFIID iid) {
        (void)unused;
        return ReportError(hr, messageId, text, iid);
    }

  protected:
    ~UnknownErrorBase() = default;
};

class Unknown : public IVORNInternalUnknown, public UnknownErrorBase {
  public:
    // outer: the controlling unknown when the object is aggregated, else null.
    explicit Unknown(IUnknown* outer);
    ~Unknown() override;
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

    HRESULT InternalQueryInterface(REFIID iid, void** out) override;
    ULONG InternalAddRef() override;
    ULONG InternalRelease() override;
    const OLECHAR* GetClassName() override { return u"Unknown"; }
    HRESULT GetClassID(CLSID*) override { return S_OK; }
    void FinalRelease() override {}

    // The inner unknown as an IUnknown: the object's identity when it is not aggregated.
    IUnknown* InnerUnknown() { return &inner_; }
    IUnknown* ControllingUnknown() const { return controlling_; }
    // The reference count as it stands (the singleton factory compares it with its snapshot).
    LONG RefCount() const { return ref_.load(); }

  private:
    // IUnknown face of the inner unknown.
    class Inner final : public IUnknown {
      public:
        explicit Inner(Unknown* owner) : owner_(owner) {}
        HRESULT QueryInterface(REFIID iid, void** out) override {
            return owner_->InternalQueryInterface(iid, out);
        }
        ULONG AddRef() override { return owner_->InternalAddRef(); }
        ULONG Release() override { return owner_->InternalRelease(); }

      private:
        Unknown* owner_;
    };

    Inner inner_{this};
    IUnknown* controlling_;
    std::atomic<LONG> ref_{1};
};
