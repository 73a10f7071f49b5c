// The filter translator's entry, its dispatchers and the object-id operators.
#include <utility>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "gdb/table.h"
#include "gdb/sql_identifier.h"
#include "gdb/workspace.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/request_checks.h"
#include "wfs2/intake/wfs2_filter_translator.h"

using filter_reading::Children;
using filter_reading::ElementLocalName;

// m_entriesBefore marks where this filter's faults begin in the shared report: with two entries
// already present, index 2 and later belong to this filter. ReportError depends on that mark.
WFS2FilterTranslator::WFS2FilterTranslator(const LayerCatalog* layerCatalog, IPropertySet* config,
                                           std::u16string version, std::u16string typeName,
                                           std::u16string srsName, ExceptionReport* report)
    : m_report(report),
      m_layerCatalog(layerCatalog),
      m_config(config),
      m_version(std::move(version)),
      m_typeName(std::move(typeName)),
      m_srsName(std::move(srsName)),
      m_entriesBefore(report ? report->Count() : 0) {}

// The new level is counted before the comparison, so a depth equal to kMaxNesting still passes and
// the next one is refused. The constructor only reports; the caller has to ask TooDeep() and
// return, otherwise the recursion goes on.
WFS2FilterTranslator::NestingLevel::NestingLevel(WFS2FilterTranslator& translator,
                                                 std::u16string_view op)
    : m_translator(translator), m_tooDeep(++translator.m_nesting > kMaxNesting) {
    if (m_tooDeep)
        translator.ReportError(u"Operator '" + std::u16string(op) +
                               u"' : operators nest deeper than 64 levels.");
}

void WFS2FilterTranslator::ReportError(std::u16string text) {
    if (!m_report) return;
    const size_t count = m_report->Count();
    // When an inner reader fails, each operator around it reports a failed operand as well. Those
    // later texts are dropped here, so the innermost and most precise message remains. With
    // m_entriesBefore 1 and count 2, entry 1 keeps its text and has its locator changed from
    // "Unknown" to "filter".
    if (count > m_entriesBefore) {
        // A reader below already said what is wrong with this filter: one entry per fault,
        // and it is the filter's.
        for (size_t i = m_entriesBefore; i < count; ++i)
            if (m_report->m_locators[i] == u"Unknown") m_report->m_locators[i] = u"filter";
        return;
    }
    m_report->Add(u"readFilter", u"InvalidParameterValue", u"filter", std::move(text), u"400");
}

std::u16string WFS2FilterTranslator::TableName() const {
    return m_layerCatalog ? m_layerCatalog->GetTableName(m_typeName) : std::u16string();
}

// An empty result means the name is not published, or that there is no catalog; ReadValueReference
// turns it into a fault.
std::u16string WFS2FilterTranslator::PublishedField(std::u16string_view propertyName) const {
    return m_layerCatalog ? m_layerCatalog->GetFieldName(TableName(), propertyName)
                          : std::u16string();
}

// Takes the SQL already written for an operand, not the property name of the request. The answer
// is the kind, such as "quote" or "date", that QuoteSqlLiteral uses for the literal on the other
// side.
std::u16string WFS2FilterTranslator::QuotingOf(const std::u16string& sql) const {
    return m_layerCatalog ? m_layerCatalog->GetFieldQuoting(m_typeName, sql) : std::u16string();
}

namespace {

size_t EntryCount(const ExceptionReport* report) {
    return report ? report->Count() : 0;
}

// Checks the finished filter against the table's data source, so that a clause the database
// refuses fails here with its reason rather than in the middle of a response.
void Validate(const LayerCatalog* catalog, std::u16string_view tableName, IQueryFilter* filter,
              ExceptionReport* report) {
    // The check needs a catalog, a table and a validator. Where one of them cannot be had, the
    // function returns without an entry and the filter goes on unchecked.
    if (!catalog || tableName.empty() || !filter) return;
    ComPtr<IFeatureClass> featureClass;
    catalog->GetFeatureClass(tableName, featureClass);
    ComPtr<ITable> table;
    if (!featureClass || FAILED(featureClass.As(table))) return;
    ComPtr<IDataset> dataset;
    ComPtr<IWorkspace> workspace;
    if (SUCCEEDED(featureClass.As(dataset))) dataset->get_Workspace(workspace.Put());
    ComPtr<IQueryFilterValidator> validator;
    if (FAILED(KwCreateInstance(CLSID_QueryFilterValidator, validator)) || !validator) return;
    bool enforce = false;
    GdbCoreUtil::EnforceSQL92Validation(&enforce);
    // The data source refusing the filter the request made is a fault of the request.
    if (FAILED(validator->Validate(workspace.Get(), table.Get(), filter,
                                   enforce ? VARIANT_TRUE : VARIANT_FALSE)) &&
        report)
        report->AddFromErrorInfo(u"InvalidParameterValue", u"filter");
}

}  // namespace

