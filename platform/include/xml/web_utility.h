// URL decoding and encoding, and fetching URLs (http, https and file only) with a time-out.
#pragma once

#include "com/bstr.h"
#include "com/stream.h"
#include "com/types.h"

struct IWebUtility : IUnknown {
    KW_IID("30539C53-4C94-4498-A804-A46C2927D580");
    // The body of a URL as a readable stream (at its start). HTTP statuses of 400 and above fail.
    virtual HRESULT Fetch(LPCOLESTR url, IStream** stream) = 0;
    // Saves the body of a URL into a file (replaced); nothing is left behind on failure.
    virtual HRESULT Download(LPCOLESTR url, LPCOLESTR filePath) = 0;
};

// The same fetch, under the interface some callers ask for.
struct IWebFetch : IUnknown {
    KW_IID("EB641B44-CC96-43D8-8591-0FBC8A709E75");
    virtual HRESULT Fetch(LPCOLESTR url, IStream** stream) = 0;
};

struct IUrlCoding : IUnknown {
    KW_IID("66910371-0507-422C-ABFD-5DB0FE198A3A");
    // Decodes percent escapes (UTF-8 bytes; bytes that are not UTF-8 read as ISO-8859-1) and
    // turns "+" into a blank, as form-encoded values have it. A "%" without two hexadecimal
    // digits stays as it is.
    virtual HRESULT UrlDecode(LPCOLESTR text, BSTR* decoded) = 0;
    // Percent-encodes everything but letters, digits and "-._~" (UTF-8 bytes).
    virtual HRESULT UrlEncode(LPCOLESTR text, BSTR* encoded) = 0;
};

struct IWebUtilitySettings : IUnknown {
    KW_IID("A8ABB554-0DEA-48C5-A1C8-76714F8A27F8");
    // Time-out of a whole transfer in milliseconds; 0 or less restores the default (120 s).
    virtual HRESULT put_Timeout(LONG milliseconds) = 0;
};

// A process-wide upper bound on the time-out of every transfer (0 or less: none), for hosts
// that must not wait as long as a caller asks.
void KwSetWebTimeoutCeiling(long milliseconds);

inline constexpr CLSID CLSID_WebUtility = KwGuid("97439730-B15C-4E9A-A514-DE7DC3CF9251");
