// The SQL functions a filter may call.
#include <string_view>

#include "classic/ogc_filter.h"
#include "classic/ogc_filter_element.h"
#include "classic/ogc_filter_sql_text.h"
#include "classic/published_field.h"
#include "gdb/sql_identifier.h"
#include "core/case_map.h"
#include "core/interface_array.h"
#include "module/messages.h"

namespace {

constexpr unsigned kMsgFunctionInvalid = 12077;

// How an operand is written in its place of the template.
enum class Slot {
    // The operand's text is taken as a field name and must resolve through FunctionField, or the
    // whole call is refused.
    Field,    // "%s": a field, as a quoted identifier
    Text,     // '%s': a quoted text
    Number,   // %s: a number as it stands, any other text quoted
    // Written without quotes, so only these three words are let through.
    Keyword,  // %s: LEADING, TRAILING or BOTH
};

// One function and its SQL template. A call with n operands uses n + 1 pieces, so four pieces
// allow at most three operands.
struct FunctionEntry {
    std::u16string_view name;
    // Passed to the caller of TranslateFunction, to tell a call that yields text from one that
    // yields a number.
    bool textResult;
    // The template's pieces around the operands: prefix, then operand i and pieces[i + 1].
    std::u16string_view pieces[4];
    // Indexed by place in the template, not by operand; entries past count are never read.
    Slot slots[3];
    // Every entry now uses document order; another order would let a template place its operands
    // differently from the request.
    int order[3];  // which operand fills the i-th place
    int count;
};

// The full list of callable functions: a name without an entry is refused. A new entry needs count
// + 1 pieces and a slot and order value for each place.
constexpr FunctionEntry kFunctions[] = {
    {u"CHAR_LENGTH", false, {u"CHAR_LENGTH(", u")"}, {Slot::Field}, {0}, 1},
    {u"CONCAT", true, {u"CONCAT(", u",", u")"}, {Slot::Field, Slot::Field}, {0, 1}, 2},
    {u"LOWER", true, {u"LOWER(", u")"}, {Slot::Field}, {0}, 1},
    {u"POSITION", false, {u"POSITION(", u" IN ", u")"}, {Slot::Field, Slot::Text}, {0, 1}, 2},
    {u"SUBSTRING",
     true,
     {u"SUBSTRING(", u" FROM ", u" FOR ", u")"},
     {Slot::Field, Slot::Number, Slot::Number},
     {0, 1, 2},
     3},
    {u"TRIM",
     true,
     {u"TRIM(", u" ", u" FROM ", u")"},
     {Slot::Keyword, Slot::Text, Slot::Field},
     {0, 1, 2},
     3},
    {u"UPPER", true, {u"UPPER(", u")"}, {Slot::Field}, {0}, 1},
    {u"ABS", false, {u"ABS(", u")"}, {Slot::Field}, {0}, 1},
    {u"ACOS", false, {u"ACOS(", u")"}, {Slot::Field}, {0}, 1},
    {u"ASIN", false, {u"ASIN(", u")"}, {Slot::Field}, {0}, 1},
    {u"ATAN", false, {u"ATAN(", u")"}, {Slot::Field}, {0}, 1},
    {u"CEILING", false, {u"CEILING(", u")"}, {Slot::Field}, {0}, 1},
    {u"COS", false, {u"COS(", u")"}, {Slot::Field}, {0}, 1},
    {u"FLOOR", false, {u"FLOOR(", u")"}, {Slot::Field}, {0}, 1},
    {u"LOG", false, {u"LOG(", u")"}, {Slot::Field}, {0}, 1},
    {u"LOG10", false, {u"LOG10(", u")"}, {Slot::Field}, {0}, 1},
    {u"MOD", false, {u"MOD(", u",", u")"}, {Slot::Field, Slot::Number}, {0, 1}, 2},
    {u"POWER", false, {u"POWER(", u",", u")"}, {Slot::Field, Slot::Number}, {0, 1}, 2},
    {u"ROUND", false, {u"ROUND(", u",", u")"}, {Slot::Field, Slot::Number}, {0, 1}, 2},
    {u"SIGN", false, {u"SIGN(", u")"}, {Slot::Field}, {0}, 1},
    {u"SIN", false, {u"SIN(", u")"}, {Slot::Field}, {0}, 1},
    {u"TAN", false, {u"TAN(", u")"}, {Slot::Field}, {0}, 1},
    {u"TRUNCATE", false, {u"TRUNCATE(", u",", u")"}, {Slot::Field, Slot::Number}, {0, 1}, 2},
};

// Ignores case, so lower finds LOWER. The SQL is then built from the entry's pieces, so the
// request's own spelling of the name does not reach it.
const FunctionEntry* FindFunction(std::u16string_view name) {
    for (const FunctionEntry& entry : kFunctions)
        if (KwEqualsNoCase(name, entry.name)) return &entry;
    return nullptr;
}

std::u16string Upper(std::u16string_view text) {
    std::u16string upper;
    for (OLECHAR c : text) upper.push_back(KwToUpper(c));
    return upper;
}

}  // namespace

