/*
 * Runs GetFeature, with or without locking. The request, or the expansion of the stored query it
 * names, becomes a request object; each of its queries is turned into a table and a query filter,
 * which join a feature collection as a source, and the collection is then serialized to the output
 * stream. Version, paging, formats and lock details must be settled and handed to the collection
 * before it is written. Failures travel in the thread's error info, and a locator naming the
 * parameter at fault can be added only after the error has been reported, since it belongs to the
 * current error info.
 */
#include "service/get_feature.h"

#include "classic/gml_feature_collection_interface.h"
#include "classic/ogc_filter_interface.h"
#include "classic/ogc_filter_spatial_interface.h"
#include "classic/wfs_lock_manager_interface.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "core/string_list.h"
#include "core/variant.h"
#include "gdb/name.h"
#include "gdb/versioned_workspace.h"
#include "gdb/workspace.h"
#include "gml/axis_order_rule.h"
#include "gml/gml_utils.h"
#include "module/messages.h"
#include "service/describe_feature_type.h"
#include "service/exception_report_writers.h"
#include "service/ostrel.h"
#include "wfs2/engine/stored_query_file.h"
#include "xml/xml.h"

namespace {

constexpr unsigned kMsgUnsupportedOutputFormat = 12015;
constexpr unsigned kMsgNoTable = 12021;
constexpr unsigned kMsgTypeNotFound = 12016;
constexpr unsigned kMsgJoins = 12022;
// What a request by feature id that finds none is told, as by the WFS 2.0 engine.
constexpr OLECHAR kEmptyResultText[] = u"The result is empty.";

// The interface of the workspace kind whose tables are registered through their table
// information; no platform workspace answers it.
constexpr IID kIidTableInfoWorkspace = KwGuid("EED692F3-04E5-42D8-A232-4AAD0085E471");

BString RootAttribute(IXMLAttributes* attributes, const OLECHAR* name) {
    BString value;
    LONG index = -1;
    // Find must answer S_OK itself, because other success codes pass a plain SUCCEEDED test. A
    // missing attribute leaves the value null, which is how ReadCount tells it from one that is
    // present.
    if (attributes && attributes->Find(name, nullptr, &index) == S_OK && index >= 0)
        attributes->get_Value(index, value.Put());
    return value;
}

// The stored query a request runs; empty for none.
BString StoredQueryId(IXMLAttributes* attributes) {
    // A lower-case attribute that is present but empty also falls through to the upper-case
    // spelling.
    BString id = RootAttribute(attributes, u"storedquery_id");
    return id.IsEmpty() ? RootAttribute(attributes, u"STOREDQUERY_ID") : id;
}

// A paging or limit value of the request root: -1 when absent, else a whole number of at least
// 0. Anything else is refused, so no client gets an answer it did not ask for.
HRESULT ReadCount(Ostrel& service, IXMLAttributes* attributes,
                  std::initializer_list<const OLECHAR*> names, const OLECHAR* parameter,
                  LONG* value) {
    *value = -1;
    BString text;
    for (const OLECHAR* name : names) {
        text = RootAttribute(attributes, name);
        // The first spelling that is present decides, even if its value is then refused; later
        // ones are not tried.
        if (!text.IsNull()) break;
    }
    if (text.IsNull()) return S_OK;
    std::u16string_view view = text.View();
    while (!view.empty() && (view.front() == u' ' || view.front() == u'\t')) view.remove_prefix(1);
    while (!view.empty() && (view.back() == u' ' || view.back() == u'\t')) view.remove_suffix(1);
    // One plus sign is allowed, so "+5" reads as 5, while "+" alone leaves nothing and is refused.
    // "-1" fails at its minus sign, so a client cannot send the value that marks an absent
    // parameter.
    if (!view.empty() && view.front() == u'+') view.remove_prefix(1);
    int64_t number = 0;
    bool ok = !view.empty();
    // The sum stops growing past the largest count: a larger one caps nothing a data source
    // can hold, so it is served as no cap rather than refused.
    for (size_t i = 0; ok && i < view.size(); ++i) {
        // Characters are still checked after the sum has stopped growing, so "99999999999x" is
        // refused. The last growing step starts from at most 2147483647 and ends at no more than
        // 21474836479, which int64_t holds.
        const char16_t c = view[i];
        if (c < u'0' || c > u'9')
            ok = false;
        else if (number <= 0x7FFFFFFF)
            number = number * 10 + (c - u'0');
    }
    // The value is still the -1 set at the start, so 3000000000 has the same effect as leaving the
    // parameter out.
    if (ok && number > 0x7FFFFFFF) return S_OK;
    if (!ok) {
        std::u16string message = u"The value of " + std::u16string(parameter) + u" ('" +
                                 std::u16string(text.View()) +
                                 u"') must be a whole number of 0 or more.";
        return service.ReportError(E_INVALIDARG, 0, message.c_str(), IID_IOstrel);
    }
    *value = LONG(number);
    return S_OK;
}

// Whether text is the string-table message id with some argument put in.
bool IsMessage(std::u16string_view text, unsigned id) {
    // The argument put in is a marker character, so its place in the loaded text shows where the
    // fixed head ends and the fixed tail begins. If the message reads A, marker, B, then "AxB"
    // matches and "AB" does not: the size test asks for at least one character of argument and
    // also keeps head and tail from overlapping.
    BString format = LoadFormattedMessage(id, u"\x01");
    std::u16string_view f = format.View();
    const size_t at = f.find(u'\x01');
    if (at == std::u16string_view::npos) return text == f;
    const std::u16string_view head = f.substr(0, at), tail = f.substr(at + 1);
    return text.size() > head.size() + tail.size() && text.substr(0, head.size()) == head &&
           text.substr(text.size() - tail.size()) == tail;
}

// Names the parameter a request that did not read is refused for: an unknown type or a
// PROPERTYNAME of no property.
void LocateReadFailure(LONG version, IXMLAttributes* attributes) {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error info off the thread. The same object is put back below, before
    // any locator is set; otherwise the report would lose its description and the locator would
    // have no error info to belong to.
    if (GetErrorInfo(0, info.Put()) != S_OK || !info) return;
    BString description;
    info->GetDescription(description.Put());
    SetErrorInfo(0, info.Get());
    const std::u16string_view text = description.View();
    if (IsMessage(text, kMsgTypeNotFound)) {
        SetErrorLocator(version == wfsVersion200 ? u"typeNames" : u"typeName");
        return;
    }
    // A GET's property names ride on the root too; those of a filter are the filter's.
    const BString names = RootAttribute(attributes, u"propertyname");
    // The property name is cut out of the error text: "The property " has 13 characters, so for
    // "The property depth is not a property of the feature type" the end is 18 and the 5
    // characters from 13 on are "depth". The locator is set only if that name also occurs in the
    // propertyname attribute.
    const size_t end = text.find(u" is not a property of the feature type");
    if (!names.IsEmpty() && text.starts_with(u"The property ") && end != text.npos &&
        names.View().find(text.substr(13, end - 13)) != std::u16string_view::npos)
        SetErrorLocator(u"propertyName");
}

// Wraps the text in a stream and loads a reader from it, so that an expanded stored query can be
// deserialized in the same way as XML sent by a client.
HRESULT NewReader(BSTR text, ComPtr<IXMLReader>& reader) {
    ComPtr<IXMLTextStream> stream;
    HRESULT hr = KwCreateInstance(CLSID_XmlTextStream, stream);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = stream->SetText(text))) return hr;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlReader, reader))) return hr;
    return reader->Load(stream.Get());
}

