// The logical node (And, Or, Not) and the object-id list.
#include <gtest/gtest.h>

#include "classic/ogc_filter_comparison_interface.h"
#include "classic/ogc_filter_expression_interface.h"
#include "classic/ogc_filter_logical_interface.h"
#include "module/class_ids.h"
#include "ogc_filter_test_support.h"

namespace {

using namespace ogc_filter_test;

// A small valid operand whose property name serves as its label in the tests. Its prefix is fixed
// to ogc, so the fes operators that use it also show that the two namespaces may be mixed.
std::u16string IsNull(const char16_t* property) {
    return u"<ogc:PropertyIsNull><ogc:PropertyName>" + std::u16string(property) +
           u"</ogc:PropertyName></ogc:PropertyIsNull>";
}

// Reads single nodes and looks at them through Node<T>(), which gives an interface of the object
// read last. The helpers flatten that object into strings and numbers, so a test must read
// successfully before it calls them.
class FilterLogical : public FilterNodeTest {
  protected:
    // The property names of the IsNull operands, or a mark for other operands.
    std::vector<std::u16string> Operands() {
        ComPtr<IInterfaceArray> array;
        EXPECT_EQ(Node<IOGCFilterLogicalOperation>()->get_Operands(array.Put()), S_OK);
        std::vector<std::u16string> names;
        for (const ComPtr<IUnknown>& item : Items(array.Get())) {
            ComPtr<IOGCFilterCompOperIsNull> isNull;
            ComPtr<IOGCFilterOperation> operation;
            // IsNull is asked for first, so such an operand gives its property name. Whatever else
            // answers IOGCFilterOperation gets one common mark, which is enough to check its
            // position in the list.
            if (SUCCEEDED(item.As(isNull))) {
                ComPtr<IOGCFilterExpPropertyName> property;
                isNull->get_PropertyName(property.Put());
                BString name;
                property->get_Name(name.Put());
                names.push_back(Text(name.Get()));
            } else {
                names.push_back(SUCCEEDED(item.As(operation)) ? u"(operation)" : u"(other)");
            }
        }
        return names;
    }
    LONG Operator() {
        // The tests expect 0, 1 and 2 for And, Or and Not. Starting at -1 makes a failed call show
        // up as a wrong operator instead of passing for And.
        LONG op = -1;
        Node<IOGCFilterLogicalOperation>()->get_Operator(&op);
        return op;
    }
    std::vector<std::u16string> Ids() {
        ComPtr<IStringList> list;
        EXPECT_EQ(Node<IOGCFilterObjectIDs>()->get_IDs(list.Put()), S_OK);
        std::vector<std::u16string> ids;
        LONG n = 0;
        list->get_Count(&n);
        for (LONG i = 0; i < n; ++i) {
            BString id;
            list->get_Item(i, id.Put());
            ids.push_back(Text(id.Get()));
        }
        return ids;
    }
};

// Operands come back in document order and one level deep. For And(Or(a, b), c) the list is the Or
// node and c; a and b stay inside the Or and are not lifted into the outer list.
TEST_F(FilterLogical, OperatorsKeepTheirOperandsInOrder) {
    ASSERT_EQ(Read(u"<ogc:Or>" + IsNull(u"a") + IsNull(u"b") + IsNull(u"c") + u"</ogc:Or>"), S_OK);
    EXPECT_EQ(Operator(), 1);
    EXPECT_EQ(Operands(), (std::vector<std::u16string>{u"a", u"b", u"c"}));

    // Upper-case NOT is read as Not, so the operator's name is matched without regard to case.
    ASSERT_EQ(Read(u"<fes:NOT>" + IsNull(u"a") + u"</fes:NOT>"), S_OK);
    EXPECT_EQ(Operator(), 2);
    EXPECT_EQ(Operands(), (std::vector<std::u16string>{u"a"}));

    ASSERT_EQ(Read(u"<ogc:And><ogc:Or>" + IsNull(u"a") + IsNull(u"b") + u"</ogc:Or>" +
                   IsNull(u"c") + u"</ogc:And>"),
              S_OK);
    EXPECT_EQ(Operator(), 0);
    EXPECT_EQ(Operands(), (std::vector<std::u16string>{u"(operation)", u"c"}));
    // A null out pointer is refused with E_POINTER even though the node holds valid operands.
    EXPECT_EQ(Node<IOGCFilterLogicalOperation>()->get_Operands(nullptr), E_POINTER);
}

// A Function counts as an operation here and may stand beside a comparison, unlike a bare Literal
// or an Add, which the next test shows being refused.
TEST_F(FilterLogical, FunctionStandsAsAnOperand) {
    ASSERT_EQ(
        Read(u"<ogc:And><ogc:Function name=\"f\"><ogc:Literal>1</ogc:Literal></ogc:Function>" +
             IsNull(u"a") + u"</ogc:And>"),
        S_OK);
    EXPECT_EQ(Operands(), (std::vector<std::u16string>{u"(operation)", u"a"}));
}

// Each row gives one malformed operation and the exact HRESULT, text and interface id it must fail
// with. Operand counts are checked per operator: And with one operand and Not with two get
// different messages, and an operator with none has a third.
TEST_F(FilterLogical, BadLogicalOperationsFailWithTheirMessages) {
    const std::u16string logical = u"The logical operation is invalid (%s).";
    // Shared by the rows whose second operand is a feature id, a literal, an arithmetic expression
    // or a value reference: well-formed elements, but not conditions that And could join.
    const std::u16string invalidOperand = Message(
        logical,
        u"invalid operand for logical operator. Expected Spatial, Logical, or ComparisonOperator.");
    struct Case {
        std::u16string xml;
        // Null except in the Xor row. That element is none of the three operators, so the row
        // names the class outright to get as far as the message about an unrecognized operator.
        const OLECHAR* className;
        HRESULT hr;
        std::u16string description;
        IID iid;
    };
    // Errors raised by the logical node carry this id. The last row differs: its broken IsNull
    // operand reports under its own interface, and the And around it must pass that on unchanged.
    const IID iid = IID_IOGCFilterLogicalOperation;
    const Case cases[] = {
        {u"<ogc:And>" + IsNull(u"a") + u"</ogc:And>", nullptr, E_INVALIDARG,
         Message(logical, u"And and Or logical operators require at least 2 operands"), iid},
        {u"<ogc:Not>" + IsNull(u"a") + IsNull(u"b") + u"</ogc:Not>", nullptr, E_INVALIDARG,
         Message(logical, u"Not logical operator requires exactly one operand"), iid},
        {u"<ogc:Or/>", nullptr, E_INVALIDARG, Message(logical, u"logical operator w/o operands."),
         iid},
        {u"<ogc:Xor>" + IsNull(u"a") + IsNull(u"b") + u"</ogc:Xor>", u"OGCFilterLogicalOperation",
         E_INVALIDARG,
         Message(logical, u"unrecognized logical operator. Expected And, Or, or Not."), iid},
        {u"<app:And>" + IsNull(u"a") + IsNull(u"b") + u"</app:And>", nullptr, E_FAIL, u"", GUID{}},
        {u"<ogc:And>" + IsNull(u"a") + u"<ogc:FeatureId fid=\"1\"/></ogc:And>", nullptr,
         E_INVALIDARG, invalidOperand, iid},
        {u"<ogc:And>" + IsNull(u"a") + u"<ogc:Literal>1</ogc:Literal></ogc:And>", nullptr,
         E_INVALIDARG, invalidOperand, iid},
        {u"<ogc:And>" + IsNull(u"a") +
             u"<ogc:Add><ogc:Literal>1</ogc:Literal>"
             u"<ogc:Literal>1</ogc:Literal></ogc:Add></ogc:And>",
         nullptr, E_INVALIDARG, invalidOperand, iid},
        {u"<fes:And>" + IsNull(u"a") + u"<fes:ValueReference>a</fes:ValueReference></fes:And>",
         nullptr, E_INVALIDARG, invalidOperand, iid},
        // The second operand fails in both namespaces: its own failure comes back.
        {u"<ogc:And>" + IsNull(u"a") + u"<ogc:PropertyIsNull/></ogc:And>", nullptr, E_INVALIDARG,
         u"IsNull operator is missing the children PropertyName element.",
         IID_IOGCFilterCompOperIsNull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BString(c.xml).Utf8());
        EXPECT_EQ(Read(c.xml, c.className), c.hr);
        // An empty description in a row means that no error object is expected at all. The app:And
        // row relies on this: it fails with a bare E_FAIL and an empty GUID.
        EXPECT_EQ(error_.present, !c.description.empty());
        EXPECT_EQ(error_.description, c.description);
        EXPECT_EQ(error_.guid, c.iid);
    }
}

// The list is read from the first id element on, as the filter root hands it over.
class FilterObjectIds : public FilterLogical {
  protected:
    // Reads a run of id elements as one OGCFilterObjectIDs. The enclosing Filter gives the
    // siblings a common parent, and EnterChildren moves the reader to the first of them. The class
    // must be named, since the list as a whole has no element of its own to derive it from.
    HRESULT ReadIds(const std::u16string& children) {
        ComPtr<IXMLReader> reader = Load(u"<ogc:Filter>" + children + u"</ogc:Filter>");
        EXPECT_EQ(reader->EnterChildren(), S_OK);
        ComPtr<IXMLSerializer> serializer;
        EXPECT_EQ(KwCreateInstance(CLSID_XmlSerializer, serializer), S_OK);
        // Error info belongs to the thread and outlives the call that set it. Without clearing it,
        // an error left by an earlier call could be taken for one of this read.
        SetErrorInfo(0, nullptr);
        // Dropping the earlier object first means that a failed read can't leave the previous list
        // behind for Ids() to return.
        object_.Reset();
        // The namespace passed here goes with the class name, not with the elements: it stays ogc
        // while the children may be fes:ResourceId.
        HRESULT hr = serializer->ReadObject(reader.Get(), nullptr, nullptr, c_xml_ns_ogc,
                                            u"OGCFilterObjectIDs", object_.Put());
        error_ = TakeError();
        return hr;
    }
};

// The ids are kept word for word, with the type prefix of roads.1 and the class part of F3__2. The
// list doesn't judge whether an id fits the queried type; that happens when the filter builds its
// clause. The lower-case gmlobjectid element is accepted too.
TEST_F(FilterObjectIds, ReadsEverySiblingIdInOrder) {
    ASSERT_EQ(ReadIds(u"<ogc:GmlObjectId gml:id=\"roads.1\"/><ogc:GmlObjectId gml:id=\"F3__2\"/>"
                      u"<ogc:gmlobjectid gml:id=\"7\"/>"),
              S_OK);
    EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"roads.1", u"F3__2", u"7"}));
    ComPtr<IStringList> first, second;
    Node<IOGCFilterObjectIDs>()->get_IDs(first.Put());
    Node<IOGCFilterObjectIDs>()->get_IDs(second.Put());
    // Both calls return the same list object, so it is shared rather than copied, and a caller
    // that changed it would change what later callers see.
    EXPECT_EQ(first.Get(), second.Get());

    // An empty fid adds nothing and the read goes on.
    ASSERT_EQ(ReadIds(u"<ogc:FeatureId fid=\"a.1\"/><ogc:FeatureId fid=\"\"/>"
                      u"<ogc:FeatureId fid=\"a.3\"/>"),
              S_OK);
    EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"a.1", u"a.3"}));

    // FES 2.0 names them ResourceId rid.
    ASSERT_EQ(ReadIds(u"<fes:ResourceId rid=\"F3__2\"/><fes:ResourceId rid=\"roads.4\"/>"), S_OK);
    EXPECT_EQ(Ids(), (std::vector<std::u16string>{u"F3__2", u"roads.4"}));
}

