/*
 * Prepares an engine object before it answers requests. Init builds the layer catalog, then
 * derives the transaction switch, the end point and the application schema names from the
 * configuration, with the test mode overrides applied last.
 */
#include "wfs2/engine/wfs2_server.h"

#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "gdb/field.h"
#include "gdb/table.h"
#include "wfs2/intake/layer_catalog.h"

WFS2Server::WFS2Server() : m_layerCatalog(std::make_unique<LayerCatalog>()) {}

// Defined here because the header only declares LayerCatalog, and unique_ptr needs the complete
// type to delete it.
WFS2Server::~WFS2Server() = default;

std::u16string RewriteTestModeEndPoint(std::u16string_view endPoint) {
    const size_t scheme = endPoint.find(u"://");
    const size_t port = endPoint.find(u":6080");
    // Nothing to rewrite unless a host sits between the scheme and the port.
    if (scheme == std::u16string_view::npos || port == std::u16string_view::npos ||
        port < scheme + 3)
        return std::u16string(endPoint);
    std::u16string rewritten(endPoint.substr(0, scheme + 3));
    rewritten += u"localhost";
    rewritten += endPoint.substr(port);
    return rewritten;
}

HRESULT WFS2Server::Init(IUnknown* serverObject, IWorkspace* /*workspace*/,
                         IPropertySet* configuration, IUnknown* /*nameManager*/) {
    m_config = ComPtr<IPropertySet>(configuration);
    bool commonWorkspace = false;
    if (m_layerCatalog) {
        m_layerCatalog->Build(serverObject);
        commonWorkspace = m_layerCatalog->HasCommonWorkspace();
    }
    IPropertySet* config = m_config.Get();
    // Both conditions must hold, so the catalog has to be built first; a missing setting leaves
    // transactions off.
    m_transactionsEnabled =
        intake::EqualsNoCase(GetProperty(config, u"EnableTransactions"), u"true") &&
        commonWorkspace;
    m_endPoint = GetProperty(config, u"EndPoint");
    m_appSchemaPrefix = GetProperty(config, u"appSchemaPrefix");
    m_appSchemaURI = GetProperty(config, u"appSchemaURI");
    m_storedQueryFile = GetProperty(config, u"pathToStoredQueryFile");
    // Published names need a namespace; without one configured, the service's own defaults
    // keep the engine's names the same as the classic engine's.
    if (m_appSchemaPrefix.empty()) m_appSchemaPrefix = kDefaultAppSchemaPrefix;
    // Prefix and URI fall back separately: a configured URI is kept even when the prefix is
    // defaulted.
    if (m_appSchemaURI.empty()) m_appSchemaURI = kDefaultAppSchemaURI;
    // This must stay after the reads and defaults above, since it overrides them. The end point is
    // rewritten first because the schema URI copies the result.
    if (intake::EqualsNoCase(GetProperty(config, u"Abstract"), u"testMode")) {
        m_endPoint = RewriteTestModeEndPoint(m_endPoint);
        m_appSchemaURI = m_endPoint;
        m_appSchemaPrefix = u"vorn";
    }
    return S_OK;
}
