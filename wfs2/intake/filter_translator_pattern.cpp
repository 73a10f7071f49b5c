// PropertyIsLike, PropertyIsBetween with its boundaries, PropertyIsNull and PropertyIsNil.
#include "core/bstring.h"
#include "gdb/gdb_types.h"
#include "gdb/table.h"
#include "gdb/workspace.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/wfs2_filter_translator.h"

using filter_reading::Children;

namespace {

// A character the workspace can't give comes back empty. TranslatePattern then takes a default for
// a wildcard, or uses an ESCAPE clause in place of a prefix.
std::u16string SpecialCharacter(ISQLSyntax* syntax, LONG code) {
    BString text;
    if (FAILED(syntax->GetSpecialCharacter(code, text.Put()))) return {};
    return std::u16string(text.View());
}

// The content of a quoted SQL literal: 'it''s' gives it's.
bool LiteralContent(std::u16string_view sql, std::u16string& content) {
    // The length test comes first because front and back need a character, and because a lone
    // quote would otherwise count as both opening and closing. On false, content keeps its old
    // value; the empty literal '' gives true and empty content.
    if (sql.size() < 2 || sql.front() != u'\'' || sql.back() != u'\'') return false;
    content.clear();
    for (size_t i = 1; i + 1 < sql.size(); ++i) {
        content += sql[i];
        // The first quote of a pair is already copied, so only the second is skipped. The bound i
        // + 2 keeps the closing quote from being taken for the second half of a pair.
        if (sql[i] == u'\'' && i + 2 < sql.size() && sql[i + 1] == u'\'') ++i;
    }
    return true;
}

// The inverse of LiteralContent: doubling each inner quote keeps it from ending the literal early,
// so it's gives 'it''s'.
std::u16string Quoted(std::u16string_view content) {
    std::u16string out(1, u'\'');
    for (char16_t c : content) {
        if (c == u'\'') out += u'\'';
        out += c;
    }
    out += u'\'';
    return out;
}

// The request's pattern in the workspace's LIKE syntax. Wildcards map in one pass, so neither
// mapping can feed the other, and every character the request means literally (escaped, or one
// of the workspace's own wildcards) stays literal.
struct LikePattern {
    // Bare pattern characters, with no surrounding quotes and no doubled ones; the caller passes
    // them through Quoted.
    std::u16string text;
    char16_t escapeClause = 0;  // non-zero: the pattern needs ESCAPE with this character
};

// Only the first character of each setting counts, and special is read by position: many, single,
// prefix, suffix. With wildcard *, escape ! and a workspace that names no characters, a*5% becomes
// a%5!% with ESCAPE '!': the star maps to %, while the request's own % is literal and gets
// escaped.
LikePattern TranslatePattern(std::u16string_view content, std::u16string_view wildCard,
                             std::u16string_view singleChar, std::u16string_view escapeChar,
                             const std::u16string (&special)[4]) {
    const char16_t many = special[0].empty() ? u'%' : special[0][0];
    const char16_t one = special[1].empty() ? u'_' : special[1][0];
    const std::u16string& prefix = special[2];
    const std::u16string& suffix = special[3];
    // Used only when the workspace has no escape prefix. The request's own escape character is
    // preferred, with a backslash when it names none.
    const char16_t clauseEscape = escapeChar.empty() ? u'\\' : escapeChar[0];
    LikePattern result;
    auto literal = [&](char16_t c) {
        // Once an ESCAPE clause is written, its character is special in the pattern as well, so a
        // literal one must be escaped too. With a workspace prefix there is no such clause and the
        // character passes as it is.
        const bool special = c == many || c == one || (prefix.empty() && c == clauseEscape);
        if (!special) {
            result.text += c;
        } else if (!prefix.empty()) {
            // The workspace's own escaping wraps the character and needs no ESCAPE clause, so
            // escapeClause stays zero.
            result.text += prefix[0];
            result.text += c;
            if (!suffix.empty()) result.text += suffix[0];
        } else {
            result.text += clauseEscape;
            result.text += c;
            // Set only when something was really escaped, so a pattern without literal wildcards
            // gets no ESCAPE clause.
            result.escapeClause = clauseEscape;
        }
    };
    for (size_t i = 0; i < content.size(); ++i) {
        const char16_t c = content[i];
        // The escape is tested before the wildcards, so it wins if the request gives the same
        // character for both. Taking the next character here also keeps an escaped wildcard from
        // reaching the wildcard tests.
        if (!escapeChar.empty() && c == escapeChar[0]) {
            // An escape as the last character has nothing to escape and is dropped.
            if (i + 1 < content.size()) literal(content[++i]);
        } else if (!wildCard.empty() && c == wildCard[0]) {
            result.text += many;
        } else if (!singleChar.empty() && c == singleChar[0]) {
            result.text += one;
        } else {
            literal(c);
        }
    }
    return result;
}

}  // namespace

