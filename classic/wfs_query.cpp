/*
 * Turns one Query element of a WFS request into type names, field names, an OGC filter and sort
 * settings. Deserialize clears the old state, reads the attributes and then walks the children,
 * resolving property names to published fields through WFSNameManager. The first type name is the
 * feature type for properties, filter and sort alike, and a filter needs its table registered
 * beforehand. Sort settings are held back until the children are read and then go to the final
 * filter. The helpers share one reader as a cursor, so whoever steps into children must step back
 * out.
 */
#include "classic/wfs_query.h"

#include <new>

#include "classic/published_field.h"
#include "classic/wfs_request.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "core/delimited_list.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "module/class_factory.h"
#include "module/messages.h"
#include "xml/xml_constants.h"
#include "xml/xml_utils.h"

KW_OBJECT_MAP_CLASS(WFSQuery)

namespace {

constexpr unsigned kMsgElementNotFound = 12017;
constexpr unsigned kMsgElementNotExpected = 12018;
constexpr unsigned kMsgAttributeNotFound = 12020;
constexpr OLECHAR kIncorrectSortBy[] = u"WFS Request: incorrect SortBy element";

bool IsElementIn(IXMLReader* reader, const OLECHAR* localName,
                 std::initializer_list<const OLECHAR*> namespaces) {
    for (const OLECHAR* ns : namespaces)
        if (XmlUtils::ValidateElement(reader, localName, ns)) return true;
    return false;
}

BString LocalName(IXMLReader* reader) {
    BString name;
    reader->get_LocalName(name.Put());
    return name;
}

BString ElementText(IXMLReader* reader) {
    BString text;
    reader->get_Text(text.Put());
    return text;
}

// A missing attribute and a missing attribute collection both give an empty string, which is what
// makes Deserialize try the next spelling of the type name attribute.
BString PresentAttribute(IXMLAttributes* attributes, const OLECHAR* name) {
    BString value;
    if (attributes) XmlUtils::GetAttribute(attributes, name, c_xml_ns_wfs, value.Put());
    return value;
}

// Steps into the children and back out when it goes, whatever way the reader leaves.
class Children {
  public:
    explicit Children(IXMLReader* reader) : reader_(reader) {
        entered_ = SUCCEEDED(reader_->EnterChildren());
    }
    // Going back after a failed entry would leave the reader above the element it started on, so
    // the way out depends on entered_.
    ~Children() {
        if (entered_) reader_->BackToParent();
    }
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    bool Entered() const { return entered_; }
    // The end of the siblings shows as a failed result, so any other failure of NextSibling ends
    // the loop in the same way.
    bool Next() { return SUCCEEDED(reader_->NextSibling()); }

  private:
    // Borrowed without a reference: the reader must outlive this object.
    IXMLReader* reader_;
    bool entered_ = false;
};

}  // namespace

// A constructor cannot return an HRESULT, so any failed creation becomes bad_alloc. Deserialize
// relies on this when it clears the lists without testing them for null.
WFSQuery::WFSQuery(IUnknown* outer) : ComClass(outer) {
    if (FAILED(KwCreateInstance(CLSID_StringList, m_typeNames)) ||
        FAILED(KwCreateInstance(CLSID_StringList, m_propertyNames)) ||
        FAILED(KwCreateInstance(CLSID_OGCFilter, m_filter)))
        throw std::bad_alloc();
}

HRESULT WFSQuery::get_TypeNames(IStringList** typeNames) {
    return m_typeNames.CopyTo(typeNames);
}

HRESULT WFSQuery::get_PropertyNames(IStringList** propertyNames) {
    return m_propertyNames.CopyTo(propertyNames);
}

// Deserialize replaces the filter object but clears the type and property lists in place, so a
// filter fetched earlier stays the old one, while a list fetched earlier shows the new contents.
HRESULT WFSQuery::get_Filter(IOGCFilter** filter) {
    return m_filter.CopyTo(filter);
}

