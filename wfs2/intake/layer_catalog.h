// LayerCatalog: the published feature types of one WFS 2.0 request, rebuilt from the host's
// server object for each request. Every type, property and field lookup of the engine goes
// through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "com/types.h"

struct IFeatureClass;
struct IFields;
struct IQueryFilter;
class ExceptionReport;

class LayerCatalog {
  public:
    // One described field of a layer: the geodatabase field and the name shown for it.
    struct FieldDescription {
        std::u16string fieldName;
        std::u16string displayName;
    };

    LayerCatalog() = default;
    LayerCatalog(const LayerCatalog&) = delete;
    LayerCatalog& operator=(const LayerCatalog&) = delete;

    // Fills the catalog from the host's server object; a catalog that cannot be built is empty.
    void Build(IUnknown* serverObject);
    // Appends one published layer: its type name and its field collection of the described
    // fields that the feature class has, in description order.
    void AddLayer(std::u16string_view tableName, IFeatureClass* featureClass,
                  const std::vector<FieldDescription>& fields);

    size_t Count() const { return m_tableNames.size(); }
    // All feature classes in one workspace that offers multi-user editing.
    bool HasCommonWorkspace() const;
    std::u16string GetTypeName(size_t index) const;
    // Table name of a published type name ("prefix:" and blanks ignored); empty when unknown.
    std::u16string GetTableName(std::u16string_view typeName) const;
    // The published type name, or empty after an entry in report.
    std::u16string validateTypeName(std::u16string_view typeName, ExceptionReport* report) const;
    // New references; out left untouched when the table is unknown.
    void GetFeatureClass(std::u16string_view tableName, ComPtr<IFeatureClass>& featureClass) const;
    void GetFields(std::u16string_view tableName, ComPtr<IFields>& fields) const;
    // Geodatabase field of a published property name; only published fields resolve.
    std::u16string GetFieldName(std::u16string_view tableName,
                                std::u16string_view propertyName) const;
    std::u16string GetPropertyName(std::u16string_view tableName,
                                   std::u16string_view fieldName) const;
    // "quote" for a String field, "date" for a Date field, else empty.
    std::u16string GetFieldQuoting(std::u16string_view typeName,
                                   std::u16string_view fieldName) const;
    std::u16string GetGeometryFieldName(std::u16string_view typeName) const;
    // Index in the feature class's own field list; -1 when the table is unknown.
    long GetOidFieldIndex(std::u16string_view tableName) const;
    std::u16string GetOidFieldName(std::u16string_view tableName) const;
    // The layer's definition query (a where clause); empty when the layer has none.
    std::u16string GetDefinitionQuery(std::u16string_view tableName) const;
    // Narrows filter to the rows the layer publishes: its where clause joined with the
    // definition query. Every search, count and edit of a layer's rows goes through it.
    void BoundToLayer(std::u16string_view tableName, IQueryFilter* filter) const;

    // An XML name of the same length: invalid characters become '_'.
    static std::u16string MakeXmlName(std::u16string_view text);

    std::vector<std::u16string> m_tableNames;
    std::vector<std::u16string> m_typeNames;
    std::vector<ComPtr<IFeatureClass>> m_featureClasses;
    std::vector<ComPtr<IFields>> m_fields;
    std::vector<std::u16string> m_definitionQueries;

  private:
    static void HideFields(IFields* collection, const std::vector<FieldDescription>& fields,
                           const std::vector<bool>& hidden);
    template <class Visit>
    void ForTable(std::u16string_view tableName, Visit visit) const;
};

// EPSG code of the feature class behind a published type; 0 when it has none.
long TypeFactoryCode(const LayerCatalog& catalog, std::u16string_view typeName);
// The srsName a geometry without one is read in: the query's, else the type's system in the
// short form, whose axis order is the version's setting.
std::u16string DefaultGeometrySrsName(const LayerCatalog* catalog, std::u16string_view typeName,
                                      std::u16string_view querySrsName);
