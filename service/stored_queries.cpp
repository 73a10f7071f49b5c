// Stored queries of the classic engine: ListStoredQueries, DescribeStoredQueries and the
// expansion of a GetFeature that names a stored query, all read from the stored-query file that
// "pathToStoredQueryFile" names (a path, or a file, http or https URL). The file is read anew on
// every request; its DOM never loads DTDs or external entities.
#include <string>

#include "com/errorinfo.h"
#include "com/factory.h"
#include "core/case_map.h"
#include "core/delimited_list.h"
#include "core/variant.h"
#include "gml/gml_utils.h"
#include "service/capabilities_blocks.h"
#include "service/ostrel.h"
#include "service/stored_queries.h"
#include "xml/dom.h"
#include "xml/xml.h"
#include "xml/xml_escape.h"

namespace {

constexpr OLECHAR kTag[] = u"Ostrel.StoredQueries";
constexpr OLECHAR kWfs20Schema[] = u"http://schemas.opengis.net/wfs/2.0/wfs.xsd";
// Written when a QueryExpressionText has no language attribute or an empty one.
constexpr OLECHAR kDefaultLanguage[] = u"urn:ogc:def:queryLanguage:OGC-WFS::WFSQueryExpression";
// Definitions are found in the WFS 1.x namespace and in WFS 2.0's own.
constexpr OLECHAR kDefinitions[] =
    u"wfs:StoredQueryList/wfs:StoredQueryDefinition|wfs2:StoredQueryList/"
    u"wfs2:StoredQueryDefinition";

// A null node gives an empty text, so the result of a ChildOf that found nothing can be passed
// straight in.
BString NodeText(IXMLDOMNode* node) {
    BString text;
    if (node) node->get_text(text.Put());
    return text;
}

// The text of an attribute of an element; null when absent.
BString AttributeOf(IXMLDOMNode* node, const OLECHAR* name) {
    ComPtr<IXMLDOMNamedNodeMap> attributes;
    ComPtr<IXMLDOMNode> attribute;
    Variant value;
    // The DOM answers S_FALSE, which is a success code, when there are no attributes or none of
    // that name; hence the comparisons with S_OK instead of SUCCEEDED.
    if (node && node->get_attributes(attributes.Put()) == S_OK && attributes &&
        attributes->getNamedItem(name, attribute.Put()) == S_OK && attribute &&
        SUCCEEDED(attribute->get_nodeValue(value.Put())) && value.vt == VT_BSTR)
        return BString(BstrView(value.bstrVal));
    return BString();
}

// The first child of a definition of that local name, in either WFS namespace.
ComPtr<IXMLDOMNode> ChildOf(IXMLDOMNode* node, std::u16string_view localName) {
    // "Title" gives "wfs:Title|wfs2:Title". Both prefixes resolve through the SelectionNamespaces
    // that OpenDefinitions sets on the document, so the node must come from there.
    std::u16string xpath =
        u"wfs:" + std::u16string(localName) + u"|wfs2:" + std::u16string(localName);
    ComPtr<IXMLDOMNode> child;
    node->selectSingleNode(xpath.c_str(), child.Put());
    return child;
}

// The list stays null when the selection fails. LengthOf counts a null list as 0, so the loops
// over it simply do not run.
ComPtr<IXMLDOMNodeList> ChildrenOf(IXMLDOMNode* node, const OLECHAR* xpath) {
    ComPtr<IXMLDOMNodeList> list;
    node->selectNodes(xpath, list.Put());
    return list;
}

LONG LengthOf(IXMLDOMNodeList* list) {
    LONG n = 0;
    if (list) list->get_length(&n);
    return n;
}

// list must not be null. Callers keep to this by taking i from a loop bounded by LengthOf.
ComPtr<IXMLDOMNode> ItemOf(IXMLDOMNodeList* list, LONG i) {
    ComPtr<IXMLDOMNode> node;
    list->get_item(i, node.Put());
    return node;
}

// The definitions of the stored-query file: S_FALSE and none when the service has no file; a
// file that cannot be read fails (and is logged with its reason), so that no client takes a
// broken configuration for an empty list.
HRESULT OpenDefinitions(Ostrel& service, ComPtr<IXMLDOMDocument2>& document,
                        ComPtr<IXMLDOMNodeList>& definitions) {
    BString path = service.GetServiceProperty(u"pathToStoredQueryFile");
    // S_FALSE passes the FAILED tests of the callers and leaves definitions null.
    // ListStoredQueries and DescribeStoredQueries then write an empty response root, while
    // HasStoredQuery tests for S_OK itself.
    if (path.IsEmpty()) return S_FALSE;
    HRESULT hr = KwCreateXML(CLSID_DOMDocument60, document);
    if (FAILED(hr)) return hr;
    // With a synchronous load the whole file is parsed when load returns, so ok and the parse
    // error are final below.
    document->put_async(VARIANT_FALSE);
    document->put_validateOnParse(VARIANT_FALSE);
    document->put_resolveExternals(VARIANT_FALSE);
    document->put_preserveWhiteSpace(VARIANT_FALSE);
    // A file that contains a DTD fails to load and takes the error path below.
    document->setProperty(u"ProhibitDTD", Variant(true));
    VARIANT_BOOL ok = VARIANT_FALSE;
    hr = document->load(Variant(path.Get()), &ok);
    // A parse error can come back as S_FALSE with ok false, so testing hr alone would let a broken
    // file through as an empty document.
    if (FAILED(hr) || ok == VARIANT_FALSE) {
        ComPtr<IXMLDOMParseError> error;
        BString reason;
        if (SUCCEEDED(document->get_parseError(error.Put())) && error)
            error->get_reason(reason.Put());
        // The path and the parser's reason go to the log; the error reported to the caller names
        // neither.
        std::u16string line = u"The stored-query file '" + std::u16string(path.View()) +
                              u"' cannot be read: " + std::u16string(reason.View());
        service.Logger().LogMessage(1, kTag, 92007, line.c_str());
        return service.ReportError(
            E_FAIL, 0, u"The stored-query file of the service cannot be read.", IID_IOstrel);
    }
    // Binds the prefixes that the XPath expressions here use. It must come before the first
    // selection, because an expression with an unbound prefix fails instead of matching nothing.
    // The setting belongs to the document, so selections that start at its nodes use it too.
    std::u16string namespaces = u" xmlns:wfs='" + std::u16string(c_xml_ns_wfs) + u"' xmlns:wfs2='" +
                                std::u16string(c_xml_ns_wfs20) + u"' xmlns:fes='" +
                                std::u16string(c_xml_ns_fes) + u"' xmlns:gml='" +
                                std::u16string(c_xml_ns_gml) + u"'";
    document->setProperty(u"SelectionNamespaces", Variant(namespaces.c_str()));
    if (FAILED(hr = document->selectNodes(kDefinitions, definitions.Put()))) return hr;
    return S_OK;
}

// Starts the response root in the WFS 2.0 namespace, where these operations live.
HRESULT StartResponse(Ostrel& service, IXMLWriter* writer, IStream* stream,
                      const OLECHAR* rootName) {
    HRESULT hr;
    if (FAILED(hr = writer->SetOutput(stream))) return hr;
    if (FAILED(hr = writer->BeginDocument())) return hr;
    ComPtr<IXMLNamespaces> namespaces;
    ComPtr<IXMLAttributes> attributes;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlNamespaces, namespaces))) return hr;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlAttributes, attributes))) return hr;
    namespaces->Add(c_xml_nsprefix_wfs, c_xml_ns_wfs20);
    namespaces->Add(c_xml_nsprefix_fes, c_xml_ns_fes);
    namespaces->Add(c_xml_nsprefix_gml, c_xml_ns_gml32);
    namespaces->Add(c_xml_nsprefix_ows, c_xml_ns_ows11);
    namespaces->Add(c_xml_nsprefix_xsi, c_xml_ns_xsi);
    // Parameter types are XML Schema QNames.
    namespaces->Add(c_xml_nsprefix_xsd, c_xml_ns_xsd);
    namespaces->Add(c_xml_nsprefix_xlink, c_xml_ns_xlink);
    // Declared on the root, so that names with the service's own prefix resolve anywhere in the
    // response.
    namespaces->Add(service.AppSchemaPrefix().Get(), service.AppSchemaURI().Get());
    // xsi:schemaLocation takes pairs of a namespace and the place of its schema, parted by a
    // blank.
    std::u16string location = std::u16string(c_xml_ns_wfs20) + u" " + kWfs20Schema;
    attributes->Add(u"schemaLocation", c_xml_ns_xsi, location.c_str());
    // VARIANT_FALSE leaves the root open. The caller adds the children and closes it with its last
    // EndElement.
    return writer->StartElement(rootName, c_xml_ns_wfs20, attributes.Get(), namespaces.Get(),
                                VARIANT_FALSE);
}

