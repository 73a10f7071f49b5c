// Binary comparisons, arithmetic, literals and property references of the filter translator.
#include "gdb/sql_identifier.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/wfs2_filter_translator.h"

using filter_reading::Children;
using filter_reading::ElementText;

namespace {

// The value without one enclosing pair of apostrophes or double quotes.
std::u16string_view Unquoted(std::u16string_view value) {
    // The length test keeps a lone apostrophe from counting as both ends of a pair. Only the
    // outermost pair goes, and both ends must be the same character.
    if (value.size() >= 2 && ((value.front() == u'\'' && value.back() == u'\'') ||
                              (value.front() == u'"' && value.back() == u'"')))
        return value.substr(1, value.size() - 2);
    return value;
}

// O'Brien becomes 'O''Brien', and a value that arrives as 'abc' does not get a second pair.
// Without the doubling an apostrophe in the value would end the literal and the rest would be read
// as SQL.
std::u16string StringLiteral(std::u16string_view value) {
    std::u16string out(1, u'\'');
    for (char16_t c : Unquoted(value)) {
        if (c == u'\'') out += u'\'';
        out += c;
    }
    out += u'\'';
    return out;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Optional sign, digits with at most one point (at least one digit), optional exponent.
bool IsDecimalNumber(std::u16string_view text) {
    // An accepted text goes into the clause without quotes, so nothing but a number may pass.
    // "-1.5e3", ".5" and "5." are accepted; "", ".", "1e" and "1.2.3" are not.
    size_t i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i]))
            ++digits;
        else if (text[i] == u'.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
        const size_t start = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        if (i == start) return false;
    }
    // Leftover characters refuse the text: "12 a" stops at the blank and is quoted as text
    // instead.
    return i == text.size();
}

// Checks the length itself, so callers may ask for positions beyond the end. The value is
// meaningful only when the result is true.
bool Digits(std::u16string_view text, size_t pos, size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (size_t k = 0; k < count; ++k) {
        if (!IsDigit(text[pos + k])) return false;
        value = value * 10 + (text[pos + k] - u'0');
    }
    return true;
}

// An XML Schema date or dateTime (seconds, fraction and zone optional), which is what the
// data source takes as a date literal.
bool IsDateText(std::u16string_view raw) {
    // None of these is initialised; each is read only after Digits has returned true for it, which
    // the order within the conditions guarantees.
    int y, mo, d, h, mi, s, zh, zm;
    if (raw.size() < 10 || !Digits(raw, 0, 4, y) || raw[4] != u'-' || !Digits(raw, 5, 2, mo) ||
        raw[7] != u'-' || !Digits(raw, 8, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31)
        return false;
    if (raw.size() == 10) return true;
    // For 2020-01-02T03:04 the separator is at 10, the hour at 11, the colon at 13 and the minutes
    // at 14; p then becomes 16, the end of the text, and the value is accepted.
    size_t p = 10;
    if ((raw[p] != u'T' && raw[p] != u' ') || !Digits(raw, p + 1, 2, h) || p + 3 >= raw.size() ||
        raw[p + 3] != u':' || !Digits(raw, p + 4, 2, mi) || h > 23 || mi > 59)
        return false;
    p += 6;
    if (p < raw.size() && raw[p] == u':') {
        // 60 is let through for a leap second.
        if (!Digits(raw, p + 1, 2, s) || s > 60) return false;
        p += 3;
        if (p < raw.size() && raw[p] == u'.') {
            const size_t start = ++p;
            while (p < raw.size() && IsDigit(raw[p])) ++p;
            if (p == start) return false;
        }
    }
    if (p == raw.size()) return true;
    const std::u16string_view zone = raw.substr(p);
    if (zone == u"Z") return true;
    // A numeric zone must have exactly six characters, so +02:00 passes and +0200 does not.
    return zone.size() == 6 && (zone[0] == u'+' || zone[0] == u'-') && Digits(raw, p + 1, 2, zh) &&
           zone[3] == u':' && Digits(raw, p + 4, 2, zm) && zh <= 14 && zm <= 59;
}

// Pairs an element's local name with its SQL operator. The text carries its own blanks, so
// operands can be joined to it directly, and it also appears in the error messages.
struct Operator {
    const char16_t* element;
    const char16_t* text;
};

// Reads the two operands of a comparison or arithmetic element; the second one's literal is
// quoted by secondKind(first).
template <class SecondKind>
void ReadTwoOperands(WFS2FilterTranslator& t, IXMLReader* reader, const std::u16string& op,
                     std::u16string_view firstKind, SecondKind secondKind, std::u16string& first,
                     std::u16string& second) {
    // Moves the reader to the first child. Callers have to make sure beforehand that there are
    // exactly two child elements, since nothing here checks that the first exists. A bad operand
    // is only reported, not returned: the caller still builds its SQL, and the report entry makes
    // readFilter refuse the filter.
    Children child(reader);
    if (!t.ReadExpression(reader, first, firstKind))
        t.ReportError(u"Operator '" + op + u"' : first operand is wrong.");
    // The first operand must be complete before this call, since its SQL decides how the second is
    // quoted. If the first is a field of kind "quote", a literal 5 after it becomes '5' rather
    // than a number.
    const std::u16string kind = secondKind(first);
    if (!child.Next() || !t.ReadExpression(reader, second, kind))
        t.ReportError(u"Operator '" + op + u"' : second operand is wrong.");
}

}  // namespace

