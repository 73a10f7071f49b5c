// readCommonRequest: the shared first step of the feature operations.
#include <utility>

#include "core/bstring.h"
#include "gdb/table.h"
#include "geometry/spatial_reference.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/wfs2_common_request.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "gdb/field.h"
#include "gdb/table.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/number_text.h"
#include "wfs2/intake/request_checks.h"

namespace {

using Reader = bool (WFS2Query::*)(IXMLReader*);

// The record reader of a child of the request root; null for an element no record reads.
Reader ReaderFor(IXMLReader* child) {
    // The choice is made from the element under the cursor alone, and nothing is consumed. The
    // result is a member pointer, so the caller can create the record first and then run the
    // chosen reader on it.
    if (IsWfsElement(child, u"Query")) return &WFS2Query::readQueryPOST;
    if (IsWfsElement(child, u"StoredQuery")) return &WFS2Query::readStoredQueryPOST;
    if (IsWfsElement(child, u"Insert")) return &WFS2Query::readInsertPOST;
    if (IsWfsElement(child, u"Update")) return &WFS2Query::readUpdatePOST;
    if (IsWfsElement(child, u"Replace")) return &WFS2Query::readReplacePOST;
    if (IsWfsElement(child, u"Delete")) return &WFS2Query::readDeletePOST;
    if (IsFilterElement(child, u"GmlObjectId")) return &WFS2Query::parseGmlObjectId;
    return nullptr;
}

}  // namespace

// Reads the root attributes, then one record per child element, then fills in the defaults that
// depend on those records. Complaints go into the report without stopping the work, so one pass
// can collect several of them. The caller has to look at the report before using the request or
// the queries.
void WFS2Server::readCommonRequest(const std::u16string& requestText, ExceptionReport& report,
                                   WFS2CommonRequest& request,
                                   std::vector<std::unique_ptr<WFS2Query>>& queries) {
    // A text that is not XML leaves every attribute empty and no child.
    ComPtr<IXMLReader> reader = OpenXmlReaderQuietly(requestText);
    IXMLReader* root = reader.Get();
    // The version has to be read before the children, because every query record is constructed
    // with it.
    request.m_version = ReadAttribute(root, nullptr, u"version");
    request.m_srsName = ReadAttribute(root, nullptr, u"srsName");
    request.m_resultType = ReadAttribute(root, nullptr, u"resultType");
    // A negative or signless count or index would otherwise page silently.
    for (const char16_t* name : {u"maxFeatures", u"startIndex", u"count"}) {
        const std::u16string text = ReadAttribute(root, nullptr, name);
        // The text is trimmed for the test only, and the message quotes it as it was sent. An
        // absent or empty attribute passes: " 10 " is accepted, "-5" is reported.
        if (!text.empty() && !intake::IsNonNegativeIntegerText(intake::Trim(text)))
            report.Add(
                u"GetFeature", u"InvalidParameterValue", name,
                u"The parameter '" + std::u16string(name) + u"' has wrong value '" + text + u"'.",
                u"400");
    }
    // The default -1 keeps an absent limit apart from an explicit 0. An absent startIndex is
    // simply 0, the first feature.
    request.m_maxFeatures = ReadIntAttribute(root, u"maxFeatures", -1);
    request.m_startIndex = ReadIntAttribute(root, u"startIndex", 0);
    request.m_count = ReadIntAttribute(root, u"count", -1);
    request.m_outputFormat = ReadAttribute(root, nullptr, u"outputFormat");
    request.m_featureId = ReadAttribute(root, nullptr, u"featureId");
    request.m_valueReference = ReadAttribute(root, nullptr, u"valueReference");

    // The children are counted while the cursor is still on the root, and the loop runs by that
    // count rather than by the result of NextSibling. A null root counts as having no children.
    const long children = root ? countChildElements(root) : 0;
    if (children > 0 && SUCCEEDED(root->EnterChildren())) {
        for (long i = 0; i < children; ++i) {
            // The record reader works on this same cursor and has to leave it on the child it was
            // given, because the step to the next sibling starts from there.
            if (Reader read = ReaderFor(root)) {
                auto query = std::make_unique<WFS2Query>(m_appSchemaURI, m_layerCatalog.get(),
                                                         m_config.Get(), request.m_version,
                                                         m_storedQueryFile, &report);
                // A record whose reader returns false is dropped, so later steps see only queries
                // that were read successfully.
                if (((*query).*read)(root)) queries.push_back(std::move(query));
            } else {
                BString name;
                root->get_LocalName(name.Put());
                report.Add(u"readCommonRequest", u"InvalidParameterValue", u"Unknown",
                           u"Unknown operator '" + std::u16string(name.View()) + u"'.", u"400");
            }
            // No step is taken after the last child, so the cursor is still on an element when
            // BackToParent is called. Three children mean two steps.
            if (i + 1 < children) root->NextSibling();
        }
        root->BackToParent();
    }

    // This has to follow the reading of the children, since it needs their type names. The first
    // non-zero code wins: codes 0 and 25832 give "EPSG:25832", and if no type has a code, or there
    // is no catalog, the name becomes "EPSG:4326". The derived name then passes through the same
    // check as one sent by the client.
    if (request.m_srsName.empty()) {
        long code = 0;
        for (size_t i = 0; i < queries.size() && code == 0 && m_layerCatalog; ++i)
            code = TypeFactoryCode(*m_layerCatalog, queries[i]->GetTypeName());
        // The types' own system, in the short form: its axis order is the version's setting.
        request.m_srsName = u"EPSG:" + FormatInt(code != 0 ? code : 4326);
    }
    validateSrsName(request.m_srsName, &report);

    // The default is set before the test, so an absent resultType is never reported. Both accepted
    // words are compared without regard to case.
    if (request.m_resultType.empty()) request.m_resultType = u"results";
    if (!intake::EqualsNoCase(request.m_resultType, u"results") &&
        !intake::EqualsNoCase(request.m_resultType, u"hits"))
        report.Add(u"GetFeature", u"InvalidParameterValue", u"resultType",
                   u"The parameter 'resultType' has wrong value '" + request.m_resultType + u"'.",
                   u"400");

    verifyOutputFormat(request.m_outputFormat, request.m_version, &report);

    // Only a request no reader complained of is unrecognised; else the reader said why.
    if (queries.empty() && report.Empty())
        report.Add(u"GetFeature", u"OperationNotSupported", u"Unknown",
                   u"The request is not recognized.", u"400");
}
