// Element dispatch, the expression reader and what every node class answers when created by its
// factory.
#include <gtest/gtest.h>

#include <vector>

#include "classic/ogc_filter_comparison_interface.h"
#include "classic/ogc_filter_expression_interface.h"
#include "classic/ogc_filter_logical_interface.h"
#include "module/class_ids.h"
#include "ogc_filter_test_support.h"

namespace {

using namespace ogc_filter_test;

// Lookup works on the whole element name without regard to case, and several names may share one
// class: GmlObjectId, FeatureId and ResourceId all lead to the object ids class, and both
// PropertyName and ValueReference lead to the property name class.
TEST(FilterElementClassName, MapsEveryGroupWithoutCaseAndUnknownsToEmpty) {
    struct Case {
        const OLECHAR* name;
        const OLECHAR* className;
    };
    // The rows near the end guard the edges. PropertyIs is only the beginning of known names, so
    // it shows that a prefix does not match. PropertyIsNil has no class and gives the empty name,
    // as do an empty and a null element name.
    const Case cases[] = {
        {u"And", u"OGCFilterLogicalOperation"},
        {u"NOT", u"OGCFilterLogicalOperation"},
        {u"AnyInteracts", u"OGCFilterTemporalOperation"},
        {u"tequals", u"OGCFilterTemporalOperation"},
        {u"BBOX", u"OGCFilterSpatialOperation"},
        {u"dwithin", u"OGCFilterSpatialOperation"},
        {u"Div", u"OGCFilterExpBinary"},
        {u"PropertyIsGreaterThanOrEqualTo", u"OGCFilterCompOper"},
        {u"propertyisnotequalto", u"OGCFilterCompOper"},
        {u"GmlObjectId", u"OGCFilterObjectIDs"},
        {u"FEATUREID", u"OGCFilterObjectIDs"},
        {u"Function", u"OGCFilterExpFunction"},
        {u"Literal", u"OGCFilterExpLiteral"},
        {u"PropertyName", u"OGCFilterExpPropertyName"},
        {u"PropertyIsBetween", u"OGCFilterCompOperIsBetween"},
        {u"PropertyIsLike", u"OGCFilterCompOperIsLike"},
        {u"PropertyIsNull", u"OGCFilterCompOperIsNull"},
        {u"ValueReference", u"OGCFilterExpPropertyName"},
        {u"PropertyIsNil", u""},
        {u"resourceid", u"OGCFilterObjectIDs"},
        {u"PropertyIs", u""},
        {u"", u""},
        {nullptr, u""},
    };
    // Both sides become std::u16string so that the texts are compared and not the addresses. The
    // trace has to test for null first because the last row has no name to print.
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(FilterElementClassName(c.name)), std::u16string(c.className))
            << (c.name ? BString(c.name).Utf8() : "(null)");
}

TEST(FilterElementClassName, ExpressionElementsAreTheExpressionNames) {
    // These eight names are the ones that may stand as an operand: four arithmetic operators,
    // Function, Literal and the two spellings of a property reference. Mixed case is used on
    // purpose, as this check ignores case like the class lookup does.
    for (const OLECHAR* name : {u"Function", u"literal", u"PROPERTYNAME", u"ValueReference", u"Add",
                                u"sub", u"Mul", u"Div"})
        EXPECT_TRUE(IsFilterExpressionElement(name)) << BString(name).Utf8();
    // PropertyIsNull, ResourceId and And do have node classes, so a false answer here means "not
    // an expression" and not "unknown element".
    for (const OLECHAR* name : {u"PropertyIsNull", u"ResourceId", u"And", u""})
        EXPECT_FALSE(IsFilterExpressionElement(name)) << BString(name).Utf8();
}

// Adds nothing to FilterNodeTest and only gives the tests below a suite name of their own.
class FilterExpressionReader : public FilterNodeTest {};

