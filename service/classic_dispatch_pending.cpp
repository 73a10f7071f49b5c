// TEMPORARY: handlers of operations whose issues have not landed yet. Each answers the
// "OperationNotSupported" report (E_NOTIMPL); delete a handler here when its own file defines
// it, and this file when it is empty.
#include "service/ostrel.h"

namespace {
HRESULT NotSupported(Ostrel& service) {
    return service.ReportError(E_NOTIMPL, 0, u"Operation not supported.", IID_IOstrel);
}
}  // namespace

HRESULT Ostrel::GetFeature(IXMLReader*, bool, IStream*) {
    return NotSupported(*this);
}
HRESULT Ostrel::ListStoredQueries(IStream*) {
    return NotSupported(*this);
}
HRESULT Ostrel::DescribeStoredQueries(IXMLReader*, IStream*) {
    return NotSupported(*this);
}
