// The DOM's objects over a libxml2 tree: nodes, lists, attribute maps and the parse error.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xml/dom.h"
#include "xml/xml_parse.h"

namespace kwxml {

// One loaded tree; nodes keep it alive after the document has loaded another.
struct DomTree {
    DocPtr doc;
};

// Settings of a document that its nodes' selections use.
struct DomSettings {
    std::vector<std::pair<std::string, std::string>> selectionNamespaces;  // prefix, URI (UTF-8)
    std::u16string selectionNamespacesText;
    // Without it a node's text loses its leading and trailing blanks, as a DOM user expects of
    // text laid out over several lines.
    bool preserveWhiteSpace = false;
};

struct DomContext {
    std::shared_ptr<DomTree> tree;
    std::shared_ptr<DomSettings> settings;
};

// The node operations, shared by nodes and the document.
HRESULT DomNodeName(xmlNode* node, BSTR* name);
HRESULT DomNodeText(xmlNode* node, bool trim, BSTR* text);
HRESULT DomNodeXml(xmlNode* node, BSTR* xml);
HRESULT DomNodeValue(xmlNode* node, VARIANT* value);
HRESULT DomNodeAttributes(const DomContext& ctx, xmlNode* node, IXMLDOMNamedNodeMap** map);
HRESULT DomSelectNodes(const DomContext& ctx, xmlNode* node, LPCOLESTR xpath,
                       IXMLDOMNodeList** list);
HRESULT DomSelectSingleNode(const DomContext& ctx, xmlNode* node, LPCOLESTR xpath,
                            IXMLDOMNode** out);
// A node object for node (an element, attribute, text, ...).
HRESULT DomMakeNode(const DomContext& ctx, xmlNode* node, IXMLDOMNode** out);
HRESULT DomMakeParseError(LONG code, std::u16string reason, LONG line, IXMLDOMParseError** out);
// Parses selection namespace declarations (" xmlns:p='uri' xmlns:q=\"uri\""); false when malformed.
bool ParseSelectionNamespaces(std::u16string_view text,
                              std::vector<std::pair<std::string, std::string>>* out);

}  // namespace kwxml
