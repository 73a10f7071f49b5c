// GetPropertyValue: the features selected as GetFeature selects them, written as one GML 3.2
// document in memory, and the request's valueReference evaluated over it as XPath.
#include <cstdint>

#include "com/factory.h"
#include "core/bstring.h"
#include "core/request_deadline.h"
#include "wfs2/engine/engine_xml.h"
#include "wfs2/engine/property_value_writer.h"
#include "wfs2/engine/value_reference.h"
#include "wfs2/engine/wfs2_common_request.h"
#include "wfs2/engine/wfs2_query.h"
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/engine_helpers.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "wfs2/intake/layer_catalog.h"
#include "wfs2/intake/number_text.h"
#include "xml/dom.h"

namespace {

// Bound to the service's namespace whatever the request binds, to tell feature properties.
constexpr std::u16string_view kOwnPrefix = u"ostrel_property_owner";

// Adds one declaration in the form that SelectionNamespaces takes: prefix p and URI urn:a give
// xmlns:p='urn:a'. The leading blank lets calls follow one another on the same string.
void AppendDeclaration(std::u16string& out, std::u16string_view prefix, std::u16string_view uri) {
    // The quote the URI does not hold; selection namespaces are not unescaped.
    const char16_t quote = uri.find(u'\'') == std::u16string_view::npos ? u'\'' : u'"';
    out += u" xmlns:";
    out += prefix;
    out += u'=';
    out += quote;
    out += uri;
    out += quote;
}

// The prefixed namespace declarations of the request: those in scope at its root, then those
// its queries add (a GET's NAMESPACES parameter lands there).
std::u16string RequestNamespaces(const std::u16string& requestText) {
    // Stays empty when the text cannot be opened as XML. The caller's own bindings then apply
    // alone.
    std::u16string declarations;
    ComPtr<IXMLReader> reader = OpenXmlReaderQuietly(requestText);
    ComPtr<IXMLReaderNamespaces> namespaces = reader ? reader.As<IXMLReaderNamespaces>() : nullptr;
    if (!namespaces) return declarations;
    BString text;
    // Asked while the reader still stands on the root, since walking the children below moves it
    // and the scope moves with it.
    if (SUCCEEDED(namespaces->get_NamespacesInScope(text.Put()))) declarations += text.View();
    std::u16string inQueries;
    if (countChildElements(reader.Get()) > 0) {
        filter_reading::Children child(reader.Get());
        for (bool more = child.Entered(); more; more = child.Next()) {
            BString own;
            // What is in scope at a child includes what it inherits, so a root binding can appear
            // here again; the order of the return value settles which one counts.
            if (SUCCEEDED(namespaces->get_NamespacesInScope(own.Put()))) inQueries += own.View();
        }
    }
    // Registered later, the root's bindings win over the queries'.
    return inQueries + declarations;
}

// The text of one wfs:member for a selected node. A feature property holding an element (a
// geometry) gives that element; any other element with element content gives itself; the rest
// gives its text, escaped.
std::u16string MemberValue(IXMLDOMNode* node) {
    // Works only on a document whose SelectionNamespaces bind kOwnPrefix, as
    // EvaluateValueReference does before it loads the text.
    std::u16string value;
    ComPtr<IXMLDOMNode> firstChild;
    // A search without a match answers S_FALSE, which counts as success, so the result is compared
    // with S_OK. Attributes, text nodes and simple properties have no child element and go on to
    // the text branch at the end.
    if (node->selectSingleNode(u"*", firstChild.Put()) == S_OK && firstChild) {
        // A property is an element of the service's namespace whose parent is in that namespace
        // too. A feature fails the test, because its parent is a wfs:member, or no element at all
        // when the feature is the root.
        const std::u16string property = u"self::" + std::u16string(kOwnPrefix) + u":*[parent::" +
                                        std::u16string(kOwnPrefix) + u":*]";
        ComPtr<IXMLDOMNode> self;
        const bool isProperty =
            node->selectSingleNode(property.c_str(), self.Put()) == S_OK && self;
        ComPtr<IXMLDOMNodeList> parts;
        if (isProperty) {
            // The property's own tags are dropped and its child elements are joined in document
            // order, so a geometry property gives the bare gml element.
            if (SUCCEEDED(node->selectNodes(u"*", parts.Put())) && parts) {
                LONG count = 0;
                parts->get_length(&count);
                for (LONG i = 0; i < count; ++i) {
                    ComPtr<IXMLDOMNode> part;
                    BString xml;
                    if (parts->get_item(i, part.Put()) == S_OK && part &&
                        SUCCEEDED(part->get_xml(xml.Put())))
                        value += xml.View();
                }
            }
            return value;
        }
        BString xml;
        // The XML of a node is already markup, so it is taken as it is; escaping it would turn its
        // tags into text.
        if (SUCCEEDED(node->get_xml(xml.Put()))) value.assign(xml.View());
        return value;
    }
    BString text;
    // get_text resolves entities, so a value stored as a&amp;b comes back as a&b and has to be
    // escaped again before it goes into the answer.
    if (SUCCEEDED(node->get_text(text.Put()))) intake::AppendXmlEscaped(value, text.View());
    return value;
}

}  // namespace

