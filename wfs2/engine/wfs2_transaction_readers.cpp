// The readers of the Transaction actions Insert, Update, Replace and Delete: each fills its
// record's value names and values and its query filter.
#include <optional>
#include <utility>

#include "core/bstring.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/gml/read_geometry.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/request_checks.h"

using filter_reading::Children;
using filter_reading::ElementLocalName;
using filter_reading::ElementText;

namespace {

bool HasEntries(const ExceptionReport* report) {
    return report && !report->Empty();
}

void AddEntry(ExceptionReport* report, const char16_t* source, std::u16string text) {
    if (report) report->Add(source, u"InvalidParameterValue", u"Unknown", std::move(text), u"400");
}

// An entry about one name of the request, which its locator names.
void AddNameEntry(ExceptionReport* report, const char16_t* source, const std::u16string& name,
                  std::u16string text) {
    if (report) report->Add(source, u"InvalidParameterValue", name, std::move(text), u"400");
}

bool IsGmlNamespace(std::u16string_view uri) {
    return uri == u"http://www.opengis.net/gml" || uri == u"http://www.opengis.net/gml/3.2";
}

// The namespace the prefix of a name written as text (a type name, a value reference) is bound
// to where the reader stands: empty for a name without prefix, none when the request declares
// the prefix nowhere.
std::optional<std::u16string> PrefixNamespace(IXMLReader* reader, std::u16string_view name) {
    const std::u16string written = intake::Trim(name);
    const size_t colon = written.find(u':');
    if (colon == std::u16string::npos) return std::u16string();
    const std::u16string prefix = written.substr(0, colon);
    ComPtr<IXMLReaderNamespaces> namespaces = ComPtr<IXMLReader>(reader).As<IXMLReaderNamespaces>();
    BString declarations;
    if (!namespaces || FAILED(namespaces->get_NamespacesInScope(declarations.Put())))
        return std::nullopt;
    // " xmlns:p='uri'" one after another, the innermost binding of each prefix.
    const std::u16string_view text = declarations.View();
    const std::u16string_view opening = u" xmlns:";
    for (size_t at = text.find(opening); at != std::u16string_view::npos;
         at = text.find(opening, at + 1)) {
        const size_t start = at + opening.size();
        const size_t equals = text.find(u'=', start);
        if (equals == std::u16string_view::npos || equals + 1 >= text.size()) break;
        const char16_t quote = text[equals + 1];
        const size_t close = text.find(quote, equals + 2);
        if (close == std::u16string_view::npos) break;
        if (text.substr(start, equals - start) == prefix)
            return std::u16string(text.substr(equals + 2, close - equals - 2));
        at = close;
    }
    return std::nullopt;
}

// Why a type or property in that namespace is none of the service's; empty when it is. A name
// in GML's namespace is one of GML's own properties, which no column stores.
std::u16string ForeignNamespace(std::u16string_view uri, const std::u16string& serviceUri,
                                const std::u16string& written, const char16_t* what) {
    if (uri == serviceUri) return {};
    if (IsGmlNamespace(uri))
        return u"The " + std::u16string(what) + u" '" + written +
               u"' is GML's own, which the service does not store.";
    return u"The " + std::u16string(what) + u" '" + written +
           u"' is not in the service's namespace ('" + serviceUri + u"').";
}

// Why a name written as text is none of the service's: its prefix is declared nowhere, or bound
// to another namespace. A name without prefix is the service's.
std::u16string ForeignWrittenName(IXMLReader* reader, std::u16string_view name,
                                  const std::u16string& serviceUri, const char16_t* what) {
    const std::u16string written = intake::Trim(name);
    const std::optional<std::u16string> uri = PrefixNamespace(reader, written);
    if (!uri)
        return u"The prefix of the " + std::u16string(what) + u" '" + written +
               u"' is not declared in the request.";
    if (uri->empty()) return {};
    return ForeignNamespace(*uri, serviceUri, written, what);
}

// The element's name as the request writes it, prefix and all.
std::u16string WrittenElementName(IXMLReader* reader) {
    BString prefix;
    const std::u16string local = ElementLocalName(reader);
    if (FAILED(reader->get_Prefix(prefix.Put())) || prefix.IsEmpty()) return local;
    return std::u16string(prefix.View()) + u":" + local;
}

std::u16string NamespaceOf(IXMLReader* reader) {
    BString uri;
    if (FAILED(reader->get_NamespaceURI(uri.Put()))) return {};
    return std::u16string(uri.View());
}

// The type name of an Update or Delete: typeName, else typeNames.
std::u16string ActionTypeName(IXMLReader* reader) {
    std::u16string typeName = ReadAttribute(reader, nullptr, u"typeName");
    if (typeName.empty()) typeName = ReadAttribute(reader, nullptr, u"typeNames");
    return typeName;
}

// The property a value reference names, without the index step "[1]" that minimum XPath
// allows after it: a property holds one value, so any other index names nothing.
bool StripFirstIndexStep(std::u16string_view reference, std::u16string& name) {
    std::u16string text = intake::Trim(reference);
    if (!text.empty() && text.back() == u']') {
        const size_t open = text.rfind(u'[');
        if (open == std::u16string::npos) return false;
        const std::u16string index = intake::Trim(text.substr(open + 1, text.size() - open - 2));
        const size_t digits = index.find_first_not_of(u'0');
        if (digits == std::u16string::npos || index.substr(digits) != u"1") return false;
        text = intake::Trim(text.substr(0, open));
    }
    name = std::move(text);
    return true;
}

}  // namespace