// Writes one definition as a StoredQueryDescription: title and abstract, then parameters, then
// query expressions, the order that the WFS 2.0 schema sets. The elements are written in the WFS
// 2.0 namespace even when the definition uses the 1.x one; the query markup inside is copied with
// its own names.
HRESULT WriteDescription(IXMLWriter* writer, IXMLDOMNode* definition) {
    HRESULT hr;
    ComPtr<IXMLAttributes> attributes;
    if (FAILED(hr = KwCreateInstance(CLSID_XmlAttributes, attributes))) return hr;
    attributes->Add(u"id", nullptr, AttributeOf(definition, u"id").Get());
    if (FAILED(hr = writer->StartElement(u"StoredQueryDescription", c_xml_ns_wfs20,
                                         attributes.Get(), nullptr, VARIANT_FALSE)))
        return hr;
    // ChildOf finds the first child of each name, so further titles or abstracts are left out, and
    // an absent one writes no element.
    for (const OLECHAR* name : {u"Title", u"Abstract"}) {
        ComPtr<IXMLDOMNode> child = ChildOf(definition, name);
        if (child && FAILED(hr = WriteSimpleElement(writer, name, c_xml_ns_wfs20,
                                                    NodeText(child.Get()).Get())))
            return hr;
    }
    ComPtr<IXMLDOMNodeList> parameters = ChildrenOf(definition, u"wfs:Parameter|wfs2:Parameter");
    for (LONG i = 0, n = LengthOf(parameters.Get()); i < n; ++i) {
        ComPtr<IXMLDOMNode> parameter = ItemOf(parameters.Get(), i);
        // A new attribute list for each parameter, so that neither the description's id nor the
        // attributes of the parameter before carry over.
        if (FAILED(hr = KwCreateInstance(CLSID_XmlAttributes, attributes))) return hr;
        attributes->Add(u"name", nullptr, AttributeOf(parameter.Get(), u"name").Get());
        BString type = AttributeOf(parameter.Get(), u"type");
        // The xsd prefix of the default type is bound on the root by StartResponse.
        attributes->Add(u"type", nullptr, type.IsEmpty() ? u"xsd:string" : type.Get());
        // VARIANT_TRUE closes the element at once, which is why no EndElement follows, unlike the
        // other elements here.
        if (FAILED(hr = writer->StartElement(u"Parameter", c_xml_ns_wfs20, attributes.Get(),
                                             nullptr, VARIANT_TRUE)))
            return hr;
    }
    ComPtr<IXMLDOMNodeList> texts =
        ChildrenOf(definition, u"wfs:QueryExpressionText|wfs2:QueryExpressionText");
    for (LONG i = 0, n = LengthOf(texts.Get()); i < n; ++i) {
        ComPtr<IXMLDOMNode> text = ItemOf(texts.Get(), i);
        if (FAILED(hr = KwCreateInstance(CLSID_XmlAttributes, attributes))) return hr;
        BString returns = AttributeOf(text.Get(), u"returnFeatureTypes");
        BString language = AttributeOf(text.Get(), u"language");
        // WFS 2.0 requires both attributes, so they are written even when the file lacks them:
        // returnFeatureTypes empty, language with the default.
        attributes->Add(u"returnFeatureTypes", nullptr, returns.IsNull() ? u"" : returns.Get());
        attributes->Add(u"language", nullptr,
                        language.IsEmpty() ? kDefaultLanguage : language.Get());
        if (FAILED(hr = writer->StartElement(u"QueryExpressionText", c_xml_ns_wfs20,
                                             attributes.Get(), nullptr, VARIANT_FALSE)))
            return hr;
        // "*" selects child elements only, so comments and loose text around the queries are not
        // copied.
        ComPtr<IXMLDOMNodeList> queries = ChildrenOf(text.Get(), u"*");
        for (LONG q = 0, m = LengthOf(queries.Get()); q < m; ++q) {
            BString markup;
            ComPtr<IXMLDOMNode> query = ItemOf(queries.Get(), q);
            query->get_xml(markup.Put());
            // The markup is XML already; writing it as text would escape its tags. Its "${name}"
            // references stay as they are, since a description shows the template and
            // ExpandStoredQuery fills it.
            if (FAILED(hr = writer->WriteRaw(markup.Get()))) return hr;
        }
        if (FAILED(hr = writer->EndElement())) return hr;
    }
    return writer->EndElement();
}

