/*
 * Writes features as comma-separated rows, one table per feature type, with the geometry as quoted
 * well-known text in the last cell. The start of a type writes the heading and fixes the column
 * list; each property is then stored in the cell of its column, and the end of the feature joins
 * the cells in heading order. Properties may therefore come in another order or be missing without
 * shifting a row. Unless the output is zipped, rows can go to the response stream as they are
 * finished.
 */
#include "wfs2/engine/exporters/wfs2_exporter_csv.h"

#include <cstring>

#include "com/bstr.h"
#include "core/variant.h"
#include "gdb/gdb_types.h"
#include "wfs2/intake/number_text.h"
#include "wfs2/intake/request_checks.h"

namespace {

// Decides both which fields get a heading and which values go to a cell, so the two stay in step.
// WriteProperty tries every other type as a geometry.
bool IsColumnType(LONG type) {
    return (type >= fieldTypeSmallInteger && type <= fieldTypeOID) || type == fieldTypeGUID ||
           type == fieldTypeGlobalID || type == fieldTypeXML;
}

bool IsTextType(LONG type) {
    return type == fieldTypeString || type == fieldTypeGUID || type == fieldTypeXML;
}

// A quoted cell: the text as UTF-8, each double quote doubled (RFC 4180), line breaks kept.
void AppendQuoted(std::string& out, std::u16string_view text) {
    out += '"';
    const size_t start = out.size();
    AppendUtf16ToUtf8(text, out);
    // The text is appended first and copied only if it holds a quote, which keeps the common case
    // cheap. The scan begins at start, so the opening quote is not doubled: a"b ends up as "a""b".
    // Going byte by byte works because UTF-8 never uses the quote's byte inside a longer
    // character.
    if (std::memchr(out.data() + start, '"', out.size() - start)) {
        std::string doubled;
        for (size_t i = start; i < out.size(); ++i) {
            doubled += out[i];
            if (out[i] == '"') doubled += '"';
        }
        out.resize(start);
        out += doubled;
    }
    out += '"';
}

}  // namespace

WFS2ExporterCSV::WFS2ExporterCSV(bool zip) : WFS2ExporterBase(u"WFS2ExporterCSV", zip) {}

void WFS2ExporterCSV::BeginDocument(IPropertySet* config, std::u16string_view version,
                                    std::u16string_view serviceUrl,
                                    std::u16string_view namespacePrefix,
                                    std::u16string_view namespaceURI, bool bareFeatures,
                                    std::u16string_view timeStamp, long srsCode, bool swapAxis,
                                    ExceptionReport* report) {
    WFS2ExporterBase::BeginDocument(config, version, serviceUrl, namespacePrefix, namespaceURI,
                                    bareFeatures, timeStamp, srsCode, swapAxis, report);
    m_typeCount = 0;
    // An archive needs the whole document first, so zipped output stays buffered. StreamInto must
    // have been called before this point.
    if (m_stream && !m_zip) StreamBody();
}

// Two names are in play: the heading shows the field's own name, while m_columns keeps the
// published one, by which WriteProperty later looks up its cell.
void WFS2ExporterCSV::BeginFeatureType(std::u16string_view typeName,
                                       std::u16string_view geometryPropertyName, long srsCode,
                                       bool swapAxis, const LayerCatalog* layerCatalog) {
    WFS2ExporterBase::BeginFeatureType(typeName, geometryPropertyName, srsCode, swapAxis,
                                       layerCatalog);
    m_columns.clear();
    std::string& body = m_body.Text();
    // EndFeatureType has already ended the last row, so this second line feed leaves a blank line
    // between two tables.
    if (m_typeCount > 0) body += '\n';
    body += "GmlId,";
    ForEachTypeField([&](IField* field, LONG type) {
        if (!IsColumnType(type) || !IsFieldPublished(field)) return;
        BString name;
        field->get_Name(name.Put());
        if (!m_columns.empty()) body += ',';
        // Column names are field names; quoted only when they hold what would split them.
        const std::u16string_view shown = name.View();
        if (shown.find_first_of(u",\"\n\r") != std::u16string_view::npos)
            AppendQuoted(body, shown);
        else
            AppendUtf16ToUtf8(shown, body);
        m_columns.push_back(PublishedFieldName(field));
    });
    // The heading has no line feed of its own; the next row or EndFeatureType supplies it. Without
    // any columns it reads GmlId,,Shape, and rows then have the same two commas.
    body += ",Shape";
    // The cells only grow, so that their strings are reused from type to type. There may be more
    // of them than columns, and loops must run to m_columns.size().
    if (m_cells.size() < m_columns.size()) m_cells.resize(m_columns.size());
}

void WFS2ExporterCSV::BeginFeature(std::u16string_view gmlId, std::u16string_view) {
    // A property that does not come for this feature must give an empty cell, not the value of the
    // feature before.
    for (size_t i = 0; i < m_columns.size(); ++i) m_cells[i].clear();
    m_geometry.clear();
    m_nextColumn = 0;
    std::string& body = m_body.Text();
    body += '\n';
    AppendUtf16ToUtf8(gmlId, body);
    body += ',';
}

