// And, Or and Not of the filter translator.
#include <iterator>
#include <vector>

#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/wfs2_filter_translator.h"

using filter_reading::Children;

namespace {

// Counts an Or or Not around the operands read while it lives.
class Disjunction {
  public:
    // The counter is the translator's own member, held by reference, so every handler called while
    // this object lives sees the raised value. With active false both ends leave it alone, which
    // lets And declare the same scope as Or.
    Disjunction(int& depth, bool active) : m_depth(depth), m_active(active) {
        if (m_active) ++m_depth;
    }
    ~Disjunction() {
        if (m_active) --m_depth;
    }
    // A copy would lower the counter a second time for a single raise, so copying is ruled out.
    Disjunction(const Disjunction&) = delete;
    Disjunction& operator=(const Disjunction&) = delete;

  private:
    int& m_depth;
    bool m_active;
};

// The name of the operand at index i in an operand message.
std::u16string OperandName(size_t i) {
    static const char16_t* const kOrdinals[] = {u"first", u"second", u"third", u"fourth", u"fifth"};
    if (i < std::size(kOrdinals)) return kOrdinals[i];
    std::u16string number;
    // Digits come out lowest first and are put in front: index 11 gives n = 12, then "2", then
    // "12".
    for (size_t n = i + 1; n > 0; n /= 10) number.insert(number.begin(), u'0' + n % 10);
    return u"operand " + number;
}

}  // namespace

// False without a message means the element is neither And nor Or. True can come with an empty
// sql, when the operands were spatial constraints only.
bool WFS2FilterTranslator::ReadBinaryLogical(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    std::u16string op;
    if (IsFilterElement(reader, u"And"))
        op = u"And";
    else if (IsFilterElement(reader, u"Or"))
        op = u"Or";
    else
        return false;
    const NestingLevel level(*this, op);
    if (level.TooDeep()) return false;
    // Every filter encoding lets And and Or join two or more operands.
    const long count = countChildElements(reader);
    if (count < 2) {
        ReportError(u"Operator '" + op + u"' requires 2 or more operands.");
        return false;
    }
    std::vector<std::u16string> operands;
    {
        Children child(reader);
        // The depth counts the enclosing operators too: an And inside an Or adds nothing itself,
        // yet its operands still see a depth of 1 and may not be spatial.
        Disjunction scope(m_disjunctionDepth, op == u"Or");
        for (long i = 0; i < count; ++i) {
            if (i > 0 && !child.Next()) {
                ReportError(u"Operator '" + op + u"' : " + OperandName(i) + u" operand is wrong.");
                break;
            }
            std::u16string operand;
            if (ReadPredicate(reader, operand)) {
                // A nested And of spatial constraints alone reads well but has no SQL. Leaving it
                // out keeps an empty pair of parentheses from the joined text.
                if (!operand.empty()) operands.push_back(std::move(operand));
                continue;
            }
            // A spatial constraint holds for the whole filter, which is right only when no Or
            // or Not encloses it.
            std::u16string spatial;
            // Tried only after ReadPredicate has refused the element. The constraint is kept in
            // the translator's members, so the text in spatial is not joined to the operands.
            const bool isSpatial = ReadSpatialOperator(reader, spatial);
            if (!isSpatial || m_disjunctionDepth > 0)
                ReportError(u"Operator '" + op + u"' : " + OperandName(i) + u" operand is wrong.");
        }
    }
    // A BBOX and one comparison under And leave a single operand, which needs no operator. Three
    // operands a, b and c give ((a) And (b) And (c)).
    if (operands.size() == 1) {
        sql = std::move(operands.front());
    } else if (!operands.empty()) {
        sql = u"(";
        for (size_t i = 0; i < operands.size(); ++i) {
            if (i > 0) sql += u" " + op + u" ";
            sql += u"(" + operands[i] + u")";
        }
        sql += u")";
    }
    return true;
}

bool WFS2FilterTranslator::ReadNot(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    if (!IsFilterElement(reader, u"Not")) return false;
    const NestingLevel level(*this, u"Not");
    if (level.TooDeep()) return false;
    if (countChildElements(reader) != 1) {
        ReportError(u"Operator 'Not' requires 1 operand.");
        return false;
    }
    std::u16string operand;
    {
        Children child(reader);
        // Not counts whatever its operand is, because a constraint applied to the whole filter
        // cannot be negated by the SQL text.
        Disjunction scope(m_disjunctionDepth, true);
        if (!ReadPredicate(reader, operand)) ReportError(u"Operator 'Not' found no operand.");
    }
    // The parentheses make Not cover the whole operand, even when it comes through as a single
    // comparison.
    sql = u"Not (" + operand + u")";
    return true;
}
