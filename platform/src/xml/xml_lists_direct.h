// Allocation-free access to the platform's own attribute and namespace lists, for the writer.
#pragma once

#include <cstddef>
#include <string_view>

#include "com/types.h"

struct IXMLListDirect : IUnknown {
    KW_IID("E6832C11-F84C-463E-AB98-514FF4230CD2");
    virtual size_t ItemCount() = 0;
    // Attributes: (local name, namespace, value). Namespaces: (prefix, namespace, empty).
    virtual void Item(size_t index, std::u16string_view* first, std::u16string_view* second,
                      std::u16string_view* third) = 0;
};