bool WFS2Query::ReadGeometryValue(IXMLReader* reader, const char16_t* source, Variant& value) {
    const long children = countChildElements(reader);
    if (children == 0) {
        // An empty geometry property asks for no geometry; a text is no geometry at all.
        if (!LocalName(ElementText(reader)).empty()) {
            AddEntry(m_report, source,
                     u"The geometry property '" + ElementLocalName(reader) +
                         u"' holds no GML geometry.");
            return false;
        }
        value = Variant::Null();
        return true;
    }
    if (children > 1) {
        AddEntry(m_report, source,
                 u"The geometry property '" + ElementLocalName(reader) +
                     u"' holds more than one geometry.");
        return false;
    }
    Children child(reader);
    ComPtr<IGeometry> geometry;
    if (!readGeometry(reader, geometry, m_config.Get(), m_version,
                      DefaultGeometrySrsName(m_layerCatalog, m_typeName, m_srsName), m_report))
        return false;
    value = Variant(static_cast<IUnknown*>(geometry.Get()));
    return true;
}

bool WFS2Query::readInsertPOST(IXMLReader* reader) {
    m_srsName = ReadAttribute(reader, nullptr, u"srsName");
    validateSrsName(m_srsName, m_report);
    if (countChildElements(reader) == 0) {
        AddEntry(m_report, u"readInsertPOST", u"Operator 'Insert' has no operands.");
        return false;
    }
    bool result = true;
    {
        Children child(reader);
        for (bool more = child.Entered(); more; more = child.Next()) {
            const std::u16string localName = ElementLocalName(reader);
            // Each feature is stored in the table of its own type. A feature of another
            // namespace is none of the service's: its properties would all be passed over and
            // an empty row stored.
            std::u16string typeName;
            if (NamespaceOf(reader) != m_namespaceURI) {
                AddEntry(m_report, u"readInsertPOST",
                         u"Operator 'Insert' has invalid operand '" + localName + u"'.");
                result = false;
                continue;
            }
            if (!HasEntries(m_report) && m_layerCatalog)
                typeName = m_layerCatalog->validateTypeName(localName, m_report);
            if (m_typeName.empty()) m_typeName = typeName;
            if (HasEntries(m_report) || typeName.empty()) {
                AddEntry(m_report, u"readInsertPOST",
                         u"Operator 'Insert' has invalid operand '" + localName + u"'.");
                result = false;
                continue;
            }
            m_featureStarts.push_back(m_valueNames.size());
            m_featureTypes.push_back(typeName);
            if (!readAttributes(reader, typeName)) result = false;
        }
    }
    m_requestType = u"Insert";
    return result;
}

