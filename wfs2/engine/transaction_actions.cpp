// The Transaction actions on the geodatabase: a new feature, features rewritten (Update and
// Replace), features deleted, and the copy of an action's values into a row.
#include "com/factory.h"
#include "core/bstring.h"
#include "gdb/sql_identifier.h"
#include "gdb/query_filter.h"
#include "gdb/field.h"
#include "gdb/table.h"
#include "gdb/table_edit.h"
#include "gdb/versioned_workspace.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/number_text.h"
#include "wfs2/intake/request_checks.h"

namespace {

void AddValueEntry(ExceptionReport& report, std::u16string_view kind, std::u16string text) {
    report.Add(std::u16string(kind), u"InvalidParameterValue", u"Unknown", std::move(text), u"400");
}

// A null field or a failed call gives an empty name instead of an error.
std::u16string FieldName(IField* field) {
    BString name;
    if (!field || FAILED(field->get_Name(name.Put()))) return {};
    return std::u16string(name.View());
}

// Turns a value into text for messages and for feature ids. A string is taken as it is and other
// types go through VariantChangeType, so a long 17 gives "17"; a value with no text form, such as
// VT_NULL, gives the fixed text at the end.
std::u16string ValueText(const VARIANT& value) {
    if (value.vt == VT_BSTR) return std::u16string(BstrView(value.bstrVal));
    Variant text;
    if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        return std::u16string(BstrView(text.bstrVal));
    return u"(no text)";
}

// The variant type only says that some COM object is there, so the object itself is asked for
// IGeometry.
bool IsGeometry(const VARIANT& value) {
    if (value.vt != VT_UNKNOWN || !value.punkVal) return false;
    ComPtr<IGeometry> geometry;
    return SUCCEEDED(value.punkVal->QueryInterface(IidOf<IGeometry>(), geometry.PutVoid())) &&
           geometry;
}

// The published field of the catalog that a row field is, or null. The catalog's own fields
// carry the service's hidden flags, which the table's fields do not know of.
ComPtr<IField> PublishedField(IFields* published, const std::u16string& name) {
    ComPtr<IField> field;
    if (!published) return field;
    BString key(name);
    // A failed search and a negative index both count as not found, and the result is then null.
    LONG index = -1;
    if (FAILED(published->FindField(key.Get(), &index)) || index < 0) return field;
    published->get_Field(index, field.Put());
    if (field && !IsFieldPublished(field.Get())) field.Reset();
    return field;
}

}  // namespace

// The writable fields of a type, worked out from the first row seen and kept in m_fieldPlans under
// the type name. Later rows of the type get the stored plan without a look at their fields.
const std::vector<WFS2Server::PlannedField>& WFS2Server::PublishedFieldsOf(
    const std::u16string& typeName, IRecord* row) {
    auto known = m_fieldPlans.find(typeName);
    if (known != m_fieldPlans.end()) return known->second;
    std::vector<PlannedField>& plan = m_fieldPlans[typeName];
    const std::u16string geometryField = m_layerCatalog->GetGeometryFieldName(typeName);
    ComPtr<IFields> published;
    m_layerCatalog->GetFields(m_layerCatalog->GetTableName(typeName), published);
    ComPtr<IFields> fields;
    LONG count = 0;
    if (FAILED(row->get_Fields(fields.Put())) || !fields || FAILED(fields->get_FieldCount(&count)))
        return plan;
    // The index i is the position in the row's own fields, which put_Value needs; the catalog's
    // field list is searched by name because its positions may differ.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IField> field;
        if (FAILED(fields->get_Field(i, field.Put())) || !field) continue;
        std::u16string name = FieldName(field.Get());
        // A field must be published both by the table's own field and by the catalog's; failing
        // either test keeps it out of the plan, so no request can write to it.
        if (!IsFieldPublished(field.Get()) || !PublishedField(published.Get(), name)) continue;
        // Starts as nullable, so a field that doesn't answer the question is not demanded from the
        // client.
        VARIANT_BOOL nullable = VARIANT_TRUE;
        field->get_IsNullable(&nullable);
        const bool geometry = name == geometryField;
        plan.push_back({i, std::move(name), nullable != VARIANT_FALSE, geometry});
    }
    return plan;
}

