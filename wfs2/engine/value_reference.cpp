/*
 * Scans XPath references by hand, character by character, without building a tree.
 * QualifyValueReference writes the expression out again with the service's prefix added, using the
 * kind of the previous token to decide what a name means. SplitValueReference cuts a reference
 * into its steps, and PlainStepName reduces such a step to a bare name that can be compared with a
 * property. The functions keep no state between calls and report no errors: malformed text is
 * passed through or gives an empty name.
 */
#include "wfs2/engine/value_reference.h"

namespace {

// Everything from 0x80 up counts as a letter, surrogate halves included, so names outside ASCII
// are never cut apart.
bool IsNameStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x80;
}

bool IsNameChar(char16_t c) {
    return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

size_t SkipBlanks(std::u16string_view text, size_t i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    return i;
}

}  // namespace

// Leading blanks are skipped, so " /a" is absolute too; an empty or blank reference is not.
bool IsAbsoluteValueReference(std::u16string_view reference) {
    const size_t i = SkipBlanks(reference, 0);
    return i < reference.size() && reference[i] == u'/';
}

// With prefix "vorn", NAME[@id='a' and AGE > 5] becomes vorn:NAME[@id='a' and vorn:AGE > 5]: "id"
// follows "@", "and" follows a literal and so is an operator, and AGE follows an operator and so
// is an element.
std::u16string QualifyValueReference(std::u16string_view reference, std::u16string_view prefix) {
    // What the previous token lets a name be, as XPath 1.0 tells a name test from an
    // operator name: after nothing, "@", "::", "(", "[", "," or an operator a name is a test.
    enum class After { Start, Attribute, Variable, Value };
    After after = After::Start;
    std::u16string out;
    out.reserve(reference.size() + 16);
    const size_t n = reference.size();
    size_t i = 0;
    while (i < n) {
        const char16_t c = reference[i];
        if (IsBlank(c)) {
            out += c;
            ++i;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            const size_t close = reference.find(c, i + 1);
            // A literal that is never closed runs to the end of the text.
            const size_t stop = close == std::u16string_view::npos ? n : close + 1;
            out.append(reference.substr(i, stop - i));
            i = stop;
            after = After::Value;
            continue;
        }
        const bool digitNext = i + 1 < n && reference[i + 1] >= u'0' && reference[i + 1] <= u'9';
        // A dot with a digit after it starts a number, as in ".5"; any other dot is the current
        // node and is handled below.
        if ((c >= u'0' && c <= u'9') || (c == u'.' && digitNext)) {
            while (i < n && IsNameChar(reference[i])) out += reference[i++];
            after = After::Value;
            continue;
        }
        if (c == u'.' || c == u')' || c == u']') {
            out += c;
            ++i;
            // These end an operand, so a name that comes next, as in "] and", is read as an
            // operator.
            after = After::Value;
            continue;
        }
        if (c == u'*') {
            out += c;
            ++i;
            // A wildcard test where a name could stand, else multiplication.
            after = after == After::Value ? After::Start : After::Value;
            continue;
        }
        if (!IsNameStart(c)) {
            // "@", "$", brackets, commas and operators.
            out += c;
            ++i;
            // A name after "@" or "$" is an attribute or a variable, and the step that adds the
            // prefix passes over both.
            after = c == u'@' ? After::Attribute : c == u'$' ? After::Variable : After::Start;
            continue;
        }
        size_t end = i;
        while (end < n && IsNameChar(reference[end])) ++end;
        const std::u16string_view name = reference.substr(i, end - i);
        i = end;
        if (after == After::Value) {
            // "and", "or", "div", "mod".
            out.append(name);
            after = After::Start;
            continue;
        }
        // XPath allows blanks before "::" and "(", so the look ahead skips them.
        const size_t next = SkipBlanks(reference, i);
        if (next + 1 < n && reference[next] == u':' && reference[next + 1] == u':') {
            out.append(name);
            out += u"::";
            i = next + 2;
            // After "child::" a name is still an element and gets the prefix; after "attribute::"
            // or "namespace::" it must not.
            after = name == u"attribute" || name == u"namespace" ? After::Attribute : After::Start;
            continue;
        }
        if (next < n && reference[next] == u'(') {
            out.append(name);  // a function or a node-type test
            after = After::Start;
            continue;
        }
        // No blanks are skipped here, since a prefixed name can't contain any. The star in the
        // loop below covers "vorn:*".
        if (i < n && reference[i] == u':') {
            // A prefixed name: prefix and local part stay as written.
            size_t local = i + 1;
            while (local < n && (IsNameChar(reference[local]) || reference[local] == u'*'))
                ++local;
            out.append(reference.substr(end - name.size(), local - (end - name.size())));
            i = local;
            after = After::Value;
            continue;
        }
        if (after == After::Start) {
            out += prefix;
            out += u':';
        }
        out.append(name);
        after = After::Value;
    }
    return out;
}

// For NAME[a/b]/x/y the slash inside the brackets doesn't split: first is NAME, second is x, and y
// only sets more.
ValueReferenceSteps SplitValueReference(std::u16string_view reference) {
    ValueReferenceSteps steps;
    int depth = 0;
    char16_t quote = 0;
    int index = 0;
    std::u16string current;
    auto finish = [&] {
        if (index == 0) steps.first = current;
        else if (index == 1) steps.second = current;
        else steps.more = true;
        ++index;
        current.clear();
    };
    for (char16_t c : reference) {
        if (quote) {
            if (c == quote) quote = 0;
            // Quoted text inside a predicate is dropped with it, but is still tracked, so that a
            // bracket or slash within quotes changes nothing.
            if (depth == 0) current += c;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            if (depth == 0) current += c;
            continue;
        }
        if (c == u'[') ++depth;
        if (depth == 0 && c == u'/') {
            finish();
            continue;
        }
        if (depth == 0 && !IsBlank(c)) current += c;
        // Depth rises before the character is stored and falls after it, which keeps both brackets
        // out of the step.
        if (c == u']' && depth > 0) --depth;
    }
    // The last step has no slash after it, so it is closed here; an empty reference ends with an
    // empty first step.
    finish();
    return steps;
}

std::u16string PlainStepName(std::u16string_view step) {
    if (step.empty() || step[0] == u'@' || step == u"." || step == u".." ||
        step.find(u"::") != std::u16string_view::npos ||
        step.find(u'(') != std::u16string_view::npos ||
        step.find(u'*') != std::u16string_view::npos)
        return {};
    // Steps with "::" are gone by now, so a colon can only separate a prefix from the local name.
    const size_t colon = step.find(u':');
    return std::u16string(colon == std::u16string_view::npos ? step : step.substr(colon + 1));
}
