// Translation of the filter tree into the where clause and the spatial constraint.
#include <string_view>

#include "classic/ogc_filter.h"
#include "classic/ogc_filter_element.h"
#include "classic/ogc_filter_sql_text.h"
#include "gdb/sql_identifier.h"
#include "core/interface_array.h"
#include "gdb/gdb_types.h"
#include "gdb/workspace.h"

namespace {

constexpr unsigned kMsgMoreThanOneSpatial = 12027;
constexpr unsigned kMsgUnsupportedSpatial = 12028;
constexpr unsigned kMsgNotWithMoreOperands = 12029;
constexpr unsigned kMsgNotOfSpatial = 12030;
constexpr unsigned kMsgOrOfSpatial = 12031;

// Both tables are indexed directly by the operator code of the node, so their order is fixed:
// comparison code 4, for example, yields "<=". The arithmetic signs carry their own blanks and the
// comparison signs have none.
constexpr const OLECHAR* kComparisonSigns[] = {u"=", u"<>", u"<", u">", u"<=", u">="};
constexpr const OLECHAR* kArithmeticSigns[] = {u" + ", u" - ", u" * ", u" / "};

// One row per temporal operator code, in code order. Each row fills exactly one of the two fields:
// either the SQL sign or the message that refuses the operator. Code 0 gives " > ", code 8 gives "
// = ", and code 5 is refused as 'During'.
struct TemporalEntry {
    const OLECHAR* sql;  // null when not supported
    const OLECHAR* refusal;
};

// An instant property compared with an instant literal: only the operators that have a meaning
// for two instants are translated.
constexpr TemporalEntry kTemporal[] = {
    {u" > ", nullptr},
    {u" < ", nullptr},
    {nullptr, u"Temporal operator 'Begins' not supported."},
    {nullptr, u"Temporal operator 'BegunBy' not supported."},
    {nullptr, u"Temporal operator 'Contains' not supported."},
    {nullptr, u"Temporal operator 'During' not supported."},
    {nullptr, u"Temporal operator 'EndedBy' not supported."},
    {nullptr, u"Temporal operator 'Ends' not supported."},
    {u" = ", nullptr},
    {nullptr, u"Temporal operator 'Meets' not supported."},
    {nullptr, u"Temporal operator 'MetBy' not supported."},
    {nullptr, u"Temporal operator 'Overlaps' not supported."},
    {nullptr, u"Temporal operator 'OverlappedBy' not supported."},
    {nullptr, u"Temporal operator 'AnyInteracts' not supported."},
};

template <class I>
ComPtr<I> AsKind(IUnknown* node) {
    ComPtr<I> out;
    if (node) node->QueryInterface(IidOf<I>(), out.PutVoid());
    return out;
}

bool IsSpatial(IUnknown* node) {
    return static_cast<bool>(AsKind<IOGCFilterSpatialOperation>(node));
}

BString NameOf(IOGCFilterExpPropertyName* propertyName) {
    BString name;
    if (propertyName) propertyName->get_Name(name.Put());
    return name;
}

// The first character of the workspace's special character, or 0 when it has none.
OLECHAR SpecialCharacter(ISQLSyntax* syntax, LONG code) {
    BString text;
    // A workspace that fails the call and one that returns an empty string are treated alike, as
    // having no such character. Only the first character of a longer string is used.
    if (FAILED(syntax->GetSpecialCharacter(code, text.Put())) || text.IsEmpty()) return 0;
    return text.View().front();
}

}  // namespace

// Tells whether literals compared with this property must be quoted even when they look like
// numbers, and reports the field's type. The type is -1 whenever the field can't be resolved. A
// date field returns false but still reports its type, which TranslateLiteral needs to choose a
// date literal.
bool IsQuotedField(ITable* table, IOGCFilterExpPropertyName* propertyName, LONG* fieldType) {
    *fieldType = -1;
    BString name = NameOf(propertyName);
    LONG index = -1;
    if (!table || name.IsEmpty() || FAILED(table->FindField(name.Get(), &index)) || index < 0)
        return false;
    ComPtr<IFields> fields;
    ComPtr<IField> field;
    if (FAILED(table->get_Fields(fields.Put())) || FAILED(fields->get_Field(index, field.Put())))
        return false;
    LONG type = -1;
    field->get_Type(&type);
    *fieldType = type;
    return type == fieldTypeString || type == fieldTypeGUID || type == fieldTypeGlobalID;
}

