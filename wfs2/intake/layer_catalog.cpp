/*
 * Holds the published layers in five parallel vectors, where one index means the same layer in
 * each, and answers name, field and filter questions from them. Build walks the host's workspaces,
 * passes each table it can open to AddLayer, then hides fields and sets the definition query on
 * the entry just appended. Requests arrive with type and property names: GetTableName turns a type
 * name into a table name, and ForTable finds the layers of that table without regard to case. The
 * field collections are the catalog's own, with the XML name of a field kept as its alias, so
 * property lookups search by alias and column lookups by name.
 */
#include "wfs2/intake/layer_catalog.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "com/factory.h"
#include "core/bstring.h"
#include "gdb/field.h"
#include "gdb/field_name.h"
#include "gdb/query_filter.h"
#include "gdb/table.h"
#include "com/errorinfo.h"
#include "gdb/sql_identifier.h"
#include "gdb/workspace.h"
#include "gml/gml_utils.h"
#include "server/layer_source.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/number_text.h"
#include "wfs2/intake/request_checks.h"

using intake::EqualsNoCase;

namespace {

// HasCommonWorkspace asks the shared workspace for this interface; a workspace that does not offer
// it gives false.
constexpr IID kMultiuserEditIid = KwGuid("861573B8-DE0E-465A-90A9-1E5ABD99A8B5");

// Letters in the sense of XML names: ASCII letters and the non-ASCII name-start characters.
bool IsNameLetter(char16_t c) {
    if (c < 0x80) return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}

// The two halves of a UTF-16 pair have separate ranges, and neither is within the ranges of
// IsNameLetter. A half without its partner therefore becomes '_' in MakeXmlName.
bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The getter is a parameter so that name and alias share one path. A null field or a failed read
// gives an empty text, which callers pass on as "not found".
std::u16string FieldText(IField* field, HRESULT (IField::*get)(BSTR*)) {
    BString text;
    if (!field || FAILED((field->*get)(text.Put()))) return {};
    return std::u16string(text.View());
}

// A null field or a failed read gives -1, so the result of Find can be passed in without a check
// of its own.
LONG TypeOf(IField* field) {
    LONG type = -1;
    if (!field || FAILED(field->get_Type(&type))) return -1;
    return type;
}

// The field of a collection found by name or alias, or null.
ComPtr<IField> Find(IFields* fields, std::u16string_view key, bool byAlias) {
    ComPtr<IField> field;
    if (!fields) return field;
    BString k(key);
    // The call's success alone does not prove a match, so the index must also have left -1 before
    // the field is fetched. A null collection gives a null field.
    LONG index = -1;
    HRESULT hr = byAlias ? fields->FindFieldByAliasName(k.Get(), &index)
                         : fields->FindField(k.Get(), &index);
    if (SUCCEEDED(hr) && index >= 0) fields->get_Field(index, field.Put());
    return field;
}

// Names held elsewhere, found without case as the field collections find them.
using NameSet = std::unordered_set<std::u16string_view, KwFieldNameHash, KwFieldNameEqual>;
using NameIndex = std::unordered_map<std::u16string_view, LONG, KwFieldNameHash, KwFieldNameEqual>;

// name, with '_' appended until no name of taken has it.
std::u16string UniqueName(const NameSet& taken, std::u16string_view name) {
    // With "Name" taken, "NAME" gives "NAME_", because the set compares without case, and a
    // further "name" gives "name__".
    std::u16string candidate(name);
    while (taken.contains(candidate)) candidate += u'_';
    return candidate;
}

}  // namespace

// Works one character at a time and replaces in place, so "2 Roads.v1" becomes "__Roads.v1": the
// leading digit and the blank are both replaced. A colon is replaced too, which keeps published
// names free of anything that reads as a prefix. Empty text stays empty, so callers that need a
// name must check for it.
std::u16string LayerCatalog::MakeXmlName(std::u16string_view text) {
    std::u16string name(text);
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        // A character beyond the basic plane is kept whole when both halves are there.
        if (IsHighSurrogate(c) && i + 1 < name.size() && IsLowSurrogate(name[i + 1])) {
            // Steps over the low half as well, which on its own would be replaced by '_'.
            ++i;
            continue;
        }
        bool keep = IsNameLetter(c) || c == u'_';
        // Digits, '.' and '-' may stand inside an XML name but may not begin it.
        if (i > 0) keep = keep || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
        if (!keep) name[i] = u'_';
    }
    return name;
}

