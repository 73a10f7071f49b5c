// Readers of GML elements that are not built yet. Each recognises its own element and says it is
// not supported, so a request gets a clear refusal; replace an entry here when its reader comes.
#include "core/bstring.h"
#include "wfs2/intake/gml/gml_parser.h"
#include "wfs2/intake/gml/gml_reading.h"

#define GML321_PENDING(Name, Result)                                                         \
    bool GmlParser::readGML321_##Name(IXMLReader* reader, long, long, ComPtr<Result>& out) { \
        out.Reset();                                                                         \
        return readGML321_NotImplemented(reader, u## #Name, u## #Name);                      \
    }


#undef GML321_PENDING