HRESULT WFSQuery::get_MinNamespaceSupported(BSTR* namespaceUri) {
    if (!namespaceUri) return E_POINTER;
    *namespaceUri = SysAllocString(c_xml_ns_vorn_93);
    return *namespaceUri ? S_OK : E_OUTOFMEMORY;
}

HRESULT WFSQuery::ReportMessage(unsigned messageId, const OLECHAR* argument) {
    BString text = LoadFormattedMessage(messageId, argument);
    return ReportError(E_INVALIDARG, 0, text.Get(), IidOf<IWFSQuery>());
}

HRESULT WFSQuery::UnknownProperty(const BString& name) {
    // The same words the filter's property reader uses for an unknown name.
    std::u16string message = u"The property " + std::u16string(name.View()) +
                             u" is not a property of the feature type " +
                             std::u16string(m_typeName.View()) + u".";
    return ReportError(E_INVALIDARG, 0, message.c_str(), IidOf<IWFSQuery>());
}

// The text " app:Roads/app:NAME " is trimmed, cut after its last slash to "app:NAME", unqualified
// to "NAME" and looked up among the published fields of m_typeName, which must be set by then.
HRESULT WFSQuery::FieldOfProperty(IWFSNameManager2* names, const BString& text, BString* field) {
    // A path (app:Feature/app:NAME) names its last step; the prefix is the application's.
    std::u16string_view view = text.View();
    while (!view.empty() && (view.back() == u' ' || view.back() == u'\n' || view.back() == u'\t' ||
                             view.back() == u'\r'))
        view.remove_suffix(1);
    while (!view.empty() && (view.front() == u' ' || view.front() == u'\n' ||
                             view.front() == u'\t' || view.front() == u'\r'))
        view.remove_prefix(1);
    size_t slash = view.rfind(u'/');
    if (slash != std::u16string_view::npos) view.remove_prefix(slash + 1);
    BString step(view);
    // Tested while the prefix is still there: once unqualified, "gml:name" would be "name" and
    // could match an ordinary field of that name.
    if (GMLUtils::IsGmlQualified(view)) return UnknownProperty(step);
    BString name = GMLUtils::UnqualifyXmlName(step.Get() ? step.Get() : u"");
    HRESULT hr = classic_names::PublishedField(names, name.View(), m_typeName.View(), field);
    if (FAILED(hr)) return hr;
    // The lookup can succeed and still find nothing, so an empty field has to be tested apart from
    // a failed result.
    if (field->IsEmpty()) return UnknownProperty(name);
    return S_OK;
}