// Kind "quote" makes 007 into '007', and kind "date" puts the keyword date before the quoted text.
// With any other kind, " 42 " becomes the bare number 42 and abc becomes 'abc'.
std::u16string QuoteSqlLiteral(std::u16string_view kind, std::u16string_view value) {
    if (intake::EqualsNoCase(kind, u"quote")) return StringLiteral(value);
    if (intake::EqualsNoCase(kind, u"date")) return u"date " + StringLiteral(value);
    const std::u16string trimmed = intake::Trim(value);
    if (IsDecimalNumber(trimmed)) return trimmed;
    return StringLiteral(value);
}

bool WFS2FilterTranslator::ReadBinaryComparison(IXMLReader* reader, std::u16string& sql) {
    static const Operator kOperators[] = {
        {u"PropertyIsEqualTo", u" = "},
        {u"PropertyIsNotEqualTo", u" <> "},
        {u"PropertyIsLessThan", u" < "},
        {u"PropertyIsGreaterThan", u" > "},
        {u"PropertyIsLessThanOrEqualTo", u" <= "},
        {u"PropertyIsGreaterThanOrEqualTo", u" >= "},
    };
    sql.clear();
    const Operator* match = filter_reading::MatchElement(reader, kOperators);
    if (!match) return false;
    const std::u16string op = match->text;
    // Has to be checked while the reader is still on the operator element; ReadTwoOperands would
    // leave a third child unread without a word.
    if (countChildElements(reader) != 2) {
        ReportError(u"Operator '" + op + u"' requires 2 operands.");
        return false;
    }
    std::u16string first, second;
    // The first operand gets an empty kind because nothing is known yet about the other side, so a
    // date written first arrives here as a plain quoted text.
    ReadTwoOperands(
        *this, reader, op, u"", [&](const std::u16string& a) { return QuotingOf(a); }, first,
        second);
    // A text literal written before a date property is read as that property's values are, so
    // that a date-time compares as an instant whichever side it is on.
    if (first.size() >= 2 && first.front() == u'\'' && first.back() == u'\'' &&
        intake::EqualsNoCase(QuotingOf(second), u"date")) {
        std::u16string value;
        // Runs between the enclosing apostrophes and undoes the doubling of StringLiteral, so that
        // the check and the message see the value as it was sent: 'a''b' gives a'b.
        for (size_t i = 1; i + 1 < first.size(); ++i) {
            value += first[i];
            if (first[i] == u'\'' && first[i + 1] == u'\'') ++i;  // a doubled quote
        }
        if (!IsDateText(intake::Trim(value))) {
            ReportError(u"Operator 'Literal' has invalid date value '" + value + u"'.");
            return false;
        }
        // The literal is already quoted, so the keyword is enough: '2020-01-02' becomes date
        // '2020-01-02'.
        first = u"date " + first;
    }
    sql = first + op + second;
    return true;
}

