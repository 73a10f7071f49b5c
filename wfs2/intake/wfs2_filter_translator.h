// WFS2FilterTranslator: one FES 2.0 (or OGC 1.1) Filter element into a platform query filter: a
// where clause over the catalog's field names, and at most one spatial constraint. Request text
// reaches the clause only as catalog field names, checked numbers and quoted literals.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"
#include "core/property_set.h"
#include "gdb/query_filter.h"
#include "geometry/geometry.h"
#include "xml/xml_reader.h"

class ExceptionReport;
class LayerCatalog;

class WFS2FilterTranslator {
  public:
    WFS2FilterTranslator(const LayerCatalog* layerCatalog, IPropertySet* config,
                         std::u16string version, std::u16string typeName, std::u16string srsName,
                         ExceptionReport* report);
    WFS2FilterTranslator(const WFS2FilterTranslator&) = delete;
    WFS2FilterTranslator& operator=(const WFS2FilterTranslator&) = delete;

    // queryFilter receives the filter also when the answer is false (entries in the report).
    bool readFilter(IXMLReader* reader, ComPtr<IQueryFilter>& queryFilter);

    void ReportError(std::u16string text);

    // Dispatchers.
    bool ReadSpatialOperator(IXMLReader* reader, std::u16string& sql);
    bool ReadPredicate(IXMLReader* reader, std::u16string& sql);
    bool ReadComparisonOperator(IXMLReader* reader, std::u16string& sql);
    bool ReadLogicalOperator(IXMLReader* reader, std::u16string& sql);
    bool ReadExpression(IXMLReader* reader, std::u16string& sql, std::u16string_view kind);

    // Comparison, expressions and identifiers.
    bool ReadBinaryComparison(IXMLReader* reader, std::u16string& sql);
    bool ReadResourceId(IXMLReader* reader, std::u16string& sql);
    bool ReadArithmetic(IXMLReader* reader, std::u16string& sql, std::u16string_view kind);
    bool ReadLiteral(IXMLReader* reader, std::u16string& sql, std::u16string_view kind);
    bool ReadValueReference(IXMLReader* reader, std::u16string& sql, std::u16string_view kind);

    // Logical, spatial and temporal operators.
    bool ReadBinaryLogical(IXMLReader* reader, std::u16string& sql);
    bool ReadNot(IXMLReader* reader, std::u16string& sql);
    bool ReadDistanceOperator(IXMLReader* reader, std::u16string& sql);
    bool ReadBinarySpatialOperator(IXMLReader* reader, std::u16string& sql);
    bool ReadTemporalOperator(IXMLReader* reader, std::u16string& sql);

    // Pattern, range, null tests and functions.
    bool ReadPropertyIsLike(IXMLReader* reader, std::u16string& sql);
    bool ReadPropertyIsBetween(IXMLReader* reader, std::u16string& sql);
    bool ReadLowerBoundary(IXMLReader* reader, std::u16string& sql, std::u16string_view kind);
    bool ReadUpperBoundary(IXMLReader* reader, std::u16string& sql, std::u16string_view kind);
    bool ReadPropertyIsNull(IXMLReader* reader, std::u16string& sql);
    bool ReadPropertyIsNil(IXMLReader* reader, std::u16string& sql);
    bool ReadFunction(IXMLReader* reader, std::u16string& sql, std::u16string& resultKind);

    ExceptionReport* m_report;
    const LayerCatalog* m_layerCatalog;
    ComPtr<IPropertySet> m_config;
    std::u16string m_version;
    std::u16string m_typeName;
    std::u16string m_srsName;
    std::u16string m_geometryField;
    ComPtr<IGeometry> m_geometry;  // set: the filter has a spatial constraint
    // Set for the filter of an Update, Replace or Delete: one without a predicate is refused.
    bool m_editing = false;
    long m_spatialRelation = 0;
    std::u16string m_relationPattern;  // DE-9IM, with relation 9 only

    // Operators (logical ones, functions, arithmetic) nest at most this deep; no real filter
    // needs more, and a deeper one is refused before reading it costs more.
    static constexpr int kMaxNesting = 64;

  private:
    // One level of operator nesting while it lives.
    class NestingLevel {
      public:
        NestingLevel(WFS2FilterTranslator& translator, std::u16string_view op);
        ~NestingLevel() { --m_translator.m_nesting; }
        NestingLevel(const NestingLevel&) = delete;
        NestingLevel& operator=(const NestingLevel&) = delete;
        // True, after an entry in the report, past the limit.
        bool TooDeep() const { return m_tooDeep; }

      private:
        WFS2FilterTranslator& m_translator;
        bool m_tooDeep;
    };
    int m_nesting = 0;

    std::u16string TableName() const;
    // A published field of the query's table by its property name (prefix ignored); empty else.
    std::u16string PublishedField(std::u16string_view propertyName) const;
    // The quoting kind of a literal compared with the field sql names ("" for no field).
    std::u16string QuotingOf(const std::u16string& sql) const;
    bool ReadBoundary(IXMLReader* reader, std::u16string& sql, std::u16string_view kind,
                      const char16_t* name);
    // Operands read under an Or or a Not: a spatial constraint there would apply to the whole
    // filter, so it is refused.
    int m_disjunctionDepth = 0;
    // Entries the report held before this filter: those after are this filter's.
    size_t m_entriesBefore = 0;
};

// A request value as an SQL literal of the quoting kind ("quote", "date" or empty).
std::u16string QuoteSqlLiteral(std::u16string_view kind, std::u16string_view value);
