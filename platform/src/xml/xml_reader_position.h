// The reader's private position interface: lets the serializer put the cursor back where a
// read began, whatever the object it created did with it.
#pragma once

#include <vector>

#include "com/types.h"

// The current element and the elements whose children were entered, outermost first.
struct KwReaderPosition {
    void* node = nullptr;
    std::vector<void*> entered;
};

struct IXMLReaderPosition : IUnknown {
    KW_IID("C5AB5138-8744-40C5-B5B2-EF67285A028A");
    virtual void GetPosition(KwReaderPosition* position) = 0;
    virtual void SetPosition(const KwReaderPosition& position) = 0;
};
