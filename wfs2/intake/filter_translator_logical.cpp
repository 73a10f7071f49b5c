// And, Or and Not of the filter translator.
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/wfs2_filter_translator.h"

using filter_reading::Children;

namespace {

// Counts an Or or Not around the operands read while it lives.
class Disjunction {
  public:
    Disjunction(int& depth, bool active) : m_depth(depth), m_active(active) {
        if (m_active) ++m_depth;
    }
    ~Disjunction() {
        if (m_active) --m_depth;
    }
    Disjunction(const Disjunction&) = delete;
    Disjunction& operator=(const Disjunction&) = delete;

  private:
    int& m_depth;
    bool m_active;
};

}  // namespace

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
    if (countChildElements(reader) != 2) {
        ReportError(u"Operator '" + op + u"' requires 2 operands.");
        return false;
    }
    std::u16string operands[2];
    const char16_t* ordinals[2] = {u"first", u"second"};
    {
        Children child(reader);
        Disjunction scope(m_disjunctionDepth, op == u"Or");
        for (int i = 0; i < 2; ++i) {
            if (i == 1 && !child.Next()) {
                ReportError(u"Operator '" + op + u"' : second operand is wrong.");
                break;
            }
            if (ReadPredicate(reader, operands[i])) continue;
            // A spatial constraint holds for the whole filter, which is right only when no Or
            // or Not encloses it.
            std::u16string spatial;
            const bool isSpatial = ReadSpatialOperator(reader, spatial);
            if (!isSpatial || m_disjunctionDepth > 0)
                ReportError(u"Operator '" + op + u"' : " + ordinals[i] + u" operand is wrong.");
        }
    }
    const std::u16string& a = operands[0];
    const std::u16string& b = operands[1];
    if (a.empty())
        sql = b;
    else if (b.empty())
        sql = a;
    else
        sql = u"((" + a + u") " + op + u" (" + b + u"))";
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
        Disjunction scope(m_disjunctionDepth, true);
        if (!ReadPredicate(reader, operand)) ReportError(u"Operator 'Not' found no operand.");
    }
    sql = u"Not (" + operand + u")";
    return true;
}