// The request object: read from the request, or made around the expansion of its stored query.
HRESULT ReadRequest(Ostrel& service, IXMLReader* reader, IXMLAttributes* attributes,
                    IPropertySet* context, IXMLFlags* flags, ComPtr<IWFSGetFeature>& request) {
    HRESULT hr;
    BString storedQuery = StoredQueryId(attributes);
    if (!storedQuery.IsEmpty()) {
        if (!service.HasStoredQuery(storedQuery.View())) {
            std::u16string text = u"The stored query " + std::u16string(storedQuery.View()) +
                                  u" is not offered by this service.";
            // The result is kept in a variable because the locator has to be set between reporting
            // the error and returning.
            HRESULT failure = service.ReportError(E_INVALIDARG, 0, text.c_str(), IID_IOstrel);
            SetErrorLocator(u"STOREDQUERY_ID");
            return failure;
        }
        ComPtr<IWFSGetFeature2> request2;
        if (FAILED(hr = KwCreateInstance(CLSID_WFSGetFeature, request2))) return hr;
        BString text;
        if (FAILED(hr = service.ExpandStoredQuery(storedQuery.Get(), attributes, text.Put())))
            return hr;
        // An empty expansion is no failure here. The request object is returned without a query
        // being added, and the query count check in GetFeature then refuses it.
        if (!text.IsEmpty()) {
            ComPtr<IXMLReader> queryReader;
            if (FAILED(hr = NewReader(text.Get(), queryReader))) return hr;
            ComPtr<IXMLObjectElement> query;
            if (FAILED(hr = KwCreateInstance(CLSID_WFSQuery, query))) return hr;
            // A stored query that does not read is one the service cannot run.
            if (FAILED(hr = query->Deserialize(queryReader.Get(), context, flags))) return hr;
            ComPtr<IWFSQuery> q;
            if (SUCCEEDED(query.As(q)) && q) request2->AddQuery(q.Get());
        }
        return request2.As(request);
    }
    ComPtr<IXMLSerializer> serializer;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlSerializer, serializer))) return hr;
    ComPtr<IUnknown> object;
    hr = serializer->ReadObject(reader, context, flags, c_xml_ns_wfs, u"WFSGetFeature",
                                object.Put());
    if (FAILED(hr)) return hr;
    // A read that succeeds may still give no object or one of another type, so both are ruled out
    // before callers use the request without a null check.
    if (!object || FAILED(object.As(request)) || !request) return E_UNEXPECTED;
    return S_OK;
}

}  // namespace