HRESULT WFSQuery::Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    // The object may be read into more than once. Without this reset, type names would pile up and
    // the sort settings of an earlier query would reach the new filter.
    m_handle = BString();
    m_featureVersion = BString();
    m_srsName = BString();
    m_typeName = BString();
    m_typeNames->RemoveAll();
    m_propertyNames->RemoveAll();
    m_sortNames.Reset();
    m_sortOrders.Reset();
    ComPtr<IOGCFilter> fresh;
    HRESULT hr = KwCreateInstance(CLSID_OGCFilter, fresh);
    if (FAILED(hr)) return hr;
    m_filter = std::move(fresh);

    if (!IsElementIn(reader, u"Query", {c_xml_ns_wfs, c_xml_ns_wfs20, c_xml_ns_fes}))
        return ReportMessage(kMsgElementNotFound, u"Query");
    ComPtr<IXMLAttributes> attributes;
    reader->get_Attributes(attributes.Put());
    m_handle = PresentAttribute(attributes.Get(), u"handle");
    BString typeNames = PresentAttribute(attributes.Get(), u"typeName");
    if (typeNames.IsEmpty()) typeNames = PresentAttribute(attributes.Get(), u"typeNames");
    // OWSLib posts its 2.0.0 queries with the attribute in lower case.
    if (typeNames.IsEmpty()) typeNames = PresentAttribute(attributes.Get(), u"typenames");
    m_featureVersion = PresentAttribute(attributes.Get(), u"featureVersion");
    m_srsName = PresentAttribute(attributes.Get(), u"srsName");
    if (typeNames.IsEmpty()) return ReportMessage(kMsgAttributeNotFound, u"typeNames");
    DelimitedList items(typeNames.View(), u",", true, true);
    // "app:Roads,app:Rivers" gives "Roads" and "Rivers"; the prefix goes because the registry is
    // searched by exposed name alone.
    for (const String& item : items) {
        BString text(item.View());
        BString local = GMLUtils::UnqualifyXmlName(text.Get());
        if (FAILED(hr = m_typeNames->Add(local.Get()))) return hr;
    }

    VARIANT_BOOL hasChildren = VARIANT_FALSE;
    reader->get_HasChildren(&hasChildren);
    // A Query without children is complete: the type names are filled, the filter is the new one
    // made above, and m_typeName stays empty because nothing needs resolving.
    if (!hasChildren) return S_OK;
    LONG count = 0;
    m_typeNames->get_Count(&count);
    if (count < 1)
        return ReportError(E_INVALIDARG, 0, u"No typeName found in Query element.",
                           IidOf<IWFSQuery>());
    m_typeNames->get_Item(0, m_typeName.Put());
    if (FAILED(hr = ReadChildren(reader, context, context2))) return hr;
    // The sort settings belong to the query, whichever of Filter and SortBy came first.
    if (m_sortNames) {
        // ReadFilter swaps in a new filter object, so settings given any earlier would be lost
        // with the old one. A filter without IWFSQuerySortBy is left as it is, with no error.
        ComPtr<IWFSQuerySortBy> sort;
        if (SUCCEEDED(m_filter.As(sort)) && sort)
            sort->SetSortBy(m_sortNames.Get(), m_sortOrders.Get());
    }
    return S_OK;
}

HRESULT WFSQuery::ReadChildren(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) {
    ComPtr<IWFSNameManager2> names;
    HRESULT hr = KwCreateInstance(CLSID_WFSNameManager, names);
    if (FAILED(hr)) return hr;
    // Declared outside the loop because ReadFilter may point context at it, and a later Filter in
    // the same walk would use that pointer again.
    ComPtr<IPropertySet> ownContext;
    bool filterOrSortSeen = false;
    Children walk(reader);
    if (!walk.Entered()) return S_OK;
    do {
        if (IsElementIn(reader, u"PropertyName",
                        {c_xml_ns_wfs, c_xml_ns_wfs20, c_xml_ns_ogc, c_xml_ns_fes})) {
            // Property names must come before the first Filter or SortBy; one that follows is
            // refused rather than added late.
            if (filterOrSortSeen) return ReportMessage(kMsgElementNotExpected, u"PropertyName");
            BString field;
            if (FAILED(hr = FieldOfProperty(names.Get(), ElementText(reader), &field))) return hr;
            if (FAILED(hr = m_propertyNames->Add(field.Get()))) return hr;
        } else if (LocalName(reader) == u"Filter") {
            // A Filter in another namespace is refused by the filter reader rather than passed
            // over: a query that drops its filter would answer every feature.
            filterOrSortSeen = true;
            if (FAILED(hr = ReadFilter(reader, names.Get(), context, context2, ownContext)))
                return hr;
        } else if (LocalName(reader) == u"SortBy") {
            filterOrSortSeen = true;
            if (FAILED(hr = ReadSortBy(reader, names.Get()))) return hr;
        } else if (String(LocalName(reader).View()).Find(u':') >= 0) {
            // A prefix the request never declared leaves the name whole ("ogc:Filter"): passing
            // it over would run the query without its filter.
            return ReportMessage(kMsgElementNotExpected, LocalName(reader).Get());
        }
    } while (walk.Next());
    return S_OK;
}