bool WFS2Query::readAttributes(IXMLReader* reader, const std::u16string& typeName) {
    const std::u16string geometryField =
        m_layerCatalog ? m_layerCatalog->GetGeometryFieldName(typeName) : std::u16string();
    const std::u16string table =
        m_layerCatalog ? m_layerCatalog->GetTableName(typeName) : std::u16string();
    if (countChildElements(reader) == 0) {
        AddEntry(m_report, u"readAttributes", u"m_requestType has no attribute.");
        return false;
    }
    bool result = true;
    Children child(reader);
    for (bool more = child.Entered(); more; more = child.Next()) {
        const std::u16string localName = ElementLocalName(reader);
        const std::u16string uri = NamespaceOf(reader);
        // The envelope follows from the geometry; any other property outside the service's
        // namespace (GML's name, description or identifier, a foreign or unqualified name)
        // would be lost, so it is refused.
        if (localName == u"boundedBy" && IsGmlNamespace(uri)) continue;
        const std::u16string written = WrittenElementName(reader);
        const std::u16string fault = ForeignNamespace(uri, m_namespaceURI, written, u"property");
        if (!fault.empty()) {
            AddNameEntry(m_report, u"readAttributes", written, fault);
            result = false;
            continue;
        }
        const std::u16string field =
            m_layerCatalog ? m_layerCatalog->GetFieldName(table, localName) : std::u16string();
        if (field.empty()) {
            AddEntry(m_report, u"readAttributes", u"Invalid attribute '" + localName + u"'.");
            result = false;
            continue;
        }
        Variant value;
        if (field == geometryField) {
            if (!ReadGeometryValue(reader, u"readAttributes", value)) result = false;
        } else {
            value = Variant(std::u16string_view(ElementText(reader)));
        }
        m_valueNames.push_back(field);
        m_values.push_back(std::move(value));
    }
    return result;
}

bool WFS2Query::CheckActionTypeName(IXMLReader* reader, const char16_t* source) {
    const std::u16string typeName = ActionTypeName(reader);
    const std::u16string fault =
        ForeignWrittenName(reader, typeName, m_namespaceURI, u"feature type");
    if (fault.empty()) return true;
    AddNameEntry(m_report, source, intake::Trim(typeName), fault);
    return false;
}

bool WFS2Query::readUpdatePOST(IXMLReader* reader) {
    m_srsName = ReadAttribute(reader, nullptr, u"srsName");
    validateSrsName(m_srsName, m_report);
    if (!CheckActionTypeName(reader, u"readUpdatePOST")) return false;
    m_typeName = m_layerCatalog ? m_layerCatalog->validateTypeName(ActionTypeName(reader), m_report)
                                : std::u16string();
    if (HasEntries(m_report)) return false;
    if (countChildElements(reader) == 0) {
        AddEntry(m_report, u"readUpdatePOST", u"Operator 'Update' has no operands.");
        return false;
    }
    const std::u16string table = m_layerCatalog->GetTableName(m_typeName);
    bool result = true;
    {
        Children child(reader);
        for (bool more = child.Entered(); more; more = child.Next()) {
            if (IsWfsElement(reader, u"Property")) {
                std::u16string name;
                Variant value;
                if (!readProperty(reader, m_typeName, name, value)) {
                    result = false;
                    continue;
                }
                const std::u16string field = m_layerCatalog->GetFieldName(table, name);
                if (field.empty()) {
                    AddEntry(m_report, u"readUpdatePOST",
                             u"Operator 'Update' has invalid attribute '" + name + u"'.");
                    result = false;
                    continue;
                }
                m_valueNames.push_back(field);
                m_values.push_back(std::move(value));
            } else if (IsFilterElement(reader, u"Filter")) {
                if (!TranslateFilter(reader, m_typeName, true)) result = false;
            } else {
                AddEntry(
                    m_report, u"readUpdatePOST",
                    u"Operator 'Update' has invalid operand '" + ElementLocalName(reader) + u"'.");
                result = false;
            }
        }
    }
    m_requestType = u"Update";
    return result;
}

