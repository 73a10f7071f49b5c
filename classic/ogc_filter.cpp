/*
 * Reads a Filter element and turns it into a validated query filter for one table. Deserialize
 * stores the single child as either an operation tree or a set of object ids, and the setters add
 * sorting and definition queries. CreateQueryFilterForTypeNames opens the named table and hands
 * over to CreateQueryFilterForTable, which builds the field list, the sort clause and the where
 * clause from that stored state. The filter and the setters' values must therefore be in place
 * before a query filter is created.
 */
#include "classic/ogc_filter.h"

#include <unordered_set>

#include "classic/ogc_filter_element.h"
#include "classic/ogc_filter_sql_text.h"
#include "gdb/sql_identifier.h"
#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "core/variant.h"
#include "gdb/workspace.h"
#include "gml/gml_utils.h"
#include "module/class_factory.h"
#include "module/messages.h"
#include "xml/xml_constants.h"
#include "xml/xml_utils.h"

KW_OBJECT_MAP_CLASS(OGCFilter)

namespace {

constexpr unsigned kMsgElementNotFound = 12017;
constexpr unsigned kMsgJoinsNotSupported = 12022;
constexpr unsigned kMsgNotRegistered = 12025;
constexpr unsigned kMsgFilterNoChildren = 12026;

// The id of the service interface, which the unregistered-table error names.
constexpr IID kIidOstrel = KwGuid("CA2B76EB-FFE1-46D7-9E13-99A7184AB450");

// Folds one code unit at a time; BuildSubFields uses the result as a set key so that names compare
// without regard to case.
std::u16string Lower(std::u16string_view text) {
    std::u16string lower;
    lower.reserve(text.size());
    for (OLECHAR c : text) lower.push_back(KwToLower(c));
    return lower;
}

// A null list or a failed read gives an empty string, so callers test the text and not an error
// code.
BString ListItem(IStringList* list, LONG index) {
    BString item;
    if (list) list->get_Item(index, item.Put());
    return item;
}

// A null list counts as empty, which lets the optional lists go without null checks.
LONG ListCount(IStringList* list) {
    LONG count = 0;
    if (list) list->get_Count(&count);
    return count;
}

// Accepts the digits 0 to 9 alone: "42" passes, while "-1", " 42" and the empty text do not. The
// length is not limited, so the value may exceed 32 bits.
bool IsWholeNumber(std::u16string_view text) {
    if (text.empty()) return false;
    for (OLECHAR c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Gives an empty name when the table is not a dataset.
BString DatasetName(ITable* table) {
    BString name;
    ComPtr<IDataset> dataset;
    if (SUCCEEDED(table->QueryInterface(IidOf<IDataset>(), dataset.PutVoid())) && dataset)
        dataset->get_Name(name.Put());
    return name;
}

}  // namespace

HRESULT OGCFilter::FailFilter(HRESULT hr, const std::u16string& text) {
    return ReportError(hr, 0, text.c_str(), IID_IOGCFilter);
}

HRESULT OGCFilter::FailFilterMessage(unsigned messageId, const OLECHAR* detail) {
    return ogc_filter::ReportFilterMessage(this, IID_IOGCFilter, messageId, detail);
}

HRESULT OGCFilter::get_Operation(IOGCFilterOperation** operation) {
    if (!operation) return E_POINTER;
    return m_rootOperation.CopyTo(operation);
}

HRESULT OGCFilter::get_ObjectIDs(IOGCFilterObjectIDs** objectIds) {
    if (!objectIds) return E_POINTER;
    return m_objectIDs.CopyTo(objectIds);
}

HRESULT OGCFilter::Serialize(IXMLWriter*, IPropertySet*, IXMLFlags*, LPCOLESTR, LPCOLESTR) {
    return E_NOTIMPL;
}

// The two lists belong together by index, order i applying to name i. They are held by reference
// and checked when BuildOrderBy runs, not here; a null name list turns sorting off.
HRESULT OGCFilter::SetSortBy(IStringList* propertyNames, IStringList* sortOrders) {
    m_sortPropertyNames = ComPtr<IStringList>(propertyNames);
    m_sortOrders = ComPtr<IStringList>(sortOrders);
    return S_OK;
}

// Passing null clears the queries, after which CreateQueryFilterForTypeNames looks one up through
// the name manager.
HRESULT OGCFilter::SetDefinitionQueries(IStringList* definitionQueries) {
    m_definitionQueries = ComPtr<IStringList>(definitionQueries);
    return S_OK;
}

HRESULT OGCFilter::Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) {
    if (!reader) return E_POINTER;
    if (context) {
        Variant manager;
        context->GetProperty(u"NameManager", &manager);
        // A context without a name manager leaves the one read before.
        if (manager.vt == VT_UNKNOWN) {
            m_nameManager.Reset();
            ogc_filter::ContextNameManager(context, IidOf<IWFSNameManager3>(),
                                           m_nameManager.PutVoid());
        }
        // A manager kept from an earlier call counts here as well, so the type name is read again
        // for each context passed in.
        if (m_nameManager) {
            HRESULT hr = ogc_filter::ContextTypeName(this, IID_IOGCFilter, context, &m_typeName);
            if (FAILED(hr)) return hr;
        }
    }
    if (!ogc_filter::IsFilterElement(reader, u"Filter"))
        return FailFilterMessage(kMsgElementNotFound, u"Filter");

    // One child is read, and its local name picks the class that parses it. A Filter without
    // children is an error, not a filter that selects everything.
    ogc_filter::ChildWalk children(reader);
    if (!children.Entered()) return FailFilterMessage(kMsgFilterNoChildren);
    BString name = ogc_filter::LocalName(reader);
    ComPtr<IUnknown> object;
    HRESULT hr = ogc_filter::ReadChildEitherNamespace(
        reader, context, context2, FilterElementClassName(name.Get()), object.Put());
    if (FAILED(hr)) return hr;
    // The old content is dropped after the new child has been read without error, so a failed read
    // leaves the earlier operation or ids in place.
    m_rootOperation.Reset();
    m_objectIDs.Reset();
    if (object) {
        // The child normally answers to one of these interfaces and the other pointer stays null;
        // that difference later decides how the where clause is built.
        object.As(m_rootOperation);
        object.As(m_objectIDs);
    }
    return S_OK;
}

HRESULT OGCFilter::CreateQueryFilterForTypeNames(IUnknown* workspace, IStringList* typeNames,
                                                 BSTR srsName, IStringList* propertyNames,
                                                 IQueryFilter** queryFilter) {
    if (!queryFilter) return E_POINTER;
    *queryFilter = nullptr;
    if (!workspace) return E_INVALIDARG;
    // A missing or empty list fails with the same message as a list of several types, since its
    // count is 0.
    if (ListCount(typeNames) != 1) return FailFilterMessage(kMsgJoinsNotSupported);
    BString name = ListItem(typeNames, 0);

    ComPtr<IFeatureWorkspace> featureWorkspace;
    HRESULT hr = workspace->QueryInterface(IidOf<IFeatureWorkspace>(), featureWorkspace.PutVoid());
    if (FAILED(hr)) return hr;
    ComPtr<ITable> table;
    hr = featureWorkspace->OpenTable(name.Get(), table.Put());
    if (FAILED(hr)) return hr;

    // Queries set by the caller take precedence, and the name manager is asked just when there are
    // none. The query found is wrapped in a list because CreateQueryFilterForTable reads it from
    // m_definitionQueries.
    if (!m_definitionQueries) {
        ComPtr<IWFSNameManager3> manager = m_nameManager;
        // Without a manager from the request context a new one is created. If that fails too, the
        // query goes on without a definition query.
        if (!manager) KwCreateInstance(CLSID_WFSNameManager, manager);
        BString definitionQuery;
        if (manager) manager->GetDefinitionQuery(name.Get(), definitionQuery.Put());
        if (!definitionQuery.IsEmpty()) {
            ComPtr<IStringList> list;
            hr = KwCreateInstance(CLSID_StringList, list);
            if (FAILED(hr)) return hr;
            list->Add(definitionQuery.Get());
            m_definitionQueries = std::move(list);
        }
    }
    return CreateQueryFilterForTable(workspace, table.Get(), srsName, propertyNames, queryFilter);
}

// Builds the filter in steps and gives it to the caller at the very end, so after the pointer
// check every early return leaves *queryFilter null.
HRESULT OGCFilter::CreateQueryFilterForTable(IUnknown* workspace, ITable* table, BSTR srsName,
                                             IStringList* propertyNames,
                                             IQueryFilter** queryFilter) {
    if (!queryFilter) return E_POINTER;
    *queryFilter = nullptr;
    if (!workspace || !table) return E_INVALIDARG;

    bool enforceSql92 = false;
    GdbCoreUtil::EnforceSQL92Validation(&enforceSql92);
    ComPtr<IQueryFilterValidator> validator;
    HRESULT hr = KwCreateInstance(CLSID_QueryFilterValidator, validator);
    if (FAILED(hr)) return hr;

    ComPtr<IFeatureClass> featureClass;
    // The result is not checked because a plain table is allowed. featureClass then stays null, an
    // ordinary query filter is made and the spatial reference step is skipped.
    table->QueryInterface(IidOf<IFeatureClass>(), featureClass.PutVoid());
    ComPtr<IQueryFilter> filter;
    hr = KwCreateInstance(featureClass ? CLSID_SpatialFilter : CLSID_QueryFilter, filter);
    if (FAILED(hr)) return hr;

    // SysStringLen gives 0 for a null string, so a request without a reference system keeps the
    // default output coordinates.
    if (featureClass && SysStringLen(srsName) > 0) {
        ComPtr<ISpatialReference> sr;
        hr = GMLUtils::MapSRSNameToSR(srsName, sr.Put());
        if (FAILED(hr)) return hr;
        BString shapeField;
        featureClass->get_ShapeFieldName(shapeField.Put());
        hr = filter->put_OutputSpatialReference(shapeField.Get(), sr.Get());
        if (FAILED(hr)) return hr;
    }

    if (propertyNames) {
        BString subFields;
        hr = BuildSubFields(table, propertyNames, subFields.Put());
        if (FAILED(hr)) return hr;
        // S_FALSE means that no names were requested, and the filter then keeps its default field
        // list.
        if (hr == S_OK) filter->put_SubFields(subFields.Get());
    }

    if (ListCount(m_sortPropertyNames.Get()) > 0) {
        std::u16string orderBy;
        hr = BuildOrderBy(table, orderBy);
        if (FAILED(hr)) return hr;
        ComPtr<IQueryFilterDefinition> definition;
        // Sorting goes through the definition interface, where the ORDER BY text is set as the
        // postfix clause that follows the where clause.
        hr = filter.As(definition);
        if (FAILED(hr)) return hr;
        definition->put_PostfixClause(BString(orderBy).Get());
    }

    // The first definition query is the one applied; further entries in the list are not read.
    BString definitionQuery = ListItem(m_definitionQueries.Get(), 0);
    std::u16string where;
    bool setWhere = true;
    // Object ids take precedence over an operation. With ids 3 and 8 and the definition query POP
    // > 5, the clause is the object id field followed by IN (3,8) AND (POP > 5). The parentheses
    // keep an OR inside the definition query from widening the selection.
    if (m_objectIDs) {
        hr = BuildObjectIdWhere(table, where);
        if (FAILED(hr)) return hr;
        if (!definitionQuery.IsEmpty())
            where += u" AND (" + std::u16string(definitionQuery.View()) + u")";
    } else if (m_rootOperation) {
        hr = TranslateOperation(table, m_rootOperation.Get(), filter.Get(), where);
        if (FAILED(hr)) return hr;
        if (!definitionQuery.IsEmpty()) {
            // The translation may leave no text, and starting with AND would then be invalid SQL,
            // so the definition query stands alone.
            if (where.empty())
                where = u"(" + std::u16string(definitionQuery.View()) + u")";
            else
                where += u" AND (" + std::u16string(definitionQuery.View()) + u")";
        }
    } else if (!definitionQuery.IsEmpty()) {
        where = std::u16string(definitionQuery.View());
    } else {
        // With no ids, no operation and no definition query, the where clause of the new filter is
        // left untouched.
        setWhere = false;
    }
    if (setWhere) filter->put_WhereClause(BString(where).Get());

    hr = validator->Validate(workspace, table, filter.Get(),
                             enforceSql92 ? VARIANT_TRUE : VARIANT_FALSE);
    // Any result other than S_OK goes back as it is, including success codes such as S_FALSE, and
    // no filter is handed out with it.
    if (hr != S_OK) return hr;
    *queryFilter = filter.Detach();
    return S_OK;
}

// Builds the comma-separated field list in the table's own order and spelling, not in the order
// requested. Returns S_FALSE with a null string when no names were given.
HRESULT OGCFilter::BuildSubFields(ITable* table, IStringList* propertyNames, BSTR* subFields) {
    if (!subFields) return E_POINTER;
    *subFields = nullptr;
    const LONG count = ListCount(propertyNames);
    if (count == 0) return S_FALSE;
    std::unordered_set<std::u16string> requested;
    for (LONG i = 0; i < count; ++i) {
        // insert reports whether the key is new, so "Name" and "NAME" in one request count as
        // duplicates and fail.
        if (!requested.insert(Lower(ListItem(propertyNames, i).View())).second)
            return FailFilter(E_INVALIDARG, u"Duplicate property found in WFS query.");
    }
    ComPtr<IFields> fields;
    HRESULT hr = table->get_Fields(fields.Put());
    if (FAILED(hr)) return hr;
    LONG fieldCount = 0;
    fields->get_FieldCount(&fieldCount);
    std::u16string list;
    for (LONG i = 0; i < fieldCount; ++i) {
        ComPtr<IField> field;
        if (FAILED(fields->get_Field(i, field.Put())) || !field) continue;
        BString name;
        field->get_Name(name.Put());
        // Fields that are not optional in the schema are kept even when not requested, since a
        // feature without them would not fit its type. A requested name that matches no field has
        // no effect here.
        if (GMLUtils::IsGMLPropertyOptional(field.Get()) && !requested.count(Lower(name.View())))
            continue;
        if (!list.empty()) list.push_back(u',');
        list.append(name.View());
    }
    *subFields = BString(list).Detach();
    return S_OK;
}

// Produces text such as ORDER BY NAME ASC, POP DESC, with the field names passed through the
// identifier helper. On failure clause may hold an unfinished text, which the caller drops.
HRESULT OGCFilter::BuildOrderBy(ITable* table, std::u16string& clause) {
    clause = u"ORDER BY ";
    const LONG count = ListCount(m_sortPropertyNames.Get());
    ComPtr<IFields> fields;
    HRESULT hr = table->get_Fields(fields.Put());
    if (FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
        BString name = ListItem(m_sortPropertyNames.Get(), i);
        BString order = ListItem(m_sortOrders.Get(), i);
        // A sort name without an order at the same index is rejected too, because ListItem returns
        // an empty text for it. This check also limits what is appended to the SQL below to these
        // two words.
        if (!order.EqualsNoCase(u"ASC") && !order.EqualsNoCase(u"DESC"))
            return FailFilter(E_INVALIDARG, u"The sort order " + std::u16string(order.View()) +
                                                u" of the sort property " +
                                                std::u16string(name.View()) +
                                                u" is neither ASC nor DESC.");
        // Sort names reach the SQL only as the table's own field names.
        LONG index = -1;
        table->FindField(name.Get(), &index);
        ComPtr<IField> field;
        if (index < 0 || FAILED(fields->get_Field(index, field.Put())) || !field)
            return FailFilter(E_INVALIDARG, u"The sort property " + std::u16string(name.View()) +
                                                u" is not a property of the feature type.");
        // The name is read back from the field, so the clause uses the table's spelling and not
        // that of the request.
        BString fieldName;
        field->get_Name(fieldName.Put());
        if (i > 0) clause += u", ";
        KwAppendSqlIdentifier(fieldName.View(), clause);
        clause.push_back(u' ');
        clause.append(order.View());
    }
    return S_OK;
}

namespace {

// The part after "F<class id>__" when the id has the form the feature writers give, else empty;
// *classId is the class id text.
std::u16string_view OwnIdObjectPart(std::u16string_view id, std::u16string_view* classId) {
    // For "F12__7" the separator is at index 3, the class id text is "12" and the returned part is
    // "7". "F__7" has its separator at index 1 and is refused because no class id stands before
    // it.
    size_t sep = id.find(u"__");
    if (id.size() < 4 || id[0] != u'F' || sep == std::u16string_view::npos || sep < 2) return {};
    *classId = id.substr(1, sep - 1);
    return IsWholeNumber(*classId) ? id.substr(sep + 2) : std::u16string_view();
}

bool SameTypeName(std::u16string_view named, std::u16string_view typeName) {
    // A namespace prefix is dropped before comparing, so "app:Roads" matches the type name
    // "roads".
    size_t colon = named.find(u':');
    if (colon != std::u16string_view::npos) named = named.substr(colon + 1);
    return KwEqualsNoCase(named, typeName);
}

}  // namespace

// The object id an id text selects in the queried table, or empty when it names a feature of
// another type or no feature at all: the server's own "F<class id>__<oid>", "TYPE.N",
// "TYPE.F<class id>__<oid>" or a bare number.
std::u16string OGCFilter::SelectedObjectId(std::u16string_view id, std::u16string_view typeName,
                                           std::u16string_view classId) {
    // The type name may hold dots itself (qualified names); the id follows the last one.
    size_t dot = id.rfind(u'.');
    // With type name Roads and class id 4, "Roads.7" gives 7 and "Roads.F4__7" also gives 7.
    // "Rivers.7" and "Roads.F5__7" give an empty text.
    if (dot != std::u16string_view::npos) {
        if (!SameTypeName(id.substr(0, dot), typeName)) return {};
        std::u16string_view rest = id.substr(dot + 1);
        // "TYPE.F4__1" names its type twice; both must be the queried one.
        if (!IsWholeNumber(rest)) return SelectedObjectId(rest, typeName, classId);
        id = rest;
    } else {
        std::u16string_view idClass;
        std::u16string_view own = OwnIdObjectPart(id, &idClass);
        if (!own.empty()) {
            // The same object id can exist in several tables, so an id written for another class
            // must not select a row here.
            if (idClass != classId) return {};
            id = own;
        }
    }
    BString objectId;
    std::u16string text(id);
    if (FAILED(GMLUtils::ParseGmlID(text.c_str(), objectId.Put()))) {
        // An id that cannot be parsed selects nothing and is not an error, so the error info left
        // on the thread is cleared.
        SetErrorInfo(0, nullptr);
        return {};
    }
    return std::u16string(objectId.View());
}

HRESULT OGCFilter::BuildObjectIdWhere(ITable* table, std::u16string& where) {
    VARIANT_BOOL hasOid = VARIANT_FALSE;
    table->get_HasOID(&hasOid);
    // The ids can be matched against nothing but the object id column, so a table without one is
    // refused with an error that names the dataset.
    if (!hasOid) {
        BString text = LoadFormattedMessage(kMsgNotRegistered, DatasetName(table).Get());
        return ReportError(E_INVALIDARG, 0, text.Get(), kIidOstrel);
    }
    BString oidField;
    table->get_OIDFieldName(oidField.Put());
    ComPtr<IStringList> ids;
    HRESULT hr = m_objectIDs->get_IDs(ids.Put());
    if (FAILED(hr)) return hr;

    // An id names its type by the type name or by the class id the feature writers put into it.
    BString typeName = m_typeName.IsEmpty() ? DatasetName(table) : BString(m_typeName.View());
    // If the table has no class id this stays -1. Ids of the "F<class id>__" form carry digits
    // alone, so none of them equals "-1" and they select nothing.
    LONG classId = -1;
    ComPtr<IObjectClass> objectClass;
    if (SUCCEEDED(table->QueryInterface(IidOf<IObjectClass>(), objectClass.PutVoid())) &&
        objectClass)
        objectClass->get_ObjectClassID(&classId);
    std::string classDigits = std::to_string(classId);
    std::u16string classText(classDigits.begin(), classDigits.end());

    std::u16string list;
    const LONG count = ListCount(ids.Get());
    // The temporary string from ListItem lives until the end of the full statement, so the view
    // into it stays valid during the call. SelectedObjectId returns its own copy.
    for (LONG i = 0; i < count; ++i) {
        std::u16string objectId =
            SelectedObjectId(ListItem(ids.Get(), i).View(), typeName.View(), classText);
        // Just digit texts get into the SQL list, so it needs no quoting, and ids of other types
        // are passed over without an error.
        if (!IsWholeNumber(objectId)) continue;
        if (!list.empty()) list.push_back(u',');
        list.append(objectId);
    }
    std::u16string text;
    if (list.empty()) {
        // Ids of other types or of no feature select nothing.
        text = u"1 = 0";
    } else {
        KwAppendSqlIdentifier(oidField.View(), text);
        text += u" IN (" + list + u")";
    }
    where = std::move(text);
    return S_OK;
}
