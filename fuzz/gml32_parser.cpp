// The WFS 2.0 GML parser: a geometry element read as a request's geometry is (GML 3.2 first,
// then GML 2.1.2), into the output spatial reference.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "wfs2/intake/gml/gml_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RegisterOnce();
    ComPtr<IXMLReader> reader = fuzz::LoadXml(fuzz::Text(data, size));
    if (!reader) return 0;
    GmlParser parser;
    parser.setParameter(u"outputFactoryCode", u"4326");
    parser.setParameter(u"outputDimension", size % 2 ? u"3" : u"2");
    ComPtr<IUnknown> result;
    parser.readGML(reader.Get(), result);
    fuzz::ClearError();
    return 0;
}