void LayerCatalog::AddLayer(std::u16string_view tableName, IFeatureClass* featureClass,
                            const std::vector<FieldDescription>& fields) {
    // Two layers whose names clean to the same text would leave the second unreachable.
    std::u16string typeName = MakeXmlName(tableName);
    // The search restarts after each added '_', since the longer name may meet a layer already
    // passed. Tables "a b", "a+b" and "a/b" all clean to "a_b" and are published as "a_b", "a_b_"
    // and "a_b__". This keeps type names unique without case, so a type name finds at most one
    // layer.
    for (bool clash = true; clash;) {
        clash = false;
        for (const std::u16string& known : m_typeNames) {
            if (EqualsNoCase(known, typeName)) {
                typeName += u'_';
                clash = true;
                break;
            }
        }
    }

    ComPtr<IFieldsEdit> collection;
    KwCreateInstance(CLSID_FieldDescriptorList, collection);
    ComPtr<IFields> sourceFields;
    if (featureClass) featureClass->get_Fields(sourceFields.Put());
    // The table's names read once, each indexed to the first field that has it: a lookup per
    // described field instead of a pass over the table.
    LONG sourceCount = 0;
    if (sourceFields && FAILED(sourceFields->get_FieldCount(&sourceCount))) sourceCount = 0;
    // Sized once and not resized afterwards: the keys of sourceIndex are views into these strings
    // and would dangle if the strings moved. The lower bound of 0 keeps a negative count from
    // turning into a huge size.
    std::vector<BString> sourceNames(static_cast<size_t>(std::max<LONG>(sourceCount, 0)));
    NameIndex sourceIndex;
    sourceIndex.reserve(sourceNames.size());
    for (LONG k = 0; k < sourceCount; ++k) {
        ComPtr<IField> field;
        if (FAILED(sourceFields->get_Field(k, field.Put())) || !field ||
            FAILED(field->get_Name(sourceNames[size_t(k)].Put())))
            continue;
        // emplace keeps the entry already there, so of two names that differ only in case the
        // first field wins.
        sourceIndex.emplace(sourceNames[size_t(k)].View(), k);
    }
    // The aliases given so far; reserved whole so the views into them stay put.
    std::vector<std::u16string> aliases;
    aliases.reserve(fields.size());
    NameSet taken;
    taken.reserve(fields.size());
    for (const FieldDescription& description : fields) {
        // Without a collection the layer is still appended below, with null fields, so the vectors
        // stay the same length.
        if (!collection) break;
        const auto found = sourceIndex.find(description.fieldName);
        // A described field the table does not have is dropped. Positions in the new collection
        // can therefore differ from those in the description, and later steps must find fields by
        // name.
        if (found == sourceIndex.end()) continue;
        ComPtr<IField> source;
        if (FAILED(sourceFields->get_Field(found->second, source.Put())) || !source) continue;
        ComPtr<IFieldEdit> field;
        if (FAILED(KwCreateInstance(CLSID_FieldDescriptor, field)) || !field) continue;
        // An empty display name would give an empty element name.
        std::u16string xmlName = MakeXmlName(description.displayName);
        if (xmlName.empty()) xmlName = MakeXmlName(description.fieldName);
        aliases.push_back(UniqueName(taken, xmlName));
        taken.insert(aliases.back());
        BString alias(aliases.back());
        // The column keeps the table's own spelling rather than the description's, while the alias
        // carries the element name. GetFieldName and GetPropertyName translate between the two.
        field->put_Name(sourceNames[size_t(found->second)].Get());
        field->put_AliasName(alias.Get());
        field->put_Type(TypeOf(source.Get()));
        // These values stand if a getter fails without writing one: the field then counts as
        // nullable and visible.
        VARIANT_BOOL nullable = VARIANT_TRUE, visible = VARIANT_TRUE;
        source->get_IsNullable(&nullable);
        source->get_Visible(&visible);
        field->put_IsNullable(nullable);
        field->put_Visible(visible);
        ComPtr<IGeometryDef> geometryDef;
        if (source->get_GeometryDef(geometryDef.Put()) == S_OK && geometryDef)
            field->putref_GeometryDef(geometryDef.Get());
        collection->AddField(field.Get());
    }

    // From here on each of the five vectors gets exactly one element, whatever failed above. The
    // lookups use one index across all of them, and Build reaches the new layer through back(), so
    // a new early return must not come between these appends.
    m_tableNames.emplace_back(tableName);
    m_typeNames.push_back(std::move(typeName));
    // Kept as handed in: a table without geometry is a feature class only through this face.
    ComPtr<IFeatureClass> held(featureClass);
    m_featureClasses.push_back(std::move(held));
    ComPtr<IFields> read;
    if (collection) collection.As(read);
    m_fields.push_back(std::move(read));
    m_definitionQueries.emplace_back();
}