// Resolves an operand's text to a field of the table, in two steps: through the name manager when
// there is one, then by lookup in the table. False means the name is not usable, whatever the
// cause.
bool OGCFilter::FunctionField(ITable* table, std::u16string_view name, BString* field) {
    BString candidate(name);
    if (m_nameManager) {
        // Only published properties of the queried type, never a hidden column.
        if (FAILED(classic_names::PublishedField(m_nameManager.Get(), name, m_typeName.View(),
                                                 &candidate)) ||
            candidate.IsEmpty())
            return false;
    }
    // Starts negative so that a lookup which succeeds without setting it still counts as not
    // found.
    LONG index = -1;
    ComPtr<IFields> fields;
    ComPtr<IField> found;
    if (!table || FAILED(table->FindField(candidate.Get(), &index)) || index < 0 ||
        FAILED(table->get_Fields(fields.Put())) || FAILED(fields->get_Field(index, found.Put())) ||
        !found)
        return false;
    // Returns the name the table's field reports, not the candidate, so the SQL carries the
    // table's spelling.
    return SUCCEEDED(found->get_Name(field->Put()));
}

// Writes the call for a function node onto the end of text. The entry found by name fixes the
// number of operands and how each is written; any mismatch ends in the same wrong arguments
// message.
HRESULT OGCFilter::TranslateFunction(ITable* table, IOGCFilterExpFunction* function,
                                     std::u16string& text, bool* textResult) {
    *textResult = false;
    BString name;
    function->get_Name(name.Put());
    auto fail = [&]() {
        std::u16string detail =
            u"Function " + std::u16string(name.View()) + u" has wrong arguments.";
        return FailFilterMessage(kMsgFunctionInvalid, detail.c_str());
    };

    const FunctionEntry* entry = FindFunction(name.View());
    if (!entry) return fail();
    ComPtr<IInterfaceArray> operands;
    if (FAILED(function->get_Operands(operands.Put())) || !operands) return fail();
    // Stays 0 if the count cannot be read, and since each entry takes at least one operand, that
    // is refused too.
    LONG count = 0;
    operands->get_Count(&count);
    if (count != entry->count) return fail();

    // For SUBSTRING with NAME, 1 and 3 this starts as SUBSTRING( and the loop adds "NAME" FROM,
    // then 1 FOR, then 3 and the closing bracket, giving SUBSTRING("NAME" FROM 1 FOR 3).
    std::u16string call(entry->pieces[0]);
    for (int i = 0; i < entry->count; ++i) {
        ComPtr<IUnknown> item;
        operands->get_Element(entry->order[i], item.Put());
        ComPtr<IOGCFilterExpLiteral> literal;
        // A failed get_Element shows up here as a null item.
        if (!item ||
            FAILED(item->QueryInterface(IidOf<IOGCFilterExpLiteral>(), literal.PutVoid())) ||
            !literal)
            return fail();
        BString value;
        literal->get_Value(value.Put());
        switch (entry->slots[i]) {
            case Slot::Field: {
                BString field;
                if (!FunctionField(table, value.View(), &field)) return fail();
                KwAppendSqlIdentifier(field.View(), call);
                break;
            }
            case Slot::Text:
                ogc_filter_sql::AppendQuoted(value.View(), call);
                break;
            case Slot::Number:
                ogc_filter_sql::AppendNumberOrQuoted(value.View(), call);
                break;
            case Slot::Keyword: {
                // Raised to upper case first, so both is accepted and written as BOTH.
                std::u16string keyword = Upper(value.View());
                if (keyword != u"LEADING" && keyword != u"TRAILING" && keyword != u"BOTH")
                    return fail();
                call += keyword;
                break;
            }
        }
        call += entry->pieces[i + 1];
    }
    // Appended only once every operand has passed, so a refused call leaves the caller's text
    // unchanged.
    text += call;
    *textResult = entry->textResult;
    return S_OK;
}
