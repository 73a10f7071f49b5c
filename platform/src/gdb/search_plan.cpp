/*
 * Turns a query filter into one SQL statement plus settings for whatever that SQL cannot decide.
 * BuildSearchPlan reads the filter, checks the sub-fields, where clause, postfix clause and filter
 * geometry in turn, and only then joins the parts, so a bad filter fails before plan.sql is set.
 * The spatial relation itself is not settled in SQL: the statement narrows by box at most, and the
 * filter geometry stays in the plan for a test of each row. Whether that test remains decides if
 * the SQL may count or page on its own.
 */
#include "gdb/search_plan.h"

#include <cstdio>

#include "gdb/gdb_error.h"
#include "gdb/ogr_table.h"
#include "gdb/ogr_workspace.h"
#include "gdb/spatial_relation.h"
#include "gdb/sql_tokens.h"
#include "gdb/where_rewrite.h"

#include <ogrsf_frmts.h>

namespace gdb {

namespace {

HRESULT Fail(HRESULT hr, const std::string& text) {
    return ReportError(hr, IidOf<ITable>(), text);
}

// Strips spaces and tabs only; line breaks stay. The result is a view of the caller's characters
// and must not outlive them.
std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
    return s;
}

// Marks the fields named by the sub-fields text; "*" or an empty text names all.
HRESULT ParseSubFields(OgrTable& table, std::u16string_view subFields, std::vector<char>& fetched) {
    // The marks run parallel to table.Sources(), so an index from table.Find serves here
    // unchanged.
    const size_t n = table.Sources().size();
    fetched.assign(n, 0);
    fetched[0] = 1;  // the object id always comes along
    std::u16string_view all = Trim(subFields);
    if (all.empty() || all == u"*") {
        fetched.assign(n, 1);
        return S_OK;
    }
    size_t start = 0;
    // The bound is <= so that the piece after the last comma is visited too. For "A, ,B" the
    // pieces are A, an empty one that is skipped, and B; start then becomes 6, one past the size
    // of 5, and the loop ends.
    while (start <= all.size()) {
        size_t comma = all.find(u',', start);
        if (comma == std::u16string_view::npos) comma = all.size();
        std::u16string_view item = Trim(all.substr(start, comma - start));
        // Quotes come off only as a pair; the size test keeps a lone quote from counting as both
        // ends.
        if (item.size() >= 2 && item.front() == u'"' && item.back() == u'"')
            item = item.substr(1, item.size() - 2);
        // The loop goes on after a star, so an unknown name later in the list still fails the
        // search.
        if (item == u"*") {
            fetched.assign(n, 1);
        } else if (!item.empty()) {
            const LONG index = table.Find(item);
            if (index < 0)
                return Fail(GDB_E_FIELD_NOT_FOUND, "The field '" + Utf16ToUtf8(item) +
                                                       "' does not exist in table '" +
                                                       table.LayerName() + "'.");
            fetched[static_cast<size_t>(index)] = 1;
        }
        start = comma + 1;
    }
    return S_OK;
}

// Seventeen significant digits bring a double back unchanged when the text is read, so the box in
// the SQL is the box of the filter. 0.1 becomes 0.10000000000000001.
std::string Number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::vector<std::string> ColumnNames(const OgrTable& table) {
    std::vector<std::string> names;
    names.reserve(table.Sources().size());
    for (const FieldSource& s : table.Sources()) names.push_back(s.name);
    return names;
}

}  // namespace

// A blank clause gives an empty text and S_OK, which BuildSearchPlan takes as no condition. If the
// rewriter refuses the text, its message becomes the error info.
HRESULT TranslateWhereClause(OgrTable& table, std::u16string_view where, std::string* out) {
    out->clear();
    const std::string utf8 = Utf16ToUtf8(Trim(where));
    if (utf8.empty()) return S_OK;
    std::string error;
    const std::vector<std::string> columns = ColumnNames(table);
    if (!RewriteSql92(table.Workspace()->Dialect(), utf8, &columns, out, &error))
        return Fail(GDB_E_INVALID_SQL, error);
    return S_OK;
}