bool WFS2FilterTranslator::ReadPropertyIsLike(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    if (!IsFilterElement(reader, u"PropertyIsLike")) return false;
    // The attributes belong to the operator element, so they are read before Children moves the
    // reader to the operands.
    const std::u16string wildCard = ReadAttribute(reader, nullptr, u"wildCard");
    const std::u16string singleChar = ReadAttribute(reader, nullptr, u"singleChar");
    const std::u16string escapeChar = ReadAttribute(reader, nullptr, u"escapeChar");
    if (countChildElements(reader) != 2) {
        ReportError(u"Operator 'PropertyIsLike' requires 2 operands.");
        return false;
    }
    std::u16string a, p;
    {
        Children child(reader);
        if (!ReadExpression(reader, a, u""))
            ReportError(u"Operator 'PropertyIsLike' : first operand is wrong.");
        // The pattern is text whatever the field's type.
        if (!child.Next() || !ReadExpression(reader, p, u"quote"))
            ReportError(u"Operator 'PropertyIsLike' : second operand is wrong.");
    }
    // One of the two is enough: TranslatePattern skips the test for a setting that is empty.
    if (wildCard.empty() && singleChar.empty()) {
        ReportError(u"Operator 'PropertyIsLike' requires a wildcard or a singleChar.");
        return false;
    }
    // The LIKE characters depend on the workspace that holds the layer, reached from the feature
    // class through its dataset. A failure at any step leaves workspace or syntax null, and the
    // one check below covers them all.
    ComPtr<IFeatureClass> featureClass;
    if (m_layerCatalog) m_layerCatalog->GetFeatureClass(TableName(), featureClass);
    ComPtr<IDataset> dataset;
    ComPtr<IWorkspace> workspace;
    ComPtr<ISQLSyntax> syntax;
    if (featureClass && SUCCEEDED(featureClass.As(dataset)))
        dataset->get_Workspace(workspace.Put());
    if (!workspace || FAILED(workspace.As(syntax)) || !syntax) {
        ReportError(u"Operator 'PropertyIsLike' : Workspace doesn't support sql.");
        return false;
    }
    // The order is fixed: TranslatePattern takes index 0 as the many-match wildcard, 1 as the
    // single-match one, 2 as the escape prefix and 3 as the suffix.
    const std::u16string special[4] = {SpecialCharacter(syntax.Get(), sqlWildcardManyMatch),
                                       SpecialCharacter(syntax.Get(), sqlWildcardSingleMatch),
                                       SpecialCharacter(syntax.Get(), sqlEscapeKeyPrefix),
                                       SpecialCharacter(syntax.Get(), sqlEscapeKeySuffix)};
    std::u16string content;
    if (!LiteralContent(p, content)) {
        // A field or function as the pattern: its values are the data's, used as they stand.
        sql = u"(" + a + u" LIKE " + p + u")";
        return true;
    }
    const LikePattern pattern =
        TranslatePattern(content, wildCard, singleChar, escapeChar, special);
    sql = u"(" + a + u" LIKE " + Quoted(pattern.text);
    // Quoted also handles an escape character that is itself a quote, which has to appear doubled
    // inside the literal.
    if (pattern.escapeClause) sql += u" ESCAPE " + Quoted(std::u16string(1, pattern.escapeClause));
    sql += u")";
    return true;
}

