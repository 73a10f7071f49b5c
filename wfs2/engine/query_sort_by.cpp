// The SortBy of a query: each SortProperty's published property becomes its geodatabase field,
// so only fields of the type reach the order clause.
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"

using filter_reading::Children;
using filter_reading::ElementText;

bool WFS2Query::readSortBy(IXMLReader* reader) {
    bool ok = true;
    auto refuse = [&](const std::u16string& text) {
        if (m_report)
            m_report->Add(u"readSortBy", u"InvalidParameterValue", u"sortBy", text, u"400");
        ok = false;
    };
    Children property(reader);
    for (bool more = property.Entered(); more; more = property.Next()) {
        if (!IsFilterElement(reader, u"SortProperty")) {
            refuse(u"Operator 'SortBy' has invalid operand.");
            continue;
        }
        std::u16string name, order;
        Children part(reader);
        for (bool inner = part.Entered(); inner; inner = part.Next()) {
            if (IsFilterElement(reader, u"ValueReference") ||
                IsFilterElement(reader, u"PropertyName"))
                name = intake::Trim(ElementText(reader));
            else if (IsFilterElement(reader, u"SortOrder"))
                order = intake::Trim(ElementText(reader));
        }
        // "prefix:name" names the property of this type in the application namespace; the
        // catalog takes the local name, and refuses GML's own properties.
        const std::u16string field =
            m_layerCatalog
                ? m_layerCatalog->GetFieldName(m_layerCatalog->GetTableName(m_typeName), name)
                : std::u16string();
        if (field.empty()) {
            refuse(u"Operator 'SortBy' has invalid ValueReference operand '" + name + u"'.");
            continue;
        }
        const bool descending =
            intake::EqualsNoCase(order, u"DESC") || intake::EqualsNoCase(order, u"D");
        if (!order.empty() && !descending && !intake::EqualsNoCase(order, u"ASC") &&
            !intake::EqualsNoCase(order, u"A")) {
            refuse(u"Operator 'SortBy' has invalid SortOrder '" + order + u"'.");
            continue;
        }
        m_sortBy.emplace_back(field, descending);
    }
    return ok;
}
