/*
 * Turns a GetFeature or GetFeatureWithLock element into member values and a list of query objects,
 * which the getters then hand out. Deserialize drives the work: it checks the element name, calls
 * ReadRequestBase ahead of the steps that test m_version, reads the attributes and has the
 * serializer build one object per Query child. A missing number or format leaves the default in
 * place. An error stops the reading midway and keeps what was already stored, so after a failure
 * the getters can show part of a request.
 */
#include "classic/wfs_get_feature.h"

#include <string_view>

#include "com/factory.h"
#include "core/value_converter.h"
#include "module/class_factory.h"
#include "module/messages.h"
#include "xml/xml_utils.h"

KW_OBJECT_MAP_CLASS(WFSGetFeature)

namespace {

constexpr unsigned kMsgElementNotFound = 12017;
constexpr unsigned kMsgElementNotExpected = 12018;
constexpr unsigned kMsgNoValidQuery = 12019;

// The attribute's value when present and not empty (an empty text otherwise).
BString PresentAttribute(IXMLAttributes* attributes, const OLECHAR* name) {
    BString value;
    if (attributes) XmlUtils::GetAttribute(attributes, name, c_xml_ns_wfs, value.Put());
    return value;
}

}  // namespace

HRESULT WFSGetFeature::get_ResultType(LONG* resultType) {
    if (!resultType) return E_POINTER;
    *resultType = m_resultType;
    return S_OK;
}

HRESULT WFSGetFeature::get_OutputFormat(BSTR* outputFormat) {
    return m_outputFormat.CopyTo(outputFormat);
}

HRESULT WFSGetFeature::get_MaxFeatures(LONG* maxFeatures) {
    if (!maxFeatures) return E_POINTER;
    *maxFeatures = m_maxFeatures;
    return S_OK;
}

HRESULT WFSGetFeature::get_Queries(IInterfaceArray** queries) {
    if (!queries) return E_POINTER;
    *queries = nullptr;
    // The output is set only once every Add has succeeded, so a failure leaves the caller with
    // null and not with a partial array. Detach passes the reference on, and the caller must
    // release it.
    ComPtr<IInterfaceArray> array;
    HRESULT hr = KwCreateInstance(CLSID_InterfaceArray, array);
    if (FAILED(hr)) return hr;
    for (const ComPtr<IWFSQuery>& query : m_queries)
        if (FAILED(hr = array->Add(query.Get()))) return hr;
    *queries = array.Detach();
    return S_OK;
}

HRESULT WFSGetFeature::get_Expiry(LONG* expiry) {
    if (!expiry) return E_POINTER;
    *expiry = m_expiry;
    return S_OK;
}

HRESULT WFSGetFeature::get_StartIndex(LONG* startIndex) {
    if (!startIndex) return E_POINTER;
    *startIndex = m_startIndex;
    return S_OK;
}

HRESULT WFSGetFeature::get_Count(LONG* count) {
    if (!count) return E_POINTER;
    *count = m_count;
    return S_OK;
}

HRESULT WFSGetFeature::get_StoredQueryID(BSTR* storedQueryId) {
    return m_storedQueryId.CopyTo(storedQueryId);
}

HRESULT WFSGetFeature::AddQuery(IWFSQuery* query) {
    if (!query) return E_POINTER;
    // There is no duplicate check: a query added twice is listed twice by get_Queries.
    m_queries.emplace_back(query);
    return S_OK;
}

HRESULT WFSGetFeature::ReportMessage(unsigned messageId, const OLECHAR* argument) {
    BString text = LoadFormattedMessage(messageId, argument);
    // Every message goes out as E_INVALIDARG whatever its id, so only the text tells the cases
    // apart.
    return ReportError(E_INVALIDARG, 0, text.Get(), IidOf<IWFSGetFeature>());
}

namespace {

// Lets ReadNumbers tell a number too large for a LONG from text that is no number at all. Leading
// spaces and plus signs and trailing spaces are ignored: " +3000000000 " passes, while "-5", "1.5"
// and a lone "+" fail.
bool IsDigitsOnly(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'+')) text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
    if (text.empty()) return false;
    for (char16_t c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

}  // namespace