LONG SrsFormatOfName(const OLECHAR* srsName) {
    // The values of AxisOrder::SrsForm are those of the "requestSRSFormat" context entry.
    const AxisOrder::SrsForm form = AxisOrder::ParseSrsName(srsName ? srsName : u"").form;
    // A name whose form is not recognised counts as the EPSG form, not as having no format. The
    // cast holds only while the two enumerations keep equal values.
    return form == AxisOrder::SrsForm::Unknown ? gmlSrsFormatEpsg : static_cast<LONG>(form);
}

// Looks at the srsName of every query, whereas GetSrsFormat stops at the first query that settles
// the format; an unsupported name in a later query is caught here. An empty name passes, and
// elements that are no query are skipped because GetFeature refuses them itself.
static HRESULT CheckQuerySrsNames(Ostrel& service, IInterfaceArray* queries) {
    LONG count = 0;
    if (queries) queries->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> item;
        queries->get_Element(i, item.Put());
        ComPtr<IWFSQuery> query;
        if (!item || FAILED(item.As(query)) || !query) continue;
        BString srsName;
        query->get_SrsName(srsName.Put());
        if (!srsName.IsEmpty() && !AxisOrder::IsSupported(srsName.View()))
            return service.ReportError(E_INVALIDARG, 0,
                                       AxisOrder::UnsupportedCrsText(srsName.View()).c_str(),
                                       IID_IOstrel);
    }
    return S_OK;
}

