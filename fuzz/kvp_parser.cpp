// The WFS 2.0 KVP parser: a query string into the XML request the engine reads.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "wfs2/intake/exception_report.h"
#include "wfs2/intake/kvp_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RegisterOnce();
    ExceptionReport report;
    KvpParser parser;
    parser.Init(u"app", u"http://example.org/app", &report);
    // The engine reads the request an accepted query string gives: read it as it would.
    if (parser.Parse(fuzz::Text(data, size)) && report.m_texts.empty())
        fuzz::LoadXml(parser.GetXmlRequest());
    fuzz::ClearError();
    return 0;
}