// Finds the kind of the operation by probing its interfaces and hands it to the matching
// translator, which appends SQL to text. A spatial operation is the exception: it sets the
// constraint on queryFilter and leaves text as it was. The scope carries down whether an Or or a
// Not lies anywhere above, so a spatial operation nested several levels deep is still refused.
HRESULT OGCFilter::TranslateOperation(ITable* table, IOGCFilterOperation* operation,
                                      IQueryFilter* queryFilter, std::u16string& text,
                                      OGCFilterScope scope) {
    if (!operation) return E_FAIL;
    if (auto spatial = AsKind<IOGCFilterSpatialOperation>(operation)) {
        // The constraint lands on the whole query: below Or or Not it would change the result.
        if (scope.underNot) return FailFilterMessage(kMsgNotOfSpatial);
        if (scope.underOr) return FailFilterMessage(kMsgOrOfSpatial);
        return TranslateSpatialOperation(table, spatial.Get(), queryFilter);
    }
    if (auto temporal = AsKind<IOGCFilterTemporalOperation>(operation))
        return TranslateTemporalOperation(table, temporal.Get(), text);
    if (auto logical = AsKind<IOGCFilterLogicalOperation>(operation))
        return TranslateLogicalOperation(table, logical.Get(), queryFilter, text, scope);
    if (auto comparison = AsKind<IOGCFilterCompOper>(operation))
        return TranslateComparison(table, comparison.Get(), text);
    if (auto between = AsKind<IOGCFilterCompOperIsBetween>(operation))
        return TranslateBetween(table, between.Get(), text);
    if (auto like = AsKind<IOGCFilterCompOperIsLike>(operation))
        return TranslateLike(table, like.Get(), text);
    if (auto isNull = AsKind<IOGCFilterCompOperIsNull>(operation))
        return TranslateIsNull(table, isNull.Get(), text);
    if (auto function = AsKind<IOGCFilterExpFunction>(operation)) {
        // A function standing as a whole predicate has nothing to be compared with, so the kind of
        // its result is dropped here. TranslateComparison does use it.
        bool textResult = false;
        return TranslateFunction(table, function.Get(), text, &textResult);
    }
    return E_FAIL;
}

// Moves the one spatial predicate of a filter into the ISpatialFilter side of the query. All
// checks, including the lookup of the relation, come before the first put call, so a refused
// operation leaves the spatial filter untouched.
HRESULT OGCFilter::TranslateSpatialOperation(ITable* table, IOGCFilterSpatialOperation* operation,
                                             IQueryFilter* queryFilter) {
    ComPtr<ISpatialFilter> spatialFilter = AsKind<ISpatialFilter>(queryFilter);
    if (!spatialFilter) return E_INVALIDARG;
    // The geometry already on the filter serves as the marker that a spatial operation was
    // translated earlier. And(BBOX, Within) therefore fails at its second operand, since the query
    // holds a single geometry and relation. A caller that sets a geometry beforehand would trigger
    // the same refusal.
    ComPtr<IGeometry> existing;
    spatialFilter->get_Geometry(existing.Put());
    if (existing) return FailFilterMessage(kMsgMoreThanOneSpatial);

    LONG code = -1;
    operation->get_Operator(&code);
    // Both operators depend on a distance, which none of the relations set by GetSpatialRelation
    // can express.
    if (code == ogcSpatialBeyond || code == ogcSpatialDWithin)
        return FailFilterMessage(kMsgUnsupportedSpatial);

    ComPtr<IGmlGeometry> holder;
    operation->get_Geometry(holder.Put());
    ComPtr<IGeometry> geometry;
    if (holder) holder->get_Geometry(geometry.Put());
    if (!geometry) return E_UNEXPECTED;

    ComPtr<IOGCFilterExpPropertyName> propertyName;
    operation->get_PropertyName(propertyName.Put());
    // Without a property (FES 2.0 allows it) the empty field is the class's shape field.
    BString field = propertyName ? NameOf(propertyName.Get()) : BString(u"");
    if (propertyName && field.IsEmpty()) return E_UNEXPECTED;
    // Told here, in the published names: the data source would name its own table.
    BString shapeField;
    // A table that isn't a feature class leaves shapeField empty, and the comparison below is then
    // skipped. With a shape field named SHAPE, the property "shape" passes because case is
    // ignored, while "footprint" is refused.
    if (auto featureClass = AsKind<IFeatureClass>(table))
        featureClass->get_ShapeFieldName(shapeField.Put());
    if (!field.IsEmpty() && !shapeField.IsEmpty() && !field.EqualsNoCase(shapeField.Get())) {
        std::u16string message = u"The property " + std::u16string(field.View()) +
                                 u" is not the geometry of the feature type " +
                                 std::u16string(m_typeName.View()) + u".";
        return FailFilter(E_INVALIDARG, message.c_str());
    }

    LONG relation = spatialRelUndefined;
    BString pattern;
    HRESULT hr = GetSpatialRelation(code, &relation, &pattern);
    if (FAILED(hr)) return hr;
    spatialFilter->putref_Geometry(geometry.Get());
    spatialFilter->put_GeometryField(field.Get());
    spatialFilter->put_SpatialRel(relation);
    // The pattern is filled only for the relations that GetSpatialRelation expresses as a matrix,
    // so the named relations must not pass it on.
    if (relation == spatialRelRelation) spatialFilter->put_SpatialRelDescription(pattern.Get());
    return S_OK;
}