// Translates the children of a Filter element into one query filter, joining their conditions with
// OR. An element that is not a Filter gives false without an entry. Otherwise the result is true
// only while the whole report is empty, so an entry made before this call also gives false.
// queryFilter may be filled even when the result is false.
bool WFS2FilterTranslator::readFilter(IXMLReader* reader, ComPtr<IQueryFilter>& queryFilter) {
    if (!reader || !IsFilterElement(reader, u"Filter")) return false;
    std::u16string where;
    bool predicate = false;
    if (countChildElements(reader) > 0) {
        Children child(reader);
        for (bool more = child.Entered(); more; more = child.Next()) {
            std::u16string part;
            // A reader returns false both for an element it does not know and for one it found
            // faulty. The count taken here tells the two apart: if it has grown, the fault is
            // already described and "not supported" would be misleading.
            const size_t before = EntryCount(m_report);
            // The readers are tried in turn and the first that takes the element ends the chain,
            // so one element yields at most one condition.
            const bool taken = ReadSpatialOperator(reader, part) || ReadPredicate(reader, part) ||
                               ReadResourceId(reader, part);
            // A condition the translator does not know must not widen the selection to every
            // feature without a word.
            if (!taken && EntryCount(m_report) == before)
                ReportError(u"Operator '" + ElementLocalName(reader) + u"' is not supported.");
            // An element can be taken without yielding SQL text. It still counts as a predicate,
            // but adds nothing to the clause.
            predicate = predicate || taken;
            if (taken && !part.empty()) {
                // Parts a and b become "a OR b". No parentheses are needed, since OR binds loosest
                // in SQL and a part that contains AND keeps its meaning.
                if (!where.empty()) where += u" OR ";
                where += part;
            }
        }
    }
    // A filter without a predicate (empty, or text alone) would read as every row: a read would
    // answer more than it asked for, and one stray Delete would empty the table.
    if (!predicate && EntryCount(m_report) == 0)
        ReportError(u"Operator 'Filter' has no predicate.");
    // Reached with an empty clause when the predicates gave no SQL text; the condition then holds
    // for every row, and only a geometry, if one is set, narrows the result.
    if (where.empty()) where = u"1=1";

    BString whereText(where);
    BString all(u"*");
    // A geometry calls for a spatial filter; without one a plain query filter carries the clause.
    // A table without a geometry field is reported, and although the filter is still built, that
    // entry makes the result false.
    if (m_geometry) {
        const std::u16string geometryField =
            m_layerCatalog ? m_layerCatalog->GetGeometryFieldName(m_typeName) : std::u16string();
        if (geometryField.empty())
            ReportError(u"Operator 'Filter' : spatial request not allowed on standalone table '" +
                        m_typeName + u"'.");
        ComPtr<ISpatialFilter> spatial;
        KwCreateInstance(CLSID_SpatialFilter, spatial);
        if (spatial) {
            spatial->putref_Geometry(m_geometry.Get());
            BString field(m_geometryField);
            // Two field names are in play: m_geometryField is the one searched, while the
            // catalog's geometryField is the one whose output takes the spatial reference of the
            // filter geometry.
            spatial->put_GeometryField(field.Get());
            ComPtr<ISpatialReference> sr;
            m_geometry->get_SpatialReference(sr.Put());
            BString outputField(geometryField);
            spatial->put_OutputSpatialReference(outputField.Get(), sr.Get());
            spatial->put_SpatialRel(m_spatialRelation);
            // The pattern string describes a relation only for spatialRelRelation; the other
            // relations are complete without it.
            if (m_spatialRelation == spatialRelRelation) {
                BString pattern(m_relationPattern);
                spatial->put_SpatialRelDescription(pattern.Get());
            }
            spatial->put_WhereClause(whereText.Get());
            spatial->put_SubFields(all.Get());
            spatial.As(queryFilter);
        }
    } else {
        KwCreateInstance(CLSID_QueryFilter, queryFilter);
        if (queryFilter) {
            queryFilter->put_WhereClause(whereText.Get());
            queryFilter->put_SubFields(all.Get());
        }
    }
    // The data source is asked only about a filter without faults, so its message never comes on
    // top of the translator's own. Validation can add an entry, which is why the count is read
    // again for the result.
    if (EntryCount(m_report) == 0)
        Validate(m_layerCatalog, TableName(), queryFilter.Get(), m_report);
    return EntryCount(m_report) == 0;
}

bool WFS2FilterTranslator::ReadSpatialOperator(IXMLReader* reader, std::u16string& sql) {
    if (ReadDistanceOperator(reader, sql) || ReadBinarySpatialOperator(reader, sql)) return true;
    // A reader that failed halfway may have left text behind. Clearing it keeps the rule of these
    // dispatchers that false comes with empty SQL.
    sql.clear();
    return false;
}

bool WFS2FilterTranslator::ReadPredicate(IXMLReader* reader, std::u16string& sql) {
    if (ReadTemporalOperator(reader, sql) || ReadComparisonOperator(reader, sql) ||
        ReadLogicalOperator(reader, sql))
        return true;
    // The kind left by ReadFunction chooses the comparison: with an empty kind f(A) becomes (f(A)
    // <> 0), with any other kind (f(A) <> '').
    std::u16string kind;
    if (ReadFunction(reader, sql, kind)) {
        // A function standing for a condition holds when it yields something: PostgreSQL takes
        // only a truth value as a condition, and SQLite would read a text as a number.
        if (!sql.empty()) sql = u"(" + sql + (kind.empty() ? u" <> 0)" : u" <> '')");
        return true;
    }
    sql.clear();
    return false;
}

