// Temporal operators of the filter translator: the ones that are comparisons of two values.
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/wfs2_filter_translator.h"

using filter_reading::Children;

namespace {

// The same split as in the spatial table: element is what the request may say, name is what
// messages show, as with Begun and BegunBy.
struct TemporalOperator {
    const char16_t* element;
    const char16_t* name;
    // Carries its own spaces, because it is joined directly between the two operands.
    const char16_t* comparison;  // null: refused
};

const TemporalOperator kTemporalOperators[] = {
    {u"After", u"After", u" > "},
    {u"Before", u"Before", u" < "},
    {u"Begins", u"Begins", u" >= "},
    {u"Ends", u"Ends", u" <= "},
    {u"BegunBy", u"BegunBy", nullptr},
    {u"Begun", u"BegunBy", nullptr},
    {u"TContains", u"TContains", nullptr},
    {u"During", u"During", nullptr},
    // Equal instants: LIKE has no meaning for dates and PostgreSQL refuses it on them.
    {u"TEquals", u"TEquals", u" = "},
    {u"TOverlaps", u"TOverlaps", nullptr},
    {u"Meets", u"Meets", nullptr},
    {u"OverlappedBy", u"OverlappedBy", nullptr},
    {u"MetBy", u"MetBy", nullptr},
    {u"EndedBy", u"EndedBy", nullptr},
    {u"AnyInteracts", u"AnyInteracts", nullptr},
};

}  // namespace

// False without a message means the element is no temporal operator. A supported one becomes a
// plain comparison: After with operands a and b gives (a > b).
bool WFS2FilterTranslator::ReadTemporalOperator(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    const TemporalOperator* match = filter_reading::MatchElement(reader, kTemporalOperators);
    if (!match) return false;
    const std::u16string op = match->name;
    const long n = countChildElements(reader);
    if (n != 1 && n != 2) {
        ReportError(u"Operator '" + op + u"' requires 1 or 2 operands.");
        return false;
    }
    std::u16string a, b;
    {
        Children child(reader);
        if (!ReadExpression(reader, a, u""))
            ReportError(u"Operator '" + op + u"' : first operand is wrong.");
        // The second operand is read to suit the first, so the two reads can't change places.
        const std::u16string kind = QuotingOf(a);
        if (!child.Next() || !ReadExpression(reader, b, kind))
            ReportError(u"Operator '" + op + u"' : second operand is wrong.");
    }
    // Tested after the operands, so mistakes in them are reported for a refused operator as well.
    // It must stay ahead of the line that builds the SQL, since a null pointer can't be added to a
    // string.
    if (!match->comparison) {
        ReportError(u"Operator '" + op + u"' not supported.");
        return false;
    }
    sql = u"(" + a + match->comparison + b + u")";
    return true;
}