// Maps the operator code to a relation of the spatial filter. Disjoint and Equals are expressed as
// DE-9IM patterns, and for the others pattern stays as the caller left it. Beyond and DWithin end
// in the default branch, but TranslateSpatialOperation turns them away earlier with their own
// message.
HRESULT OGCFilter::GetSpatialRelation(LONG spatialCode, LONG* relation, BString* pattern) {
    switch (spatialCode) {
        case ogcSpatialCrosses:
            *relation = spatialRelCrosses;
            return S_OK;
        // The four F cells require that neither the interiors nor the boundaries of the two
        // geometries meet each other; the starred cells are free.
        case ogcSpatialDisjoint:
            *relation = spatialRelRelation;
            *pattern = BString(u"FF*FF****");
            return S_OK;
        case ogcSpatialIntersects:
        // A bounding box test is an intersection with the box, so it shares the relation of
        // Intersects.
        case ogcSpatialBBOX:
            *relation = spatialRelIntersects;
            return S_OK;
        case ogcSpatialTouches:
            *relation = spatialRelTouches;
            return S_OK;
        case ogcSpatialWithin:
            *relation = spatialRelWithin;
            return S_OK;
        case ogcSpatialContains:
            *relation = spatialRelContains;
            return S_OK;
        case ogcSpatialOverlaps:
            *relation = spatialRelOverlaps;
            return S_OK;
        // T demands that the interiors meet, and the F cells that no interior or boundary part of
        // either geometry lies in the exterior of the other.
        case ogcSpatialEquals:
            *relation = spatialRelRelation;
            *pattern = BString(u"T*F**FFF*");
            return S_OK;
        default:
            return FailFilter(E_INVALIDARG, u"Unrecognized spatial operator.");
    }
}

// Writes "(field sign value)" for the operators that kTemporal translates. The property and the
// literal are checked before the operator, so a filter with a bad literal and an unsupported
// operator reports the literal. The pieces are collected in locals, so text is unchanged on
// failure.
HRESULT OGCFilter::TranslateTemporalOperation(ITable* table, IOGCFilterTemporalOperation* operation,
                                              std::u16string& text) {
    LONG code = -1;
    operation->get_Operator(&code);
    ComPtr<IOGCFilterExpPropertyName> propertyName;
    operation->get_PropertyName(propertyName.Put());
    std::u16string field;
    if (!propertyName || FAILED(TranslatePropertyName(table, propertyName.Get(), field)) ||
        field.empty())
        return FailFilter(E_INVALIDARG, u"PropertyName in temporal operator has wrong syntax.");

    LONG fieldType = -1;
    // The field's type decides the form of the literal: quoted text for a string field, a date
    // literal for a date field.
    const bool quote = IsQuotedField(table, propertyName.Get(), &fieldType);
    ComPtr<IOGCFilterExpLiteral> literal;
    operation->get_Literal(literal.Put());
    std::u16string value;
    if (!literal || FAILED(TranslateLiteral(literal.Get(), value, quote, fieldType)) ||
        value.empty())
        return FailFilter(E_INVALIDARG, u"Literal in temporal operator has wrong syntax.");

    // The range check must precede the table access, because the code comes from the node and is
    // used directly as an index.
    if (code < 0 || code >= static_cast<LONG>(std::size(kTemporal)))
        return FailFilter(E_INVALIDARG, u"Unrecognized temporal operator.");
    const TemporalEntry& entry = kTemporal[code];
    if (!entry.sql) return FailFilter(E_INVALIDARG, entry.refusal);
    text += u"(" + field + entry.sql + value + u")";
    return S_OK;
}

