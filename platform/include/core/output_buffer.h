// OutputBuffer: a response stream (IStream of com/stream.h) that writes into a memory block (the
// caller's or its own) and, once that is full, continues in a file at a spill path: the file then
// holds the whole output, the memory part included. The file is created only when the output
// outgrows the memory.
#pragma once

#include "com/bstr.h"
#include "com/stream.h"
#include "com/variant.h"

struct IOutputBuffer : IUnknown {
    KW_IID("4BD0BFA5-9EB5-468E-AB3F-F11086E3E381");
    // Starts afresh on memory (size bytes) and the spill file path. The memory must stay valid
    // until the buffer is attached again or released; with null memory the buffer keeps size
    // bytes of its own.
    virtual HRESULT Attach(void* memory, LONG size, BSTR spillPath) = 0;  // 3
    // Drops what was written and starts afresh with a new spill path; a file spilled before is
    // closed and left where it is.
    virtual HRESULT Restart(BSTR spillPath) = 0;  // 4
    // Where the output is: byteCount > 0, the whole output is in the memory, that many bytes;
    // byteCount 0, it is in the file at path (created, possibly empty, when nothing spilled).
    // path is always the current spill path. Flushes the file.
    virtual HRESULT GetResult(BSTR* path, LONG* byteCount) = 0;  // 5
    // The output so far as text (read as UTF-8).
    virtual HRESULT GetText(BSTR* text) = 0;  // 6
    // Whether the output went into the file.
    virtual HRESULT get_Spilled(VARIANT_BOOL* spilled) = 0;  // 7
    // Bytes written so far.
    virtual HRESULT get_Size(uint64_t* size) = 0;  // 8
    // A new one-dimensional VT_UI1 array holding the output so far, from memory or file.
    virtual HRESULT GetBytes(SAFEARRAY** bytes) = 0;  // 9
};
inline constexpr IID IID_IOutputBuffer = IOutputBuffer::kIid;
inline constexpr CLSID CLSID_OutputBuffer = KwGuid("CA28D373-D978-4C09-A7DD-CCD677C63DC9");

// The largest answer an output buffer takes, in bytes (the host's maxAnswerMegabytes; 0: no
// limit). A write past it fails and ends the calling thread's request (see
// core/request_deadline.h) with a report that says so.
void KwSetAnswerSizeLimit(uint64_t bytes);
uint64_t KwAnswerSizeLimit();
