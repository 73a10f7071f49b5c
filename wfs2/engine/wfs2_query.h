// WFS2Query: one query or transaction action of a request, as the common request reader makes
// it. An Insert record holds the values of all its features one after another:
// m_featureStarts tells where each feature's pairs begin and m_featureTypes its type.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/types.h"
#include "core/property_set.h"
#include "core/variant.h"
#include "gdb/query_filter.h"
#include "xml/xml_reader.h"

class ExceptionReport;
class LayerCatalog;

// Parameters of a stored query, in request order: (name, value).
using StoredQueryParameters = std::vector<std::pair<std::u16string, std::u16string>>;

class WFS2Query {
  public:
    WFS2Query(std::u16string namespaceURI, const LayerCatalog* layerCatalog, IPropertySet* config,
              std::u16string version, std::u16string storedQueryFile, ExceptionReport* report);
    WFS2Query(const WFS2Query&) = delete;
    WFS2Query& operator=(const WFS2Query&) = delete;

    std::u16string GetRequestType() const { return m_requestType; }
    std::u16string GetSrsName() const { return m_srsName; }
    std::u16string GetTypeName() const { return m_typeName; }

    bool readQueryPOST(IXMLReader* reader);
    bool readStoredQueryPOST(IXMLReader* reader);
    bool readInsertPOST(IXMLReader* reader);
    bool readUpdatePOST(IXMLReader* reader);
    bool readReplacePOST(IXMLReader* reader);
    bool readDeletePOST(IXMLReader* reader);
    // One feature element: appends a pair per property of the application schema.
    bool readAttributes(IXMLReader* reader, const std::u16string& typeName);
    // One Property element: its ValueReference text and its value (text or geometry).
    bool readProperty(IXMLReader* reader, const std::u16string& typeName, std::u16string& name,
                      Variant& value);
    bool parseGmlObjectId(IXMLReader* reader);
    // Reads the SortBy element at reader into m_sortBy.
    bool readSortBy(IXMLReader* reader);

    // Translates the Filter element at reader for typeName into m_queryFilter (replacing it, also
    // when the translation fails).
    // editing: the filter of an Update, Replace or Delete, which must hold a predicate.
    bool TranslateFilter(IXMLReader* reader, const std::u16string& typeName, bool editing = false);
    // Finds the query of stored query id for typeName in m_storedQueryFile and expands its
    // parameter references into queryText (left as given when nothing is found).
    bool FindStoredQuery(const std::u16string& id, const std::u16string& typeName,
                         const StoredQueryParameters& parameters, std::u16string& queryText);
    // Replaces each ${name} of text whose name is declared or given by the XML-escaped value
    // of parameter name (nothing when the request gives none); any other text stays as it is.
    static std::u16string SubstituteParameters(std::u16string_view text,
                                               const StoredQueryParameters& parameters,
                                               const std::vector<std::u16string>& declared);

    ExceptionReport* m_report;
    std::u16string m_namespaceURI;
    const LayerCatalog* m_layerCatalog;
    ComPtr<IPropertySet> m_config;
    std::u16string m_version;
    std::u16string m_storedQueryFile;
    ComPtr<IQueryFilter> m_queryFilter;  // null: every feature of m_typeName
    std::u16string m_requestType;
    std::u16string m_srsName;
    std::u16string m_typeName;
    std::vector<std::u16string> m_valueNames;
    std::vector<Variant> m_values;                // parallel to m_valueNames
    std::vector<std::u16string> m_propertyNames;  // real field names; empty: all
    // The requested order: geodatabase field names, descending or not; empty: none asked.
    std::vector<std::pair<std::u16string, bool>> m_sortBy;
    std::vector<size_t> m_featureStarts;         // Insert: first pair of each feature
    std::vector<std::u16string> m_featureTypes;  // Insert: published type of each feature

  private:
    // The value of a geometry property at reader: one geometry element, or a null value for
    // an empty property. False after an entry.
    bool ReadGeometryValue(IXMLReader* reader, const char16_t* source, Variant& value);
    // Whether an Update's or Delete's type name is written in the service's namespace or
    // without prefix; else an entry of source and false.
    bool CheckActionTypeName(IXMLReader* reader, const char16_t* source);
    // A plain filter selecting the object id of m_typeName (digits only, checked by the caller).
    ComPtr<IQueryFilter> ObjectIdFilter(const std::u16string& objectId) const;
    // Appends the field that a PropertyName element names, or adds source's entry.
    void AddPropertyName(IXMLReader* reader, const char16_t* source);
    // The query of a stored query's text: srsName, property names and filter. loaded tells
    // whether the text was XML at all.
    bool ReadStoredQueryText(const std::u16string& queryText, bool& loaded);
};
