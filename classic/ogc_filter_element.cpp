/*
 * Chooses the class that reads a filter element from the element's local name, and gives the node
 * classes their shared reading helpers. An expression operand passes from ReadFilterExpressionInto
 * to ReadFilterExpression, which checks its name, looks up its class and calls ReadChild, where an
 * XML serializer builds the node. Other helpers accept both filter namespaces, fetch the name
 * manager and type name from the context, and report errors on the node. The only state kept
 * between calls is a nesting count for each thread.
 */
#include "classic/ogc_filter_element.h"

#include <string_view>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "core/variant.h"
#include "module/messages.h"
#include "xml/xml_constants.h"
#include "xml/xml_utils.h"

namespace {

constexpr unsigned kMsgNotAnExpression = 12043;

// One row ties an element name to the class that reads it; several names may share a class, which
// then tells them apart itself.
struct DispatchEntry {
    std::u16string_view name;
    const OLECHAR* className;
};

// Searched in this order; the first match wins.
constexpr DispatchEntry kDispatch[] = {
    {u"And", u"OGCFilterLogicalOperation"},
    {u"Or", u"OGCFilterLogicalOperation"},
    {u"Not", u"OGCFilterLogicalOperation"},
    {u"After", u"OGCFilterTemporalOperation"},
    {u"Before", u"OGCFilterTemporalOperation"},
    {u"Begins", u"OGCFilterTemporalOperation"},
    {u"BegunBy", u"OGCFilterTemporalOperation"},
    {u"TContains", u"OGCFilterTemporalOperation"},
    {u"During", u"OGCFilterTemporalOperation"},
    {u"EndedBy", u"OGCFilterTemporalOperation"},
    {u"Ends", u"OGCFilterTemporalOperation"},
    {u"TEquals", u"OGCFilterTemporalOperation"},
    {u"Meets", u"OGCFilterTemporalOperation"},
    {u"MetBy", u"OGCFilterTemporalOperation"},
    {u"TOverlaps", u"OGCFilterTemporalOperation"},
    {u"OverlappedBy", u"OGCFilterTemporalOperation"},
    {u"AnyInteracts", u"OGCFilterTemporalOperation"},
    {u"Crosses", u"OGCFilterSpatialOperation"},
    {u"Disjoint", u"OGCFilterSpatialOperation"},
    {u"Intersects", u"OGCFilterSpatialOperation"},
    {u"Touches", u"OGCFilterSpatialOperation"},
    {u"Within", u"OGCFilterSpatialOperation"},
    {u"Contains", u"OGCFilterSpatialOperation"},
    {u"Overlaps", u"OGCFilterSpatialOperation"},
    {u"BBOX", u"OGCFilterSpatialOperation"},
    {u"Equals", u"OGCFilterSpatialOperation"},
    {u"Beyond", u"OGCFilterSpatialOperation"},
    {u"DWithin", u"OGCFilterSpatialOperation"},
    {u"Add", u"OGCFilterExpBinary"},
    {u"Sub", u"OGCFilterExpBinary"},
    {u"Mul", u"OGCFilterExpBinary"},
    {u"Div", u"OGCFilterExpBinary"},
    {u"PropertyIsEqualTo", u"OGCFilterCompOper"},
    {u"PropertyIsNotEqualTo", u"OGCFilterCompOper"},
    {u"PropertyIsLessThan", u"OGCFilterCompOper"},
    {u"PropertyIsGreaterThan", u"OGCFilterCompOper"},
    {u"PropertyIsLessThanOrEqualTo", u"OGCFilterCompOper"},
    {u"PropertyIsGreaterThanOrEqualTo", u"OGCFilterCompOper"},
    {u"GmlObjectId", u"OGCFilterObjectIDs"},
    {u"FeatureId", u"OGCFilterObjectIDs"},
    {u"ResourceId", u"OGCFilterObjectIDs"},
    {u"Function", u"OGCFilterExpFunction"},
    {u"Literal", u"OGCFilterExpLiteral"},
    {u"PropertyName", u"OGCFilterExpPropertyName"},
    {u"ValueReference", u"OGCFilterExpPropertyName"},
    {u"PropertyIsBetween", u"OGCFilterCompOperIsBetween"},
    {u"PropertyIsLike", u"OGCFilterCompOperIsLike"},
    {u"PropertyIsNull", u"OGCFilterCompOperIsNull"},
};

// Each name here also needs a row in kDispatch; without one it would pass the expression check and
// reach ReadChild with an empty class name.
constexpr std::u16string_view kExpressionNames[] = {
    u"Function", u"Literal", u"PropertyName", u"ValueReference", u"Add", u"Sub", u"Mul", u"Div"};

// Building a string view from a null pointer is undefined, so null becomes an empty view, which
// matches no table entry.
std::u16string_view View(const OLECHAR* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

// Case is ignored, so "bbox" finds OGCFilterSpatialOperation as "BBOX" does. An unknown or null
// name gives an empty string, never null.
const OLECHAR* FilterElementClassName(const OLECHAR* localName) {
    std::u16string_view name = View(localName);
    for (const DispatchEntry& entry : kDispatch)
        if (KwEqualsNoCase(name, entry.name)) return entry.className;
    return u"";
}

bool IsFilterExpressionElement(const OLECHAR* localName) {
    std::u16string_view name = View(localName);
    for (std::u16string_view candidate : kExpressionNames)
        if (KwEqualsNoCase(name, candidate)) return true;
    return false;
}

// Serves code that has no node to report on, by setting the calling thread's COM error info
// directly. If the error object cannot be created it returns quietly, and the caller's failure
// code has to suffice.
void SetNotAnExpressionError(const OLECHAR* localName) {
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.Put())) || !create) return;
    BString text = LoadFormattedMessage(kMsgNotAnExpression, localName ? localName : u"");
    create->SetDescription(text.Get());
    ComPtr<IErrorInfo> info;
    // SetErrorInfo takes the reading interface, while the description was written through the
    // creating one, hence the query.
    if (SUCCEEDED(create.As(info))) SetErrorInfo(0, info.Get());
}