// Refuses a reference only when it surely names an unknown property of the service. Whatever
// cannot be judged here returns true and is left to the XPath evaluation, which also reports the
// empty reference.
bool WFS2Server::CheckValueReferenceProperty(const std::u16string& reference,
                                             const std::vector<std::unique_ptr<WFS2Query>>& records,
                                             ExceptionReport& report) const {
    if (reference.empty() || IsAbsoluteValueReference(reference) || !m_layerCatalog) return true;
    const ValueReferenceSteps steps = SplitValueReference(reference);
    // Only names of the service's own namespace (or unprefixed ones) are known properties.
    auto ownName = [&](const std::u16string& step) -> std::u16string {
        // Compares the part before the colon with the service's prefix. With the prefix app,
        // app:name and name go on to PlainStepName, while gml:name gives the empty text, meaning
        // not ours to judge.
        const size_t colon = step.find(u':');
        if (colon != std::u16string::npos && step.compare(0, colon, m_appSchemaPrefix) != 0)
            return {};
        return PlainStepName(step);
    };
    // The first step may name the feature type instead of a property. For the type Road, Road/name
    // is checked by its second step, name, while the reference name is checked as it stands.
    std::u16string name = ownName(steps.first);
    for (const std::unique_ptr<WFS2Query>& record : records)
        if (!name.empty() && name == record->GetTypeName()) {
            name = ownName(steps.second);
            break;
        }
    // Empty when the step belongs to another namespace, or when the reference names the type and
    // no property after it.
    if (name.empty()) return true;
    // The name goes to its field and back, and must return unchanged: XPath compares names
    // exactly, so a spelling that only the field lookup accepts would select nothing. One type
    // that has the property is enough when several are queried.
    for (const std::unique_ptr<WFS2Query>& record : records) {
        const std::u16string table = m_layerCatalog->GetTableName(record->GetTypeName());
        if (m_layerCatalog->GetPropertyName(table, m_layerCatalog->GetFieldName(table, name)) ==
            name)
            return true;
    }
    report.Add(u"GetPropertyValue", u"InvalidParameterValue", u"valueReference",
               u"The valueReference '" + reference + u"' names no property of the type.", u"400");
    return false;
}

// The configured limit in bytes. A missing, unreadable, zero or negative setting gives the
// default. The sign is tested before the cast, because -1 as an unsigned number would be a limit
// of about 1.8e19.
uint64_t WFS2Server::PropertyValueDocumentLimit() const {
    long configured = 0;
    if (intake::ParseLong(intake::Trim(GetProperty(m_config.Get(), kPropertyValueLimitKey)),
                          configured) &&
        configured > 0)
        return static_cast<uint64_t>(configured);
    return kDefaultPropertyValueLimit;
}