// Whether a template's type names hold the requested one (without prefix and case).
bool NamesType(std::u16string_view typeNames, std::u16string_view requested) {
    // A request that names no type accepts any template, so the first one with type names is used.
    if (requested.empty()) return true;
    // requested is handled as one name, while typeNames is a list. Prefixes are dropped on both
    // sides: "app:Roads" matches a template for "gml:ROADS".
    BString wanted = GMLUtils::UnqualifyXmlName(BString(requested).Get());
    DelimitedList items(typeNames, u", ", true, true);
    for (const String& item : items) {
        BString name = GMLUtils::UnqualifyXmlName(BString(item.View()).Get());
        if (KwEqualsNoCase(name.View(), wanted.View())) return true;
    }
    return false;
}

// The value of a request parameter (the root's attributes), its name compared without case.
bool ParameterValue(IXMLAttributes* parameters, std::u16string_view name, BString* value) {
    LONG count = 0;
    parameters->get_Count(&count);
    // The first parameter of that name wins. One that is present with an empty value still gives
    // true, so callers can tell it from an absent one.
    for (LONG i = 0; i < count; ++i) {
        BString local;
        parameters->get_LocalName(i, local.Put());
        if (!KwEqualsNoCase(local.View(), name)) continue;
        parameters->get_Value(i, value->Put());
        return true;
    }
    return false;
}

}  // namespace