// The first workspace found becomes the reference, and later layers are compared with it by object
// identity, not by path or name. A catalog without layers has no reference and gives false.
bool LayerCatalog::HasCommonWorkspace() const {
    ComPtr<IWorkspace> common;
    for (const ComPtr<IFeatureClass>& featureClass : m_featureClasses) {
        ComPtr<IDataset> dataset;
        ComPtr<IWorkspace> workspace;
        if (featureClass && SUCCEEDED(featureClass.As(dataset)))
            dataset->get_Workspace(workspace.Put());
        if (!common) {
            common = std::move(workspace);
            continue;
        }
        if (!workspace || !KwIsSameObject(common.Get(), workspace.Get())) return false;
    }
    if (!common) return false;
    ComPtr<IUnknown> editing;
    return SUCCEEDED(common->QueryInterface(kMultiuserEditIid, editing.PutVoid())) && editing;
}

std::u16string LayerCatalog::GetTypeName(size_t index) const {
    return index < m_typeNames.size() ? m_typeNames[index] : std::u16string();
}

// The prefix is removed before the comparison, as the stored type names carry none.
std::u16string LayerCatalog::GetTableName(std::u16string_view typeName) const {
    const std::u16string local = LocalName(typeName);
    for (size_t i = 0; i < m_typeNames.size(); ++i) {
        if (EqualsNoCase(m_typeNames[i], local)) return m_tableNames[i];
    }
    return {};
}

// Returns the catalog's spelling rather than the request's, so later output uses the published
// name. The report quotes the name as it was sent, prefix included; with a null report the empty
// result is the only sign of failure.
std::u16string LayerCatalog::validateTypeName(std::u16string_view typeName,
                                              ExceptionReport* report) const {
    const std::u16string local = LocalName(typeName);
    for (const std::u16string& known : m_typeNames) {
        if (EqualsNoCase(known, local)) return known;
    }
    if (report) {
        report->Add(u"validateTypeName", u"InvalidParameterValue", u"typeNames",
                    u"TypeName has invalid value '" + std::u16string(typeName) + u"'.", u"400");
    }
    return {};
}

// Calls visit with the index of each layer on the table, in catalog order, until it returns true.
// AddLayer makes type names unique but not table names, so several layers may share a table. A
// visitor returns false to let the next such layer try, and true to settle for this one.
template <class Visit>
void LayerCatalog::ForTable(std::u16string_view tableName, Visit visit) const {
    for (size_t i = 0; i < m_tableNames.size(); ++i) {
        if (EqualsNoCase(m_tableNames[i], tableName) && visit(i)) return;
    }
}

void LayerCatalog::GetFeatureClass(std::u16string_view tableName,
                                   ComPtr<IFeatureClass>& featureClass) const {
    ForTable(tableName, [&](size_t i) {
        // Takes a further reference to the class, so the caller's pointer stays valid
        // independently of the catalog.
        featureClass = m_featureClasses[i];
        return true;
    });
}

void LayerCatalog::GetFields(std::u16string_view tableName, ComPtr<IFields>& fields) const {
    ForTable(tableName, [&](size_t i) {
        fields = m_fields[i];
        return true;
    });
}