bool WFS2Query::readProperty(IXMLReader* reader, const std::u16string& typeName,
                             std::u16string& name, Variant& value) {
    name.clear();
    // A Property without a Value sets the property to null, as clients send for empty fields.
    const long children = countChildElements(reader);
    bool ok = children == 1 || children == 2;
    if (ok) {
        Children child(reader);
        // WFS 1.1.0 names the property with wfs:Name, 2.0 with wfs:ValueReference.
        if (IsWfsElement(reader, u"ValueReference") || IsWfsElement(reader, u"Name"))
            ok = StripFirstIndexStep(ElementText(reader), name);
        else
            ok = false;
        if (ok) {
            const std::u16string fault =
                ForeignWrittenName(reader, name, m_namespaceURI, u"property");
            if (!fault.empty()) {
                AddNameEntry(m_report, u"readProperty", name, fault);
                return false;
            }
        }
        if (ok && children == 1) {
            value = Variant::Null();
        } else if (ok && child.Next() && IsWfsElement(reader, u"Value")) {
            // The property is the geometry when its name resolves to the geometry field, with
            // or without a prefix.
            const std::u16string field =
                m_layerCatalog
                    ? m_layerCatalog->GetFieldName(m_layerCatalog->GetTableName(typeName), name)
                    : std::u16string();
            const std::u16string geometryField =
                m_layerCatalog ? m_layerCatalog->GetGeometryFieldName(typeName) : std::u16string();
            if (!field.empty() && field == geometryField) {
                if (!ReadGeometryValue(reader, u"readProperty", value)) return false;
            } else {
                value = Variant(std::u16string_view(ElementText(reader)));
            }
        } else {
            ok = false;
        }
    }
    if (ok) return true;
    AddEntry(m_report, u"readProperty", u"Operator 'readProperty' has invalid operands.");
    return false;
}

bool WFS2Query::readReplacePOST(IXMLReader* reader) {
    m_srsName = ReadAttribute(reader, nullptr, u"srsName");
    validateSrsName(m_srsName, m_report);
    if (countChildElements(reader) == 0) {
        AddEntry(m_report, u"readReplacePOST", u"Operator 'Replace' has no operands.");
        return false;
    }
    bool result = true;
    {
        Children child(reader);
        m_typeName = m_layerCatalog
                         ? m_layerCatalog->validateTypeName(ElementLocalName(reader), m_report)
                         : std::u16string();
        if (HasEntries(m_report)) return false;
        for (bool more = child.Entered(); more; more = child.Next()) {
            if (IsElementNamed(reader, m_typeName) && NamespaceOf(reader) != m_namespaceURI) {
                // A feature of another namespace is none of the service's.
                const std::u16string written = WrittenElementName(reader);
                AddNameEntry(m_report, u"readReplacePOST", written,
                             ForeignNamespace(NamespaceOf(reader), m_namespaceURI, written,
                                              u"feature type"));
                result = false;
            } else if (IsElementNamed(reader, m_typeName)) {
                if (!readAttributes(reader, m_typeName)) result = false;
            } else if (IsFilterElement(reader, u"Filter")) {
                if (!TranslateFilter(reader, m_typeName, true)) result = false;
            } else {
                AddEntry(
                    m_report, u"readReplacePOST",
                    u"Operator 'Replace' has invalid operand '" + ElementLocalName(reader) + u"'.");
                result = false;
            }
        }
    }
    m_requestType = u"Replace";
    return result;
}

bool WFS2Query::readDeletePOST(IXMLReader* reader) {
    m_srsName = ReadAttribute(reader, nullptr, u"srsName");
    validateSrsName(m_srsName, m_report);
    if (!CheckActionTypeName(reader, u"readDeletePOST")) return false;
    m_typeName = m_layerCatalog ? m_layerCatalog->validateTypeName(ActionTypeName(reader), m_report)
                                : std::u16string();
    if (HasEntries(m_report)) return false;
    bool result = true, filtered = false;
    if (countChildElements(reader) > 0) {
        Children child(reader);
        for (bool more = child.Entered(); more; more = child.Next()) {
            if (!IsFilterElement(reader, u"Filter")) continue;
            filtered = true;
            if (!TranslateFilter(reader, m_typeName, true)) result = false;
        }
    }
    if (!filtered) {
        // Without a filter the Delete would empty the whole table.
        AddEntry(m_report, u"readDeletePOST", u"Operator 'Delete' has no Filter.");
        return false;
    }
    if (!m_queryFilter) return false;
    m_requestType = u"Delete";
    return result;
}
