// The Function element: one of the SQL functions the data sources share, with checked operands.
#include <algorithm>

#include "gdb/sql_identifier.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/wfs2_filter_translator.h"

using filter_reading::Children;
using filter_reading::ElementText;

namespace {

// How an operand stands in the function's SQL text.
enum class Slot {
    Field,    // a published field, as a delimited identifier
    Bare,     // a decimal number, or a published field
    Text,     // a string literal
    TrimMode  // LEADING, TRAILING or BOTH
};

enum class Form {
    Call,       // NAME("t1") or NAME("t1",t2)
    Concat,     // CONCAT("t1","t2")
    Position,   // POSITION("t1" IN 't2')
    Substring,  // SUBSTRING("t1" FROM t2 FOR t3)
    Trim        // TRIM(t1 't2' FROM "t3")
};

struct Function {
    const char16_t* name;
    Form form;
    int operands;
    Slot slots[3];
    bool text;  // the result is text
};

const Function kFunctions[] = {
    {u"CHAR_LENGTH", Form::Call, 1, {Slot::Field}, false},
    {u"CONCAT", Form::Concat, 2, {Slot::Field, Slot::Field}, true},
    {u"LOWER", Form::Call, 1, {Slot::Field}, true},
    {u"POSITION", Form::Position, 2, {Slot::Field, Slot::Text}, false},
    {u"SUBSTRING", Form::Substring, 3, {Slot::Field, Slot::Bare, Slot::Bare}, true},
    {u"TRIM", Form::Trim, 3, {Slot::TrimMode, Slot::Text, Slot::Field}, true},
    {u"UPPER", Form::Call, 1, {Slot::Field}, true},
    {u"ABS", Form::Call, 1, {Slot::Field}, false},
    {u"ACOS", Form::Call, 1, {Slot::Field}, false},
    {u"ASIN", Form::Call, 1, {Slot::Field}, false},
    {u"ATAN", Form::Call, 1, {Slot::Field}, false},
    {u"CEILING", Form::Call, 1, {Slot::Field}, false},
    {u"COS", Form::Call, 1, {Slot::Field}, false},
    {u"FLOOR", Form::Call, 1, {Slot::Field}, false},
    {u"LOG", Form::Call, 1, {Slot::Field}, false},
    {u"LOG10", Form::Call, 1, {Slot::Field}, false},
    {u"MOD", Form::Call, 2, {Slot::Field, Slot::Bare}, false},
    {u"POWER", Form::Call, 2, {Slot::Field, Slot::Bare}, false},
    {u"ROUND", Form::Call, 2, {Slot::Field, Slot::Bare}, false},
    {u"SIGN", Form::Call, 1, {Slot::Field}, false},
    {u"SIN", Form::Call, 1, {Slot::Field}, false},
    {u"TAN", Form::Call, 1, {Slot::Field}, false},
    {u"TRUNCATE", Form::Call, 2, {Slot::Field, Slot::Bare}, false},
};

// An optional minus, digits, optionally a point and digits.
bool IsPlainNumber(std::u16string_view text) {
    size_t i = text.empty() || text[0] != u'-' ? 0 : 1;
    const size_t start = i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
    if (i == start) return false;
    if (i == text.size()) return true;
    if (text[i] != u'.') return false;
    const size_t fraction = ++i;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
    return i > fraction && i == text.size();
}

std::u16string StringLiteral(std::u16string_view text) {
    std::u16string out(1, u'\'');
    for (char16_t c : text) {
        if (c == u'\'') out += u'\'';
        out += c;
    }
    return out + u'\'';
}

// How deep Functions nest in this one and its operands (1 for plain operands), counted no
// further than one past limit, so the count costs no more than the elements it passes.
int FunctionDepth(IXMLReader* reader, int limit) {
    int deepest = 1;
    if (limit <= 1) return deepest;
    Children child(reader);
    for (bool more = child.Entered(); more; more = child.Next())
        if (IsFilterElement(reader, u"Function"))
            deepest = std::max(deepest, 1 + FunctionDepth(reader, limit - 1));
    return deepest;
}

}  // namespace

bool WFS2FilterTranslator::ReadFunction(IXMLReader* reader, std::u16string& sql,
                                        std::u16string& resultKind) {
    sql.clear();
    resultKind.clear();
    if (!IsFilterElement(reader, u"Function")) return false;
    if (FunctionDepth(reader, kMaxNesting + 1) > kMaxNesting) {
        ReportError(u"Operator 'Function' : functions nest deeper than 64 levels.");
        return false;
    }
    const std::u16string name = ReadAttribute(reader, nullptr, u"name");
    const long n = countChildElements(reader);
    const Function* function = nullptr;
    for (const Function& f : kFunctions) {
        if (name == f.name) {
            function = &f;
            break;
        }
    }
    if (!function) {
        ReportError(u"Operator 'Function' : unknown name of function.");
        return false;
    }
    if (n != function->operands) {
        ReportError(u"Operator 'Function' " + name + u" requires " +
                    std::u16string(1, static_cast<char16_t>(u'0' + function->operands)) +
                    (function->operands == 1 ? u" operand." : u" operands."));
        return false;
    }
    std::u16string t[3];
    {
        Children child(reader);
        for (int i = 0; i < function->operands; ++i) {
            if (i > 0 && !child.Next()) break;
            t[i] = ElementText(reader);
        }
    }
    // Each operand becomes SQL only in the form its slot allows: a field of the catalog, a
    // checked number or a string literal.
    std::u16string sqlOperand[3];
    for (int i = 0; i < function->operands; ++i) {
        const std::u16string trimmed = intake::Trim(t[i]);
        switch (function->slots[i]) {
            case Slot::TrimMode:
                if (t[i] != u"LEADING" && t[i] != u"TRAILING" && t[i] != u"BOTH") {
                    ReportError(u"Operator 'Function' TRIM has invalid mode '" + t[i] + u"'.");
                    return false;
                }
                sqlOperand[i] = t[i];
                continue;
            case Slot::Text:
                sqlOperand[i] = StringLiteral(t[i]);
                continue;
            case Slot::Bare:
                if (IsPlainNumber(trimmed)) {
                    sqlOperand[i] = trimmed;
                    continue;
                }
                [[fallthrough]];
            case Slot::Field: {
                const std::u16string field = PublishedField(trimmed);
                if (field.empty()) {
                    ReportError(u"Operator 'PropertyName' has invalid value '" + t[i] + u"'.");
                    return false;
                }
                sqlOperand[i] = KwSqlIdentifier(field);
                continue;
            }
        }
    }
    const std::u16string& a = sqlOperand[0];
    const std::u16string& b = sqlOperand[1];
    const std::u16string& c = sqlOperand[2];
    switch (function->form) {
        case Form::Call:
            sql = name + u"(" + a + (function->operands == 2 ? u"," + b : u"") + u")";
            break;
        case Form::Concat:
            sql = u"CONCAT(" + a + u"," + b + u")";
            break;
        case Form::Position:
            sql = u"POSITION(" + a + u" IN " + b + u")";
            break;
        case Form::Substring:
            sql = u"SUBSTRING(" + a + u" FROM " + b + u" FOR " + c + u")";
            break;
        case Form::Trim:
            sql = u"TRIM(" + a + u" " + b + u" FROM " + c + u")";
            break;
    }
    if (function->text) resultKind = u"quote";
    return true;
}
