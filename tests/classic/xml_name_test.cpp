// MakeValidXmlName: names that can stand as unprefixed XML element names, unit by unit.
#include <gtest/gtest.h>

#include <string>

#include "classic/xml_name.h"
#include "com/bstr.h"

namespace {

// Runs texts through MakeValidXmlName and compares the names that come back. The output string
// starts as "junk", so a function that appends to it or leaves it untouched is caught, above all
// for an empty input. One test walks a table of inputs and expected names and prints the reason of
// a row that differs. The other passes null to both forms of the function, the one that fills a
// string and the one that returns the name.
std::u16string Clean(const std::u16string& text) {
    std::u16string out = u"junk";
    MakeValidXmlName(text.c_str(), &out);
    return out;
}

struct NameCase {
    std::u16string in;
    std::u16string out;
    const char* why;
};

TEST(MakeValidXmlName, CleansEachUnitByItsPlace) {
    // Each input unit gives exactly one output unit, so lengths never change: U+1F600 is two
    // surrogates and becomes two underscores. Several characters appear twice, first and later in
    // a name, because the first place has the stricter rule.
    const NameCase cases[] = {
        {u"2020 Parcels", u"_020_Parcels", "a leading digit is replaced, not prefixed"},
        {u"gis:roads", u"gis_roads", "a colon is no name character"},
        {u"-x", u"_x", "a hyphen cannot start a name"},
        {u"x-1.2", u"x-1.2", "hyphen, digit and dot after the first unit"},
        {u"Stra\u00DFe", u"Stra\u00DFe", "U+00DF is a letter"},
        {u"\u00D6lpreis", u"\u00D6lpreis", "U+00D6 is a letter"},
        {u"a\u00B7b", u"a\u00B7b", "an extender after the first unit"},
        {u"\u00B7b", u"_b", "an extender cannot start a name"},
        {u"a\u0660", u"a\u0660", "an Arabic-Indic digit after the first unit"},
        {u"\u0660a", u"_a", "a digit cannot start a name"},
        {u"\u4E00\u9FA5", u"\u4E00\u9FA5", "CJK ideographs"},
        {u"\u3007x", u"\u3007x", "U+3007 is ideographic"},
        {u"\u3021\u3029", u"\u3021\u3029", "U+3021 to U+3029 are ideographic"},
        {u"\u0ABEa", u"_a", "a combining character cannot start a name"},
        {u"a\u0ABE", u"a\u0ABE", "a combining character after the first unit"},
        {u"\u0D11a\u0D11", u"_a_", "U+0D11 is in no class"},
        {u"a\u2028b", u"a_b", "the line separator is in no class"},
        {u"\U0001F600", u"__", "each half of a surrogate pair"},
        {u"_ok", u"_ok", "an underscore can start a name"},
        {u"1st Street", u"_st_Street", "blanks become underscores"},
        {u"a<b>&\"c'", u"a_b___c_", "markup characters"},
        {u"", u"", "an empty text stays empty"},
    };
    for (const auto& c : cases) EXPECT_EQ(Clean(c.in), c.out) << c.why;
}

TEST(MakeValidXmlName, NullGivesEmptyName) {
    std::u16string out = u"junk";
    MakeValidXmlName(nullptr, &out);
    EXPECT_EQ(out, u"");
    // The cast gives the null a pointer type for choosing the overload.
    EXPECT_EQ(MakeValidXmlName(static_cast<const OLECHAR*>(nullptr)).View(), u"");
}

}  // namespace