// Copies the values in the range from first up to, but not including, last into the row. Problems
// are only added to report and the loop goes on, so one answer can name several bad fields;
// callers must check report before they store the row.
void WFS2Server::SetFeatureValues(std::u16string_view kind, const std::u16string& typeName,
                                  IRecord* row, const WFS2Query& action, size_t first, size_t last,
                                  ExceptionReport& report) {
    // Every row of a type has the same fields: they are looked at once per request.
    for (const PlannedField& field : PublishedFieldsOf(typeName, row)) {
        // The value last means not found. The search stops at the first match, so if a name is
        // given twice the earlier value is used.
        size_t found = last;
        for (size_t k = first; k < last && found == last; ++k)
            if (intake::EqualsNoCase(action.m_valueNames[k], field.name)) found = k;
        if (found == last) {
            // Only a new feature must bring its required fields; in an existing row, a field that
            // is not named keeps the value it has.
            if (!field.nullable && kind == u"Insert")
                AddValueEntry(report, u"Insert",
                              u"The attribute '" + field.name + u"' is required.");
            continue;
        }
        const Variant& value = action.m_values[found];
        if (field.geometry) {
            // A text in place of a geometry cannot come from the readers; an empty geometry
            // property clears the shape.
            if (!IsGeometry(value) && value.vt != VT_NULL) continue;
            if (FAILED(row->put_Value(field.index, value))) {
                AddValueEntry(report, kind, u"Can't insert geometry.");
                // The platform's own error follows the general entry, giving the client the cause
                // as well.
                report.AddFromErrorInfo();
            }
            continue;
        }
        if (FAILED(row->put_Value(field.index, value))) {
            AddValueEntry(report, kind,
                          u"Can't insert attribute '" + field.name + u"' with value '" +
                              ValueText(value) + u"'");
            report.AddFromErrorInfo();
        }
    }
}

// Fills a row buffer, inserts it, then checks that the layer would show the new row. On false the
// row may already be in the table, so the caller has to discard the edit session, as Transaction
// does.
bool WFS2Server::InsertFeature(const WFS2Query& action, size_t feature,
                               const std::u16string& typeName, IFeatureClass* featureClass,
                               ExceptionReport& report, std::u16string& identifier) {
    ComPtr<ITableInsert> table;
    ComPtr<IInsertCursor> cursor;
    if (!featureClass ||
        FAILED(featureClass->QueryInterface(IidOf<ITableInsert>(), table.PutVoid())) ||
        FAILED(table->Insert(VARIANT_TRUE, cursor.Put())) || !cursor) {
        report.AddFromErrorInfo();
        return false;
    }
    ComPtr<IRowBuffer> buffer;
    ComPtr<IRecord> record;
    // The buffer is also seen as an IRecord, which lets SetFeatureValues serve both new buffers
    // and rows read from a cursor.
    if (FAILED(table->CreateRowBuffer(buffer.Put())) || !buffer || FAILED(buffer.As(record))) {
        report.AddFromErrorInfo();
        return false;
    }
    // The values of all features lie in one list, and m_featureStarts holds where each begins.
    // With starts 0 and 3 and five values, feature 0 has values 0 to 2 and feature 1 has 3 and 4,
    // its end taken from the list's size.
    const size_t first = action.m_featureStarts[feature];
    const size_t last = feature + 1 < action.m_featureStarts.size()
                            ? action.m_featureStarts[feature + 1]
                            : action.m_valueNames.size();
    SetFeatureValues(u"Insert", typeName, record.Get(), action, first, last, report);
    // This works as a test of this feature alone because Transaction goes no further once report
    // has an entry.
    if (!report.Empty()) return false;
    Variant oid;
    if (FAILED(cursor->InsertRow(buffer.Get(), &oid))) {
        report.AddFromErrorInfo();
        return false;
    }
    // The check needs the object id, which exists only after the insert.
    if (!InsideLayer(typeName, featureClass, oid)) {
        AddValueEntry(
            report, u"Insert",
            u"The new '" + typeName + u"' feature is outside the features the layer publishes.");
        return false;
    }
    // The type name, a dot and the object id: "roads" and 17 give "roads.17".
    identifier = typeName + u"." + ValueText(oid);
    return true;
}