// Works through a table of names and target fields, so a new numeric attribute needs only a new
// row. It stops at the first bad value, and fields from earlier rows keep what they were given.
HRESULT WFSGetFeature::ReadNumbers(IXMLAttributes* attributes) {
    ComPtr<IValueConverter> converter;
    HRESULT hr = KwCreateInstance(CLSID_ValueConverter, converter);
    if (FAILED(hr)) return hr;
    struct Number {
        const OLECHAR* name;
        // GET requests carry their parameters in lower case, WFS 2.0 clients post startIndex.
        const OLECHAR* otherName;
        LONG* field;
    };
    const Number numbers[] = {{u"maxFeatures", u"maxfeatures", &m_maxFeatures},
                              {u"startIndex", u"startindex", &m_startIndex},
                              {u"count", nullptr, &m_count},
                              {u"expiry", nullptr, &m_expiry}};
    for (const Number& n : numbers) {
        BString text = PresentAttribute(attributes, n.name);
        // The second spelling counts only when the first gave nothing, so maxFeatures wins over
        // maxfeatures.
        if (text.IsEmpty() && n.otherName) text = PresentAttribute(attributes, n.otherName);
        if (text.IsEmpty()) continue;
        // Converted into a local first, so a failed conversion cannot touch the field.
        LONG value = -1;
        if (FAILED(hr = converter->TextToLong(text.Get(), &value))) {
            // A count past the largest number caps nothing and a start past it skips all.
            if (!IsDigitsOnly(text.View()) || n.field == &m_expiry) return hr;
            // When the converter rejects 3000000000 as too large, startIndex becomes 2147483647,
            // while maxFeatures and count keep -1 as if absent. An expiry that large has already
            // returned the error.
            if (n.field == &m_startIndex) m_startIndex = 0x7FFFFFFF;
            continue;
        }
        *n.field = value;
    }
    return S_OK;
}

// Expects a fresh object: queries are appended and missing numbers keep what the field held, so a
// second call would mix two requests.
HRESULT WFSGetFeature::Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) {
    if (!reader || !context || !context2) return E_POINTER;
    const bool withLock = IsWFSElement(reader, u"GetFeatureWithLock");
    if (!withLock && !IsWFSElement(reader, u"GetFeature"))
        return ReportMessage(kMsgElementNotFound, u"GetFeature");
    HRESULT hr = ReadRequestBase(reader);
    if (FAILED(hr)) return hr;
    if (m_version == wfsVersion100 && withLock)
        return ReportError(E_INVALIDARG, 0, u"Transactions not supported in version 1.0.0.",
                           IidOf<IWFSGetFeature>());

    ComPtr<IXMLAttributes> attributes;
    reader->get_Attributes(attributes.Put());
    BString resultType = PresentAttribute(attributes.Get(), u"resultType");
    // Text that does not compare equal to hits gives 1, so an unknown value is not refused.
    if (!resultType.IsEmpty()) m_resultType = resultType == u"hits" ? 0 : 1;
    // The version's default goes in first so that an explicit outputFormat can replace it below. A
    // version that is neither of these two keeps the member's initial value.
    if (m_version == wfsVersion100)
        m_outputFormat = GMLUtils::c_output_format_gml212;
    else if (m_version == wfsVersion200)
        m_outputFormat = GMLUtils::c_output_format_gml321;
    BString format = PresentAttribute(attributes.Get(), u"outputFormat");
    if (!format.IsEmpty()) m_outputFormat = format;
    if (FAILED(hr = ReadNumbers(attributes.Get()))) return hr;
    m_storedQueryId = BString(u"");
    BString storedQuery = PresentAttribute(attributes.Get(), u"STOREDQUERY_ID");
    if (!storedQuery.IsEmpty()) m_storedQueryId = storedQuery;

    VARIANT_BOOL hasChildren = VARIANT_FALSE;
    reader->get_HasChildren(&hasChildren);
    if (!hasChildren || FAILED(reader->EnterChildren()))
        return ReportMessage(kMsgElementNotFound, u"Query");
    ComPtr<IXMLSerializer> serializer;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlSerializer, serializer))) {
        // The reader now stands among the children, so every exit from here on has to step back to
        // the parent. That is why the loop below leaves by break and not by return.
        reader->BackToParent();
        return hr;
    }
    // EnterChildren has already put the reader on the first child, so the test for a next sibling
    // comes after the body.
    do {
        if (!IsWFSElement(reader, u"Query")) {
            BString name;
            reader->get_LocalName(name.Put());
            hr = ReportMessage(kMsgElementNotExpected, name.Get());
            break;
        }
        ComPtr<IUnknown> object;
        hr = serializer->ReadObject(reader, context, context2, c_xml_ns_wfs, u"WFSQuery",
                                    object.Put());
        if (FAILED(hr)) break;
        ComPtr<IWFSQuery> query;
        // A successful read can still yield no object, or one that is not a query; both get a
        // message of their own.
        if (!object || FAILED(object.As(query)) || !query) {
            hr = ReportMessage(kMsgNoValidQuery, nullptr);
            break;
        }
        m_queries.push_back(std::move(query));
    } while (SUCCEEDED(reader->NextSibling()));
    reader->BackToParent();
    return FAILED(hr) ? hr : S_OK;
}
