// Direct access to a platform stream's memory, for the platform's own writers: they format
// straight into the stream where a Write per piece would cost a virtual call and a copy.
#pragma once

#include <cstddef>

#include "com/types.h"

// The room a stream offers at its position. Bytes put at next, with next then moved past them,
// are written: the stream reads next back in each of its operations. Any operation of the stream
// may move or close the window (next == limit == null), so a writer reads it afresh each time.
struct StreamWindow {
    char* next = nullptr;
    char* limit = nullptr;
    size_t Room() const { return size_t(limit - next); }
};

struct IStreamWindow : IUnknown {
    KW_IID("B137F3D3-3494-4748-88DF-63888E36A1F0");
    // Valid as long as the stream lives.
    virtual StreamWindow* Window() = 0;
};
