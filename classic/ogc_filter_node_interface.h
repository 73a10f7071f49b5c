// The marker interfaces that tell the kinds of filter nodes apart. They add nothing to IUnknown;
// the filter translator asks for them to learn what a node is.
#pragma once

#include "com/types.h"

// A node that can stand as a predicate (comparisons, logical, spatial, temporal, Function).
struct IOGCFilterOperation : IUnknown {
    KW_IID("23BF659E-9837-4198-9D20-6ABF47D6A269");
};

// The four comparison nodes.
struct IOGCFilterComparisonOperation : IUnknown {
    KW_IID("8CDE8EF9-BCF3-4E53-A5B5-B9E52AF74409");
};

// The four expression nodes (Add/Sub/Mul/Div, Function, Literal, PropertyName).
struct IOGCFilterExpression : IUnknown {
    KW_IID("903B180F-A807-4BF2-A6F8-908F68EC5474");
};

inline constexpr IID IID_IOGCFilterOperation = IOGCFilterOperation::kIid;
inline constexpr IID IID_IOGCFilterComparisonOperation = IOGCFilterComparisonOperation::kIid;
inline constexpr IID IID_IOGCFilterExpression = IOGCFilterExpression::kIid;
