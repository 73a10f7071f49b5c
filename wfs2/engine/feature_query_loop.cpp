// ExecuteQueries: the query records of a feature request against the geodatabase, through one
// writer. Counts come from count queries where the answer needs them, and a page is asked of
// the data source as a row window instead of reading and skipping rows.
#include <algorithm>
#include <ctime>

#include "com/factory.h"
#include "core/bstring.h"
#include "gdb/cursor.h"
#include "gdb/field.h"
#include "gdb/query_filter.h"
#include "gdb/sql_identifier.h"
#include "gdb/table.h"
#include "geometry/clsids.h"
#include "geometry/spatial_reference.h"
#include "gml/axis_order_rule.h"
#include "wfs2/engine/exporters/wfs2_exporter_base.h"
#include "wfs2/engine/wfs2_common_request.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/number_text.h"
#include "wfs2/intake/request_checks.h"

namespace {

// One field the writer receives for every feature of a query, read once per query.
struct FieldPlan {
    ComPtr<IField> field;
    // Position in the feature class's rows, not in the catalog's field list; -1 until FindField
    // sets it.
    LONG rowIndex = -1;
    LONG type = -1;
    LONG geometryType = 0;
    std::u16string publishedName;
};

// The coordinate system of a document or record.
struct OutputSystem {
    long code = 0;
    bool swap = false;  // written latitude (northing) first
    AxisOrder::SrsForm form = AxisOrder::SrsForm::None;
    // The configured axis order, kept beside form because SetSrsForm takes the two together.
    bool shortLatFirst = false;
    ComPtr<ISpatialReference> sr;
};

// The code found in the name itself wins; srsNameToFactoryCode is asked only when parsing yields
// 0. The swap is decided from form, code and configured order, so it comes after all three. If the
// reference can't be made, sr stays null while code and swap still hold.
OutputSystem MakeOutputSystem(std::u16string_view srsName, IPropertySet* config,
                              std::u16string_view version) {
    OutputSystem system;
    const AxisOrder::SrsNameParts parts = AxisOrder::ParseSrsName(srsName);
    system.code = parts.code != 0 ? parts.code : srsNameToFactoryCode(srsName);
    system.form = parts.form;
    system.shortLatFirst = IsLatLongAxisOrder(config, version);
    system.swap = AxisOrder::LatitudeFirst(parts.form, system.code, system.shortLatFirst);
    ComPtr<ISpatialReferenceFactory> factory;
    if (SUCCEEDED(KwCreateInstance(CLSID_SpatialReferenceFactory, factory)) && factory)
        factory->CreateSpatialReference(system.code, system.sr.Put());
    return system;
}

// Returns 0 for a field without a geometry definition. The comparison with S_OK also turns away
// success codes such as S_FALSE.
LONG GeometryTypeOf(IField* field) {
    ComPtr<IGeometryDef> definition;
    LONG type = 0;
    if (field->get_GeometryDef(definition.Put()) == S_OK && definition)
        definition->get_GeometryType(&type);
    return type;
}

// The compliantMode name of a geometry property by geometry type.
std::u16string CompliantGeometryName(LONG geometryType, std::u16string_view version,
                                     std::u16string current) {
    // The two later versions use the curve and surface names, others the line string and polygon
    // ones: type 4 gives multiSurfaceProperty for 2.0.0 and multiPolygonProperty for 1.0.0. Types
    // outside 1 to 4 keep their current name.
    const bool gml3 =
        intake::EqualsNoCase(version, u"2.0.0") || intake::EqualsNoCase(version, u"1.1.0");
    switch (geometryType) {
        case 1:
            return u"pointProperty";
        case 2:
            return u"multiPointProperty";
        case 3:
            return gml3 ? u"multiCurveProperty" : u"multiLineStringProperty";
        case 4:
            return gml3 ? u"multiSurfaceProperty" : u"multiPolygonProperty";
        default:
            return current;
    }
}

// The fields of a query's features in collection order, each with its row index.
std::vector<FieldPlan> PlanFields(IFields* fields, IFeatureClass* featureClass,
                                  const std::vector<std::u16string>& propertyNames) {
    // A field drops out when it is not requested, not published or not found in the feature class.
    // Without a feature class no index can be found, so the plan is empty.
    std::vector<FieldPlan> plan;
    LONG count = 0;
    if (!fields || FAILED(fields->get_FieldCount(&count))) return plan;
    for (LONG i = 0; i < count; ++i) {
        FieldPlan entry;
        if (FAILED(fields->get_Field(i, entry.field.Put())) || !entry.field) continue;
        IField* field = entry.field.Get();
        if (!WFS2Server::IsFieldRequested(propertyNames, field) || !IsFieldPublished(field))
            continue;
        BString name, alias;
        field->get_Name(name.Put());
        field->get_AliasName(alias.Put());
        field->get_Type(&entry.type);
        entry.geometryType = GeometryTypeOf(field);
        // Features are written under the field's alias, while the row index is looked up by its
        // name.
        entry.publishedName = std::u16string(alias.View());
        // The catalog lists the published fields in its own order; rows follow the class's.
        if (featureClass) featureClass->FindField(name.Get(), &entry.rowIndex);
        if (entry.rowIndex < 0) continue;
        plan.push_back(std::move(entry));
    }
    return plan;
}

// The two integer types are written directly and other values go through a conversion to text. If
// that fails nothing is added, and the feature id ends at its dot.
void AppendOid(std::u16string& out, const VARIANT& value) {
    switch (value.vt) {
        case VT_I4:
            AppendInt(out, value.lVal);
            return;
        case VT_I2:
            AppendInt(out, value.iVal);
            return;
        default: {
            Variant text;
            if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
                out += BstrView(text.bstrVal);
        }
    }
}

}  // namespace