// The features are first written as a complete GML document and only then searched, so memory
// holds that document, its DOM and the gathered members. This is why the writer has a limit. The
// answer is assembled last, when the number of values for its start tag is known.
void WFS2Server::GetPropertyValue(const std::u16string& requestText, ExceptionReport& report,
                                  std::u16string& contentType, IXMLStringStream* stream) {
    WFS2CommonRequest request;
    std::vector<std::unique_ptr<WFS2Query>> records;
    readCommonRequest(requestText, report, request, records);
    if (!report.Empty()) return;
    // Done before any query runs, so a misspelt property costs no database work.
    if (!CheckValueReferenceProperty(request.m_valueReference, records, report)) return;

    PropertyValueWriter writer(PropertyValueDocumentLimit());
    writer.SetWorkFolder(m_outputFolder);
    long numberMatched = 0, numberReturned = 0;
    ExecuteQueries(request, records, report, writer, numberMatched, numberReturned);
    // Tested before the content is used: the writer dropped the features after the limit, so
    // values taken from this document would be silently incomplete.
    if (writer.Overflowed()) {
        report.Add(u"GetPropertyValue", u"OpearationProcessingFailed", u"Unknown",
                   u"The features selected make a document larger than the limit of " +
                       FormatInt(static_cast<long>(writer.Limit())) + u" bytes (" +
                       std::u16string(kPropertyValueLimitKey) +
                       u"); select fewer features, for example with count.",
                   u"403");
        return;
    }
    std::u16string document;
    writer.GetContent(document);

    std::u16string members;
    // The collection counts the values it holds, not the features they came from.
    numberReturned = 0;
    EvaluateValueReference(document, request, RequestNamespaces(requestText), members,
                           numberReturned, report);
    document.clear();
    // clear alone keeps the capacity. This asks for the memory back before the answer, which can
    // be large too, is built beside it.
    document.shrink_to_fit();

    std::u16string text;
    // The 1024 is room for the frame around the members, so that the large text is seldom moved
    // while it grows.
    text.reserve(members.size() + 1024);
    text +=
        u"\n<wfs:ValueCollection xmlns:wfs=\"http://www.opengis.net/wfs/2.0\"\n"
        u" xmlns:ows=\"http://www.opengis.net/ows/1.1\"\n"
        u" xmlns:ogc=\"http://www.opengis.net/ogc\"\n"
        u" xmlns:gml=\"http://www.opengis.net/gml/3.2\"\n"
        u" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"\n"
        u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
        u" xmlns:";
    text += m_appSchemaPrefix;
    text += u"=\"";
    intake::AppendXmlEscaped(text, m_appSchemaURI);
    text +=
        u"\"\n xsi:schemaLocation=\"http://www.opengis.net/wfs/2.0 "
        u"http://schemas.opengis.net/wfs/2.0/wfs.xsd ";
    intake::AppendXmlEscaped(text, m_appSchemaURI);
    text += u' ';
    intake::AppendXmlEscaped(text, m_endPoint);
    text += u"?service=wfs&amp;version=2.0.0&amp;request=DescribeFeatureType\"\n timeStamp=\"";
    intake::AppendXmlEscaped(text, GetTimeStamp(request.m_version));
    text += u"\"\n numberMatched=\"";
    // Still the number from ExecuteQueries, unlike numberReturned after it, which now counts
    // wfs:member elements.
    AppendInt(text, numberMatched);
    text += u"\"\n numberReturned=\"";
    AppendInt(text, numberReturned);
    text += u"\"\n>\n";
    // MemberValue has already escaped these or taken them as XML, so they are appended unchanged.
    text += members;
    text += u"</wfs:ValueCollection>";
    if (FAILED(WriteDocumentText(stream, text, false)))
        report.Add(u"GetPropertyValue", u"OpearationProcessingFailed", u"Unknown",
                   u"The response could not be written.", u"403");
    contentType = u"application/xml";
}

