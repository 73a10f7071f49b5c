// Per-thread COM error info.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

struct IErrorInfo : IUnknown {
    KW_IID("1CF2B120-547D-101B-8E65-08002B2BD119");
    virtual HRESULT GetGUID(GUID* out) = 0;
    virtual HRESULT GetSource(BSTR* out) = 0;
    virtual HRESULT GetDescription(BSTR* out) = 0;
    virtual HRESULT GetHelpFile(BSTR* out) = 0;
    virtual HRESULT GetHelpContext(DWORD* out) = 0;
};

struct ICreateErrorInfo : IUnknown {
    KW_IID("22F03340-547D-101B-8E65-08002B2BD119");
    virtual HRESULT SetGUID(REFGUID g) = 0;
    virtual HRESULT SetSource(LPCOLESTR source) = 0;
    virtual HRESULT SetDescription(LPCOLESTR text) = 0;
    virtual HRESULT SetHelpFile(LPCOLESTR file) = 0;
    virtual HRESULT SetHelpContext(DWORD context) = 0;
};

struct ISupportErrorInfo : IUnknown {
    KW_IID("DF0B3D60-548F-101B-8E65-08002B2BD119");
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

inline constexpr IID IID_IErrorInfo = IErrorInfo::kIid;
inline constexpr IID IID_ICreateErrorInfo = ICreateErrorInfo::kIid;
inline constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::kIid;

HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Installs info (null clears) as the calling thread's error info.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands out and clears the calling thread's error info; S_FALSE and null when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out);
