// The tear-off interfaces every object answers: ISupportErrorInfo and IClassID. Each query makes a
// new small object that keeps its owner alive until its own count reaches 0.
#pragma once

#include <atomic>

#include "com/errorinfo.h"
#include "module/class_id.h"
#include "module/unknown.h"

class ErrorInfoImpl final : public ISupportErrorInfo {
  public:
    // Takes no reference: the caller has already added one to owner for this tear-off.
    explicit ErrorInfoImpl(IVORNInternalUnknown* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  private:
    ~ErrorInfoImpl() = default;
    IVORNInternalUnknown* owner_;
    std::atomic<LONG> ref_{1};
};

class ClassIDImpl final : public IClassID {
  public:
    explicit ClassIDImpl(IVORNInternalUnknown* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetCLSID(CLSID* out) override;
    HRESULT GetProgID(BSTR* out) override;

  private:
    ~ClassIDImpl() = default;
    IVORNInternalUnknown* owner_;
    std::atomic<LONG> ref_{1};
};