// Accepts expression elements only: And or BBOX has a class in kDispatch but is refused here with
// E_INVALIDARG, before anything is read. The output is cleared first, so it is null on the early
// failures.
HRESULT ReadFilterExpression(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                             LPCOLESTR namespaceUri, IUnknown** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!reader) return E_POINTER;
    BString name = ogc_filter::LocalName(reader);
    if (!IsFilterExpressionElement(name.Get())) {
        SetNotAnExpressionError(name.Get());
        return E_INVALIDARG;
    }
    return ogc_filter::ReadChild(reader, context, context2, namespaceUri,
                                 FilterElementClassName(name.Get()), object);
}

// S_OK does not promise a filled slot: when the read yields no object, slot is left as it was.
HRESULT ReadFilterExpressionInto(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                                 ComPtr<IOGCFilterExpression>& slot) {
    ComPtr<IUnknown> object;
    HRESULT hr = ReadFilterExpression(reader, context, context2, c_xml_ns_ogc, object.Put());
    if (FAILED(hr)) return hr;
    if (object) object.As(slot);
    return S_OK;
}

namespace ogc_filter {

// The reader's result code is dropped, so callers judge by the string itself.
BString LocalName(IXMLReader* reader) {
    BString name;
    reader->get_LocalName(name.Put());
    return name;
}

BString NamespaceUri(IXMLReader* reader) {
    BString uri;
    reader->get_NamespaceURI(uri.Put());
    return uri;
}

// An element without a namespace is refused, even if its local name is a known one.
bool IsFilterNamespace(const BString& namespaceUri) {
    if (namespaceUri.IsEmpty()) return false;
    return namespaceUri.EqualsNoCase(c_xml_ns_ogc) || namespaceUri.EqualsNoCase(c_xml_ns_fes);
}

// A reader that offers no attribute collection looks the same as an absent attribute: both give an
// empty string.
BString Attribute(IXMLReader* reader, LPCOLESTR localName, LPCOLESTR namespaceUri) {
    BString value;
    ComPtr<IXMLAttributes> attributes;
    reader->get_Attributes(attributes.Put());
    if (attributes) XmlUtils::GetAttribute(attributes.Get(), localName, namespaceUri, value.Put());
    return value;
}

bool IsFilterElement(IXMLReader* reader, LPCOLESTR localName) {
    return XmlUtils::ValidateElement(reader, localName, c_xml_ns_ogc) ||
           XmlUtils::ValidateElement(reader, localName, c_xml_ns_fes);
}

bool IsPropertyReference(IXMLReader* reader) {
    // FES 2.0 names a property with ValueReference; FE 1.x with PropertyName.
    return IsFilterElement(reader, u"PropertyName") ||
           XmlUtils::ValidateElement(reader, u"ValueReference", c_xml_ns_fes);
}

// A missing context, property or interface is not an error and leaves the output null, so the
// caller must test it. On success the caller owns the reference that QueryInterface added.
void ContextNameManager(IPropertySet* context, REFIID iid, void** manager) {
    *manager = nullptr;
    if (!context) return;
    Variant value;
    context->GetProperty(u"NameManager", &value);
    if (value.vt == VT_UNKNOWN && value.punkVal) value.punkVal->QueryInterface(iid, manager);
}

// Unlike the name manager, the type name is required: a null context or a value that is no string
// is reported on the node as E_UNEXPECTED, and *typeName stays untouched.
HRESULT ContextTypeName(UnknownErrorBase* node, REFIID iid, IPropertySet* context,
                        BString* typeName) {
    Variant type;
    if (context) context->GetProperty(u"TypeName", &type);
    if (type.vt != VT_BSTR)
        return node->ReportError(E_UNEXPECTED, 0,
                                 u"internal error: NameManager must be present along with typeName",
                                 iid);
    *typeName = BString(BstrView(type.bstrVal));
    return S_OK;
}

// Each call creates its own serializer. The caller chooses the class and the namespace, and any
// read failure is returned unchanged.
HRESULT ReadChild(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                  LPCOLESTR namespaceUri, LPCOLESTR className, IUnknown** object) {
    ComPtr<IXMLSerializer> serializer;
    HRESULT hr = KwCreateInstance(CLSID_XmlSerializer, serializer);
    if (FAILED(hr)) return hr;
    return serializer->ReadObject(reader, context, context2, namespaceUri, className, object);
}

HRESULT ReadChildEitherNamespace(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2,
                                 LPCOLESTR className, IUnknown** object) {
    // Read once, in the element's own namespace: a second try of a failing operand would read
    // its subtree again, twice per level, and a nested filter would cost 2^depth.
    const LPCOLESTR namespaceUri =
        NamespaceUri(reader).EqualsNoCase(c_xml_ns_fes) ? c_xml_ns_fes : c_xml_ns_ogc;
    return ReadChild(reader, context, context2, namespaceUri, className, object);
}

namespace {
// One counter per thread lets filters be read in parallel without a lock and without adding to
// each other's depth.
thread_local int t_nesting = 0;
}  // namespace

// Counts first and compares afterwards, so level kMaxFilterNesting still passes and the next one
// is marked too deep. The object only records this; its holder has to test it and stop.
NestingLevel::NestingLevel() : tooDeep_(++t_nesting > kMaxFilterNesting) {}
// Runs for levels marked too deep as well, since they were counted too; this brings the counter
// back to its earlier value on every way out.
NestingLevel::~NestingLevel() {
    --t_nesting;
}

// The limit is written out in this text, so it must change together with kMaxFilterNesting.
const OLECHAR* const kTooDeepDetail = u"operators nest deeper than 64 levels";

HRESULT ReportFilterMessage(UnknownErrorBase* node, REFIID iid, unsigned messageId,
                            const OLECHAR* detail) {
    // Without a detail the id itself goes to ReportError; with one, the text is formatted here and
    // the id is passed as 0. An empty string counts as a detail, which is why OGCFilterCompOper
    // replaces a null name with one.
    if (!detail) return node->ReportError(E_INVALIDARG, messageId, nullptr, iid);
    BString text = LoadFormattedMessage(messageId, detail);
    return node->ReportError(E_INVALIDARG, 0, text.Get(), iid);
}

}  // namespace ogc_filter
