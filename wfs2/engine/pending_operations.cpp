// The operation this engine does not answer yet is refused with OperationNotSupported, so a
// client sees a clear error instead of an empty or partial answer.
#include "wfs2/engine/wfs2_server.h"
#include "wfs2/intake/exception_report.h"

void WFS2Server::AddNotSupported(ExceptionReport& report, std::u16string_view operation) {
    report.Add(std::u16string(operation), u"OperationNotSupported", u"Unknown",
               u"Operation '" + std::u16string(operation) + u"' is not supported.", u"400");
}

void WFS2Server::Transaction(const std::u16string&, ExceptionReport& report, std::u16string&,
                             IXMLStringStream*) {
    AddNotSupported(report, u"Transaction");
}