// Written as two comparisons that include both ends, so the value's SQL appears twice: e between 1
// and 5 gives (1 <= e AND e <= 5).
bool WFS2FilterTranslator::ReadPropertyIsBetween(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    if (!IsFilterElement(reader, u"PropertyIsBetween")) return false;
    if (countChildElements(reader) != 3) {
        ReportError(u"Operator 'PropertyIsBetween' requires 3 operands.");
        return false;
    }
    std::u16string e, lower, upper;
    {
        Children child(reader);
        if (!ReadExpression(reader, e, u""))
            ReportError(u"Operator 'PropertyIsBetween' : first operand is wrong.");
        // Taken from the tested value, so that operand must be read before the boundaries, whose
        // literals are then written to suit it.
        const std::u16string kind = QuotingOf(e);
        // When there is no next sibling the boundary reader is not called, since the reader would
        // still stand on the previous operand.
        if (!child.Next() || !ReadLowerBoundary(reader, lower, kind))
            ReportError(u"Operator 'PropertyIsBetween' : second operand is wrong.");
        if (!child.Next() || !ReadUpperBoundary(reader, upper, kind))
            ReportError(u"Operator 'PropertyIsBetween' : third operand is wrong.");
    }
    sql = u"(" + lower + u" <= " + e + u" AND " + e + u" <= " + upper + u")";
    return true;
}

// Does the work for both boundaries. An element of another name gives false without a message
// here, and ReadPropertyIsBetween then reports which operand was wrong.
bool WFS2FilterTranslator::ReadBoundary(IXMLReader* reader, std::u16string& sql,
                                        std::u16string_view kind, const char16_t* name) {
    sql.clear();
    if (!IsFilterElement(reader, name)) return false;
    const std::u16string op = name;
    if (countChildElements(reader) != 1) {
        ReportError(u"Operator '" + op + u"' requires 1 operand.");
        return false;
    }
    {
        Children child(reader);
        if (!ReadExpression(reader, sql, kind))
            ReportError(u"Operator '" + op + u"' : operand is wrong.");
    }
    // Catches an operand that left no SQL text, which would give a comparison with one side
    // missing.
    if (sql.empty()) {
        ReportError(u"Operator '" + op + u"' is empty.");
        return false;
    }
    return true;
}

// The name is fixed for each position, so an UpperBoundary placed first is refused rather than
// swapped.
bool WFS2FilterTranslator::ReadLowerBoundary(IXMLReader* reader, std::u16string& sql,
                                             std::u16string_view kind) {
    return ReadBoundary(reader, sql, kind, u"LowerBoundary");
}

bool WFS2FilterTranslator::ReadUpperBoundary(IXMLReader* reader, std::u16string& sql,
                                             std::u16string_view kind) {
    return ReadBoundary(reader, sql, kind, u"UpperBoundary");
}

// A null test of the operand's value (FES 2.0 names it with a ValueReference, OGC 1.1 with a
// PropertyName); an unknown or hidden property is refused by the reference reader.
bool WFS2FilterTranslator::ReadPropertyIsNull(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    if (!IsFilterElement(reader, u"PropertyIsNull")) return false;
    if (countChildElements(reader) != 1) {
        ReportError(u"Operator 'PropertyIsNull' requires 1 operand.");
        return false;
    }
    std::u16string x;
    // Kept outside the block so the result outlasts Children, which puts the reader back on the
    // operator element.
    bool read = false;
    {
        Children child(reader);
        read = ReadValueReference(reader, x, u"");
        // The message here is only for a child that is no property reference at all; a reference
        // that was refused is left to ReadValueReference.
        if (!read && !IsFilterElement(reader, u"PropertyName") &&
            !IsFilterElement(reader, u"ValueReference"))
            ReportError(u"Operator 'PropertyIsNull' has invalid operand.");
    }
    if (!read) return false;
    sql = u"(" + x + u" IS NULL)";
    return true;
}

// Makes the same IS NULL test as ReadPropertyIsNull, but reads the operand with ReadExpression, so
// it is not limited to a property reference.
bool WFS2FilterTranslator::ReadPropertyIsNil(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    if (!IsFilterElement(reader, u"PropertyIsNil")) return false;
    if (countChildElements(reader) != 1) {
        ReportError(u"Operator 'PropertyIsNil' requires 1 operand.");
        return false;
    }
    std::u16string x;
    {
        Children child(reader);
        if (!ReadExpression(reader, x, u""))
            ReportError(u"Operator 'PropertyIsNil' has invalid operand.");
    }
    sql = u"(" + x + u" IS NULL)";
    return true;
}