bool WFS2FilterTranslator::ReadComparisonOperator(IXMLReader* reader, std::u16string& sql) {
    if (ReadBinaryComparison(reader, sql) || ReadPropertyIsLike(reader, sql) ||
        ReadPropertyIsBetween(reader, sql) || ReadPropertyIsNull(reader, sql) ||
        ReadPropertyIsNil(reader, sql))
        return true;
    sql.clear();
    return false;
}

bool WFS2FilterTranslator::ReadLogicalOperator(IXMLReader* reader, std::u16string& sql) {
    if (ReadBinaryLogical(reader, sql) || ReadNot(reader, sql)) return true;
    sql.clear();
    return false;
}

// Reads one operand as a value. The kind tells a literal how to be quoted and is handed down
// through arithmetic. A function gets no kind, and the one it yields is dropped in scratch,
// because a value needs no comparison added as in ReadPredicate.
bool WFS2FilterTranslator::ReadExpression(IXMLReader* reader, std::u16string& sql,
                                          std::u16string_view kind) {
    std::u16string scratch;
    if (ReadFunction(reader, sql, scratch) || ReadArithmetic(reader, sql, kind) ||
        ReadLiteral(reader, sql, kind) || ReadValueReference(reader, sql, kind))
        return true;
    sql.clear();
    return false;
}

bool WFS2FilterTranslator::ReadResourceId(IXMLReader* reader, std::u16string& sql) {
    sql.clear();
    // Goes from type name to table to object-id field, and gives a clause of the form field = id.
    auto oidClause = [&](const std::u16string& typeName, const std::u16string& objectId) {
        const std::u16string oidField =
            m_layerCatalog ? m_layerCatalog->GetOidFieldName(m_layerCatalog->GetTableName(typeName))
                           : std::u16string();
        return KwSqlIdentifier(oidField) + u" = " + objectId;
    };
    std::u16string typeName, objectId;
    if (IsFilterElement(reader, u"GmlObjectId")) {
        // The first non-empty attribute wins: GML, then GML 3.2, then no namespace.
        std::u16string id = ReadAttribute(reader, u"http://www.opengis.net/gml", u"id");
        if (id.empty()) id = ReadAttribute(reader, u"http://www.opengis.net/gml/3.2", u"id");
        if (id.empty()) id = ReadAttribute(reader, nullptr, u"id");
        if (!SplitObjectId(id, typeName, objectId)) {
            // Adds the entry directly instead of through ReportError, which would drop it if this
            // filter already had one. Two malformed ids therefore give two entries, each naming
            // its own value.
            if (m_report)
                m_report->Add(u"parseGmlObjectId", u"InvalidParameterValue", u"filter",
                              u"Operator 'GmlObjectId' has invalid value: '" + id + u"'.", u"400");
            return false;
        }
        if (!intake::EqualsNoCase(typeName, m_typeName)) {
            ReportError(u"Operator 'GmlObjectId' should reference on the same TypeName.");
            return false;
        }
        sql = oidClause(typeName, objectId);
        return true;
    }
    // FeatureId is the filter encoding 1.x form of the same (GDAL's WFS 1.x driver sends it).
    if (IsFilterElement(reader, u"ResourceId") || IsFilterElement(reader, u"FeatureId")) {
        // Tried in order: rid in the FES namespace, plain rid, then the fid of the older form.
        std::u16string rid = ReadAttribute(reader, u"http://www.opengis.net/fes/2.0", u"rid");
        if (rid.empty()) rid = ReadAttribute(reader, nullptr, u"rid");
        if (rid.empty()) rid = ReadAttribute(reader, nullptr, u"fid");
        const bool wellFormed = SplitObjectId(rid, typeName, objectId);
        if (wellFormed && intake::EqualsNoCase(typeName, m_typeName)) {
            sql = oidClause(typeName, objectId);
        } else if (m_editing) {
            // An edit changes the features it names; an id that names none of the action's type
            // (a bare number, another type's) is refused rather than read as no feature.
            const std::u16string element = ElementLocalName(reader);
            if (m_report)
                m_report->Add(
                    u"readResourceId", u"InvalidParameterValue", u"filter",
                    wellFormed ? u"Operator '" + element + u"' names '" + rid +
                                     u"', which is not a feature of '" + m_typeName + u"'."
                               : u"Operator '" + element + u"' has invalid value: '" + rid + u"'.",
                    u"400");
            return false;
        } else {
            // When reading, an id of another type or a malformed one selects nothing. Returning
            // true with this clause still counts as a predicate, and in "1=0 OR x = 5" the other
            // ids keep working.
            sql = u"1=0";
        }
        return true;
    }
    // No id element and no entry, so readFilter reports the element as unsupported.
    return false;
}