// Searches the aliases AddLayer gave: a field shown as "Road Name" is requested as "Road_Name" and
// comes back as its column name. Empty means that no layer of the table publishes such a property.
std::u16string LayerCatalog::GetFieldName(std::u16string_view tableName,
                                          std::u16string_view propertyName) const {
    const std::u16string local = LocalName(propertyName);
    std::u16string result;
    // gml:name, gml:description and the like are GML's own properties, never a column of the
    // type, whatever its columns are called.
    if (GMLUtils::IsGmlQualified(propertyName)) return result;
    ForTable(tableName, [&](size_t i) {
        ComPtr<IField> field = Find(m_fields[i].Get(), local, true);
        // Hidden, object-id and global-id fields are not properties a request may name.
        if (!field || !IsFieldPublished(field.Get())) return false;
        result = FieldText(field.Get(), &IField::get_Name);
        return true;
    });
    return result;
}

// The reverse of GetFieldName, but without its check for published fields: a hidden column still
// gets its property name here.
std::u16string LayerCatalog::GetPropertyName(std::u16string_view tableName,
                                             std::u16string_view fieldName) const {
    std::u16string result;
    ForTable(tableName, [&](size_t i) {
        ComPtr<IField> field = Find(m_fields[i].Get(), fieldName, false);
        if (!field) return false;
        result = FieldText(field.Get(), &IField::get_AliasName);
        return true;
    });
    return result;
}

std::u16string LayerCatalog::GetFieldQuoting(std::u16string_view typeName,
                                             std::u16string_view fieldName) const {
    std::u16string result;
    // The filter translator hands over its SQL operand: a field comes delimited.
    const std::u16string name = KwUndelimitSqlIdentifier(fieldName);
    // The table name is a temporary that lives until the whole call ends, so the view ForTable
    // takes of it stays valid. An unknown field has type -1, leaves the result empty and lets the
    // next layer of the table try.
    ForTable(GetTableName(typeName), [&](size_t i) {
        const LONG type = TypeOf(Find(m_fields[i].Get(), name, false).Get());
        if (type == fieldTypeString) result = u"quote";
        if (type == fieldTypeDate) result = u"date";
        return !result.empty();
    });
    return result;
}

// Searches the described fields in description order and takes the first geometry. A geometry
// column that the description leaves out is not found, even if the feature class has one.
std::u16string LayerCatalog::GetGeometryFieldName(std::u16string_view typeName) const {
    std::u16string result;
    ForTable(GetTableName(typeName), [&](size_t i) {
        LONG count = 0;
        if (!m_fields[i] || FAILED(m_fields[i]->get_FieldCount(&count))) return false;
        for (LONG k = 0; k < count; ++k) {
            ComPtr<IField> field;
            if (SUCCEEDED(m_fields[i]->get_Field(k, field.Put())) &&
                TypeOf(field.Get()) == fieldTypeGeometry) {
                result = FieldText(field.Get(), &IField::get_Name);
                return true;
            }
        }
        return false;
    });
    return result;
}

// The index comes from the feature class itself, so it must not be used on the collection
// GetFields returns, whose order and length may differ. It is also -1 when the layer has no
// feature class or the field search fails.
long LayerCatalog::GetOidFieldIndex(std::u16string_view tableName) const {
    long result = -1;
    ForTable(tableName, [&](size_t i) {
        const ComPtr<IFeatureClass>& featureClass = m_featureClasses[i];
        if (featureClass) {
            BString oidName;
            featureClass->get_OIDFieldName(oidName.Put());
            LONG index = -1;
            if (SUCCEEDED(featureClass->FindField(oidName.Get(), &index))) result = index;
        }
        return true;
    });
    return result;
}

std::u16string LayerCatalog::GetOidFieldName(std::u16string_view tableName) const {
    std::u16string result;
    ForTable(tableName, [&](size_t i) {
        BString oidName;
        // Asks the feature class rather than m_fields, so the name is found even when the
        // description leaves the object-id field out.
        if (m_featureClasses[i]) m_featureClasses[i]->get_OIDFieldName(oidName.Put());
        result = oidName.View();
        return true;
    });
    return result;
}

std::u16string LayerCatalog::GetDefinitionQuery(std::u16string_view tableName) const {
    std::u16string result;
    ForTable(tableName, [&](size_t i) {
        if (i < m_definitionQueries.size()) result = m_definitionQueries[i];
        return true;
    });
    return result;
}

