// The schema writer of one published table: the table is set once, then the serializer has the
// object write the table's XML Schema declarations.
#pragma once

#include "com/types.h"
#include "gdb/table.h"

struct IGMLFeatureType : IUnknown {
    KW_IID("E3D94A5F-F440-4587-B79D-4980E592019D");
    // Keeps the table (with a reference); E_POINTER for null.
    virtual HRESULT put_Table(ITable* table) = 0;
};
inline constexpr IID IID_IGMLFeatureType = IGMLFeatureType::kIid;
