#include "wfs2/intake/gml/gml_geometry_helpers.h"

#include "core/bstring.h"
#include "gml/axis_order_rule.h"
#include "wfs2/intake/intake_text.h"
#include "xml/xml_reader.h"

long srsNameToFactoryCode(std::u16string_view srsName) {
    // The forms of the axis-order rule first, so that every CRS84 name ("CRS:84",
    // "urn:ogc:def:crs:OGC:2:84") is WGS 84 wherever a geometry is read, as the swap decided for
    // it.
    const AxisOrder::SrsNameParts parts = AxisOrder::ParseSrsName(srsName);
    if (parts.code != 0) return parts.code;
    const size_t colon = srsName.rfind(u':');
    const size_t hash = srsName.rfind(u'#');
    size_t cut = std::u16string_view::npos;
    if (colon != std::u16string_view::npos) cut = colon;
    if (hash != std::u16string_view::npos && (cut == std::u16string_view::npos || hash > cut))
        cut = hash;
    if (cut == std::u16string_view::npos) return 4326;
    std::u16string_view code = srsName.substr(cut + 1);
    // "http://www.opengis.net/def/crs/EPSG/0/3857": the code is the last path segment.
    const size_t slash = code.rfind(u'/');
    if (slash != std::u16string_view::npos) code = code.substr(slash + 1);
    if (intake::EqualsNoCase(code, u"CRS84")) return 4326;
    return intake::AsLong(code);
}

bool isElement(IXMLReader* reader, std::u16string_view namespaceUri,
               std::u16string_view localName) {
    if (!reader) return false;
    BString name, uri;
    if (FAILED(reader->get_LocalName(name.Put())) || FAILED(reader->get_NamespaceURI(uri.Put())))
        return false;
    if (uri.IsNull() && !namespaceUri.empty()) return false;
    return uri.View() == namespaceUri && name.View() == localName;
}

long countChildElements(IXMLReader* reader) {
    if (!reader) return 0;
    if (FAILED(reader->EnterChildren())) {
        // The reader's contract: back to parent after a failed enter keeps the cursor where it
        // is and closes the enter, so later walks return to the right element.
        reader->BackToParent();
        return 0;
    }
    long count = 0;
    for (;;) {
        ++count;
        VARIANT_BOOL last = VARIANT_TRUE;
        if (FAILED(reader->get_IsLastChild(&last)) || last != VARIANT_FALSE) break;
        if (FAILED(reader->NextSibling())) break;
    }
    reader->BackToParent();
    return count;
}