// Reads the clause already in the filter and writes the joined one back, so call it after the
// filter's own clause is set; a clause put later would replace the definition query. A null filter
// or a layer without a definition query changes nothing.
void LayerCatalog::BoundToLayer(std::u16string_view tableName, IQueryFilter* filter) const {
    const std::u16string definitionQuery = GetDefinitionQuery(tableName);
    if (!filter || definitionQuery.empty()) return;
    BString where;
    filter->get_WhereClause(where.Put());
    // Both sides need parentheses because AND binds tighter than OR. "A = 1 OR B = 2" joined with
    // "C = 3" gives "(A = 1 OR B = 2) AND (C = 3)"; without them, rows with A = 1 would pass
    // whatever C is.
    std::u16string bounded = u"(" + definitionQuery + u")";
    if (!where.IsEmpty()) bounded += u" AND (" + std::u16string(where.View()) + u")";
    filter->put_WhereClause(BString(bounded).Get());
}

namespace {

std::u16string Text(HRESULT hr, const BString& text) {
    return SUCCEEDED(hr) ? std::u16string(text.View()) : std::u16string();
}

// The table's description is offered by a second interface of the listing. A listing without it
// gives null, which DescribedFields turns into an empty list, so the layer is still added but has
// no fields.
ComPtr<ITableInfo> TableInfoOf(INameMap* listing, std::u16string_view tableName) {
    ComPtr<INameMap2> described;
    ComPtr<ITableInfo> info;
    BString name(tableName);
    if (SUCCEEDED(described.QueryFrom(listing))) described->GetTableInfo(name.Get(), info.Put());
    return info;
}

// The described fields of a published table, in the description's order. A field the service
// hides is described with an empty display name and flagged hidden.
std::vector<LayerCatalog::FieldDescription> DescribedFields(ITableInfo* info,
                                                            std::vector<bool>& hidden) {
    std::vector<LayerCatalog::FieldDescription> fields;
    ComPtr<IFieldInfoSet> infos;
    if (!info || FAILED(info->get_FieldInfos(infos.Put())) || !infos) return fields;
    LONG count = 0;
    infos->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IFieldInfo> field;
        if (FAILED(infos->get_Item(i, field.Put())) || !field) continue;
        BString fieldName, alias;
        HRESULT hrName = field->get_FieldName(fieldName.Put());
        HRESULT hrAlias = field->get_Alias(alias.Put());
        VARIANT_BOOL visible = VARIANT_TRUE;
        field->get_Visible(&visible);
        fields.push_back({Text(hrName, fieldName), Text(hrAlias, alias)});
        // Pushed together with the field, so that both vectors share their positions; an item that
        // cannot be read is skipped in both. The vector is only appended to, so the caller must
        // hand it in empty.
        hidden.push_back(visible == VARIANT_FALSE);
    }
    return fields;
}

// A class that does not offer IGeoDataset gives false and so stays in the catalog. A dataset whose
// reference is missing, unreadable or of the unknown kind gives true.
bool HasNoCoordinateSystem(IFeatureClass* featureClass) {
    ComPtr<IGeoDataset> dataset;
    if (FAILED(ComPtr<IFeatureClass>(featureClass).As(dataset)) || !dataset) return false;
    ComPtr<ISpatialReference> sr;
    ComPtr<IUnknownCoordinateSystem> unknown;
    return FAILED(dataset->get_SpatialReference(sr.Put())) || !sr || SUCCEEDED(sr.As(unknown));
}

}  // namespace