// Joins the operands for And (code 0) and Or (code 1), or negates the single operand for Not (code
// 2). It appends straight to text while walking the operands, so after a failure text can hold an
// unfinished clause and the caller must discard it.
HRESULT OGCFilter::TranslateLogicalOperation(ITable* table, IOGCFilterLogicalOperation* operation,
                                             IQueryFilter* queryFilter, std::u16string& text,
                                             OGCFilterScope scope) {
    LONG code = -1;
    operation->get_Operator(&code);
    if (code < 0 || code > 2) return E_FAIL;
    ComPtr<IInterfaceArray> operands;
    HRESULT hr = operation->get_Operands(operands.Put());
    if (FAILED(hr)) return hr;
    LONG count = 0;
    if (operands) operands->get_Count(&count);

    // Gives null for an element that isn't a filter operation, which TranslateOperation then
    // answers with E_FAIL. A null operand array leaves count at 0, so this is never called on it.
    auto operand = [&](LONG i) {
        ComPtr<IUnknown> item;
        operands->get_Element(i, item.Put());
        return AsKind<IOGCFilterOperation>(item.Get());
    };

    if (code == 2) {
        if (count > 1) return FailFilterMessage(kMsgNotWithMoreOperands);
        ComPtr<IOGCFilterOperation> only = count == 1 ? operand(0) : nullptr;
        // Catches a spatial operand directly below Not before anything is written. One that sits
        // deeper, as in Not(And(BBOX, a=1)), is caught by TranslateOperation through underNot.
        if (IsSpatial(only.Get())) return FailFilterMessage(kMsgNotOfSpatial);
        text += u"( Not ";
        // The scope is copied and the flag only ever set, so an Or or Not further up stays in
        // force and sibling branches aren't affected. A Not without an operand passes null on and
        // fails.
        OGCFilterScope inner = scope;
        inner.underNot = true;
        hr = TranslateOperation(table, only.Get(), queryFilter, text, inner);
        if (FAILED(hr)) return hr;
        text += u")";
        return S_OK;
    }

    OGCFilterScope inner = scope;
    // And leaves the flag as inherited. In Or(And(BBOX, a=1), b=2) the inner And therefore still
    // sees underOr, and its BBOX is refused.
    if (code == 1) inner.underOr = true;
    text += u"(";
    bool first = true;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IOGCFilterOperation> item = operand(i);
        if (IsSpatial(item.Get())) {
            if (code == 1) return FailFilterMessage(kMsgOrOfSpatial);
            hr = TranslateOperation(table, item.Get(), queryFilter, text, inner);
            if (FAILED(hr)) return hr;
            // A spatial operand contributes no text, so it must neither write a separator nor
            // clear first. And(BBOX, a=1, b=2) becomes "((a=1) And (b=2))", with no And left
            // dangling at the front.
            continue;
        }
        if (!first) text += code == 0 ? u" And " : u" Or ";
        first = false;
        hr = TranslateOperation(table, item.Get(), queryFilter, text, inner);
        if (FAILED(hr)) return hr;
    }
    text += u")";
    return S_OK;
}