// Asks the database whether the row meets the layer's definition query, by counting the rows with
// this id that the layer's filter lets through. A layer without such a query accepts every row, at
// no cost.
bool WFS2Server::InsideLayer(const std::u16string& typeName, IFeatureClass* featureClass,
                             const VARIANT& oid) const {
    const std::u16string table = m_layerCatalog->GetTableName(typeName);
    if (m_layerCatalog->GetDefinitionQuery(table).empty()) return true;
    Variant number;
    ComPtr<IQueryFilter> filter;
    // If the id doesn't convert or no filter can be made, the answer is false and the insert is
    // refused.
    if (FAILED(VariantChangeType(&number, &oid, 0, VT_I4)) ||
        FAILED(KwCreateInstance(CLSID_QueryFilter, filter)) || !filter)
        return false;
    // The id was converted to an integer above, so its text is digits and needs no quoting in the
    // clause.
    filter->put_WhereClause(BString(KwSqlIdentifier(m_layerCatalog->GetOidFieldName(table)) +
                                    u" = " + ValueText(number))
                                .Get());
    m_layerCatalog->BoundToLayer(table, filter.Get());
    LONG count = 0;
    // An object id is unique, so the count is 1 for a row inside the layer and 0 for one outside.
    return SUCCEEDED(featureClass->FeatureCount(filter.Get(), &count)) && count == 1;
}

// The action's filter narrowed to the rows the layer publishes; an Update without a filter
// covers those rows only.
ComPtr<IQueryFilter> WFS2Server::LayerFilter(const WFS2Query& action,
                                             const std::u16string& typeName) const {
    // Copying the pointer shares the object, so the narrowing below also changes the action's own
    // filter.
    ComPtr<IQueryFilter> filter = action.m_queryFilter;
    // A failed creation returns a null filter, which UpdateFeatures refuses; it must not reach the
    // cursor as "all rows".
    if (!filter && FAILED(KwCreateInstance(CLSID_QueryFilter, filter))) return filter;
    m_layerCatalog->BoundToLayer(m_layerCatalog->GetTableName(typeName), filter.Get());
    return filter;
}

// Walks the matching rows with an update cursor, writes the same values into each and stores it
// before moving on. The first problem stops the walk, leaving earlier rows changed in the session
// for the caller to discard.
bool WFS2Server::UpdateFeatures(const WFS2Query& action, const std::u16string& typeName,
                                IFeatureClass* featureClass, ExceptionReport& report, long& total,
                                std::vector<std::u16string>* ids) {
    ComPtr<ITableWrite> table;
    ComPtr<IUpdateCursor> cursor;
    const ComPtr<IQueryFilter> filter = LayerFilter(action, typeName);
    if (!featureClass || !filter ||
        FAILED(featureClass->QueryInterface(IidOf<ITableWrite>(), table.PutVoid())) ||
        FAILED(table->Update(filter.Get(), cursor.Put())) || !cursor) {
        report.AddFromErrorInfo();
        return false;
    }
    for (;;) {
        ComPtr<IRow> row;
        HRESULT hr = cursor->NextRow(row.Put());
        if (FAILED(hr)) {
            report.AddFromErrorInfo();
            return false;
        }
        // The end of the rows is a success code other than S_OK, so the FAILED test above doesn't
        // see it. No match at all also ends here, as a success with total unchanged.
        if (hr != S_OK || !row) return true;
        // The action describes one set of values for all rows, so the whole list is passed, not a
        // feature's slice.
        SetFeatureValues(u"UpdateOrReplace", typeName, row.Get(), action, 0,
                         action.m_valueNames.size(), report);
        if (!report.Empty()) return false;
        if (FAILED(cursor->UpdateRow(row.Get()))) {
            report.AddFromErrorInfo();
            return false;
        }
        ++total;
        LONG oid = 0;
        if (ids && SUCCEEDED(row->get_OID(&oid))) ids->push_back(typeName + u'.' + FormatInt(oid));
    }
}

bool WFS2Server::DeleteFeatures(const WFS2Query& action, IFeatureClass* featureClass,
                                ExceptionReport& report, long& total) {
    ComPtr<ITableWrite> table;
    LONG deleted = 0;
    // The readers refuse a Delete without a filter; never let one through as "every row".
    if (!featureClass || !action.m_queryFilter ||
        FAILED(featureClass->QueryInterface(IidOf<ITableWrite>(), table.PutVoid())) ||
        FAILED(
            table->DeleteSearchedRows(LayerFilter(action, action.GetTypeName()).Get(), &deleted))) {
        report.AddFromErrorInfo();
        return false;
    }
    // Added rather than assigned, because several Delete actions of one request share the total.
    total += deleted;
    return true;
}
