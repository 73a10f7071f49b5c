#include "wfs2/engine/wfs2_query.h"

#include <utility>

#include "wfs2/intake/exception_report.h"

WFS2Query::WFS2Query(std::u16string namespaceURI, const LayerCatalog* layerCatalog,
                     IPropertySet* config, std::u16string version, std::u16string storedQueryFile,
                     ExceptionReport* report)
    : m_report(report),
      m_namespaceURI(std::move(namespaceURI)),
      m_layerCatalog(layerCatalog),
      m_config(config),
      m_version(std::move(version)),
      m_storedQueryFile(std::move(storedQueryFile)) {}

bool WFS2Query::NotServed(const char16_t* reader, const char16_t* element) {
    if (m_report)
        m_report->Add(reader, u"OperationNotSupported", u"Unknown",
                      std::u16string(u"Operator '") + element + u"' is not supported.", u"400");
    return false;
}

bool WFS2Query::readQueryPOST(IXMLReader*) {
    return NotServed(u"readQueryPOST", u"Query");
}
bool WFS2Query::readStoredQueryPOST(IXMLReader*) {
    return NotServed(u"readStoredQueryPOST", u"StoredQuery");
}
bool WFS2Query::readInsertPOST(IXMLReader*) {
    return NotServed(u"readInsertPOST", u"Insert");
}
bool WFS2Query::readUpdatePOST(IXMLReader*) {
    return NotServed(u"readUpdatePOST", u"Update");
}
bool WFS2Query::readReplacePOST(IXMLReader*) {
    return NotServed(u"readReplacePOST", u"Replace");
}
bool WFS2Query::readDeletePOST(IXMLReader*) {
    return NotServed(u"readDeletePOST", u"Delete");
}
bool WFS2Query::parseGmlObjectId(IXMLReader*) {
    return NotServed(u"parseGmlObjectId", u"GmlObjectId");
}