// A field that can't be null is included whatever was asked for, and an empty list asks for every
// field. Otherwise the field's name, not its alias, must match exactly, including case. With only
// NAME requested, a nullable POP is left out but a non-nullable OBJECTID stays. If nullability
// can't be read, the field is treated as nullable.
bool WFS2Server::IsFieldRequested(const std::vector<std::u16string>& propertyNames, IField* field) {
    if (!field) return false;
    VARIANT_BOOL nullable = VARIANT_TRUE;
    field->get_IsNullable(&nullable);
    if (nullable == VARIANT_FALSE || propertyNames.empty()) return true;
    BString name;
    field->get_Name(name.Put());
    for (const std::u16string& requested : propertyNames)
        if (requested == name.View()) return true;
    return false;
}

// The "testMode" setting gives the same stamp on every run, which is also the fallback when the
// clock can't be read or converted. "compliantMode" shortens it to a date for version 1.0.0 only.
std::u16string WFS2Server::GetTimeStamp(std::u16string_view version) const {
    const std::u16string abstract = GetProperty(m_config.Get(), u"Abstract");
    if (intake::EqualsNoCase(abstract, u"testMode")) return u"2015-01-01T00:00:00Z";
    if (intake::EqualsNoCase(abstract, u"compliantMode") && intake::EqualsNoCase(version, u"1.0.0"))
        return u"2015-01-01";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (now == std::time_t(-1) || !gmtime_r(&now, &utc)) return u"2015-01-01T00:00:00Z";
    char text[80];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024-03. gmtime_r yields
    // UTC, which the closing Z declares.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // Widening char by char is enough because the text holds only ASCII.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

namespace {

// What one query record runs: its type, coordinate system, filter and the rows it writes.
struct RecordRun {
    // Borrowed from the caller's list, which outlives the runs.
    const WFS2Query* query = nullptr;
    OutputSystem system;
    std::u16string typeName;
    std::u16string geometryPropertyName;
    long oidIndex = -1;
    ComPtr<IFeatureClass> featureClass;
    ComPtr<IFields> fields;
    ComPtr<IQueryFilter> filter;
    bool counted = false;  // matched comes from a count query
    bool failed = false;   // nothing to search
    LONG matched = 0;
    // Rows of this query to skip, counted from its own first row and not from the start of the
    // whole answer.
    long offset = 0;
    long limit = -1;  // -1: every row
};

}  // namespace

// Works in two passes: the first prepares every query and plans its rows, the second searches and
// writes. They are separate because BeginFeatures may need the totals of all queries before the
// first feature. Both counters are added to, never reset, so the caller's starting values count. A
// query that fails adds to the report and the remaining queries still run.
void WFS2Server::ExecuteQueries(const WFS2CommonRequest& request,
                                const std::vector<std::unique_ptr<WFS2Query>>& queries,
                                ExceptionReport& report, WFS2ExporterBase& writer,
                                long& numberMatched, long& numberReturned) {
    // One query of either request type sets the flag for the whole document.
    bool bareFeatures = false;
    for (const std::unique_ptr<WFS2Query>& query : queries)
        bareFeatures = bareFeatures ||
                       intake::EqualsNoCase(query->GetRequestType(), u"GetFeatureById") ||
                       intake::EqualsNoCase(query->GetRequestType(), u"GetGmlObject");
    IPropertySet* config = m_config.Get();
    const OutputSystem document = MakeOutputSystem(request.m_srsName, config, request.m_version);
    writer.SetSrsForm(document.form, document.shortLatFirst);
    writer.BeginDocument(config, request.m_version, m_endPoint, m_appSchemaPrefix, m_appSchemaURI,
                         bareFeatures, GetTimeStamp(request.m_version), document.code,
                         document.swap, &report);
    // This writer makes one root object per feature type, so two queries could not form one valid
    // JSON document.
    if (intake::EqualsNoCase(writer.GetName(), u"WFS2ExporterVornGEOJSON") && queries.size() > 1) {
        report.Add(u"GetFeature", u"OperationNotSupported", u"Unknown",
                   u"The only one layer per request is allowed for Vorn GeoJson format.", u"400");
        return;
    }

    const bool hits = intake::EqualsNoCase(request.m_resultType, u"hits");
    writer.SetHits(hits);
    // A start index applies also without a page size: WFS 2.0 clients page that way too.
    const long startIndex = std::max(0L, request.m_startIndex);
    const long pageSize = request.m_count;
    const long maxFeatures = request.m_maxFeatures;
    // A negative page size or maximum means that none was given; 0 is a real limit and yields no
    // rows.
    const bool windowed = startIndex > 0 || pageSize >= 0 || maxFeatures >= 0;
    // A writer that puts the counts before the features streams them straight out.
    const bool countsFirst = writer.WantsCountsFirst();
    const bool compliant = intake::EqualsNoCase(GetProperty(config, u"Abstract"), u"compliantMode");

    // First the rows each query writes: counted by count queries where the answer needs the
    // number, the pages asked of the data source as row windows.
    std::vector<RecordRun> runs(queries.size());
    // These run ahead of the real counters, which change only in the second pass as rows are
    // actually written.
    long plannedMatched = numberMatched, plannedReturned = numberReturned;
    for (size_t q = 0; q < queries.size(); ++q) {
        RecordRun& run = runs[q];
        const WFS2Query* query = queries[q].get();
        run.query = query;
        run.system = query->GetSrsName().empty()
                         ? document
                         : MakeOutputSystem(query->GetSrsName(), config, request.m_version);
        run.typeName = query->GetTypeName();
        const std::u16string tableName = m_layerCatalog->GetTableName(run.typeName);
        const std::u16string geometryField = m_layerCatalog->GetGeometryFieldName(run.typeName);
        run.oidIndex = m_layerCatalog->GetOidFieldIndex(tableName);
        run.geometryPropertyName = m_layerCatalog->GetPropertyName(tableName, geometryField);
        m_layerCatalog->GetFeatureClass(tableName, run.featureClass);
        m_layerCatalog->GetFields(tableName, run.fields);

        // This is the query's own filter object, so the sort clause, output reference and row
        // window set below change that object.
        run.filter = query->m_queryFilter;
        if (!run.filter) {
            KwCreateInstance(CLSID_QueryFilter, run.filter);
            if (run.filter) run.filter->put_SubFields(BString(u"*").Get());
        }
        m_layerCatalog->BoundToLayer(tableName, run.filter.Get());
        if (run.filter && !query->m_sortBy.empty()) {
            // The names are the type's own fields; quoted, so any field name stays one name.
            std::u16string clause = u"ORDER BY ";
            for (size_t i = 0; i < query->m_sortBy.size(); ++i) {
                if (i > 0) clause += u", ";
                // A pair's second value marks descending order. Sorting by NAME descending, then
                // POP, gives ORDER BY NAME DESC, POP ASC, with each name in the form
                // KwAppendSqlIdentifier writes.
                KwAppendSqlIdentifier(query->m_sortBy[i].first, clause);
                clause += query->m_sortBy[i].second ? u" DESC" : u" ASC";
            }
            if (ComPtr<IQueryFilterDefinition> definition = run.filter.As<IQueryFilterDefinition>())
                definition->put_PostfixClause(BString(clause).Get());
        }
        if (run.filter && !geometryField.empty())
            run.filter->put_OutputSpatialReference(BString(geometryField).Get(),
                                                   run.system.sr.Get());
        // The property name is replaced only when the geometry field is found under it, since the
        // new name depends on that field's geometry type.
        if (compliant && run.fields) {
            LONG index = -1;
            ComPtr<IField> geometry;
            if (SUCCEEDED(run.fields->FindField(BString(run.geometryPropertyName).Get(), &index)) &&
                index >= 0 && SUCCEEDED(run.fields->get_Field(index, geometry.Put())) && geometry)
                run.geometryPropertyName = CompliantGeometryName(
                    GeometryTypeOf(geometry.Get()), request.m_version, run.geometryPropertyName);
        }
        // The run stays in the list with no matches, so the second pass still opens and closes its
        // feature type.
        if (!run.featureClass || !run.filter) {
            run.failed = true;
            continue;
        }
        // Paging needs the count because a later query's window depends on how many rows the
        // earlier ones match. Without any of these needs the extra query is saved and the rows
        // read are counted instead.
        if (hits || windowed || countsFirst) {
            if (FAILED(run.featureClass->FeatureCount(run.filter.Get(), &run.matched))) {
                report.AddFromErrorInfo();
                run.failed = true;
                continue;
            }
            run.counted = true;
        }
        // No rows are searched for, but the count still goes into the total.
        if (hits) {
            run.limit = 0;
        } else if (windowed) {
            // All queries' rows form one sequence, in which this query starts at plannedMatched.
            // With start index 5, page size 10, counters from 0 and queries matching 8 and 20
            // rows, the first gets offset 5 and limit 3. The second starts at 8 and ends at 15, so
            // it gets offset 0 and limit 7, ten rows together.
            const long first = std::max(startIndex, plannedMatched);
            long end = plannedMatched + run.matched;
            if (pageSize >= 0) end = std::min(end, startIndex + pageSize);
            // A start index past this query's last row makes the difference negative: start 30
            // with 8 matches gives 8 - 30, raised to 0, and the query is skipped.
            run.limit = std::max(0L, end - first);
            // The maximum spans all queries: with 5 in the example above, the first query's 3 rows
            // leave 2 of the second's 7.
            if (maxFeatures >= 0)
                run.limit = std::min(run.limit, std::max(0L, maxFeatures - plannedReturned));
            run.offset = first - plannedMatched;
        } else if (run.counted) {
            // Never more rows than the count announced.
            run.limit = run.matched;
        }
        plannedMatched += run.matched;
        // A limit of -1 adds nothing. It occurs only for uncounted queries, when neither a window
        // nor BeginFeatures uses these totals.
        plannedReturned += std::max(0L, run.limit);
    }
    // With an error already reported the counts are not announced, as they might lack the query
    // that failed.
    if (countsFirst && report.Empty()) writer.BeginFeatures(plannedMatched, plannedReturned);

    std::u16string gmlId;
    Variant value;
    for (RecordRun& run : runs) {
        // Set again for each query, because one that names its own reference may differ from the
        // document's.
        writer.SetSrsForm(run.system.form, run.system.shortLatFirst);
        writer.BeginFeatureType(run.typeName, run.geometryPropertyName, run.system.code,
                                run.system.swap, m_layerCatalog.get());
        // Skipped queries still open and close their feature type and add their count, which is
        // how a hits request gets its total.
        if (run.failed || run.limit == 0) {
            numberMatched += run.matched;
            writer.EndFeatureType();
            continue;
        }
        // An uncounted run has limit -1 and offset 0 and reads everything, so it needs no window.
        if (run.limit > 0 || run.offset > 0) {
            ComPtr<IQueryFilterWindow> window = run.filter.As<IQueryFilterWindow>();
            if (window) window->SetWindow(run.offset, run.limit);
        }
        const std::vector<FieldPlan> plan =
            PlanFields(run.fields.Get(), run.featureClass.Get(), run.query->m_propertyNames);
        ComPtr<ICursor> cursor;
        // VARIANT_TRUE asks for a recycling cursor, so a row's values must be used before the next
        // NextRow.
        if (FAILED(run.featureClass->Search(run.filter.Get(), VARIANT_TRUE, cursor.Put())) ||
            !cursor) {
            // A search the data source refuses must not pass for an empty result.
            report.AddFromErrorInfo();
            writer.EndFeatureType();
            continue;
        }
        long read = 0;
        IRow* peekedRow = nullptr;
        ComPtr<IRowValues> peek;
        for (;;) {
            ComPtr<IRow> row;
            const HRESULT hr = cursor->NextRow(row.Put());
            // A failure is reported, while any other result than S_OK is the normal end of the
            // rows. Either way the features already written stay and the feature type is closed
            // below.
            if (FAILED(hr)) {
                report.AddFromErrorInfo();
                break;
            }
            if (hr != S_OK || !row) break;
            ++read;
            // A recycling cursor hands out one row object: its in-place values are asked once.
            if (row.Get() != peekedRow) {
                // The raw pointer is only compared, never followed; peek holds the reference to
                // the row object.
                peekedRow = row.Get();
                peek = row.As<IRowValues>();
            }
            const VARIANT* values = nullptr;
            LONG valueCount = 0;
            // The interface is asked for once but the values for each row, since a reused row
            // object has new content. Null sends valueAt to get_Value.
            if (!peek || FAILED(peek->PeekValues(&values, &valueCount))) values = nullptr;
            // Returns the value in place where it can, without a copy. Otherwise it fills the
            // shared value, so the returned reference holds only until the next call; a failed
            // read gives an empty value.
            auto valueAt = [&](LONG index) -> const VARIANT& {
                if (values && index >= 0 && index < valueCount) return values[index];
                value.Clear();
                if (FAILED(row->get_Value(index, &value))) value.Clear();
                return value;
            };
            // Type name, dot and object id, such as Roads.12. The string lives outside the loop so
            // that its memory is reused from row to row.
            gmlId.assign(run.typeName);
            gmlId += u'.';
            AppendOid(gmlId, valueAt(run.oidIndex));
            writer.BeginFeature(gmlId, run.typeName);
            for (const FieldPlan& entry : plan)
                writer.WriteProperty(gmlId, entry.field.Get(), entry.type, entry.geometryType,
                                     entry.publishedName, valueAt(entry.rowIndex));
            writer.EndFeature(run.typeName);
            ++numberReturned;
            // Asked after EndFeature, so stopping never leaves a feature half written and the last
            // one is counted.
            if (writer.Full()) break;
        }
        value.Clear();
        // A counted query adds all its matches even when only a page was written: 20 matches with
        // 7 rows written add 20. An uncounted one adds the rows read.
        numberMatched += run.counted ? run.matched : read;
        writer.EndFeatureType();
    }
    writer.EndDocument(numberMatched);
}