HRESULT WFSQuery::ReadFilter(IXMLReader* reader, IWFSNameManager2* names, IPropertySet*& context,
                             IXMLFlags* context2, ComPtr<IPropertySet>& ownContext) {
    ComPtr<IUnknown> table;
    // A type name that is not registered ends the query here, with the registry's own error.
    HRESULT hr = names->GetTable(m_typeName.Get(), table.Put());
    if (FAILED(hr)) return hr;
    ComPtr<ISpatialReference> sr;
    if (FAILED(hr = names->get_TableSpatialReference(table.Get(), sr.Put()))) return hr;
    if (!context) {
        if (FAILED(hr = KwCreateInstance(CLSID_PropertySet, ownContext))) return hr;
        context = ownContext.Get();
    }
    // These values are how the filter reader learns the feature type and the registry. A context
    // passed in by the caller is written to and keeps them after the call; when the table has no
    // spatial reference, a "spatialRef" already in it stays untouched.
    if (sr) context->SetProperty(u"spatialRef", Variant(static_cast<IUnknown*>(sr.Get())));
    context->SetProperty(u"TypeName", Variant(m_typeName.Get()));
    context->SetProperty(u"NameManager", Variant(static_cast<IUnknown*>(names)));

    ComPtr<IXMLSerializer> serializer;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlSerializer, serializer))) return hr;
    ComPtr<IUnknown> object;
    hr =
        serializer->ReadObject(reader, context, context2, c_xml_ns_ogc, u"OGCFilter", object.Put());
    if (FAILED(hr)) return hr;
    ComPtr<IOGCFilter> filter;
    if (!object || FAILED(object.As(filter)) || !filter) return E_UNEXPECTED;
    // Replaced only after a complete read, so a failed one leaves the previous filter in place.
    // With several Filter elements the last one wins.
    m_filter = std::move(filter);
    return S_OK;
}

// Builds two parallel lists, one order for each name: a SortProperty with POP and DESC followed by
// one with only NAME gives the names POP, NAME and the orders DESC, ASC.
HRESULT WFSQuery::ReadSortBy(IXMLReader* reader, IWFSNameManager2* names) {
    ComPtr<IStringList> sortNames, sortOrders;
    HRESULT hr;
    if (FAILED(hr = KwCreateInstance(CLSID_StringList, sortNames))) return hr;
    if (FAILED(hr = KwCreateInstance(CLSID_StringList, sortOrders))) return hr;
    Children properties(reader);
    if (!properties.Entered()) return E_FAIL;
    do {
        if (LocalName(reader) != u"SortProperty")
            return ReportError(E_INVALIDARG, 0, kIncorrectSortBy, IidOf<IWFSQuery>());
        // This guard ends with each pass of the loop body, before the loop condition runs, so the
        // reader is back on SortProperty when properties.Next() looks for its sibling.
        Children parts(reader);
        if (!parts.Entered())
            return ReportError(E_INVALIDARG, 0, kIncorrectSortBy, IidOf<IWFSQuery>());
        BString first = LocalName(reader);
        // FES 2.0 names the sort property by ValueReference.
        if (first == u"PropertyName" || first == u"ValueReference") {
            BString field;
            if (FAILED(hr = FieldOfProperty(names, ElementText(reader), &field))) return hr;
            sortNames->Add(field.Get());
        } else {
            return ReportError(E_INVALIDARG, 0, kIncorrectSortBy, IidOf<IWFSQuery>());
        }
        // The second child is taken as the order whatever its element name, and its text goes on
        // trimmed but otherwise as written.
        if (parts.Next()) {
            BString order = ElementText(reader);
            BString trimmed(String(order.View()).Trim().View());
            sortOrders->Add(trimmed.Get());
        } else {
            sortOrders->Add(BString(u"ASC").Get());
        }
    } while (properties.Next());
    // Stored only once the whole element has been read, so an error midway never leaves names
    // without their orders.
    m_sortNames = std::move(sortNames);
    m_sortOrders = std::move(sortOrders);
    return S_OK;
}