// Writes "(first sign second)", with the operand's own type deciding how the literal on the other
// side is written. The clause is built in part and appended only when both operands succeed.
HRESULT OGCFilter::TranslateComparison(ITable* table, IOGCFilterCompOper* comparison,
                                       std::u16string& text) {
    LONG code = -1;
    comparison->get_Operator(&code);
    const OLECHAR* sign = code >= 0 && code < static_cast<LONG>(std::size(kComparisonSigns))
                              ? kComparisonSigns[code]
                              : u"";
    ComPtr<IOGCFilterExpression> first, second;
    comparison->get_FirstExpression(first.Put());
    comparison->get_SecondExpression(second.Put());

    // A function is accepted here only as the first operand; as the second it reaches
    // TranslateExpression and is refused.
    if (auto function = AsKind<IOGCFilterExpFunction>(first.Get())) {
        std::u16string part = u"(";
        bool textResult = false;
        HRESULT hr = TranslateFunction(table, function.Get(), part, &textResult);
        if (FAILED(hr)) return hr;
        part += sign;
        // The function has no field type, hence -1, and its result kind takes the place of the
        // field's quoting rule: a text result makes the literal 5 quoted, any other leaves it a
        // bare number.
        hr = TranslateExpression(table, second.Get(), part, textResult, -1);
        if (FAILED(hr)) return hr;
        text += part + u")";
        return S_OK;
    }

    // The property may stand on either side, so 5 = NAME is treated like NAME = 5, and on a string
    // field the 5 is quoted in both. A property inside an arithmetic expression isn't looked for,
    // and the literals are then judged by their own form.
    ComPtr<IOGCFilterExpPropertyName> property = AsKind<IOGCFilterExpPropertyName>(first.Get());
    if (!property) property = AsKind<IOGCFilterExpPropertyName>(second.Get());
    LONG fieldType = -1;
    const bool quote = property && IsQuotedField(table, property.Get(), &fieldType);
    std::u16string part = u"(";
    HRESULT hr = TranslateExpression(table, first.Get(), part, quote, fieldType);
    if (FAILED(hr)) return hr;
    part += sign;
    hr = TranslateExpression(table, second.Get(), part, quote, fieldType);
    if (FAILED(hr)) return hr;
    text += part + u")";
    return S_OK;
}

// Translates the three expressions separately under the type of the tested property, then joins
// them. The tested expression appears twice in the result, which is why it is first written to a
// string of its own.
HRESULT OGCFilter::TranslateBetween(ITable* table, IOGCFilterCompOperIsBetween* between,
                                    std::u16string& text) {
    ComPtr<IOGCFilterExpression> expression, lower, upper;
    between->get_Expression(expression.Put());
    between->get_LowerBoundary(lower.Put());
    between->get_UpperBoundary(upper.Put());
    LONG fieldType = -1;
    bool quote = false;
    if (auto property = AsKind<IOGCFilterExpPropertyName>(expression.Get()))
        quote = IsQuotedField(table, property.Get(), &fieldType);
    std::u16string tested, low, high;
    HRESULT hr = TranslateExpression(table, expression.Get(), tested, quote, fieldType);
    if (SUCCEEDED(hr)) hr = TranslateExpression(table, lower.Get(), low, quote, fieldType);
    if (SUCCEEDED(hr)) hr = TranslateExpression(table, upper.Get(), high, quote, fieldType);
    if (FAILED(hr)) return hr;
    // Both bounds are inclusive. Bounds 10 and 20 on a numeric field F give "(10 <= F AND F <=
    // 20)".
    text += u"(" + low + u" <= " + tested + u" AND " + tested + u" <= " + high + u")";
    return S_OK;
}