// Searches depth first and in operand order, and the first geometry wins. S_OK comes with a
// geometry, S_FALSE means there is none. For And(comparison, Or(BBOX, Intersects)) the comparison
// gives S_FALSE, the Or is entered, the geometry of BBOX is returned and Intersects is not
// visited.
HRESULT FindFilterGeometry(Ostrel& service, IOGCFilterOperation* operation,
                           IGmlGeometry** geometry) {
    *geometry = nullptr;
    // The recursion below passes null for an operand that is missing or is no filter operation, so
    // an incomplete logical operator ends as an error instead of being passed over.
    if (!operation)
        return service.ReportError(E_UNEXPECTED, 0,
                                   u"Logical operator doesn't have enough operands.", IID_IOstrel);
    ComPtr<IOGCFilterSpatialOperation> spatial;
    if (SUCCEEDED(
            operation->QueryInterface(IidOf<IOGCFilterSpatialOperation>(), spatial.PutVoid())) &&
        spatial) {
        HRESULT hr = spatial->get_Geometry(geometry);
        if (FAILED(hr)) return hr;
        return *geometry ? S_OK : S_FALSE;
    }
    ComPtr<IOGCFilterLogicalOperation> logical;
    // An operation that is neither spatial nor logical, such as a comparison, has no operands to
    // search. S_FALSE lets the caller go on with the next operand.
    if (FAILED(operation->QueryInterface(IidOf<IOGCFilterLogicalOperation>(), logical.PutVoid())) ||
        !logical)
        return S_FALSE;
    ComPtr<IInterfaceArray> operands;
    HRESULT hr = logical->get_Operands(operands.Put());
    if (FAILED(hr)) return hr;
    LONG count = 0;
    if (operands) operands->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> item;
        operands->get_Element(i, item.Put());
        ComPtr<IOGCFilterOperation> operand;
        if (item) item.As(operand);
        hr = FindFilterGeometry(service, operand.Get(), geometry);
        if (FAILED(hr)) return hr;
        if (hr == S_OK && *geometry) return S_OK;
    }
    return S_FALSE;
}

// One format serves the whole request: the first query that yields one decides, and within a query
// its srsName goes before its filter geometry. If the first query has neither and the second has
// an srsName, the second decides. S_FALSE leaves gmlSrsFormatNone in place, which GetFeature
// accepts because it tests only for failure.
HRESULT GetSrsFormat(Ostrel& service, IInterfaceArray* queries, LONG* format) {
    *format = gmlSrsFormatNone;
    LONG count = 0;
    if (queries) queries->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> item;
        queries->get_Element(i, item.Put());
        ComPtr<IWFSQuery> query;
        if (!item || FAILED(item.As(query)) || !query)
            return service.ReportError(
                E_INVALIDARG, 0, u"The GetFeature request doesn't have a query.", IID_IOstrel);
        BString srsName;
        query->get_SrsName(srsName.Put());
        if (!srsName.IsEmpty()) {
            *format = SrsFormatOfName(srsName.Get());
            return S_OK;
        }
        ComPtr<IOGCFilter> filter;
        ComPtr<IOGCFilterOperation> root;
        if (SUCCEEDED(query->get_Filter(filter.Put())) && filter &&
            SUCCEEDED(filter->get_Operation(root.Put())) && root) {
            ComPtr<IGmlGeometry> geometry;
            HRESULT hr = FindFilterGeometry(service, root.Get(), geometry.Put());
            if (FAILED(hr)) return hr;
            LONG form = gmlSrsFormatNone;
            // A geometry without a format of its own does not end the search; the next query gets
            // its turn. Other geometries of the same filter are not tried, as FindFilterGeometry
            // hands back only the first.
            if (geometry && SUCCEEDED(geometry->get_SrsFormat(&form)) && form != gmlSrsFormatNone) {
                *format = form;
                return S_OK;
            }
        }
    }
    return S_FALSE;
}