TEST_F(FilterExpressionReader, ReadsAnExpressionAndRefusesAnythingElseWithDescriptionOnly) {
    // The good read comes first so that object holds a node when the refused read below reuses it.
    // The later check that object is empty then proves that a failed read does not leave the
    // earlier node with the caller.
    ComPtr<IXMLReader> reader = Load(u"<ogc:Literal>7</ogc:Literal>");
    ComPtr<IUnknown> object;
    ASSERT_EQ(ReadFilterExpression(reader.Get(), nullptr, nullptr, c_xml_ns_ogc, object.Put()),
              S_OK);
    ComPtr<IOGCFilterExpLiteral> literal;
    ASSERT_EQ(object.As(literal), S_OK);

    reader = Load(
        u"<ogc:PropertyIsNull><ogc:PropertyName>a</ogc:PropertyName>"
        u"</ogc:PropertyIsNull>");
    // COM keeps the error info per thread until it is taken or replaced. Clearing it here means
    // that the error found afterwards can only come from the read that follows.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(ReadFilterExpression(reader.Get(), nullptr, nullptr, c_xml_ns_ogc, object.Put()),
              E_INVALIDARG);
    EXPECT_FALSE(object);
    ErrorSeen error = TakeError();
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.description,
              u"The xml element is not an expression (PropertyIsNull). Expected Function, "
              u"Literal, PropertyName,  Add, Sub, Mul, or Div.");
    // Source and interface id stay empty because this error is set by the reading function and not
    // by a node. Errors from a node class such as OGCFilterExpBinary carry the id of its
    // interface.
    EXPECT_EQ(error.source, u"");
    EXPECT_EQ(error.guid, GUID{});
}

// Each class made by its factory answers its own interfaces and the base ones, and no other
// node kind's.
TEST_F(FilterExpressionReader, FactoriesAnswerTheClassInterfaces) {
    struct Case {
        CLSID clsid;
        std::vector<IID> answered;
        std::vector<IID> refused;
        // True where the class answers ISupportErrorInfo; false for Function and Literal.
        bool errorSource;
    };
    const IID op = IID_IOGCFilterOperation, cmp = IID_IOGCFilterComparisonOperation,
              exp = IID_IOGCFilterExpression, xml = IidOf<IXMLObjectElement>();
    // Function is the one row that answers both the expression and the operation interface, since
    // it can be an operand or a predicate; it still refuses the comparison interface. The object
    // ids class is neither an operation nor an expression. Callers tell the node kinds apart by
    // these answers, so a class that gains or loses an interface needs its row changed.
    const Case cases[] = {
        {CLSID_OGCFilterCompOper, {op, cmp, IID_IOGCFilterCompOper, xml}, {exp}, true},
        {CLSID_OGCFilterCompOperIsBetween,
         {op, cmp, IID_IOGCFilterCompOperIsBetween, xml},
         {exp, IID_IOGCFilterCompOper},
         true},
        {CLSID_OGCFilterCompOperIsLike, {op, cmp, IID_IOGCFilterCompOperIsLike, xml}, {exp}, true},
        {CLSID_OGCFilterCompOperIsNull, {op, cmp, IID_IOGCFilterCompOperIsNull, xml}, {exp}, true},
        {CLSID_OGCFilterExpBinary, {exp, IID_IOGCFilterExpBinary, xml}, {op, cmp}, true},
        {CLSID_OGCFilterExpFunction, {exp, IID_IOGCFilterExpFunction, op, xml}, {cmp}, false},
        {CLSID_OGCFilterExpLiteral, {IID_IOGCFilterExpLiteral, exp, xml}, {op}, false},
        {CLSID_OGCFilterExpPropertyName, {IID_IOGCFilterExpPropertyName, exp, xml}, {op}, true},
        {CLSID_OGCFilterLogicalOperation,
         {op, IID_IOGCFilterLogicalOperation, xml},
         {exp, cmp, IID_IOGCFilterObjectIDs},
         true},
        {CLSID_OGCFilterObjectIDs, {IID_IOGCFilterObjectIDs, xml}, {op, exp}, true},
    };
    for (const Case& c : cases) {
        ComPtr<IUnknown> node;
        // Asserted and not just expected, because the queries below go through node and cannot run
        // without it.
        ASSERT_EQ(KwCreateInstance(c.clsid, node), S_OK);
        for (const IID& iid : c.answered) {
            ComPtr<IUnknown> face;
            EXPECT_EQ(node->QueryInterface(iid, face.PutVoid()), S_OK);
        }
        for (const IID& iid : c.refused) {
            // A fresh pointer for each query, so no answer of an earlier query can be mistaken for
            // this one and each reference is released at once.
            ComPtr<IUnknown> face;
            EXPECT_EQ(node->QueryInterface(iid, face.PutVoid()), E_NOINTERFACE);
        }
        ComPtr<ISupportErrorInfo> support;
        EXPECT_EQ(node->QueryInterface(IID_ISupportErrorInfo, support.PutVoid()),
                  c.errorSource ? S_OK : E_NOINTERFACE);
        ComPtr<IXMLObjectElement> element;
        ASSERT_EQ(node.As(element), S_OK);
        // A missing reader is reported as E_POINTER by each class in the table, even on a node
        // that has never read anything.
        EXPECT_EQ(element->Deserialize(nullptr, nullptr, nullptr), E_POINTER);
    }
}

}  // namespace