// Rewrites the request's pattern in the workspace's wildcards. With request characters * ? ! and a
// workspace using % and _ but no enclosing escape, the literal "50%*" becomes the pattern 50!%%
// with an ESCAPE clause naming !: the first % is escaped data, the second is the translated *. A
// workspace that encloses escapes in [ and ] would get 50[%]% and no clause.
HRESULT OGCFilter::TranslateLike(ITable* table, IOGCFilterCompOperIsLike* like,
                                 std::u16string& text) {
    ComPtr<IOGCFilterExpPropertyName> propertyName;
    like->get_PropertyName(propertyName.Put());
    std::u16string field;
    HRESULT hr = TranslatePropertyName(table, propertyName.Get(), field);
    if (FAILED(hr)) return hr;
    ComPtr<IOGCFilterExpLiteral> literal;
    like->get_Literal(literal.Put());
    BString value, wildCard, singleChar, escapeChar;
    if (literal) literal->get_Value(value.Put());
    like->get_WildCard(wildCard.Put());
    like->get_SingleChar(singleChar.Put());
    like->get_EscapeChar(escapeChar.Put());
    if (wildCard.IsEmpty() && singleChar.IsEmpty())
        return FailFilter(E_INVALIDARG, u"IsLike operator requires a wildcard or a singleChar.");

    // The wildcard characters belong to the workspace, reached through the table's dataset. If any
    // link of table, dataset, workspace and ISQLSyntax is absent, the next probe gives null and
    // the method ends at the check for syntax.
    ComPtr<IDataset> dataset = AsKind<IDataset>(table);
    ComPtr<IWorkspace> workspace;
    if (dataset) dataset->get_Workspace(workspace.Put());
    ComPtr<ISQLSyntax> syntax = AsKind<ISQLSyntax>(workspace.Get());
    if (!syntax) return FailFilter(E_UNEXPECTED, u"Workspace doesn't support sql.");

    const OLECHAR wild = wildCard.IsEmpty() ? 0 : wildCard.View().front();
    const OLECHAR single = singleChar.IsEmpty() ? 0 : singleChar.View().front();
    const OLECHAR escape = escapeChar.IsEmpty() ? 0 : escapeChar.View().front();
    OLECHAR many = SpecialCharacter(syntax.Get(), sqlWildcardManyMatch);
    OLECHAR one = SpecialCharacter(syntax.Get(), sqlWildcardSingleMatch);
    const OLECHAR prefix = SpecialCharacter(syntax.Get(), sqlEscapeKeyPrefix);
    const OLECHAR suffix = SpecialCharacter(syntax.Get(), sqlEscapeKeySuffix);
    // A workspace without wildcards of its own takes the request's as they stand.
    if (!many) many = wild;
    if (!one) one = single;
    // The character of the ESCAPE clause, where the workspace has no enclosing escape: the
    // request's own, unless that is one the pattern cannot carry.
    OLECHAR sqlEscape = u'\\';
    if (escape && escape != u'\'' && escape != many && escape != one) sqlEscape = escape;

    // The pattern is built from the literal one character at a time: the request's wildcards
    // become the workspace's, and every other character, the workspace's wildcards included,
    // matches only itself.
    bool escapeClause = false;
    std::u16string pattern;
    // Writes a character that must match only itself. With a prefix the workspace's enclosing form
    // is used; otherwise sqlEscape goes in front and the ESCAPE clause becomes necessary. The
    // escape character itself counts as special, or it would swallow the character after it.
    auto literalChar = [&](OLECHAR c) {
        const bool special = c == many || c == one || (!prefix && c == sqlEscape) ||
                             (prefix && (c == prefix || c == suffix));
        if (special) {
            if (prefix) {
                pattern.push_back(prefix);
                pattern.push_back(c);
                if (suffix) pattern.push_back(suffix);
                return;
            }
            pattern.push_back(sqlEscape);
            escapeClause = true;
        }
        pattern.push_back(c);
    };
    const std::u16string_view v = value.View();
    for (size_t i = 0; i < v.size(); ++i) {
        const OLECHAR c = v[i];
        // The escape test comes first, so an escaped wildcard is taken as data: "!*" gives a plain
        // *. An escape at the very end has nothing to protect and falls through to the later
        // branches, normally as an ordinary character.
        if (escape && c == escape && i + 1 < v.size())
            literalChar(v[++i]);
        else if (wild && c == wild)
            pattern.push_back(many);
        else if (single && c == single)
            pattern.push_back(one);
        else
            literalChar(c);
    }
    text += u"(" + field + u" LIKE ";
    ogc_filter_sql::AppendQuoted(pattern, text);
    // The clause is written only when sqlEscape was really used, so a pattern without escaped
    // characters stays a plain LIKE.
    if (escapeClause) {
        text += u" ESCAPE ";
        ogc_filter_sql::AppendQuoted(std::u16string_view(&sqlEscape, 1), text);
    }
    text += u")";
    return S_OK;
}

// Needs no literal, so no field type is looked up; an unknown or missing property fails in
// TranslatePropertyName before text is touched.
HRESULT OGCFilter::TranslateIsNull(ITable* table, IOGCFilterCompOperIsNull* isNull,
                                   std::u16string& text) {
    ComPtr<IOGCFilterExpPropertyName> propertyName;
    isNull->get_PropertyName(propertyName.Put());
    std::u16string field;
    HRESULT hr = TranslatePropertyName(table, propertyName.Get(), field);
    if (FAILED(hr)) return hr;
    text += u"(" + field + u" IS NULL)";
    return S_OK;
}

