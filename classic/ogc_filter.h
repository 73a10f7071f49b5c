// OGCFilter: the root of a classic filter. It reads the Filter element of a query and builds the
// geodatabase query filter of one table: sub-fields, ORDER BY, the where clause translated from
// the filter tree (or the object-id list) and the one spatial constraint.
#pragma once

#include <string>

#include "classic/ogc_filter_comparison_interface.h"
#include "classic/ogc_filter_interface.h"
#include "classic/ogc_filter_spatial_interface.h"
#include "classic/wfs_name_manager_interface.h"
#include "core/bstring.h"
#include "gdb/table.h"
#include "module/class_ids.h"
#include "module/com_class.h"
#include "xml/xml_object.h"

// Where a node stands in the filter tree: a spatial operator below Or or Not would escape it,
// since the spatial constraint applies to the whole query.
struct OGCFilterScope {
    bool underOr = false;
    bool underNot = false;
};

class OGCFilter final
    : public ComClass<OGCFilter, KwFamily<IOGCFilter2, IOGCFilter>, IXMLObjectElement,
                      IWFSQuerySortBy, IOGCFilterDefinitionQueries> {
  public:
    static constexpr const OLECHAR* kClassName = u"OGCFilter";
    static constexpr CLSID kClsid = CLSID_OGCFilter;
    explicit OGCFilter(IUnknown* outer) : ComClass(outer) {}

    HRESULT CreateQueryFilterForTypeNames(IUnknown* workspace, IStringList* typeNames, BSTR srsName,
                                          IStringList* propertyNames,
                                          IQueryFilter** queryFilter) override;
    HRESULT get_Operation(IOGCFilterOperation** operation) override;
    HRESULT get_ObjectIDs(IOGCFilterObjectIDs** objectIds) override;
    HRESULT CreateQueryFilterForTable(IUnknown* workspace, ITable* table, BSTR srsName,
                                      IStringList* propertyNames,
                                      IQueryFilter** queryFilter) override;

    HRESULT Serialize(IXMLWriter* writer, IPropertySet* context, IXMLFlags* flags,
                      LPCOLESTR elementName, LPCOLESTR namespaceUri) override;
    HRESULT Deserialize(IXMLReader* reader, IPropertySet* context, IXMLFlags* context2) override;

    HRESULT SetSortBy(IStringList* propertyNames, IStringList* sortOrders) override;
    HRESULT SetDefinitionQueries(IStringList* definitionQueries) override;

    // The comma-separated sub-fields: every mandatory field and the requested ones, in field
    // order. S_FALSE and null for an empty list; a name asked twice (without case) fails.
    HRESULT BuildSubFields(ITable* table, IStringList* propertyNames, BSTR* subFields);

    // The translators of the filter tree (ogc_filter_translate.cpp, ogc_filter_functions.cpp).
    // Each appends to text; a failure comes with error info naming IOGCFilter.
    HRESULT TranslateOperation(ITable* table, IOGCFilterOperation* operation,
                               IQueryFilter* queryFilter, std::u16string& text,
                               OGCFilterScope scope = OGCFilterScope());
    HRESULT TranslateFunction(ITable* table, IOGCFilterExpFunction* function, std::u16string& text,
                              bool* textResult);

    // The object id (decimal text) an id selects in the queried type, empty when it selects
    // nothing there: another type's id, or no feature id at all.
    static std::u16string SelectedObjectId(std::u16string_view id, std::u16string_view typeName,
                                           std::u16string_view classId);

  private:
    HRESULT BuildOrderBy(ITable* table, std::u16string& clause);
    HRESULT BuildObjectIdWhere(ITable* table, std::u16string& where);

    HRESULT TranslateSpatialOperation(ITable* table, IOGCFilterSpatialOperation* operation,
                                      IQueryFilter* queryFilter);
    HRESULT GetSpatialRelation(LONG spatialCode, LONG* relation, BString* pattern);
    HRESULT TranslateTemporalOperation(ITable* table, IOGCFilterTemporalOperation* operation,
                                       std::u16string& text);
    HRESULT TranslateLogicalOperation(ITable* table, IOGCFilterLogicalOperation* operation,
                                      IQueryFilter* queryFilter, std::u16string& text,
                                      OGCFilterScope scope);
    HRESULT TranslateComparison(ITable* table, IOGCFilterCompOper* comparison,
                                std::u16string& text);
    HRESULT TranslateBetween(ITable* table, IOGCFilterCompOperIsBetween* between,
                             std::u16string& text);
    HRESULT TranslateLike(ITable* table, IOGCFilterCompOperIsLike* like, std::u16string& text);
    HRESULT TranslateIsNull(ITable* table, IOGCFilterCompOperIsNull* isNull, std::u16string& text);
    HRESULT TranslateExpression(ITable* table, IOGCFilterExpression* expression,
                                std::u16string& text, bool quote, LONG fieldType);
    HRESULT TranslateBinaryExpression(ITable* table, IOGCFilterExpBinary* binary,
                                      std::u16string& text, bool quote, LONG fieldType);
    HRESULT TranslateLiteral(IOGCFilterExpLiteral* literal, std::u16string& text, bool quote,
                             LONG fieldType);
    // The table's own spelling of the property's field; an empty or unknown name fails.
    HRESULT TranslatePropertyName(ITable* table, IOGCFilterExpPropertyName* propertyName,
                                  std::u16string& text);
    // The field a function operand names: a published property of the queried type when the
    // filter was read with a name manager, else a field of the table.
    bool FunctionField(ITable* table, std::u16string_view name, BString* field);

    HRESULT FailFilter(HRESULT hr, const std::u16string& text);
    HRESULT FailFilterMessage(unsigned messageId, const OLECHAR* detail = nullptr);

    ComPtr<IOGCFilterOperation> m_rootOperation;
    ComPtr<IOGCFilterObjectIDs> m_objectIDs;
    ComPtr<IWFSNameManager3> m_nameManager;
    ComPtr<IStringList> m_sortPropertyNames;
    ComPtr<IStringList> m_sortOrders;
    ComPtr<IStringList> m_definitionQueries;
    BString m_typeName;
};

// The quoting rule of a literal compared with the property: true for String, GUID and GlobalID
// fields. *fieldType is the field's type, -1 for a name the table does not know.
bool IsQuotedField(ITable* table, IOGCFilterExpPropertyName* propertyName, LONG* fieldType);