// The first element settles the kind of id for the whole list, so GmlObjectId followed by
// FeatureId is refused although both are valid alone. A foreign sibling such as PropertyIsNull
// fails the read instead of ending the list. A missing attribute is an error, unlike the empty fid
// in the test above.
TEST_F(FilterObjectIds, BadIdListsFail) {
    struct Case {
        const char16_t* xml;
        HRESULT hr;
        std::u16string description;
    };
    const Case cases[] = {
        {u"<ogc:GmlObjectId gml:id=\"1\"/><ogc:FeatureId fid=\"2\"/>", E_INVALIDARG,
         u"The query uses mixed GmlObjectId and ID attributes."},
        {u"<ogc:FeatureId fid=\"1\"/>"
         u"<ogc:PropertyIsNull/>",
         E_INVALIDARG, u"The xml element name is invalid for a feature ID: PropertyIsNull."},
        // ResourceId exists in FES 2.0 only.
        {u"<ogc:ResourceId rid=\"1\"/>", E_INVALIDARG,
         u"The xml element name is invalid for a feature ID: ResourceId."},
        {u"<fes:ResourceId rid=\"1\"/><fes:GmlObjectId gml:id=\"2\"/>", E_INVALIDARG,
         u"The query uses mixed GmlObjectId and ID attributes."},
        // No id attribute: a refusal that says so.
        {u"<fes:ResourceId id=\"1\"/>", E_INVALIDARG,
         u"The ResourceId element has no rid attribute."},
        {u"<ogc:FeatureId/>", E_INVALIDARG, u"The FeatureId element has no fid attribute."},
        {u"<ogc:FeatureId id=\"1\"/>", E_INVALIDARG,
         u"The FeatureId element has no fid attribute."},
        {u"<ogc:GmlObjectId/>", E_INVALIDARG, u"The GmlObjectId element has no gml:id attribute."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(BString(c.xml).Utf8());
        EXPECT_EQ(ReadIds(c.xml), c.hr);
        EXPECT_EQ(error_.present, !c.description.empty());
        EXPECT_EQ(error_.description, c.description);
        if (error_.present) {
            // The id list reports these failures under its own interface, including those caused
            // by a single child element.
            EXPECT_EQ(error_.guid, IID_IOGCFilterObjectIDs);
        }
    }
}

}  // namespace