std::u16string SubstituteStoredQueryParameters(std::u16string_view text,
                                               IXMLAttributes* parameters) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "$" that ends the text or has no "{" after it is copied like any other character.
        if (text[i] != u'$' || i + 1 >= text.size() || text[i + 1] != u'{') {
            out += text[i];
            continue;
        }
        // In "<v>${id}</v>" the "$" is at i = 3 and close is 7, so the name is the 7 - 3 - 2 = 2
        // characters from index 5, "id". Setting i to close lets the loop go on at index 8, after
        // the "}".
        size_t close = text.find(u'}', i + 2);
        std::u16string_view name = text.substr(
            i + 2, close == std::u16string_view::npos ? std::u16string_view::npos : close - i - 2);
        BString value;
        // The value goes into XML markup, where a bare "<" or "&" would break the template. It is
        // appended to out and not scanned again, so a "${" inside a value stays text.
        if (parameters && ParameterValue(parameters, name, &value))
            XmlAppendEscaped(out, value.View());
        // An unclosed "${" has taken the rest of the text as its name, so nothing is left to copy.
        if (close == std::u16string_view::npos) break;
        i = close;
    }
    return out;
}

// Writes the id and title of each definition that has an id, in file order. A service without a
// stored-query file answers with an empty list.
HRESULT Ostrel::ListStoredQueries(IStream* stream) {
    ComPtr<IXMLWriter> writer;
    HRESULT hr = KwCreateInstance(CLSID_XmlWriter, writer);
    if (FAILED(hr)) return hr;
    ComPtr<IXMLDOMDocument2> document;
    ComPtr<IXMLDOMNodeList> definitions;
    // The file is opened before StartResponse touches the stream, so that a file that cannot be
    // read gives an error and not half a response.
    if (FAILED(hr = OpenDefinitions(*this, document, definitions))) return hr;
    if (FAILED(hr = StartResponse(*this, writer.Get(), stream, u"ListStoredQueriesResponse")))
        return hr;
    for (LONG i = 0, n = LengthOf(definitions.Get()); i < n; ++i) {
        ComPtr<IXMLDOMNode> definition = ItemOf(definitions.Get(), i);
        BString id = AttributeOf(definition.Get(), u"id");
        if (id.IsEmpty()) continue;  // nothing could name it
        ComPtr<IXMLAttributes> attributes;
        if (FAILED(hr = KwCreateInstance(CLSID_XmlAttributes, attributes))) return hr;
        attributes->Add(u"id", nullptr, id.Get());
        if (FAILED(hr = writer->StartElement(u"StoredQuery", c_xml_ns_wfs20, attributes.Get(),
                                             nullptr, VARIANT_FALSE)))
            return hr;
        // A definition without a title passes a null node here, which NodeText accepts.
        WriteSimpleElement(writer.Get(), u"Title", c_xml_ns_wfs20,
                           NodeText(ChildOf(definition.Get(), u"Title").Get()).Get());
        if (FAILED(hr = writer->EndElement())) return hr;
    }
    return writer->EndElement();
}

