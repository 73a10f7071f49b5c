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
#include "gdb/table.h"
#include "geometry/clsids.h"
#include "geometry/spatial_reference.h"
#include "gml/xml_utils_axis.h"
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
    LONG rowIndex = -1;
    LONG type = -1;
    LONG geometryType = 0;
    std::u16string publishedName;
};

// The coordinate system of a document or record.
struct OutputSystem {
    long code = 0;
    bool swap = false;
    ComPtr<ISpatialReference> sr;
};

OutputSystem MakeOutputSystem(std::u16string_view srsName, IPropertySet* config,
                              std::u16string_view version) {
    OutputSystem system;
    system.code = srsNameToFactoryCode(srsName);
    system.swap = XmlUtils::GmlSwapAxis(system.code) != IsLatLongAxisOrder(config, version);
    ComPtr<ISpatialReferenceFactory> factory;
    if (SUCCEEDED(KwCreateInstance(CLSID_SpatialReferenceFactory, factory)) && factory)
        factory->CreateSpatialReference(system.code, system.sr.Put());
    return system;
}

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
        entry.publishedName = std::u16string(alias.View());
        // The catalog lists the published fields in its own order; rows follow the class's.
        if (featureClass) featureClass->FindField(name.Get(), &entry.rowIndex);
        if (entry.rowIndex < 0) continue;
        plan.push_back(std::move(entry));
    }
    return plan;
}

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

