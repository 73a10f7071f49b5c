// The logical node and the object-id list of the classic filter tree.
#pragma once

#include "classic/ogc_filter_node_interface.h"
#include "com/types.h"
#include "core/interface_array.h"
#include "core/string_list.h"

struct IOGCFilterLogicalOperation : IUnknown {
    KW_IID("9258FD5B-CD8A-41FD-B7E5-C8288B5ECC39");
    // A new array on every call holding the operand operations in document order.
    virtual HRESULT get_Operands(IInterfaceArray** operands) = 0;
    // 0 And, 1 Or, 2 Not.
    virtual HRESULT get_Operator(LONG* op) = 0;
};

struct IOGCFilterObjectIDs : IUnknown {
    KW_IID("7DFA6302-4638-41DC-A98E-E154C8A13411");
    // The node's own list (the same object on every call) of the id texts as written.
    virtual HRESULT get_IDs(IStringList** ids) = 0;
};

inline constexpr IID IID_IOGCFilterLogicalOperation = IOGCFilterLogicalOperation::kIid;
inline constexpr IID IID_IOGCFilterObjectIDs = IOGCFilterObjectIDs::kIid;