// Describes the requested definitions, or all of them when no id is given or reader is null. Ids
// from the parameter and from child elements are joined into one comma-separated string: "a,b" and
// a child "c" give "a,b,c".
HRESULT Ostrel::DescribeStoredQueries(IXMLReader* reader, IStream* stream) {
    ComPtr<IXMLWriter> writer;
    HRESULT hr = KwCreateInstance(CLSID_XmlWriter, writer);
    if (FAILED(hr)) return hr;
    // The ids: the KVP parameter as the GET conversion passes it, or StoredQueryId children.
    std::u16string requested;
    if (reader) {
        ComPtr<IXMLAttributes> attributes;
        reader->get_Attributes(attributes.Put());
        BString value;
        if (attributes && ParameterValue(attributes.Get(), u"storedquery_id", &value))
            requested = value.View();
        VARIANT_BOOL hasChildren = VARIANT_FALSE;
        reader->get_HasChildren(&hasChildren);
        if (hasChildren && SUCCEEDED(reader->EnterChildren())) {
            do {
                BString name, text;
                reader->get_LocalName(name.Put());
                // In a do-while loop, continue jumps to the condition, so NextSibling still moves
                // the reader on past other elements.
                if (name != u"StoredQueryId") continue;
                reader->get_Text(text.Put());
                if (!requested.empty()) requested += u',';
                requested += text.View();
            } while (SUCCEEDED(reader->NextSibling()));
            // Undoes EnterChildren, so the caller gets its reader back on the element it passed.
            reader->BackToParent();
        }
    }
    ComPtr<IXMLDOMDocument2> document;
    ComPtr<IXMLDOMNodeList> definitions;
    if (FAILED(hr = OpenDefinitions(*this, document, definitions))) return hr;
    if (FAILED(hr = StartResponse(*this, writer.Get(), stream, u"DescribeStoredQueriesResponse")))
        return hr;
    const LONG n = LengthOf(definitions.Get());
    DelimitedList ids(requested, u",", true, true);
    // Without an id WFS 2.0 asks for the description of every stored query.
    if (ids.Count() == 0) {
        for (LONG i = 0; i < n; ++i)
            if (FAILED(hr = WriteDescription(writer.Get(), ItemOf(definitions.Get(), i).Get())))
                return hr;
    }
    // The descriptions follow the order of the ids, not of the file. An id that no definition has
    // adds nothing and is no error.
    for (const String& id : ids) {
        // The search goes on after a match, so definitions that share an id are all described.
        for (LONG i = 0; i < n; ++i) {
            ComPtr<IXMLDOMNode> definition = ItemOf(definitions.Get(), i);
            if (!KwEqualsNoCase(AttributeOf(definition.Get(), u"id").View(), id.View())) continue;
            if (FAILED(hr = WriteDescription(writer.Get(), definition.Get()))) return hr;
        }
    }
    return writer->EndElement();
}

