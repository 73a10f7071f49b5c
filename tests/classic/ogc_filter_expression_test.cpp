// The expression nodes: arithmetic, Function, Literal and PropertyName.
#include <gtest/gtest.h>

#include "classic/ogc_filter_expression_interface.h"
#include "module/class_ids.h"
#include "ogc_filter_test_support.h"

namespace {

using namespace ogc_filter_test;

// Helpers that turn a node into plain text, so that the tests can compare trees by the values at
// their leaves.
class FilterExpression : public FilterNodeTest {
  protected:
    // A null node or one of another kind gives a marker text instead of a crash or an empty
    // string. The comparison in the test then fails with a readable value, and an empty Literal
    // stays distinct from a missing one.
    std::u16string Literal(IUnknown* node) {
        ComPtr<IOGCFilterExpLiteral> literal;
        if (!node || FAILED(node->QueryInterface(IidOf<IOGCFilterExpLiteral>(), literal.PutVoid())))
            return u"(not a literal)";
        BString value;
        literal->get_Value(value.Put());
        return Text(value.Get());
    }
    // Works on the node left by the last Read, so call it only after a Read that succeeded. A null
    // name is shown as "(null)" to keep it apart from an empty name.
    std::u16string PropertyName() {
        BString name;
        EXPECT_EQ(Node<IOGCFilterExpPropertyName>()->get_Name(name.Put()), S_OK);
        return name.IsNull() ? u"(null)" : Text(name.Get());
    }
};

TEST_F(FilterExpression, BinaryOperatorsInEitherNamespaceAndAnyCase) {
    struct Case {
        const char16_t* xml;
        LONG op;
    };
    // The operator codes are fixed by position: Add is 0, Sub 1, Mul 2 and Div 3. Callers get the
    // bare number from get_Operator, so reordering the codes would change the meaning of existing
    // trees.
    const Case cases[] = {
        {u"<fes:Add><fes:Literal>1</fes:Literal><fes:Literal>2</fes:Literal></fes:Add>", 0},
        {u"<ogc:ADD><ogc:Literal>1</ogc:Literal><ogc:Literal>2</ogc:Literal></ogc:ADD>", 0},
        {u"<ogc:Sub><ogc:Literal>1</ogc:Literal><ogc:Literal>2</ogc:Literal></ogc:Sub>", 1},
        {u"<ogc:mul><ogc:Literal>1</ogc:Literal><ogc:Literal>2</ogc:Literal></ogc:mul>", 2},
        // A third operand is ignored.
        {u"<ogc:Div><ogc:Literal>1</ogc:Literal><ogc:Literal>2</ogc:Literal>"
         u"<ogc:Literal>3</ogc:Literal></ogc:Div>",
         3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Read(c.xml), S_OK) << BString(c.xml).Utf8();
        auto binary = Node<IOGCFilterExpBinary>();
        // Starts at -1, since 0 is the code of Add and a getter that wrote nothing would otherwise
        // pass for it.
        LONG op = -1;
        binary->get_Operator(&op);
        EXPECT_EQ(op, c.op);
        ComPtr<IOGCFilterExpression> left, right;
        binary->get_Left(left.Put());
        binary->get_Right(right.Put());
        // The operands differ on purpose. With equal values a swap of left and right would go
        // unnoticed, and for Sub and Div it would change the result.
        EXPECT_EQ(Literal(left.Get()), u"1");
        EXPECT_EQ(Literal(right.Get()), u"2");
        EXPECT_EQ(binary->get_Left(nullptr), E_POINTER);
    }
}

TEST_F(FilterExpression, NestedArithmeticKeepsItsTree) {
    // The tree is (POP + 1) * 2: Mul at the root, Add as its left operand and the property as the
    // left operand of that. Flattening it or regrouping it as POP + (1 * 2) would give another
    // value.
    ASSERT_EQ(Read(u"<ogc:Mul><ogc:Add><ogc:PropertyName>app:POP</ogc:PropertyName>"
                   u"<ogc:Literal>1</ogc:Literal></ogc:Add><ogc:Literal>2</ogc:Literal></ogc:Mul>"),
              S_OK);
    ComPtr<IOGCFilterExpression> left;
    Node<IOGCFilterExpBinary>()->get_Left(left.Put());
    ComPtr<IOGCFilterExpBinary> inner;
    // Fails if the left operand is a leaf, so it proves that the Add was kept as a node of its own
    // before the test goes one level deeper.
    ASSERT_EQ(left.As(inner), S_OK);
    ComPtr<IOGCFilterExpression> name;
    inner->get_Left(name.Put());
    ComPtr<IOGCFilterExpPropertyName> property;
    ASSERT_EQ(name.As(property), S_OK);
    BString text;
    property->get_Name(text.Put());
    EXPECT_EQ(Text(text.Get()), u"POP");
}

// The reader stands on its own element again, so the caller can walk on to the next sibling.
TEST_F(FilterExpression, ReadersLeaveTheCursorOnTheirOwnElement) {
    // Three siblings under one parent, two of them with children. A reader that goes into its
    // operands has to come back out before it returns.
    ComPtr<IXMLReader> reader = Load(
        u"<ogc:Filter><ogc:Add><ogc:Literal>1</ogc:Literal><ogc:Literal>2</ogc:Literal>"
        u"</ogc:Add><ogc:Function name=\"f\"><ogc:Literal>1</ogc:Literal></ogc:Function>"
        u"<ogc:Literal>x</ogc:Literal></ogc:Filter>");
    ASSERT_EQ(reader->EnterChildren(), S_OK);
    // The classes follow the order of the XML. If the Add left the cursor on its first operand,
    // NextSibling would move to the second operand and the Function class would be handed a
    // Literal. Both steps must succeed for the walk to end on the last child of the Filter.
    for (CLSID clsid : {CLSID_OGCFilterExpBinary, CLSID_OGCFilterExpFunction}) {
        ComPtr<IXMLObjectElement> node;
        ASSERT_EQ(KwCreateInstance(clsid, node), S_OK);
        ASSERT_EQ(node->Deserialize(reader.Get(), nullptr, nullptr), S_OK);
        ASSERT_EQ(reader->NextSibling(), S_OK);
    }
    BString name;
    reader->get_LocalName(name.Put());
    EXPECT_EQ(Text(name.Get()), u"Literal");
}

// An operand of an expression kind other than Literal does not fail the read, it is just left out.
// From a, b and c only a and c remain, so the position in the list is not the position in the XML.
TEST_F(FilterExpression, FunctionKeepsOnlyItsLiteralsInOrder) {
    ASSERT_EQ(Read(u"<ogc:Function name=\"concat\"><ogc:Literal>a</ogc:Literal>"
                   u"<ogc:PropertyName>b</ogc:PropertyName><ogc:Literal>c</ogc:Literal>"
                   u"</ogc:Function>"),
              S_OK);
    auto function = Node<IOGCFilterExpFunction>();
    BString name;
    ASSERT_EQ(function->get_Name(name.Put()), S_OK);
    EXPECT_EQ(Text(name.Get()), u"concat");
    ComPtr<IInterfaceArray> first, second;
    ASSERT_EQ(function->get_Operands(first.Put()), S_OK);
    ASSERT_EQ(function->get_Operands(second.Put()), S_OK);
    // Each call hands out an array of its own. A caller may therefore change the one it got
    // without touching what the next caller sees.
    EXPECT_NE(first.Get(), second.Get());
    auto items = Items(first.Get());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(Literal(items[0].Get()), u"a");
    EXPECT_EQ(Literal(items[1].Get()), u"c");
    EXPECT_EQ(Items(second.Get()).size(), 2u);
    // The two getters answer a null out pointer with different codes, E_FAIL for the name and
    // E_POINTER for the operands. Callers may depend on either, so keep them apart.
    EXPECT_EQ(function->get_Name(nullptr), E_FAIL);
    EXPECT_EQ(function->get_Operands(nullptr), E_POINTER);
    // A Function stands as a predicate too.
    Node<IOGCFilterOperation>();
}

// The name attribute may be missing without failing the read. The name is then an empty string and
// not a null one, so code that uses it needs no separate case for null.
TEST_F(FilterExpression, FunctionWithoutNameHasTheEmptyName) {
    ASSERT_EQ(Read(u"<fes:Function><fes:Literal>a</fes:Literal></fes:Function>"), S_OK);
    BString name;
    ASSERT_EQ(Node<IOGCFilterExpFunction>()->get_Name(name.Put()), S_OK);
    EXPECT_FALSE(name.IsNull());
    EXPECT_EQ(Text(name.Get()), u"");
}

TEST_F(FilterExpression, LiteralKeepsItsTextUntrimmed) {
    // Both leading blanks and the trailing one must survive, because the text is compared with
    // stored values where blanks count. An element without content gives an empty text and is not
    // an error.
    ASSERT_EQ(Read(u"<fes:Literal>  two words </fes:Literal>"), S_OK);
    EXPECT_EQ(Literal(object_.Get()), u"  two words ");
    ASSERT_EQ(Read(u"<ogc:Literal/>"), S_OK);
    EXPECT_EQ(Literal(object_.Get()), u"");
}

TEST_F(FilterExpression, PropertyNameWithoutNameManagerIsTheUnqualifiedText) {
    // Only the part up to the colon is dropped, and the case of the rest stays as written. With no
    // name manager there is nothing to check the name against, so it is taken as it comes.
    ASSERT_EQ(Read(u"<ogc:PropertyName>app:ROADS_NAME</ogc:PropertyName>"), S_OK);
    EXPECT_EQ(PropertyName(), u"ROADS_NAME");
    EXPECT_EQ(Node<IOGCFilterExpPropertyName>()->get_Name(nullptr), E_FAIL);
}

TEST_F(FilterExpression, PropertyNameMapsThroughTheNameManager) {
    UseNameManager(u"Roads");
    // The key is the property name without its prefix followed directly by the type name, all in
    // lower case: app:ROADS_NAME and Roads give roads_nameroads. Entries added to the manager must
    // be built in the same way or they are not found.
    manager_->fields[u"roads_nameroads"] = u"NAME";
    ASSERT_EQ(Read(u"<ogc:PropertyName>app:ROADS_NAME</ogc:PropertyName>"), S_OK);
    EXPECT_EQ(PropertyName(), u"NAME");
    // One lookup per property is expected, with no second try under another spelling.
    ASSERT_EQ(manager_->keys.size(), 1u);
    EXPECT_EQ(manager_->keys[0], u"roads_nameroads");
}

// An unknown property would otherwise become an empty field name in the where clause.
TEST_F(FilterExpression, UnknownPropertyNameFailsTheRead) {
    // The manager has no fields here, so any name is unknown. The message gives the name without
    // its prefix, together with the type name.
    UseNameManager(u"Roads");
    EXPECT_EQ(Read(u"<ogc:PropertyName>app:NOPE</ogc:PropertyName>"), E_INVALIDARG);
    ASSERT_TRUE(error_.present);
    EXPECT_EQ(error_.description,
              u"The property NOPE is not a property of the feature type Roads.");
    EXPECT_EQ(error_.guid, IID_IOGCFilterExpPropertyName);
    EXPECT_EQ(error_.source, u"\"vornGeoDatabaseDistributed.OGCFilterExpPropertyName\"");
}

TEST_F(FilterExpression, NameManagerWithoutTypeNameIsAnInternalError) {
    // A name manager is present but no type name, and without the type name no lookup key can be
    // built. The element is a Literal on purpose: were it examined first, the failure would be
    // about the wrong element and not this one.
    UseNameManager(nullptr);
    // Even before the element is looked at.
    EXPECT_EQ(Read(u"<ogc:Literal>a</ogc:Literal>", u"OGCFilterExpPropertyName"), E_UNEXPECTED);
    EXPECT_EQ(error_.description,
              u"internal error: NameManager must be present along with typeName");
    EXPECT_EQ(error_.guid, IID_IOGCFilterExpPropertyName);
}

// Bad expressions: the HRESULT, and the error info's text and interface (none: no error info).
TEST_F(FilterExpression, BadExpressionsFailWithTheirMessages) {
    // The node's fixed sentence, with %s replaced by the detail through Message. The tests compare
    // the complete text, so a change of wording in the node has to be made here too.
    const std::u16string binary = u"The binary operator is invalid (%s).";
    const std::u16string function = u"The Function operation is invalid (%s).";
    const std::u16string invalidOperand =
        u"invalid operand for Function operator. Expected Spatial, Logical, or "
        u"ComparisonOperator.";
    struct Case {
        const char16_t* xml;
        const OLECHAR* className;  // null: the dispatch's
        HRESULT hr;
        std::u16string description;  // empty: no error info
        IID iid;
    };
    // A bad operand inside Add keeps the expression reader's own message, with no interface id,
    // and is not wrapped in the binary operator's sentence. An element in a foreign namespace such
    // as app:Function, or the wrong element for Literal, gives a bare E_FAIL with no error info at
    // all.
    const Case cases[] = {
        {u"<ogc:Add><ogc:Literal>1</ogc:Literal></ogc:Add>", nullptr, E_INVALIDARG,
         Message(binary, u"ExpressionBinary operator missing second operand"),
         IID_IOGCFilterExpBinary},
        {u"<ogc:Add/>", nullptr, E_INVALIDARG,
         Message(binary, u"ExpressionBinary operator missing children elements"),
         IID_IOGCFilterExpBinary},
        {u"<ogc:Literal>1</ogc:Literal>", u"OGCFilterExpBinary", E_INVALIDARG,
         Message(binary, u"Element doesn't represent a binary operator"), IID_IOGCFilterExpBinary},
        {u"<ogc:Add><ogc:PropertyIsNull><ogc:PropertyName>a</ogc:PropertyName>"
         u"</ogc:PropertyIsNull><ogc:Literal>1</ogc:Literal></ogc:Add>",
         nullptr, E_INVALIDARG,
         u"The xml element is not an expression (PropertyIsNull). Expected Function, Literal, "
         u"PropertyName,  Add, Sub, Mul, or Div.",
         GUID{}},
        {u"<ogc:Function name=\"f\"><ogc:FeatureId fid=\"1\"/></ogc:Function>", nullptr,
         E_INVALIDARG, Message(function, invalidOperand), IID_IOGCFilterExpFunction},
        {u"<ogc:Function name=\"f\"><gml:GmlObjectId gml:id=\"1\"/></ogc:Function>", nullptr,
         E_INVALIDARG, Message(function, invalidOperand), IID_IOGCFilterExpFunction},
        {u"<ogc:Function name=\"f\"><fes:PropertyIsNil>a</fes:PropertyIsNil></ogc:Function>",
         nullptr, E_INVALIDARG, Message(function, invalidOperand), IID_IOGCFilterExpFunction},
        {u"<ogc:Function name=\"f\"/>", nullptr, E_INVALIDARG,
         Message(function, u"Function operator w/o operands."), IID_IOGCFilterExpFunction},
        {u"<app:Function name=\"f\"><ogc:Literal>1</ogc:Literal></app:Function>", nullptr, E_FAIL,
         u"", GUID{}},
        {u"<ogc:PropertyName>a</ogc:PropertyName>", u"OGCFilterExpLiteral", E_FAIL, u"", GUID{}},
        {u"<app:Literal>a</app:Literal>", nullptr, E_FAIL, u"", GUID{}},
        // ValueReference exists in FES 2.0 only.
        {u"<ogc:ValueReference>a</ogc:ValueReference>", u"OGCFilterExpPropertyName", E_INVALIDARG,
         u"The expected xml element PropertyName was not found.", IID_IOGCFilterExpPropertyName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BString(c.xml).Utf8());
        // Rows without error info come after rows that set one, so Read must not carry an old
        // error over into error_. A class name in the row forces that class onto an element that
        // the dispatch would have sent elsewhere.
        EXPECT_EQ(Read(c.xml, c.className), c.hr);
        // An empty description in the row stands for "no error info present", so presence is
        // derived from it and needs no field of its own.
        EXPECT_EQ(error_.present, !c.description.empty());
        EXPECT_EQ(error_.description, c.description);
        EXPECT_EQ(error_.guid, c.iid);
    }
}

TEST_F(FilterExpression, FunctionErrorsCarryNoSource) {
    EXPECT_EQ(Read(u"<ogc:Function name=\"f\"/>"), E_INVALIDARG);
    ASSERT_TRUE(error_.present);
    // Function does not answer ISupportErrorInfo and leaves the source empty, although its errors
    // do carry its interface id. The Add below fails with the same HRESULT but names its class,
    // which shows that the difference lies in the class and not in the kind of failure.
    EXPECT_EQ(error_.source, u"");
    EXPECT_EQ(Read(u"<ogc:Add/>"), E_INVALIDARG);
    EXPECT_EQ(error_.source, u"\"vornGeoDatabaseDistributed.OGCFilterExpBinary\"");
}

}  // namespace