// Loads the document into a DOM, runs the reference and appends one wfs:member for each node
// found. It adds to members and numberReturned without resetting them. False means that an error
// is in the report; a reference that finds nothing is no error and returns true with no member
// added.
bool WFS2Server::EvaluateValueReference(const std::u16string& document,
                                        const WFS2CommonRequest& request,
                                        std::u16string_view requestNamespaces,
                                        std::u16string& members, long& numberReturned,
                                        ExceptionReport& report) {
    if (request.m_valueReference.empty()) {
        report.Add(u"Unknown", u"InvalidParameterValue", u"VALUEREFERENCE",
                   u"Required parameter 'VALUEREFERENCE' is empty.", u"400");
        return false;
    }
    ComPtr<IXMLDOMDocument2> dom;
    if (FAILED(KwCreateXML(CLSID_FreeThreadedDOMDocument60, dom)) || !dom) {
        report.Add(u"Unknown", u"OpearationProcessingFailed", u"Unknown", u"Xml parser failed.",
                   u"403");
        return false;
    }
    // These options steer the parsing, so they are set before loadXML. Without validation and
    // externals the schemas named in the document are neither fetched nor applied.
    dom->put_validateOnParse(VARIANT_FALSE);
    dom->put_resolveExternals(VARIANT_FALSE);
    // Values are the data's, blanks at either end included.
    dom->put_preserveWhiteSpace(VARIANT_TRUE);
    dom->put_async(VARIANT_FALSE);
    // The document is GML 3.2, so gml names that namespace; the request's own bindings come
    // next and may rebind a prefix.
    std::u16string namespaces;
    // The order of the declarations matters, since a later binding of a prefix replaces an earlier
    // one.
    AppendDeclaration(namespaces, u"wfs", u"http://www.opengis.net/wfs/2.0");
    AppendDeclaration(namespaces, u"gml", u"http://www.opengis.net/gml/3.2");
    AppendDeclaration(namespaces, m_appSchemaPrefix, m_appSchemaURI);
    namespaces += requestNamespaces;
    // Last of all, so that no binding of the request can take this prefix away. MemberValue and
    // the qualified path below rely on it.
    AppendDeclaration(namespaces, kOwnPrefix, m_appSchemaURI);
    Variant language(u"XPath"), selection(namespaces.c_str());
    dom->setProperty(u"SelectionLanguage", language);
    dom->setProperty(u"SelectionNamespaces", selection);

    VARIANT_BOOL loaded = VARIANT_FALSE;
    ComPtr<IXMLDOMNode> root;
    // A document that does not parse makes loadXML answer S_FALSE, which FAILED lets through, so
    // the flag is tested as well.
    if (FAILED(dom->loadXML(document.c_str(), &loaded)) || loaded == VARIANT_FALSE ||
        dom->get_documentElement(root.Put()) != S_OK || !root) {
        report.Add(u"Unknown", u"OpearationProcessingFailed", u"Unknown",
                   u"Can't read XML document for XPath.", u"403");
        return false;
    }
    // A relative reference is evaluated against each selected feature, as WFS 2.0 asks; one
    // that starts at the root searches the whole collection.
    auto addMembers = [&](IXMLDOMNodeList* nodes) {
        LONG count = 0;
        nodes->get_length(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IXMLDOMNode> node;
            if (nodes->get_item(i, node.Put()) != S_OK || !node) continue;
            members += u"  <wfs:member>";
            members += MemberValue(node.Get());
            members += u"</wfs:member>\n";
            ++numberReturned;
        }
    };
    // Returns false so that a failing branch can report and leave in one statement.
    auto refuse = [&] {
        report.Add(u"GetPropertyValue", u"InvalidParameterValue", u"valueReference",
                   u"Can't execute XPath.", u"400");
        return false;
    };
    // Evaluated once and as the request wrote it. One search gives each node once, however many
    // features the document holds.
    if (IsAbsoluteValueReference(request.m_valueReference)) {
        ComPtr<IXMLDOMNodeList> nodes;
        if (FAILED(root->selectNodes(request.m_valueReference.c_str(), nodes.Put())) || !nodes)
            return refuse();
        addMembers(nodes.Get());
        return true;
    }
    // In XPath 1.0 a name without a prefix means no namespace, while the features' elements are in
    // the service's. The reference is therefore rewritten with kOwnPrefix before it is run.
    const std::u16string path = QualifyValueReference(request.m_valueReference, kOwnPrefix);
    // A GetFeatureById document is the feature itself.
    BString rootName;
    root->get_nodeName(rootName.Put());
    // Chooses where the features are: below wfs:member in a collection, or the root element itself
    // when it is anything else.
    const bool collection = LocalName(rootName.View()) == u"FeatureCollection";
    ComPtr<IXMLDOMNodeList> features;
    if (FAILED(root->selectNodes(collection ? u"wfs:member/*" : u"self::*", features.Put())) ||
        !features)
        return refuse();
    // A reference whose first step names the feature's type starts above the feature.
    const std::u16string firstName =
        PlainStepName(SplitValueReference(request.m_valueReference).first);
    LONG count = 0;
    features->get_length(&count);
    // Each feature's evaluation has its own operation budget, so the loop asks the time itself;
    // the request's time-limit report replaces whatever was gathered.
    for (LONG i = 0; i < count && !RequestDeadlinePassed(); ++i) {
        ComPtr<IXMLDOMNode> feature;
        if (features->get_item(i, feature.Put()) != S_OK || !feature) continue;
        BString qualified;
        feature->get_nodeName(qualified.Put());
        const bool fromMember = !firstName.empty() && LocalName(qualified.View()) == firstName;
        ComPtr<IXMLDOMNodeList> nodes;
        // A failure here is taken as a fault of the reference, so it refuses the whole request
        // instead of skipping the feature.
        if (FAILED(feature->selectNodes((fromMember ? u"parent::*/" + path : path).c_str(),
                                        nodes.Put())) ||
            !nodes)
            return refuse();
        addMembers(nodes.Get());
    }
    return true;
}
