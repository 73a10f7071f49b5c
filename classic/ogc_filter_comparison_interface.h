// The comparison nodes of the classic filter tree, as the filter translator reads them.
#pragma once

#include "classic/ogc_filter_expression_interface.h"
#include "classic/ogc_filter_node_interface.h"
#include "com/bstr.h"
#include "com/types.h"

// Comparison codes of IOGCFilterCompOper::get_Operator.
enum OGCFilterComparisonCode : LONG {
    // These values double as indexes into the name table of OGCFilterCompOper, so a new code
    // belongs at the end and needs a name at the same position.
    ogcCompEqualTo = 0,
    ogcCompNotEqualTo = 1,
    ogcCompLessThan = 2,
    ogcCompGreaterThan = 3,
    ogcCompLessThanOrEqualTo = 4,
    ogcCompGreaterThanOrEqualTo = 5,
};

// A comparison of two operands, either of which may be any expression: a property, a literal, a
// function or arithmetic.
struct IOGCFilterCompOper : IUnknown {
    KW_IID("6FDD258A-C6DF-4338-B0A3-9A5497126081");
    virtual HRESULT get_FirstExpression(IOGCFilterExpression** expression) = 0;
    virtual HRESULT get_SecondExpression(IOGCFilterExpression** expression) = 0;
    // VARIANT_TRUE is -1, so test the result against VARIANT_FALSE and not against 1.
    virtual HRESULT get_MatchCase(VARIANT_BOOL* matchCase) = 0;
    virtual HRESULT get_Operator(LONG* op) = 0;
};

// The limits come without their boundary elements: each getter gives the expression found inside.
struct IOGCFilterCompOperIsBetween : IUnknown {
    KW_IID("F30E47C2-85BF-4440-B1BB-09AAE9982EF5");
    virtual HRESULT get_Expression(IOGCFilterExpression** expression) = 0;
    virtual HRESULT get_LowerBoundary(IOGCFilterExpression** lower) = 0;
    virtual HRESULT get_UpperBoundary(IOGCFilterExpression** upper) = 0;
};

struct IOGCFilterCompOperIsLike : IUnknown {
    KW_IID("2289B9B5-3A20-45C9-89D0-91CA3CEE8B67");
    virtual HRESULT get_PropertyName(IOGCFilterExpPropertyName** propertyName) = 0;
    virtual HRESULT get_Literal(IOGCFilterExpLiteral** literal) = 0;
    // Null when the attribute was absent or empty.
    virtual HRESULT get_WildCard(BSTR* wildCard) = 0;
    // The same null rule holds for this character and the escape character.
    virtual HRESULT get_SingleChar(BSTR* singleChar) = 0;
    virtual HRESULT get_EscapeChar(BSTR* escapeChar) = 0;
};

// Carries no operator or value, since the node's type alone says what is tested.
struct IOGCFilterCompOperIsNull : IUnknown {
    KW_IID("757FC6C5-D172-4FC0-A8C8-DC1807FEDA47");
    virtual HRESULT get_PropertyName(IOGCFilterExpPropertyName** propertyName) = 0;
};

// Aliases of each interface's own kIid, so an id is spelled once; the nodes pass them on when they
// report an error.
inline constexpr IID IID_IOGCFilterCompOper = IOGCFilterCompOper::kIid;
inline constexpr IID IID_IOGCFilterCompOperIsBetween = IOGCFilterCompOperIsBetween::kIid;
inline constexpr IID IID_IOGCFilterCompOperIsLike = IOGCFilterCompOperIsLike::kIid;
inline constexpr IID IID_IOGCFilterCompOperIsNull = IOGCFilterCompOperIsNull::kIid;