// Properties normally follow the column order, so the expected column is tried first. With columns
// A, B, C and B missing, C fails against column 1, is found at 2 by the scan, and the next
// expected column becomes 3. A name without a column gives -1, and its value is skipped.
long WFS2ExporterCSV::ColumnOf(std::u16string_view fieldName) {
    if (m_nextColumn < m_columns.size() && m_columns[m_nextColumn] == fieldName)
        return static_cast<long>(m_nextColumn++);
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i] == fieldName) {
            m_nextColumn = i + 1;
            return static_cast<long>(i);
        }
    return -1;
}

void WFS2ExporterCSV::WriteProperty(std::u16string_view, IField*, LONG fieldType, LONG geometryType,
                                    std::u16string_view fieldName, const VARIANT& value) {
    if (IsColumnType(fieldType)) {
        const long column = ColumnOf(fieldName);
        if (column < 0) return;
        std::string& cell = m_cells[static_cast<size_t>(column)];
        // A null stays an empty cell; a text is quoted even when empty, so the two differ.
        if (value.vt == VT_NULL || value.vt == VT_EMPTY) return;
        if (IsTextType(fieldType) && value.vt == VT_BSTR) {
            // Values are appended to the cell, which BeginFeature emptied, so a column should come
            // once per feature.
            AppendQuoted(cell, BstrView(value.bstrVal));
        } else if (IsTextType(fieldType)) {
            // A text column may carry a value of another type; it is converted so that it gets
            // quotes too. If that fails, the cell stays empty.
            Variant text;
            if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)))
                AppendQuoted(cell, BstrView(text.bstrVal));
        } else {
            AppendXmlValue(cell, fieldType, value);
        }
        return;
    }
    ComPtr<IGeometry> geometry = GeometryToExport(fieldType, value);
    if (!geometry) return;
    // There is one geometry cell per row, so a later geometry replaces an earlier one, while a
    // property that carries none leaves it alone.
    m_geometry.clear();
    if (!AppendWkt(geometryType, geometry.Get())) m_geometry.clear();
}

// Writes the points last read into m_points, so Read must have succeeded just before. Two points
// give (1 2),(3 4) for a multipoint and 1 2, 3 4 for a line or ring.
void WFS2ExporterCSV::AppendPoints(bool parenthesised) {
    m_points.ForEach(false, [&](size_t i, const ExportCoord& c) {
        if (i > 0) m_geometry += parenthesised ? "," : ", ";
        if (parenthesised) m_geometry += '(';
        AppendDouble(m_geometry, c.x);
        m_geometry += ' ';
        AppendDouble(m_geometry, c.y);
        if (parenthesised) m_geometry += ')';
    });
}

// Appends the geometry in double quotes, since its text holds commas that would otherwise split
// the cell. A type without a case, or a geometry that cannot be read, returns false before
// anything is appended.
bool WFS2ExporterCSV::AppendWkt(LONG geometryType, IGeometry* geometry) {
    switch (geometryType) {
        case 1: {
            ExportCoord c;
            if (!ExportPoints::ReadPoint(geometry, false, c)) return false;
            m_geometry += "\"POINT (";
            AppendDouble(m_geometry, c.x);
            m_geometry += ' ';
            AppendDouble(m_geometry, c.y);
            m_geometry += ")\"";
            return true;
        }
        case 2:
            if (!m_points.Read(geometry, false)) return false;
            m_geometry += "\"MULTIPOINT (";
            AppendPoints(true);
            m_geometry += ")\"";
            return true;
        case 3: {
            if (!GmlGeometryText::Parts(geometry, m_parts)) return false;
            m_geometry += "\"MULTILINESTRING (";
            for (size_t p = 0; p < m_parts.size(); ++p) {
                if (p > 0) m_geometry += ',';
                m_geometry += '(';
                if (m_points.Read(m_parts[p].Get(), false)) AppendPoints(false);
                m_geometry += ')';
            }
            m_geometry += ")\"";
            return true;
        }
        case 4: {
            // Each exterior ring with its own holes, so polygons of several parts stay apart.
            if (!GmlGeometryText::Polygons(geometry, m_polygons)) return false;
            // The brackets nest as collection, polygon, ring: one polygon with a hole and one
            // without give MULTIPOLYGON (((..),(..)),((..))).
            m_geometry += "\"MULTIPOLYGON (";
            for (size_t p = 0; p < m_polygons.size(); ++p) {
                if (p > 0) m_geometry += ',';
                m_geometry += "((";
                if (m_points.Read(m_polygons[p].exterior.Get(), false)) AppendPoints(false);
                m_geometry += ')';
                for (const ComPtr<IGeometry>& hole : m_polygons[p].interiors) {
                    m_geometry += ",(";
                    if (m_points.Read(hole.Get(), false)) AppendPoints(false);
                    m_geometry += ')';
                }
                m_geometry += ')';
            }
            m_geometry += ")\"";
            return true;
        }
        default:
            return false;
    }
}

// Completes the row that BeginFeature began with the id and a comma. The body is flushed last,
// when the row is whole.
void WFS2ExporterCSV::EndFeature(std::u16string_view) {
    std::string& body = m_body.Text();
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (i > 0) body += ',';
        body += m_cells[i];
    }
    body += ',';
    body += m_geometry;
    ++m_featureCount;
    m_body.Flush();
}

void WFS2ExporterCSV::EndFeatureType() {
    // Ends the last row, or the heading when the type had no features.
    m_body.Text() += '\n';
    ++m_typeCount;
}

// Nothing remains to be closed, and the matched count has no place in this format.
void WFS2ExporterCSV::EndDocument(long) {}