// Appends to the vectors without clearing them, so it is meant to run once per catalog. Failures
// give no error to the caller: the catalog simply holds the layers added up to then.
void LayerCatalog::Build(IUnknown* serverObject) {
    ComPtr<IServiceLayerSource> source;
    if (FAILED(KwCreateInstance(CLSID_ServiceLayerSource, source)) || !source) return;
    source->putref_ServerObject(serverObject);
    ComPtr<IEnumWorkspace> workspaces;
    if (FAILED(source->get_Workspaces(workspaces.Put())) || !workspaces) return;
    workspaces->Reset();
    for (;;) {
        ComPtr<IWorkspace> workspace;
        if (workspaces->Next(workspace.Put()) != S_OK || !workspace) break;
        ComPtr<INameMap> listing;
        // Without a listing the whole walk ends and the layers already added stay; a listing whose
        // names cannot be read only skips its own workspace.
        if (FAILED(source->GetNameMap(workspace.Get(), listing.Put())) || !listing) break;
        ComPtr<IEnumBSTR> entries;
        if (FAILED(listing->get_Names(entries.Put())) || !entries) continue;
        ComPtr<IFeatureWorkspace> featureWorkspace;
        workspace.As(featureWorkspace);
        entries->Reset();
        for (;;) {
            BString entry;
            if (FAILED(entries->Next(entry.Put())) || entry.IsEmpty()) break;
            BString datasetName, tableName;
            // An entry leads to the dataset name, and that to the table name. The dataset name
            // opens the feature class, while the table name is the key of the catalog and of the
            // table's description.
            listing->GetDatasetName(entry.Get(), datasetName.Put());
            listing->GetTableName(datasetName.Get(), tableName.Put());
            std::vector<bool> hidden;
            ComPtr<ITableInfo> info = TableInfoOf(listing.Get(), tableName.View());
            std::vector<FieldDescription> fields = DescribedFields(info.Get(), hidden);
            ComPtr<IFeatureClass> featureClass;
            if (!featureWorkspace ||
                FAILED(featureWorkspace->OpenFeatureClass(datasetName.Get(), featureClass.Put())) ||
                !featureClass) {
                // A table that cannot be opened is left out; its error is not the request's.
                ComPtr<IErrorInfo> discarded;
                // GetErrorInfo hands over the thread's pending error object and clears it, so a
                // later failure report cannot pick it up.
                GetErrorInfo(0, discarded.Put());
                continue;
            }
            // A geometry without any coordinate system is left out, as the classic engine
            // leaves it out (which names it when the service starts).
            if (HasNoCoordinateSystem(featureClass.Get())) continue;
            // All the checks that skip a table come before this call, so back() below is certain
            // to be the layer just added.
            AddLayer(tableName.View(), featureClass.Get(), fields);
            HideFields(m_fields.back().Get(), fields, hidden);
            BString definitionQuery;
            if (info && SUCCEEDED(info->get_DefinitionQuery(definitionQuery.Put())))
                m_definitionQueries.back() = definitionQuery.View();
        }
    }
}

// Looks each field up by name, since AddLayer may have dropped some and shifted the rest. It works
// on the collection AddLayer built, not on the table's fields. A field hidden here no longer
// passes IsFieldPublished, so GetFieldName stops resolving it.
void LayerCatalog::HideFields(IFields* collection, const std::vector<FieldDescription>& fields,
                              const std::vector<bool>& hidden) {
    // The service's hidden fields stay unpublished even where the table itself shows them.
    for (size_t i = 0; i < fields.size() && i < hidden.size(); ++i) {
        if (!hidden[i]) continue;
        ComPtr<IField> field = Find(collection, fields[i].fieldName, false);
        ComPtr<IFieldEdit> edit;
        if (field && SUCCEEDED(field.As(edit))) edit->put_Visible(VARIANT_FALSE);
    }
}

// Follows type name, table name, feature class and spatial reference in turn; a gap at any step
// gives 0, which DefaultGeometrySrsName treats as having no code.
long TypeFactoryCode(const LayerCatalog& catalog, std::u16string_view typeName) {
    ComPtr<IFeatureClass> featureClass;
    catalog.GetFeatureClass(catalog.GetTableName(typeName), featureClass);
    if (!featureClass) return 0;
    ComPtr<IGeoDataset> dataset;
    if (FAILED(featureClass.As(dataset)) || !dataset) return 0;
    ComPtr<ISpatialReference> sr;
    if (FAILED(dataset->get_SpatialReference(sr.Put())) || !sr) return 0;
    LONG code = 0;
    if (FAILED(sr->get_FactoryCode(&code))) return 0;
    return code;
}

std::u16string DefaultGeometrySrsName(const LayerCatalog* catalog, std::u16string_view typeName,
                                      std::u16string_view querySrsName) {
    // The query's name is returned as written. Otherwise a type with code 25832 gives
    // "EPSG:25832", and a null catalog, an unknown type or a code of 0 gives "EPSG:4326".
    if (!querySrsName.empty()) return std::u16string(querySrsName);
    const long code = catalog ? TypeFactoryCode(*catalog, typeName) : 0;
    return u"EPSG:" + FormatInt(code != 0 ? code : 4326);
}