// The plan should come in fresh, because readGeometry and boxOnLayer are set here but not reset.
// After a failure it may be partly filled and must not be run.
HRESULT BuildSearchPlan(OgrTable& table, IQueryFilter* filter, bool count, SearchPlan& plan) {
    const SqlDialect dialect = table.Workspace()->Dialect();
    const bool sqlite = dialect == SqlDialect::Sqlite;
    // The data source's own SQL (not OGR's): it selects columns by name and pages itself.
    const bool native = dialect != SqlDialect::Ogr;
    BString subFields, where, postfix;
    ComPtr<ISpatialFilter> spatial;
    if (filter) {
        filter->get_SubFields(subFields.Put());
        filter->get_WhereClause(where.Put());
        // The postfix clause and the geometry come from further interfaces that a filter may lack;
        // the text then stays empty and spatial null.
        if (ComPtr<IQueryFilterDefinition> def =
                ComPtr<IUnknown>(filter).As<IQueryFilterDefinition>())
            def->get_PostfixClause(postfix.Put());
        spatial = ComPtr<IUnknown>(filter).As<ISpatialFilter>();
    }
    HRESULT hr = ParseSubFields(table, subFields.View(), plan.fetched);
    if (FAILED(hr)) return hr;

    std::string whereSql;
    hr = TranslateWhereClause(table, where.View(), &whereSql);
    if (FAILED(hr)) return hr;

    std::string orderSql;
    // A count does not depend on row order, so its postfix clause is not even parsed and cannot
    // fail it.
    if (!Trim(postfix.View()).empty() && !count) {
        const std::string text = Utf16ToUtf8(Trim(postfix.View()));
        std::vector<SqlToken> tokens;
        std::string error;
        if (!TokenizeSql(text, &tokens, &error)) return Fail(GDB_E_INVALID_SQL, error);
        // Only the first two solid tokens are checked here, which keeps out clauses such as GROUP
        // BY; the rest is left to the rewriter.
        size_t i = 0;
        auto solid = [&]() {
            while (i < tokens.size() && tokens[i].kind == SqlToken::Space) ++i;
        };
        solid();
        const bool orderKw = i < tokens.size() && IsKeyword(text, tokens[i], "ORDER");
        // Steps on even when there was no first token; the size test below catches that case and a
        // bare ORDER alike.
        ++i;
        solid();
        if (!orderKw || i >= tokens.size() || !IsKeyword(text, tokens[i], "BY"))
            return Fail(GDB_E_INVALID_SQL, "The postfix clause must be an ORDER BY clause.");
        const std::vector<std::string> columns = ColumnNames(table);
        if (!RewriteSql92(dialect, text, &columns, &orderSql, &error))
            return Fail(GDB_E_INVALID_SQL, error);
    }

    // Spatial constraint.
    ComPtr<IGeometry> geometry;
    // A spatial filter without a geometry acts as a plain attribute filter, and its relation is
    // not looked at.
    if (spatial) spatial->get_Geometry(geometry.Put());
    if (geometry) {
        if (!table.IsFeatureClass())
            return Fail(E_INVALIDARG,
                        "The table '" + table.LayerName() + "' has no geometry to filter by.");
        BString field;
        spatial->get_GeometryField(field.Put());
        // An empty name stands for the shape field. Comparing positions instead of texts leaves it
        // to Find which spellings match.
        if (!Trim(field.View()).empty() && table.Find(Trim(field.View())) != table.ShapeIndex())
            return Fail(GDB_E_FIELD_NOT_FOUND, "The geometry field '" + field.Utf8() +
                                                   "' is not the shape field of '" +
                                                   table.LayerName() + "'.");
        spatial->get_SpatialRel(&plan.relation);
        BString pattern;
        spatial->get_SpatialRelDescription(pattern.Put());
        plan.pattern = pattern.Utf8();
        if (plan.relation < spatialRelIntersects || plan.relation > spatialRelRelation)
            return Fail(E_INVALIDARG,
                        "Unknown spatial relation code " + std::to_string(plan.relation) + ".");
        if (plan.relation == spatialRelRelation && !ValidRelationPattern(plan.pattern))
            return Fail(E_INVALIDARG, "The spatial relation pattern '" + plan.pattern +
                                          "' is not a DE-9IM pattern.");
        plan.filterGeometry = ogr_bridge::GeometryToOgr(geometry.Get());
        if (!plan.filterGeometry) return Fail(E_INVALIDARG, "The filter geometry cannot be used.");
        ComPtr<ISpatialReference> filterSr;
        geometry->get_SpatialReference(filterSr.Put());
        if (filterSr && table.SpatialRef() &&
            !ogr_bridge::SameSpatialReference(filterSr.Get(), table.SpatialRef())) {
            ogr_bridge::OgrTransformPtr ct =
                ogr_bridge::CreateTransformation(filterSr.Get(), table.SpatialRef());
            if (ct && plan.filterGeometry->transform(ct.get()) != OGRERR_NONE)
                return Fail(
                    E_INVALIDARG,
                    "The filter geometry cannot be projected into the table's coordinates.");
        }
        // Taken after any projection, because the box is compared with the table's own
        // coordinates.
        plan.filterGeometry->getEnvelope(&plan.filterEnvelope);
    }

    // Output spatial reference of the shape field.
    if (filter && table.IsFeatureClass() && !count) {
        BString shape = BString::FromUtf8(table.GeometryColumn());
        filter->get_OutputSpatialReference(shape.Get(), plan.outputSr.Put());
        // The transformation stays null when no output reference is given, the table has none or
        // both are the same.
        if (plan.outputSr && table.SpatialRef() &&
            !ogr_bridge::SameSpatialReference(plan.outputSr.Get(), table.SpatialRef())) {
            plan.transform =
                ogr_bridge::CreateTransformation(table.SpatialRef(), plan.outputSr.Get());
            if (!plan.transform)
                return Fail(E_INVALIDARG, "No transformation from the coordinates of '" +
                                              table.LayerName() +
                                              "' into the output spatial reference.");
        }
    }

    const bool exact = plan.filterGeometry != nullptr;
    // A box may narrow the rows only if the relation needs the shapes to meet. A pattern for
    // disjoint shapes also matches rows far outside the box, which would then be lost.
    const bool prefilter = exact && RelationNeedsIntersection(plan.relation, plan.pattern);
    const std::vector<FieldSource>& sources = table.Sources();
    std::string sql = "SELECT ";
    // With a filter geometry the SQL cannot give the count, since rows must still pass the exact
    // test; such a count selects rows below.
    if (count && !exact) {
        sql += "COUNT(*)";
        plan.fetched.clear();
    } else if (native) {
        bool first = true;
        for (size_t k = 0; k < sources.size(); ++k) {
            // The row test needs the geometry even when the caller did not ask for it.
            // plan.fetched stays unmarked then, so the two cases can be told apart.
            const bool geometryNeeded = sources[k].kind == FieldSource::Geometry && exact;
            if (!plan.fetched[k] && !geometryNeeded) continue;
            if (sources[k].kind == FieldSource::Geometry) plan.readGeometry = true;
            if (!first) sql += ", ";
            sql += QuoteIdentifier(sources[k].name);
            first = false;
        }
    } else {
        sql += "*";
        plan.readGeometry = true;
    }
    sql += " FROM " + QuoteIdentifier(table.LayerName());
    std::string conditions;
    // The brackets hold an OR together: without them, A OR B AND box would read as A OR (B AND
    // box).
    if (!whereSql.empty()) conditions = "(" + whereSql + ")";
    bool rtreeUsed = false;
    if (prefilter) {
        const std::string rtree =
            table.Workspace()->RtreeOf(table.LayerName(), table.GeometryColumn());
        if (sqlite && !rtree.empty()) {
            // Two boxes meet when each starts no later than the other ends, on both axes. For a
            // filter from x 10 to 20, a row from 18 to 30 passes (18 <= 20, 30 >= 10) and one from
            // 21 to 30 does not.
            const OGREnvelope& e = plan.filterEnvelope;
            if (!conditions.empty()) conditions += " AND ";
            conditions += QuoteIdentifier(table.FidColumn()) + " IN (SELECT id FROM " +
                          QuoteIdentifier(rtree) + " WHERE minx <= " + Number(e.MaxX) +
                          " AND maxx >= " + Number(e.MinX) + " AND miny <= " + Number(e.MaxY) +
                          " AND maxy >= " + Number(e.MinY) + ")";
            rtreeUsed = true;
        } else if (!sqlite) {
            // Outside SQLite the box goes to OGR's layer filter. A SQLite table without the index
            // gets no box at all, and the row test alone decides.
            plan.boxOnLayer = true;
        }
    }
    if (!conditions.empty()) sql += " WHERE " + conditions;
    if (!orderSql.empty()) {
        // Rows that tie on the requested order come in object-id order.
        sql += " " + orderSql + ", " + QuoteIdentifier(table.FidColumn());
    } else if (rtreeUsed && !count) {
        // The subquery on the index promises no row order, so one is set here; a count needs none.
        sql += " ORDER BY " + QuoteIdentifier(table.FidColumn());
    }
    // Must be known before the window below, whose test reads it.
    plan.plainScan = conditions.empty() && orderSql.empty() && !exact && !plan.boxOnLayer;
    if (filter && !count) {
        LONG offset = 0, limit = -1;
        if (ComPtr<IQueryFilterWindow> window = ComPtr<IUnknown>(filter).As<IQueryFilterWindow>())
            window->GetWindow(&offset, &limit);
        plan.skipRows = offset;
        plan.maxRows = limit;
        // The database pages itself unless rows are still tested one by one after the query;
        // the window needs a stable order, which a plain scan keeps only from the first row.
        if (native && !exact && !plan.boxOnLayer &&
            (offset > 0 || (limit >= 0 && !plan.plainScan))) {
            // Pages of one selection must follow one order, so that they never overlap.
            if (orderSql.empty() && !rtreeUsed)
                sql += " ORDER BY " + QuoteIdentifier(table.FidColumn());
            // Offset 20 with limit 10 becomes LIMIT 10 OFFSET 20, and the cursor's own window is
            // then switched off, or rows would be skipped twice. Offset 0 with limit 10 on a plain
            // scan stays with the cursor as maxRows 10.
            sql += " LIMIT " + std::to_string(limit) + " OFFSET " + std::to_string(offset);
            plan.plainScan = false;
            plan.skipRows = 0;
            plan.maxRows = -1;
        }
    }
    plan.sql = std::move(sql);
    plan.dialect = native ? nullptr : "OGRSQL";
    return S_OK;
}

}  // namespace gdb
