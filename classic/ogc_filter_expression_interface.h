// The expression nodes of the classic filter tree, as the filter translator reads them.
#pragma once

#include "classic/ogc_filter_node_interface.h"
#include "com/bstr.h"
#include "com/types.h"
#include "core/interface_array.h"

// Add, Sub, Mul, Div.
struct IOGCFilterExpBinary : IUnknown {
    KW_IID("CD399502-B195-4C9C-A37D-4A7C3BE279A2");
    virtual HRESULT get_Left(IOGCFilterExpression** left) = 0;
    virtual HRESULT get_Right(IOGCFilterExpression** right) = 0;
    // 0 Add, 1 Sub, 2 Mul, 3 Div.
    virtual HRESULT get_Operator(LONG* op) = 0;
};

struct IOGCFilterExpFunction : IUnknown {
    KW_IID("D3B51F62-6C2F-4883-87F2-A923CADC18F3");
    // E_FAIL for a null out pointer.
    virtual HRESULT get_Name(BSTR* name) = 0;
    // A new array on every call holding the Literal operands in document order.
    virtual HRESULT get_Operands(IInterfaceArray** operands) = 0;
};

struct IOGCFilterExpLiteral : IUnknown {
    KW_IID("5DF4850E-C7A7-4589-A33D-AA9A053C51A3");
    virtual HRESULT get_Value(BSTR* value) = 0;
};

struct IOGCFilterExpPropertyName : IUnknown {
    KW_IID("73438AB4-9230-46CE-AA2B-4711244422D5");
    // The geodatabase field name when the filter was read with a name manager, else the
    // unqualified name as written. E_FAIL for a null out pointer.
    virtual HRESULT get_Name(BSTR* name) = 0;
};

inline constexpr IID IID_IOGCFilterExpBinary = IOGCFilterExpBinary::kIid;
inline constexpr IID IID_IOGCFilterExpFunction = IOGCFilterExpFunction::kIid;
inline constexpr IID IID_IOGCFilterExpLiteral = IOGCFilterExpLiteral::kIid;
inline constexpr IID IID_IOGCFilterExpPropertyName = IOGCFilterExpPropertyName::kIid;
