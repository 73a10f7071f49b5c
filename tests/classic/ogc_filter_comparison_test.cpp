// The comparison nodes: the six binary comparisons, PropertyIsBetween, PropertyIsLike and
// PropertyIsNull.
#include <gtest/gtest.h>

#include "classic/ogc_filter_comparison_interface.h"
#include "module/class_ids.h"
#include "ogc_filter_test_support.h"

namespace {

using namespace ogc_filter_test;

// Parses small filter fragments into comparison nodes and inspects what each node kept. A test
// calls Read on a fragment, takes the resulting node through Node with the interface it expects,
// and turns the operands into short text with Value. Refusals are checked through the returned
// code and the error_ record that the failure table compares after Read. Node works on the outcome
// of the latest Read, so the two calls must come in that order.
class FilterComparison : public FilterNodeTest {
  protected:
    // Describes an operand by kind and content, so a single string comparison checks both: a
    // literal 1 gives "literal 1" and a property a gives "property a". A null node and a node of
    // another kind have their own texts, so a failure message tells the two apart.
    static std::u16string Value(IUnknown* node) {
        ComPtr<IOGCFilterExpLiteral> literal;
        ComPtr<IOGCFilterExpPropertyName> property;
        BString text;
        // The null test comes first so that an absent operand reaches the last line instead of
        // being queried.
        if (node &&
            SUCCEEDED(node->QueryInterface(IidOf<IOGCFilterExpLiteral>(), literal.PutVoid()))) {
            literal->get_Value(text.Put());
            return u"literal " + Text(text.Get());
        }
        if (node && SUCCEEDED(node->QueryInterface(IidOf<IOGCFilterExpPropertyName>(),
                                                   property.PutVoid()))) {
            property->get_Name(text.Put());
            return u"property " + Text(text.Get());
        }
        return node ? u"(other)" : u"(none)";
    }
};

// Besides the six codes, the rows cover tolerant reading: an element name in lower case is
// accepted, a third operand is ignored, and a matchCase of "maybe" counts as true, just like a
// missing one.
TEST_F(FilterComparison, ComparisonCodesMatchCaseAndBothExpressions) {
    struct Case {
        const char16_t* xml;
        LONG code;
        VARIANT_BOOL matchCase;
    };
    const Case cases[] = {
        {u"<ogc:PropertyIsEqualTo matchCase=\"false\"><ogc:PropertyName>a</ogc:PropertyName>"
         u"<ogc:Literal>1</ogc:Literal></ogc:PropertyIsEqualTo>",
         0, VARIANT_FALSE},
        {u"<fes:PropertyIsNotEqualTo><fes:PropertyName>a</fes:PropertyName>"
         u"<fes:Literal>1</fes:Literal></fes:PropertyIsNotEqualTo>",
         1, VARIANT_TRUE},
        {u"<ogc:PropertyIsLessThan matchCase=\"maybe\"><ogc:PropertyName>a</ogc:PropertyName>"
         u"<ogc:Literal>1</ogc:Literal></ogc:PropertyIsLessThan>",
         2, VARIANT_TRUE},
        {u"<ogc:propertyisgreaterthan><ogc:PropertyName>a</ogc:PropertyName>"
         u"<ogc:Literal>1</ogc:Literal></ogc:propertyisgreaterthan>",
         3, VARIANT_TRUE},
        {u"<ogc:PropertyIsLessThanOrEqualTo><ogc:PropertyName>a</ogc:PropertyName>"
         u"<ogc:Literal>1</ogc:Literal><ogc:Literal>ignored</ogc:Literal>"
         u"</ogc:PropertyIsLessThanOrEqualTo>",
         4, VARIANT_TRUE},
        {u"<ogc:PropertyIsGreaterThanOrEqualTo matchCase=\"true\">"
         u"<ogc:PropertyName>a</ogc:PropertyName><ogc:Literal>1</ogc:Literal>"
         u"</ogc:PropertyIsGreaterThanOrEqualTo>",
         5, VARIANT_TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BString(c.xml).Utf8());
        ASSERT_EQ(Read(c.xml), S_OK);
        auto comparison = Node<IOGCFilterCompOper>();
        // The starting values are ones that a correct getter never yields here: the codes run from
        // 0 to 5, and 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). A getter that wrote
        // nothing would therefore be noticed.
        LONG code = -1;
        VARIANT_BOOL matchCase = 7;
        comparison->get_Operator(&code);
        comparison->get_MatchCase(&matchCase);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(matchCase, c.matchCase);
        // Operand order is kept as written, the property first and the literal second. It matters
        // for comparisons such as less-than, which change meaning when the sides are swapped.
        ComPtr<IOGCFilterExpression> first, second;
        comparison->get_FirstExpression(first.Put());
        comparison->get_SecondExpression(second.Put());
        EXPECT_EQ(Value(first.Get()), u"property a");
        EXPECT_EQ(Value(second.Get()), u"literal 1");
    }
}

// An And is a predicate and not an expression. Reading still succeeds, the first operand stays
// empty, and the literal keeps its place as the second instead of moving up.
TEST_F(FilterComparison, ComparisonOverAPredicateKeepsNoFirstExpression) {
    ASSERT_EQ(
        Read(u"<ogc:PropertyIsEqualTo><ogc:And>"
             u"<ogc:PropertyIsNull><ogc:PropertyName>a</ogc:PropertyName></ogc:PropertyIsNull>"
             u"<ogc:PropertyIsNull><ogc:PropertyName>b</ogc:PropertyName></ogc:PropertyIsNull>"
             u"</ogc:And><ogc:Literal>1</ogc:Literal></ogc:PropertyIsEqualTo>"),
        S_OK);
    ComPtr<IOGCFilterExpression> first, second;
    Node<IOGCFilterCompOper>()->get_FirstExpression(first.Put());
    Node<IOGCFilterCompOper>()->get_SecondExpression(second.Put());
    EXPECT_FALSE(first);
    EXPECT_EQ(Value(second.Get()), u"literal 1");
}

TEST_F(FilterComparison, SerializeIsNotOffered) {
    ComPtr<IXMLObjectElement> node;
    ASSERT_EQ(KwCreateInstance(CLSID_OGCFilterCompOper, node), S_OK);
    // The two classes answer the same null arguments differently: the binary comparison checks its
    // pointers, while the null test reports at once that writing is not implemented.
    EXPECT_EQ(node->Serialize(nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    ASSERT_EQ(KwCreateInstance(CLSID_OGCFilterCompOperIsNull, node), S_OK);
    EXPECT_EQ(node->Serialize(nullptr, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}

TEST_F(FilterComparison, BetweenReadsBothBoundariesInEitherNamespace) {
    // The first fragment carries surplus literals, one inside the upper boundary and one after it.
    // Neither may replace the 9 or the operand, so the first expression in a boundary counts and
    // trailing children are ignored.
    for (const char16_t* xml :
         {u"<ogc:PropertyIsBetween><ogc:PropertyName>a</ogc:PropertyName>"
          u"<ogc:LowerBoundary><ogc:Literal>1</ogc:Literal></ogc:LowerBoundary>"
          u"<ogc:UpperBoundary><ogc:Literal>9</ogc:Literal><ogc:Literal>x</ogc:Literal>"
          u"</ogc:UpperBoundary><ogc:Literal>after</ogc:Literal></ogc:PropertyIsBetween>",
          u"<fes:PropertyIsBetween><fes:PropertyName>a</fes:PropertyName>"
          u"<fes:LowerBoundary><fes:Literal>1</fes:Literal></fes:LowerBoundary>"
          u"<fes:UpperBoundary><fes:Literal>9</fes:Literal></fes:UpperBoundary>"
          u"</fes:PropertyIsBetween>"}) {
        SCOPED_TRACE(BString(xml).Utf8());
        ASSERT_EQ(Read(xml), S_OK);
        auto between = Node<IOGCFilterCompOperIsBetween>();
        ComPtr<IOGCFilterExpression> expression, lower, upper;
        between->get_Expression(expression.Put());
        between->get_LowerBoundary(lower.Put());
        between->get_UpperBoundary(upper.Put());
        EXPECT_EQ(Value(expression.Get()), u"property a");
        EXPECT_EQ(Value(lower.Get()), u"literal 1");
        EXPECT_EQ(Value(upper.Get()), u"literal 9");
    }
}

TEST_F(FilterComparison, LikeKeepsItsAttributesAndOperands) {
    ASSERT_EQ(Read(u"<ogc:PropertyIsLike wildCard=\"*\" singleChar=\".\" escapeChar=\"!\">"
                   u"<ogc:PropertyName>a</ogc:PropertyName><ogc:Literal>x*</ogc:Literal>"
                   u"</ogc:PropertyIsLike>"),
              S_OK);
    // The node is held in a variable because it is assigned again after the second Read further
    // down.
    auto like = Node<IOGCFilterCompOperIsLike>();
    BString wild, single, escape;
    like->get_WildCard(wild.Put());
    like->get_SingleChar(single.Put());
    like->get_EscapeChar(escape.Put());
    EXPECT_EQ(Text(wild.Get()), u"*");
    EXPECT_EQ(Text(single.Get()), u".");
    EXPECT_EQ(Text(escape.Get()), u"!");
    ComPtr<IOGCFilterExpPropertyName> property;
    ComPtr<IOGCFilterExpLiteral> literal;
    like->get_PropertyName(property.Put());
    like->get_Literal(literal.Put());
    EXPECT_EQ(Value(property.Get()), u"property a");
    EXPECT_EQ(Value(literal.Get()), u"literal x*");
    // The getter has to refuse a null output pointer even though the node holds a wildcard.
    EXPECT_EQ(like->get_WildCard(nullptr), E_POINTER);

    // escape is not escapeChar; an empty attribute counts as absent.
    ASSERT_EQ(Read(u"<fes:PropertyIsLike wildCard=\"%%\" singleChar=\"\" escape=\"\\\">"
                   u"<fes:PropertyName>a</fes:PropertyName><fes:Literal>x</fes:Literal>"
                   u"</fes:PropertyIsLike>"),
              S_OK);
    // The node is fetched again because the variable still refers to the one from the first
    // fragment.
    like = Node<IOGCFilterCompOperIsLike>();
    // The same strings are reused, and they held *, . and ! from the first fragment. The null
    // checks below thus also show that the old values did not survive.
    like->get_WildCard(wild.Put());
    like->get_SingleChar(single.Put());
    like->get_EscapeChar(escape.Put());
    // A wildcard of two characters is kept whole and not cut to its first character.
    EXPECT_EQ(Text(wild.Get()), u"%%");
    EXPECT_TRUE(single.IsNull());
    EXPECT_TRUE(escape.IsNull());
}

TEST_F(FilterComparison, IsNullKeepsItsPropertyName) {
    ASSERT_EQ(Read(u"<ogc:PropertyIsNull><ogc:PropertyName>app:a</ogc:PropertyName>"
                   u"</ogc:PropertyIsNull>"),
              S_OK);
    ComPtr<IOGCFilterExpPropertyName> property;
    Node<IOGCFilterCompOperIsNull>()->get_PropertyName(property.Put());
    // The prefix is dropped from the name: app:a in the fragment is reported as a.
    EXPECT_EQ(Value(property.Get()), u"property a");
}

// Runs malformed comparisons through Read and compares the code, the description and the interface
// id of the error. Descriptions are compared in full, so the expected texts have to keep the exact
// wording and spacing of the messages.
TEST_F(FilterComparison, BadComparisonsFailWithTheirMessages) {
    // The %s in this text and the next is replaced by Message with the detail that belongs to a
    // row, so one template serves several rows.
    const std::u16string like = u"IsLike element is invalid(%s).";
    const std::u16string notFound = u"The expected xml element %s was not found.";
    const std::u16string twoOperands =
        u"Comparison operator with no children or a single child expression found.";
    const std::u16string noBoundary = u"IsBetween element is invalid (no lower/upper boundary).";
    // This text names the offending element, PropertyIsNull, so the rows that use it must put that
    // element where an expression belongs.
    const std::u16string notExpression =
        u"The xml element is not an expression (PropertyIsNull). Expected Function, Literal, "
        u"PropertyName,  Add, Sub, Mul, or Div.";
    // An expected failure. An empty description means that no error object may be set at all, in
    // which case the interface id is all zeros. The id can also be zeros beside a message, as in
    // the rows where an operand is not an expression.
    struct Case {
        const char16_t* xml;
        // Null in the rows where Read is given no class. A name is given where the fragment is
        // meant for a particular class, as when PropertyIsNull is handed to
        // OGCFilterCompOperIsBetween to provoke its complaint about the element name.
        const OLECHAR* className;
        HRESULT hr;
        std::u16string description;
        IID iid;
    };
    // Several rows show that child order matters. An upper boundary before the lower one is
    // refused as a missing boundary, and a Literal ahead of the PropertyName in PropertyIsLike
    // fails because the first child is read as the property name.
    const Case cases[] = {
        {u"<ogc:PropertyIsEqualTo><ogc:Literal>1</ogc:Literal></ogc:PropertyIsEqualTo>", nullptr,
         E_INVALIDARG, twoOperands, IID_IOGCFilterCompOper},
        {u"<ogc:PropertyIsEqualTo/>", nullptr, E_INVALIDARG, twoOperands, IID_IOGCFilterCompOper},
        {u"<ogc:PropertyIsSimilar><ogc:Literal>1</ogc:Literal><ogc:Literal>1</ogc:Literal>"
         u"</ogc:PropertyIsSimilar>",
         u"OGCFilterCompOper", E_INVALIDARG,
         u"Unregcognized comparison operator: PropertyIsSimilar.", IID_IOGCFilterCompOper},
        {u"<app:PropertyIsEqualTo><ogc:Literal>1</ogc:Literal><ogc:Literal>1</ogc:Literal>"
         u"</app:PropertyIsEqualTo>",
         nullptr, E_FAIL, u"", GUID{}},
        {u"<ogc:PropertyIsBetween/>", nullptr, E_INVALIDARG,
         u"IsBetween element has no children elements.", IID_IOGCFilterCompOperIsBetween},
        {u"<ogc:PropertyIsNull/>", u"OGCFilterCompOperIsBetween", E_INVALIDARG,
         Message(notFound, u"PropertyIsBetween"), IID_IOGCFilterCompOperIsBetween},
        {u"<ogc:PropertyIsBetween><ogc:PropertyIsNull><ogc:PropertyName>a</ogc:PropertyName>"
         u"</ogc:PropertyIsNull></ogc:PropertyIsBetween>",
         nullptr, E_INVALIDARG, notExpression, GUID{}},
        {u"<ogc:PropertyIsBetween><ogc:PropertyName>a</ogc:PropertyName></ogc:PropertyIsBetween>",
         nullptr, E_INVALIDARG, noBoundary, IID_IOGCFilterCompOperIsBetween},
        {u"<ogc:PropertyIsBetween><ogc:PropertyName>a</ogc:PropertyName>"
         u"<ogc:LowerBoundary><ogc:Literal>1</ogc:Literal></ogc:LowerBoundary>"
         u"</ogc:PropertyIsBetween>",
         nullptr, E_INVALIDARG, noBoundary, IID_IOGCFilterCompOperIsBetween},
        {u"<ogc:PropertyIsBetween><ogc:PropertyName>a</ogc:PropertyName>"
         u"<ogc:UpperBoundary><ogc:Literal>1</ogc:Literal></ogc:UpperBoundary>"
         u"<ogc:LowerBoundary><ogc:Literal>1</ogc:Literal></ogc:LowerBoundary>"
         u"</ogc:PropertyIsBetween>",
         nullptr, E_INVALIDARG, noBoundary, IID_IOGCFilterCompOperIsBetween},
        {u"<ogc:PropertyIsBetween><ogc:PropertyName>a</ogc:PropertyName>"
         u"<ogc:LowerBoundary/><ogc:UpperBoundary><ogc:Literal>1</ogc:Literal>"
         u"</ogc:UpperBoundary></ogc:PropertyIsBetween>",
         nullptr, E_INVALIDARG, noBoundary, IID_IOGCFilterCompOperIsBetween},
        {u"<ogc:PropertyIsBetween><ogc:PropertyName>a</ogc:PropertyName>"
         u"<ogc:LowerBoundary><ogc:Literal>1</ogc:Literal></ogc:LowerBoundary>"
         u"<ogc:UpperBoundary><ogc:PropertyIsNull><ogc:PropertyName>a</ogc:PropertyName>"
         u"</ogc:PropertyIsNull></ogc:UpperBoundary></ogc:PropertyIsBetween>",
         nullptr, E_INVALIDARG, notExpression, GUID{}},
        {u"<ogc:PropertyIsNull/>", u"OGCFilterCompOperIsLike", E_INVALIDARG,
         Message(like, u"invalid name for PropertyIsLike operator"), IID_IOGCFilterCompOperIsLike},
        {u"<ogc:PropertyIsLike wildCard=\"*\"/>", nullptr, E_INVALIDARG,
         Message(like, u"PropertyIsLike operator w/o children elements"),
         IID_IOGCFilterCompOperIsLike},
        {u"<ogc:PropertyIsLike wildCard=\"*\"><ogc:PropertyName>a</ogc:PropertyName>"
         u"</ogc:PropertyIsLike>",
         nullptr, E_INVALIDARG, Message(like, u"PropertyIsLike operator w/o Literal child element"),
         IID_IOGCFilterCompOperIsLike},
        {u"<ogc:PropertyIsLike wildCard=\"*\"><ogc:Literal>x</ogc:Literal>"
         u"<ogc:PropertyName>a</ogc:PropertyName></ogc:PropertyIsLike>",
         nullptr, E_INVALIDARG, Message(notFound, u"PropertyName"), IID_IOGCFilterExpPropertyName},
        {u"<ogc:PropertyIsLike wildCard=\"*\"><ogc:PropertyName>a</ogc:PropertyName>"
         u"<ogc:PropertyName>b</ogc:PropertyName></ogc:PropertyIsLike>",
         nullptr, E_FAIL, u"", GUID{}},
        {u"<ogc:PropertyIsNull/>", nullptr, E_INVALIDARG,
         u"IsNull operator is missing the children PropertyName element.",
         IID_IOGCFilterCompOperIsNull},
        // ValueReference names a property in FES 2.0 only.
        {u"<ogc:PropertyIsNull><ogc:ValueReference>a</ogc:ValueReference></ogc:PropertyIsNull>",
         nullptr, E_INVALIDARG, Message(notFound, u"PropertyName"), IID_IOGCFilterExpPropertyName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BString(c.xml).Utf8());
        EXPECT_EQ(Read(c.xml, c.className), c.hr);
        // Presence is checked apart from the text, so a row with an empty description also fails
        // if an error object exists but has nothing in it.
        EXPECT_EQ(error_.present, !c.description.empty());
        EXPECT_EQ(error_.description, c.description);
        // The id tells which interface raised the error. For a misplaced Literal in PropertyIsLike
        // it is that of the property name node, not of the comparison, since the failure arises
        // while the child is read.
        EXPECT_EQ(error_.guid, c.iid);
    }
}

// An unknown child of a comparison is refused by the serializer, not silently left empty.
TEST_F(FilterComparison, ComparisonWithAnUnknownChildFails) {
    // Only failure is required here; the code and message are left open. The second operand is
    // valid, so it is the unknown first child that must cause the refusal.
    EXPECT_TRUE(
        FAILED(Read(u"<fes:PropertyIsEqualTo><fes:PropertyIsNil>a</fes:PropertyIsNil>"
                    u"<fes:Literal>1</fes:Literal></fes:PropertyIsEqualTo>")));
}

// FES 2.0 clients name the property with ValueReference in every comparison.
TEST_F(FilterComparison, FesValueReferenceNamesThePropertyLikePropertyName) {
    // Covers the four shapes of node that take a property: a binary comparison, the null test,
    // PropertyIsLike and PropertyIsBetween. The fragment for PropertyIsLike also uses a prefixed
    // name.
    const char16_t* cases[] = {
        u"<fes:PropertyIsEqualTo><fes:ValueReference>a</fes:ValueReference>"
        u"<fes:Literal>1</fes:Literal></fes:PropertyIsEqualTo>",
        u"<fes:PropertyIsNull><fes:ValueReference>a</fes:ValueReference></fes:PropertyIsNull>",
        u"<fes:PropertyIsLike wildCard=\"*\" singleChar=\".\" escapeChar=\"!\">"
        u"<fes:ValueReference>app:a</fes:ValueReference><fes:Literal>x*</fes:Literal>"
        u"</fes:PropertyIsLike>",
        u"<fes:PropertyIsBetween><fes:ValueReference>a</fes:ValueReference>"
        u"<fes:LowerBoundary><fes:Literal>1</fes:Literal></fes:LowerBoundary>"
        u"<fes:UpperBoundary><fes:Literal>2</fes:Literal></fes:UpperBoundary>"
        u"</fes:PropertyIsBetween>",
    };
    for (const char16_t* xml : cases) {
        SCOPED_TRACE(BString(xml).Utf8());
        ASSERT_EQ(Read(xml), S_OK);
        // A success code alone is not enough, as a message could be left behind by a read that
        // succeeded. The operands themselves are not inspected in this test.
        EXPECT_FALSE(error_.present);
    }
}

}  // namespace
