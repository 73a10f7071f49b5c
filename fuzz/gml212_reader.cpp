// The GML 2.1.2 readers: the WFS 2.0 parser's own, and the platform's geometry reader the
// classic filters and transactions use, in its GML 2 form for every kind.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "gml/gml_reader.h"
#include "wfs2/intake/gml/gml_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RegisterOnce();
    const std::u16string text = fuzz::Text(data, size);
    {
        ComPtr<IXMLReader> reader = fuzz::LoadXml(text);
        if (!reader) return 0;
        GmlParser parser;
        parser.setParameter(u"outputFactoryCode", u"4326");
        ComPtr<IGeometry> geometry;
        parser.readGML212(reader.Get(), 4326, 2, geometry);
    }
    using gml_impl::GmlKind;
    for (GmlKind kind : {GmlKind::Point, GmlKind::Multipoint, GmlKind::Polyline, GmlKind::Polygon,
                         GmlKind::Envelope}) {
        ComPtr<IXMLReader> reader = fuzz::LoadXml(text);
        gml_impl::GmlOptions options;
        options.gml3 = false;
        gml_impl::GmlReadResult result;
        std::u16string error;
        gml_impl::ReadGmlGeometry(reader.Get(), kind, options, &result, &error);
    }
    fuzz::ClearError();
    return 0;
}