HRESULT GetQueryTable(Ostrel& service, IWFSQuery* query, ITable** table) {
    *table = nullptr;
    ComPtr<IStringList> typeNames;
    LONG count = 0;
    if (SUCCEEDED(query->get_TypeNames(typeNames.Put())) && typeNames) typeNames->get_Count(&count);
    // Exactly one type name may go on. Two, as in a join, are refused, and so is a missing list,
    // which leaves the count at 0.
    if (count != 1) return service.ReportError(E_INVALIDARG, kMsgJoins, nullptr, IID_IOstrel);
    BString typeName;
    typeNames->get_Item(0, typeName.Put());
    if (typeName.IsEmpty())
        return service.ReportError(E_INVALIDARG, kMsgNoTable, nullptr, IID_IOstrel);
    IWFSNameManager3* names = service.NameManager();
    if (!names) return E_UNEXPECTED;
    ComPtr<IUnknown> nameObject;
    // The name manager gives a name object rather than an open table. The table is opened through
    // it and then asked for ITable, since a name may open something else.
    HRESULT hr = names->GetTable(typeName.Get(), nameObject.Put());
    if (FAILED(hr)) return hr;
    ComPtr<IName> name;
    ComPtr<IUnknown> opened;
    if (!nameObject || FAILED(nameObject.As(name)) || !name) return E_UNEXPECTED;
    if (FAILED(hr = name->Open(opened.Put()))) return hr;
    // The table is held here until every check has passed; Detach then hands the reference to the
    // caller, who must release it.
    ComPtr<ITable> result;
    if (!opened || FAILED(opened.As(result)) || !result) return E_UNEXPECTED;
    *table = result.Detach();
    return S_OK;
}

// Builds the filter in one of two ways, depending on the workspace: from the dataset name, or from
// the open table together with its definition query. The output stays null until one of the two
// calls sets it.
HRESULT MakeQueryFilter(Ostrel& service, IWFSQuery* query, ITable* table, bool withLock,
                        IQueryFilter** queryFilter) {
    *queryFilter = nullptr;
    HRESULT hr;
    ComPtr<IStringList> propertyNames;
    // With a lock the list stays null, so the property names a client asked for do not reach the
    // filter. It is also null when the query has no list of them.
    if (!withLock) {
        ComPtr<IStringList> requested;
        if (FAILED(hr = query->get_PropertyNames(requested.Put()))) return hr;
        if (requested) {
            if (FAILED(hr = KwCreateInstance(CLSID_StringList, propertyNames))) return hr;
            LONG count = 0;
            requested->get_Count(&count);
            for (LONG i = 0; i < count; ++i) {
                BString name;
                requested->get_Item(i, name.Put());
                // The filter is given local names without their namespace prefix, so "app:depth"
                // is added as "depth".
                BString local = GMLUtils::UnqualifyXmlName(name.Get() ? name.Get() : u"");
                propertyNames->Add(local.Get());
            }
        }
    }

    ComPtr<IDataset> dataset;
    if (FAILED(ComPtr<ITable>(table).As(dataset)) || !dataset) return E_UNEXPECTED;
    BString srsName;
    query->get_SrsName(srsName.Put());
    IWFSNameManager3* names = service.NameManager();
    // Without an srsName in the query, the spatial reference kept for the table supplies one in
    // URN form. Only this local string is filled: the query object is unchanged, and the format
    // GetSrsFormat found is not affected. If a lookup fails, the name stays empty and the work
    // goes on.
    if (srsName.IsEmpty() && names) {
        ComPtr<IName> fullName;
        ComPtr<ISpatialReference> sr;
        if (SUCCEEDED(dataset->get_FullName(fullName.Put())) && fullName &&
            SUCCEEDED(names->get_TableSpatialReference(fullName.Get(), sr.Put())) && sr) {
            VARIANT_BOOL substituted = VARIANT_FALSE;
            GMLUtils::MapSRToSRSName(sr.Get(), gmlSrsFormatUrn, srsName.Put(), &substituted);
        }
    }
    ComPtr<IOGCFilter> filter;
    if (FAILED(hr = query->get_Filter(filter.Put()))) return hr;
    if (!filter) return E_UNEXPECTED;
    BString datasetName;
    dataset->get_Name(datasetName.Put());
    ComPtr<IWorkspace> workspace;
    if (FAILED(hr = dataset->get_Workspace(workspace.Put()))) return hr;

    ComPtr<IUnknown> tableInfoWorkspace;
    ComPtr<IFeatureWorkspace> featureWorkspace;
    // The failing QueryInterface is the wanted case here: a feature workspace that does not answer
    // the table information interface takes the filter by dataset name. A workspace that answers
    // it, or is no feature workspace, goes on to the table form below.
    if (workspace && SUCCEEDED(workspace.As(featureWorkspace)) && featureWorkspace &&
        FAILED(workspace->QueryInterface(kIidTableInfoWorkspace, tableInfoWorkspace.PutVoid()))) {
        ComPtr<IStringList> oneName;
        if (FAILED(hr = KwCreateInstance(CLSID_StringList, oneName))) return hr;
        oneName->Add(datasetName.Get());
        return filter->CreateQueryFilterForTypeNames(workspace.Get(), oneName.Get(), srsName.Get(),
                                                     propertyNames.Get(), queryFilter);
    }
    BString definitionQuery;
    if (names) names->GetDefinitionQuery(datasetName.Get(), definitionQuery.Put());
    ComPtr<IStringList> definitionQueries;
    if (FAILED(hr = KwCreateInstance(CLSID_StringList, definitionQueries))) return hr;
    // The list gets one entry for the one table, an empty string standing for no definition query.
    // The temporary string lives until the end of the statement, so its pointer is valid during
    // the call.
    definitionQueries->Add(definitionQuery.IsNull() ? BString(u"").Get() : definitionQuery.Get());
    ComPtr<IOGCFilterDefinitionQueries> setter;
    if (SUCCEEDED(filter.As(setter)) && setter)
        setter->SetDefinitionQueries(definitionQueries.Get());
    ComPtr<IOGCFilter2> filter2;
    // A success code that comes without an interface is turned into E_NOINTERFACE, so the caller
    // does not take it for success.
    if (FAILED(hr = filter.As(filter2)) || !filter2) return FAILED(hr) ? hr : E_NOINTERFACE;
    return filter2->CreateQueryFilterForTable(workspace.Get(), table, srsName.Get(),
                                              propertyNames.Get(), queryFilter);
}

