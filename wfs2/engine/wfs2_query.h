// WFS2Query: one query or transaction action of a request, as the common request reader makes
// it. The readers that fill a record are not served yet; each answers false with an entry.
#pragma once

#include <string>
#include <vector>

#include "com/types.h"
#include "core/property_set.h"
#include "gdb/query_filter.h"
#include "xml/xml_reader.h"

class ExceptionReport;
class LayerCatalog;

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
    bool parseGmlObjectId(IXMLReader* reader);

    ExceptionReport* m_report;
    std::u16string m_namespaceURI;
    const LayerCatalog* m_layerCatalog;
    ComPtr<IPropertySet> m_config;
    std::u16string m_version;
    std::u16string m_storedQueryFile;
    ComPtr<IQueryFilter> m_queryFilter;
    std::u16string m_requestType;
    std::u16string m_srsName;
    std::u16string m_typeName;
    std::vector<std::u16string> m_valueNames;
    std::vector<std::u16string> m_propertyNames;

  private:
    bool NotServed(const char16_t* reader, const char16_t* element);
};
