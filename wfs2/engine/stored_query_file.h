// The service's stored-query file: opening it for the handlers that list, describe and run its
// queries, the walk over its definitions, and the frame the two listing answers share.
#pragma once

#include <string>
#include <string_view>

#include "com/types.h"
#include "wfs2/intake/filter_translator_reading.h"
#include "wfs2/intake/gml/gml_geometry_helpers.h"
#include "wfs2/intake/intake_text.h"
#include "xml/xml_reader.h"

// The stored query every WFS 2.0 service offers without a file.
inline constexpr std::u16string_view kGetFeatureByIdQuery =
    u"urn:ogc:def:query:OGC-WFS::GetFeatureById";
// Its WFS 2.0.2 identifier, which clients of that version send.
inline constexpr std::u16string_view kGetFeatureByIdQueryUri =
    u"http://www.opengis.net/def/query/OGC-WFS/0/GetFeatureById";
inline constexpr std::u16string_view kGetFeatureByIdTitle = u"Get feature by identifier";

// Opens the file at path on its root element. S_FALSE (and no reader) when path is empty. A
// file that is missing, unreadable, not well-formed or that carries a document type declaration
// fails; problem then holds the text for the client, which names the file but not its folder.
HRESULT OpenStoredQueryFile(std::u16string_view path, ComPtr<IXMLReader>& reader,
                            std::u16string& problem);

// The start of a ListStoredQueriesResponse or DescribeStoredQueriesResponse (rootName), from the
// leading line feed to the root's closing '>' and its line feed.
std::u16string StoredQueryFrameStart(std::u16string_view rootName, std::u16string_view prefix,
                                     std::u16string_view namespaceURI,
                                     std::u16string_view endPoint);

// Visits the child elements of the reader's element, standing on each; visit gets its local
// name.
template <class Visit>
void ForEachChildElement(IXMLReader* reader, Visit visit) {
    if (!reader || countChildElements(reader) <= 0) return;
    filter_reading::Children child(reader);
    for (bool more = child.Entered(); more; more = child.Next())
        visit(filter_reading::ElementLocalName(reader));
}

// Visits each StoredQueryDefinition child of a StoredQueryList root (names without case or
// namespace), the reader standing on it; nothing for any other root.
template <class Visit>
void ForEachStoredQueryDefinition(IXMLReader* root, Visit visit) {
    if (!root || !intake::EqualsNoCase(filter_reading::ElementLocalName(root), u"StoredQueryList"))
        return;
    ForEachChildElement(root, [&](const std::u16string& name) {
        if (intake::EqualsNoCase(name, u"StoredQueryDefinition")) visit();
    });
}