HRESULT Ostrel::GetFeature(IXMLReader* reader, bool withLock, IStream* stream) {
    if (!reader || !stream) return E_POINTER;
    HRESULT hr;
    // The lock conditions are tested before anything is read from the request, so a lock request
    // that cannot be served fails without being parsed.
    if (withLock && !m_versionedWorkspace)
        return ReportError(E_FAIL, 0,
                           u"GetFeatureWithLock not supported on a service where transactions "
                           u"are not enabled.",
                           IID_IOstrel);
    if (withLock) {
        ComPtr<IRowLocks> rowLocks;
        if (FAILED(hr = m_versionedWorkspace.As(rowLocks))) return hr;
        VARIANT_BOOL locked = VARIANT_FALSE;
        if (FAILED(hr = rowLocks->IsLocksTableLocked(m_versionedWorkspace.Get(), &locked)))
            return hr;
        if (locked != VARIANT_FALSE)
            return ReportError(E_FAIL, 0,
                               u"The WFS is in internal maintenance (locks table is locked). It "
                               u"is unable to acquire feature locks temporarily.",
                               IID_IOstrel);
    }

    LONG version = wfsVersionNone;
    if (FAILED(hr = GMLUtils::GetWFSVersion(reader, &version))) return hr;
    LONG geometryFormat = 0, axisOrder = 0;
    if (FAILED(hr = GetGeometryFormatAndAxisOrder(version, &geometryFormat, &axisOrder))) return hr;
    ComPtr<IPropertySet> readContext;
    ComPtr<IXMLFlags> readFlags;
    if (FAILED(hr = MakeReadContext(*this, geometryFormat, axisOrder, readContext.Put(),
                                    readFlags.Put())))
        return hr;

    ComPtr<IXMLAttributes> attributes;
    // The root attributes are fetched before ReadRequest uses the reader. They are needed again
    // later for the stored query id and for naming the parameter of a failure.
    reader->get_Attributes(attributes.Put());
    LONG startIndex = -1, count = -1, unused = -1;
    // This only checks MAXFEATURES: a malformed value is refused in every version, but the number
    // read is dropped, and the cap applied below comes from the request object.
    if (FAILED(hr = ReadCount(*this, attributes.Get(), {u"maxFeatures", u"maxfeatures"},
                              u"MAXFEATURES", &unused)))
        return hr;
    // For the other versions both values stay at -1 and whatever the client sent for them is not
    // even checked. They come from the root attributes, not from the request object, so they hold
    // for stored queries as well.
    if (version == wfsVersion200) {
        if (FAILED(hr = ReadCount(*this, attributes.Get(), {u"startindex", u"startIndex"},
                                  u"STARTINDEX", &startIndex)))
            return hr;
        if (FAILED(hr = ReadCount(*this, attributes.Get(), {u"count"}, u"COUNT", &count)))
            return hr;
    }

    ComPtr<IWFSGetFeature> request;
    if (FAILED(hr = ReadRequest(*this, reader, attributes.Get(), readContext.Get(), readFlags.Get(),
                                request))) {
        LocateReadFailure(version, attributes.Get());
        return hr;
    }

    BString formatText;
    request->get_OutputFormat(formatText.Put());
    LONG outputFormat = wfsOutputFormatGml311Sf0;
    if (FAILED(GMLUtils::GetOutputFormat(formatText.Get(), &outputFormat))) {
        BString text = LoadFormattedMessage(kMsgUnsupportedOutputFormat, formatText.Get());
        return ReportError(E_INVALIDARG, 0, text.Get(), IID_IOstrel);
    }
    // The features must fit the schema DescribeFeatureType gives for this version.
    outputFormat = FeatureOutputFormatForVersion(outputFormat, version);

    // The value 0 means hits, as the refusals below show, and 1 is the preset.
    LONG resultType = 1;
    request->get_ResultType(&resultType);
    if (withLock && resultType == 0)
        return ReportError(E_INVALIDARG, 0, u"ResultType=hits is invalid for GetFeatureWithLock.",
                           IID_IOstrel);
    if (version == wfsVersion100 && resultType == 0)
        return ReportError(E_INVALIDARG, 0,
                           u"ResultType is not part of the WFS 1.0.0 specification.", IID_IOstrel);

    ComPtr<IInterfaceArray> queries;
    LONG queryCount = 0;
    // A request whose query list cannot be had keeps the count 0 and is refused like one with an
    // empty list.
    if (SUCCEEDED(request->get_Queries(queries.Put())) && queries) queries->get_Count(&queryCount);
    if (queryCount < 1)
        return ReportError(E_INVALIDARG, 0, u"GetFeature request doesn't have a Query.",
                           IID_IOstrel);

    LONG maxFeatures = -1;
    request->get_MaxFeatures(&maxFeatures);
    // The service's cap applies to 1.1.0 alone. With a cap of 1000, a request without a maximum
    // gets 1000, one for 5000 gets 1000 and one for 200 keeps 200. A negative cap leaves the
    // client's number as it is.
    if (m_enableDefMaxFeatures && version == wfsVersion110) {
        if (maxFeatures < 0)
            maxFeatures = m_defMaxFeaturesValue;
        else if (m_defMaxFeaturesValue >= 0 && m_defMaxFeaturesValue < maxFeatures)
            maxFeatures = m_defMaxFeaturesValue;
    }

    // This has to come before GetSrsFormat, which gives a name of unknown form the EPSG format and
    // would let it pass unnoticed.
    if (FAILED(hr = CheckQuerySrsNames(*this, queries.Get()))) return hr;
    // The srsName asked for, by the query or else by a filter geometry, says the axis order.
    LONG srsFormat = gmlSrsFormatNone;
    if (FAILED(hr = GetSrsFormat(*this, queries.Get(), &srsFormat))) return hr;

    ComPtr<IGMLFeatureCollection2> collection;
    if (FAILED(hr = KwCreateInstance(CLSID_GMLFeatureCollection, collection))) return hr;
    collection->put_StartIndex(startIndex);
    collection->put_Count(count);
    // WFS 2.0 answers a request by feature id with the feature itself.
    const BString storedQuery = StoredQueryId(attributes.Get());
    // The bare feature is answered only for 2.0.0 results without a lock, when the stored query is
    // the by-id query under its short name or its URI, in any letter case. Hits keep the
    // collection form.
    const bool byId = version == wfsVersion200 && !withLock && resultType == 1 &&
                      (KwEqualsNoCase(storedQuery.View(), kGetFeatureByIdQuery) ||
                       KwEqualsNoCase(storedQuery.View(), kGetFeatureByIdQueryUri));
    collection->put_BareFeature(byId ? VARIANT_TRUE : VARIANT_FALSE);
    for (LONG i = 0; i < queryCount; ++i) {
        ComPtr<IUnknown> item;
        queries->get_Element(i, item.Put());
        ComPtr<IWFSQuery> query;
        // GetSrsFormat may have stopped at an earlier query, so an element that is no query can
        // still turn up here.
        if (!item || FAILED(item.As(query)) || !query)
            return ReportError(E_INVALIDARG, 0, u"The GetFeature request doesn't have a query.",
                               IID_IOstrel);
        ComPtr<ITable> table;
        if (FAILED(hr = GetQueryTable(*this, query.Get(), table.Put()))) {
            // An unknown type may show only when the table is looked up, so this failure is given
            // its parameter in the same way as one from reading the request.
            LocateReadFailure(version, attributes.Get());
            return hr;
        }
        ComPtr<IQueryFilter> filter;
        if (FAILED(hr = MakeQueryFilter(*this, query.Get(), table.Get(), withLock, filter.Put())))
            return hr;
        if (!filter) return E_UNEXPECTED;
        if (FAILED(hr = collection->AddSource(table.Get(), filter.Get()))) return hr;
    }
    BString endPoint = GetServiceProperty(u"EndPoint");
    BString outputDir(m_outputDir.View());
    // The collection learns the request's settings in this one call, so changes to the cap, the
    // output format or the SRS format have to be made above it.
    hr = collection->SetRequestInfo(m_appSchemaURI.Get(), m_appSchemaPrefix.Get(), endPoint.Get(),
                                    resultType, maxFeatures, outputFormat, outputDir.Get(), version,
                                    srsFormat, axisOrder, m_determineAxisOrder);
    if (FAILED(hr)) return hr;

    if (withLock) {
        // This must precede the use of m_lockManager in the call below, which passes the pointer
        // on as it is.
        if (FAILED(hr = EnsureLockManager())) return hr;
        LONG expiry = -1;
        request->get_Expiry(&expiry);
        if (FAILED(hr = collection->SetLockInfo(m_versionedWorkspace.Get(), m_lockManager.Get(),
                                                expiry)))
            return hr;
    }

    // Normally the flags used for reading serve for writing too. For 1.0.0 compliance a new object
    // is made instead of setting be10Compliant on the shared one, so it carries that flag and none
    // of the read flags.
    ComPtr<IXMLFlags> writeFlags = readFlags;
    if (m_beWFS100Compliant) {
        if (FAILED(hr = KwCreateInstance(CLSID_XmlFlags, writeFlags))) return hr;
        writeFlags->Set(u"be10Compliant", VARIANT_TRUE);
    }
    ComPtr<IXMLWriter> writer;
    ComPtr<IXMLSerializer> serializer;
    ComPtr<IPropertySet> writeContext;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlWriter, writer))) return hr;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlSerializer, serializer))) return hr;
    if (FAILED(hr = KwCreateInstance(CLSID_PropertySet, writeContext))) return hr;
    writer->BeginDocument();
    // The output is attached only now, so a request refused by a check above leaves the caller's
    // stream untouched and an exception report can still be written to it.
    if (FAILED(hr = writer->SetOutput(stream))) return hr;
    hr = serializer->WriteObject(writer.Get(), writeContext.Get(), writeFlags.Get(), nullptr,
                                 nullptr, collection.Get());
    // For a request by id, S_FALSE from the serializer means that no feature was found. It becomes
    // an error whose NotFound code gives the report the status 404. The locator follows
    // ReportError because it belongs to the error info just set. For other requests S_FALSE is
    // returned as it is, which callers testing with FAILED take for success.
    if (byId && hr == S_FALSE) {
        hr = ReportError(E_INVALIDARG, 0, kEmptyResultText, IID_IOstrel);
        SetErrorLocator(u"ID", u"NotFound");
    }
    return hr;
}