// Appends one operand, recursing through arithmetic. Quote and fieldType describe the property on
// the other side of the comparison and matter only to literals, but they are handed down so that
// literals inside arithmetic follow them too. A null expression matches no kind and ends in the
// refusal below.
HRESULT OGCFilter::TranslateExpression(ITable* table, IOGCFilterExpression* expression,
                                       std::u16string& text, bool quote, LONG fieldType) {
    if (auto binary = AsKind<IOGCFilterExpBinary>(expression))
        return TranslateBinaryExpression(table, binary.Get(), text, quote, fieldType);
    if (auto literal = AsKind<IOGCFilterExpLiteral>(expression))
        return TranslateLiteral(literal.Get(), text, quote, fieldType);
    if (auto propertyName = AsKind<IOGCFilterExpPropertyName>(expression))
        return TranslatePropertyName(table, propertyName.Get(), text);
    // A function is written only as the first operand of a comparison; anywhere else the
    // comparison would lose an operand.
    return FailFilter(E_INVALIDARG,
                      u"A Function is allowed only as the first expression of a comparison.");
}

HRESULT OGCFilter::TranslateBinaryExpression(ITable* table, IOGCFilterExpBinary* binary,
                                             std::u16string& text, bool quote, LONG fieldType) {
    LONG code = -1;
    binary->get_Operator(&code);
    ComPtr<IOGCFilterExpression> left, right;
    binary->get_Left(left.Put());
    binary->get_Right(right.Put());
    // Each level adds its own parentheses, so SQL precedence can't regroup the tree. Adding 10 to
    // POP and multiplying by 2 gives "((POP + 10) * 2)".
    std::u16string part = u"(";
    HRESULT hr = TranslateExpression(table, left.Get(), part, quote, fieldType);
    if (FAILED(hr)) return hr;
    if (code >= 0 && code < static_cast<LONG>(std::size(kArithmeticSigns)))
        part += kArithmeticSigns[code];
    hr = TranslateExpression(table, right.Get(), part, quote, fieldType);
    if (FAILED(hr)) return hr;
    text += part + u")";
    return S_OK;
}

// Chooses the written form in a fixed order: quoted if the caller asks for it, a checked date for
// a date field, a bare number if it reads as one, and quoted text otherwise. The order matters: on
// a string field 007 must stay text, and on a date field a number must not get through as it is.
HRESULT OGCFilter::TranslateLiteral(IOGCFilterExpLiteral* literal, std::u16string& text, bool quote,
                                    LONG fieldType) {
    BString value;
    if (literal) literal->get_Value(value.Put());
    if (quote) {
        ogc_filter_sql::AppendQuoted(value.View(), text);
        return S_OK;
    }
    if (fieldType == fieldTypeDate) {
        // Date values reach the SQL only as checked date literals; a bare number would be
        // compared with the stored text and match nearly every dated row.
        if (ogc_filter_sql::AppendIsoDateLiteral(value.View(), text)) return S_OK;
        return FailFilter(E_INVALIDARG, u"The literal " + std::u16string(value.View()) +
                                            u" is not an ISO 8601 date or date-time.");
    }
    // Only text that passes IsNumber is appended without quoting; everything else goes through
    // AppendQuoted, so it can't be read as SQL syntax.
    if (ogc_filter_sql::IsNumber(value.View())) {
        text.append(value.View());
        return S_OK;
    }
    ogc_filter_sql::AppendQuoted(value.View(), text);
    return S_OK;
}

// Resolves the requested name to a field of the table and appends that field's own name as an SQL
// identifier. An empty name, a null table and an unknown field all end in the same refusal.
HRESULT OGCFilter::TranslatePropertyName(ITable* table, IOGCFilterExpPropertyName* propertyName,
                                         std::u16string& text) {
    BString name = NameOf(propertyName);
    LONG index = -1;
    ComPtr<IFields> fields;
    ComPtr<IField> field;
    if (!name.IsEmpty() && table && SUCCEEDED(table->FindField(name.Get(), &index)) && index >= 0 &&
        SUCCEEDED(table->get_Fields(fields.Put())) &&
        SUCCEEDED(fields->get_Field(index, field.Put())) && field) {
        // The name is read back from the field, so the SQL carries the table's spelling and not
        // the request's.
        BString fieldName;
        field->get_Name(fieldName.Put());
        KwAppendSqlIdentifier(fieldName.View(), text);
        return S_OK;
    }
    return FailFilter(E_INVALIDARG, u"The property " + std::u16string(name.View()) +
                                        u" is not a property of the feature type.");
}