bool WFS2FilterTranslator::ReadArithmetic(IXMLReader* reader, std::u16string& sql,
                                          std::u16string_view kind) {
    static const Operator kOperators[] = {
        {u"Add", u" + "}, {u"Sub", u" - "}, {u"Mul", u" * "}, {u"Div", u" / "}};
    sql.clear();
    const Operator* match = filter_reading::MatchElement(reader, kOperators);
    if (!match) return false;
    const std::u16string op = match->text;
    // Must exist before the operands are read, because they can come back to this method through
    // ReadExpression, and it has to live until they are done.
    const NestingLevel level(*this, match->element);
    if (level.TooDeep()) return false;
    if (countChildElements(reader) != 2) {
        ReportError(u"Operator '" + op + u"' requires 2 operands.");
        return false;
    }
    std::u16string a, b;
    // Both operands take the kind of the surrounding expression; unlike in a comparison, the first
    // does not decide for the second.
    const std::u16string both(kind);
    ReadTwoOperands(
        *this, reader, op, both, [&](const std::u16string&) { return both; }, a, b);
    // The parentheses keep the nesting of the elements: Mul over Add(A, 1) and 2 gives ((A + 1) *
    // 2), which would otherwise be computed as A + 1 * 2.
    sql = u"(" + a + op + b + u")";
    return true;
}

bool WFS2FilterTranslator::ReadLiteral(IXMLReader* reader, std::u16string& sql,
                                       std::u16string_view kind) {
    sql.clear();
    if (!IsFilterElement(reader, u"Literal")) return false;
    const std::u16string text = ElementText(reader);
    // An empty literal is refused, not read as an empty string.
    if (text.empty()) {
        ReportError(u"Operator 'Literal' is empty.");
        return false;
    }
    // A text the data source cannot read as a date would fail the whole query later, with a
    // message that names nothing of the request.
    if (intake::EqualsNoCase(kind, u"date") && !IsDateText(intake::Trim(Unquoted(text)))) {
        ReportError(u"Operator 'Literal' has invalid date value '" + text + u"'.");
        return false;
    }
    // QuoteSqlLiteral does not check dates itself; the test above has to come first.
    sql = QuoteSqlLiteral(kind, text);
    return true;
}

// The kind is ignored, because a field has its own type and is never quoted as a literal.
bool WFS2FilterTranslator::ReadValueReference(IXMLReader* reader, std::u16string& sql,
                                              std::u16string_view) {
    sql.clear();
    const bool propertyName = IsFilterElement(reader, u"PropertyName");
    if (!propertyName && !IsFilterElement(reader, u"ValueReference")) return false;
    const std::u16string element = propertyName ? u"PropertyName" : u"ValueReference";
    // Checked before the text is read, and only for PropertyName.
    if (propertyName && countChildElements(reader) > 0) {
        ReportError(u"Operator 'PropertyName' requires 0 operands.");
        return false;
    }
    const std::u16string text = ElementText(reader);
    if (text.empty()) {
        ReportError(u"Operator '" + element + u"' is empty.");
        return false;
    }
    // Only published fields resolve, so an unknown or hidden name never reaches the clause.
    const std::u16string field = PublishedField(text);
    if (field.empty()) {
        ReportError(u"Operator '" + element + u"' has invalid value '" + text + u"'.");
        return false;
    }
    // The clause gets the catalog's field name, not the text of the request.
    sql = KwSqlIdentifier(field);
    return true;
}