std::u16string WFS2Server::GetTimeStamp(std::u16string_view version) const {
    const std::u16string abstract = GetProperty(m_config.Get(), u"Abstract");
    if (intake::EqualsNoCase(abstract, u"testMode")) return u"2015-01-01T00:00:00Z";
    if (intake::EqualsNoCase(abstract, u"compliantMode") && intake::EqualsNoCase(version, u"1.0.0"))
        return u"2015-01-01";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (now == std::time_t(-1) || !gmtime_r(&now, &utc)) return u"2015-01-01T00:00:00Z";
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

void WFS2Server::ExecuteQueries(const WFS2CommonRequest& request,
                                const std::vector<std::unique_ptr<WFS2Query>>& queries,
                                ExceptionReport& report, WFS2ExporterBase& writer,
                                long& numberMatched, long& numberReturned) {
    bool bareFeatures = false;
    for (const std::unique_ptr<WFS2Query>& query : queries)
        bareFeatures = bareFeatures ||
                       intake::EqualsNoCase(query->GetRequestType(), u"GetFeatureById") ||
                       intake::EqualsNoCase(query->GetRequestType(), u"GetGmlObject");
    IPropertySet* config = m_config.Get();
    const OutputSystem document = MakeOutputSystem(request.m_srsName, config, request.m_version);
    writer.BeginDocument(config, request.m_version, m_endPoint, m_appSchemaPrefix, m_appSchemaURI,
                         bareFeatures, GetTimeStamp(request.m_version), document.code,
                         document.swap, &report);
    if (intake::EqualsNoCase(writer.GetName(), u"WFS2ExporterVornGEOJSON") && queries.size() > 1) {
        report.Add(u"GetFeature", u"OperationNotSupported", u"Unknown",
                   u"The only one layer per request is allowed for Vorn GeoJson format.", u"400");
        return;
    }

    const bool hits = intake::EqualsNoCase(request.m_resultType, u"hits");
    // A start index applies also without a page size: WFS 2.0 clients page that way too.
    const long startIndex = std::max(0L, request.m_startIndex);
    const long pageSize = request.m_count;
    const long maxFeatures = request.m_maxFeatures;
    const bool windowed = startIndex > 0 || pageSize >= 0 || maxFeatures >= 0;
    const bool compliant = intake::EqualsNoCase(GetProperty(config, u"Abstract"), u"compliantMode");
    std::u16string gmlId;

    for (const std::unique_ptr<WFS2Query>& query : queries) {
        OutputSystem own;
        const OutputSystem* system = &document;
        if (!query->GetSrsName().empty()) {
            own = MakeOutputSystem(query->GetSrsName(), config, request.m_version);
            system = &own;
        }
        const std::u16string typeName = query->GetTypeName();
        const std::u16string tableName = m_layerCatalog->GetTableName(typeName);
        const std::u16string geometryField = m_layerCatalog->GetGeometryFieldName(typeName);
        const long oidIndex = m_layerCatalog->GetOidFieldIndex(tableName);
        std::u16string geometryPropertyName =
            m_layerCatalog->GetPropertyName(tableName, geometryField);
        ComPtr<IFeatureClass> featureClass;
        m_layerCatalog->GetFeatureClass(tableName, featureClass);
        ComPtr<IFields> fields;
        m_layerCatalog->GetFields(tableName, fields);

        ComPtr<IQueryFilter> filter = query->m_queryFilter;
        if (!filter) {
            KwCreateInstance(CLSID_QueryFilter, filter);
            if (filter) filter->put_SubFields(BString(u"*").Get());
        }
        if (filter && !geometryField.empty())
            filter->put_OutputSpatialReference(BString(geometryField).Get(), system->sr.Get());

        if (compliant && fields) {
            LONG index = -1;
            ComPtr<IField> geometry;
            if (SUCCEEDED(fields->FindField(BString(geometryPropertyName).Get(), &index)) &&
                index >= 0 && SUCCEEDED(fields->get_Field(index, geometry.Put())) && geometry)
                geometryPropertyName = CompliantGeometryName(
                    GeometryTypeOf(geometry.Get()), request.m_version, geometryPropertyName);
        }
        writer.BeginFeatureType(typeName, geometryPropertyName, system->code, system->swap,
                                m_layerCatalog.get());

        if (!featureClass || !filter) {
            writer.EndFeatureType();
            continue;
        }
        // How many rows to write of this query, and from which of its rows on.
        LONG matched = 0;
        long offset = 0, limit = -1;
        if (hits || windowed) {
            if (FAILED(featureClass->FeatureCount(filter.Get(), &matched))) {
                report.AddFromErrorInfo();
                writer.EndFeatureType();
                continue;
            }
        }
        if (!hits && windowed) {
            const long first = std::max(startIndex, numberMatched);
            long end = numberMatched + matched;
            if (pageSize >= 0) end = std::min(end, startIndex + pageSize);
            limit = std::max(0L, end - first);
            if (maxFeatures >= 0)
                limit = std::min(limit, std::max(0L, maxFeatures - numberReturned));
            offset = first - numberMatched;
        }
        if (hits || limit == 0) {
            numberMatched += matched;
            writer.EndFeatureType();
            continue;
        }
        if (limit > 0) {
            ComPtr<IQueryFilterRowWindow> window = filter.As<IQueryFilterRowWindow>();
            if (window) window->put_RowWindow(offset, limit);
        }

        const std::vector<FieldPlan> plan =
            PlanFields(fields.Get(), featureClass.Get(), query->m_propertyNames);
        ComPtr<ICursor> cursor;
        if (FAILED(featureClass->Search(filter.Get(), VARIANT_TRUE, cursor.Put())) || !cursor) {
            // A search the data source refuses must not pass for an empty result.
            report.AddFromErrorInfo();
            writer.EndFeatureType();
            continue;
        }
        Variant value;
        long read = 0;
        for (;;) {
            ComPtr<IRow> row;
            const HRESULT hr = cursor->NextRow(row.Put());
            if (FAILED(hr)) {
                report.AddFromErrorInfo();
                break;
            }
            if (hr != S_OK || !row) break;
            ++read;
            gmlId.assign(typeName);
            gmlId += u'.';
            value.Clear();
            if (SUCCEEDED(row->get_Value(oidIndex, &value))) AppendOid(gmlId, value);
            writer.BeginFeature(gmlId, typeName);
            for (const FieldPlan& entry : plan) {
                value.Clear();
                if (FAILED(row->get_Value(entry.rowIndex, &value))) value.Clear();
                writer.WriteProperty(gmlId, entry.field.Get(), entry.type, entry.geometryType,
                                     entry.publishedName, value);
            }
            writer.EndFeature(typeName);
            ++numberReturned;
        }
        value.Clear();
        numberMatched += windowed ? matched : read;
        writer.EndFeatureType();
    }
    writer.EndDocument(numberMatched);
}
