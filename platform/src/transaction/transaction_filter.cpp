/*
 * Turns a request's Filter element into the sorted ids of the rows it selects. SelectFilteredRows
 * extends a copy of the reading context, reads the filter's markup into a filter object, lets that
 * object build a query for the table, narrows the query to the published rows and runs it. Each
 * stage needs the one before it. A failure at any stage ends the work with a text in
 * FilterSelection::error, taken from the thread's error info where there is one, so callers test
 * error before they use ids.
 */
#include "transaction/transaction_filter.h"

#include <algorithm>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/bstring.h"
#include "core/variant.h"
#include "gdb/cursor.h"
#include "gdb/workspace.h"
#include "server/ogc_filter_interface.h"
#include "xml/xml_object.h"
#include "xml/xml_parse.h"
#include "xml/xml_reader.h"
#include "xml/xml_streams.h"

namespace transaction {

namespace {

// The description the failing call left on the thread, else the fallback.
std::string TakeErrorText(const char* fallback) {
    ComPtr<IErrorInfo> info;
    BString text;
    if (GetErrorInfo(0, info.Put()) == S_OK && info) info->GetDescription(text.Put());
    // An error object without a description counts as none, so the result is not empty as long as
    // the fallback is not. Callers rely on that, because an empty error means success.
    return text.IsEmpty() ? std::string(fallback) : text.Utf8();
}

// A copy of the request's reading context with what the filter reader needs of the type: the
// name registry resolving its properties and its spatial reference for geometries without one.
HRESULT FilterContext(IPropertySet* context, IWFSNameManager2* names, IUnknown* tableName,
                      const std::string& exposedName, ComPtr<IPropertySet>& out) {
    // A new set is filled, so what is added for one feature type does not stay in the context that
    // the request's other actions use.
    HRESULT hr = KwCreateInstance(CLSID_PropertySet, out);
    if (FAILED(hr)) return hr;
    LONG count = 0;
    // A null context leaves the count at 0, and the result then holds just the entries added
    // below.
    if (context) context->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        BString name;
        Variant value;
        if (SUCCEEDED(context->GetPropertyAt(i, name.Put(), &value)))
            out->SetProperty(name.Get(), value);
    }
    ComPtr<ISpatialReference> sr;
    names->get_TableSpatialReference(tableName, sr.Put());
    // The type's own entries are written after the copy, so they come last if the context already
    // used these names.
    if (sr) out->SetProperty(BString(u"spatialRef"), Variant(static_cast<IUnknown*>(sr.Get())));
    out->SetProperty(BString(u"TypeName"), Variant(BString::FromUtf8(exposedName).Get()));
    out->SetProperty(BString(u"NameManager"), Variant(static_cast<IUnknown*>(names)));
    return S_OK;
}

// The filter read into the classic filter object, from markup that parses on its own.
HRESULT ReadFilter(xmlNode* filter, IPropertySet* context, IXMLFlags* flags,
                   ComPtr<IOGCFilter2>& out) {
    ComPtr<IXMLTextStream> stream;
    HRESULT hr = KwCreateInstance(CLSID_XmlTextStream, stream);
    if (FAILED(hr)) return hr;
    // The element may rely on prefixes declared further up, for instance on the Transaction
    // element. Cut out as plain text it would lose them, so the markup has to carry its own
    // declarations.
    const std::u16string markup = Utf8ToUtf16(kwxml::SelfContainedMarkup(filter));
    if (FAILED(hr = stream->SetText(markup.c_str()))) return hr;
    ComPtr<IXMLReader> reader;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlReader, reader))) return hr;
    if (FAILED(hr = reader->Load(stream.Get()))) return hr;
    ComPtr<IXMLSerializer> serializer;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlSerializer, serializer))) return hr;
    ComPtr<IUnknown> object;
    hr = serializer->ReadObject(reader.Get(), context, flags, nullptr, u"OGCFilter", object.Put());
    if (FAILED(hr)) return hr;
    if (!object || FAILED(object.As(out)) || !out) return E_NOINTERFACE;
    return S_OK;
}

}  // namespace

FilterSelection SelectFilteredRows(xmlNode* filter, ITable* table, IWFSNameManager2* names,
                                   IUnknown* tableName, const std::string& exposedName,
                                   const std::u16string& definitionQuery, IPropertySet* context,
                                   IXMLFlags* flags) {
    FilterSelection result;
    // Removes an error left by earlier work on this thread, which TakeErrorText could otherwise
    // report as the reason this filter failed.
    SetErrorInfo(0, nullptr);
    ComPtr<IPropertySet> filterContext;
    ComPtr<IOGCFilter2> ogcFilter;
    HRESULT hr = FilterContext(context, names, tableName, exposedName, filterContext);
    if (SUCCEEDED(hr)) hr = ReadFilter(filter, filterContext.Get(), flags, ogcFilter);
    if (FAILED(hr)) {
        result.error = TakeErrorText("The filter cannot be read.");
        return result;
    }
    ComPtr<IWorkspace> workspace;
    ComPtr<IDataset> dataset;
    // The workspace is optional here: a table that is no dataset leaves it null, and the filter is
    // still asked for a query.
    if (SUCCEEDED(table->QueryInterface(IidOf<IDataset>(), dataset.PutVoid())) && dataset)
        dataset->get_Workspace(workspace.Put());
    ComPtr<IQueryFilter> query;
    hr =
        ogcFilter->CreateQueryFilterForTable(workspace.Get(), table, nullptr, nullptr, query.Put());
    if (FAILED(hr) || !query) {
        result.error = TakeErrorText("The filter cannot be applied to the feature type.");
        return result;
    }
    if (!definitionQuery.empty()) {
        // Rows outside the layer's definition query are no features of the service.
        BString where;
        query->get_WhereClause(where.Put());
        // Both sides need their parentheses. "A = 1 OR B = 2" with the definition query "C = 3"
        // becomes "(A = 1 OR B = 2) AND (C = 3)"; without them AND would bind first, and rows with
        // A = 1 would be selected whatever their C.
        const std::u16string bounded = where.IsEmpty() ? u"(" + definitionQuery + u")"
                                                       : u"(" + std::u16string(where.View()) +
                                                             u") AND (" + definitionQuery + u")";
        query->put_WhereClause(BString(bounded).Get());
    }
    ComPtr<ICursor> cursor;
    if (FAILED(table->Search(query.Get(), VARIANT_TRUE, cursor.Put())) || !cursor) {
        result.error = TakeErrorText("The features the filter selects cannot be read.");
        return result;
    }
    for (;;) {
        ComPtr<IRow> row;
        hr = cursor->NextRow(row.Put());
        if (FAILED(hr)) {
            result.error = TakeErrorText("The features the filter selects cannot be read.");
            // The ids read so far are dropped, so that half a selection cannot be taken for the
            // whole one.
            result.ids.clear();
            return result;
        }
        // The end of the rows is a success code other than S_OK, which is why it is tested after
        // the failure case.
        if (hr != S_OK || !row) break;
        LONG oid = -1;
        if (SUCCEEDED(row->get_OID(&oid))) result.ids.push_back(oid);
    }
    // The query sets no order, so the ids are sorted to make the result independent of how the
    // rows were stored.
    std::sort(result.ids.begin(), result.ids.end());
    return result;
}

}  // namespace transaction
