// Byte streams, as ISequentialStream and IStream.
#pragma once

#include "com/bstr.h"
#include "com/types.h"

struct ISequentialStream : IUnknown {
    KW_IID("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
    // Reads up to cb bytes; *read (optional) gets the count; S_FALSE when fewer than cb were read.
    virtual HRESULT Read(void* buf, ULONG cb, ULONG* read) = 0;
    virtual HRESULT Write(const void* buf, ULONG cb, ULONG* written) = 0;
};

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

struct STATSTG {
    BSTR pwcsName;  // with STATFLAG_DEFAULT: the file path when there is one (caller frees)
    DWORD type;
    uint64_t cbSize;
};

struct IStream : ISequentialStream {
    KW_IID("0000000C-0000-0000-C000-000000000046");
    virtual HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPosition) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    virtual HRESULT CopyTo(IStream* dest, uint64_t cb, uint64_t* read, uint64_t* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(uint64_t offset, uint64_t cb, DWORD type) = 0;
    virtual HRESULT UnlockRegion(uint64_t offset, uint64_t cb, DWORD type) = 0;
    virtual HRESULT Stat(STATSTG* out, DWORD flags) = 0;
    virtual HRESULT Clone(IStream** out) = 0;
};