// False covers three cases: no stored-query file, a file that cannot be read, and no definition of
// that id.
bool Ostrel::HasStoredQuery(std::u16string_view storedQueryId) {
    ComPtr<IXMLDOMDocument2> document;
    ComPtr<IXMLDOMNodeList> definitions;
    HRESULT hr = OpenDefinitions(*this, document, definitions);
    // The bool result cannot carry the failure, so the thread's COM error information is cleared;
    // otherwise a later caller could take it for its own error.
    if (FAILED(hr)) SetErrorInfo(0, nullptr);
    // S_FALSE, for a service without a file, is not caught by FAILED.
    if (hr != S_OK) return false;
    for (LONG i = 0, n = LengthOf(definitions.Get()); i < n; ++i) {
        BString id = AttributeOf(ItemOf(definitions.Get(), i).Get(), u"id");
        // The null test keeps an empty storedQueryId from matching a definition that has no id.
        if (!id.IsNull() && KwEqualsNoCase(id.View(), storedQueryId)) return true;
    }
    return false;
}

// Finds the first template of the named query that serves the requested type and returns it with
// its parameters filled in. S_OK with *text null means that nothing matched, so callers must test
// *text as well as the result. The caller frees the returned BSTR.
HRESULT Ostrel::ExpandStoredQuery(BSTR storedQueryId, IXMLAttributes* parameters, BSTR* text) {
    if (!parameters || !text) return E_POINTER;
    *text = nullptr;
    BString typeName;
    // WFS 1.x calls the parameter "typename" and 2.0 "typenames"; the first is preferred when both
    // are present. With neither, typeName stays empty and NamesType accepts any template.
    if (!ParameterValue(parameters, u"typename", &typeName))
        ParameterValue(parameters, u"typenames", &typeName);
    ComPtr<IXMLDOMDocument2> document;
    ComPtr<IXMLDOMNodeList> definitions;
    HRESULT hr = OpenDefinitions(*this, document, definitions);
    if (FAILED(hr)) return hr;
    for (LONG i = 0, n = LengthOf(definitions.Get()); i < n; ++i) {
        ComPtr<IXMLDOMNode> definition = ItemOf(definitions.Get(), i);
        BString id = AttributeOf(definition.Get(), u"id");
        if (id.IsNull() || !KwEqualsNoCase(id.View(), BstrView(storedQueryId))) continue;
        // Each half of the expression keeps to one namespace, so a query is found only when it and
        // its parent are both in the 1.x or both in the 2.0 namespace.
        ComPtr<IXMLDOMNodeList> queries =
            ChildrenOf(definition.Get(),
                       u"wfs:QueryExpressionText/wfs:Query|wfs2:QueryExpressionText/wfs2:Query");
        for (LONG q = 0, m = LengthOf(queries.Get()); q < m; ++q) {
            ComPtr<IXMLDOMNode> query = ItemOf(queries.Get(), q);
            BString names = AttributeOf(query.Get(), u"typeNames");
            // WFS 2.0 queries carry "typeNames", 1.x queries "typeName". A query with neither is
            // skipped below, even when the request names no type.
            if (names.IsNull()) names = AttributeOf(query.Get(), u"typeName");
            if (names.IsNull() || !NamesType(names.View(), typeName.View())) continue;
            BString markup;
            if (FAILED(hr = query->get_xml(markup.Put()))) return hr;
            // Substitution works on the serialized markup, so references in attributes are
            // replaced as well as those in element text. The type names were compared before this
            // step, as they stand in the file.
            BString expanded(SubstituteStoredQueryParameters(markup.View(), parameters));
            *text = expanded.Copy();
            return S_OK;
        }
    }
    return S_OK;
}
