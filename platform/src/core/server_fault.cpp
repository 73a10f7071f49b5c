/*
 * Keeps one fault record per thread and turns it into an HTTP status text. The record stays until
 * ClearServerFault, so a thread that goes on to other work must clear it first, or the old fault
 * is reported again.
 */
#include "core/server_fault.h"

namespace {

struct ThreadFault {
    ServerFault fault = ServerFault::None;
    bool connectionLost = false;
};

thread_local ThreadFault t_fault;

}  // namespace

void NoteServerFault(ServerFault fault, bool connectionLost) {
    // 503 is the weaker claim: a fault that retrying cannot cure keeps its 500.
    if (t_fault.fault == ServerFault::None || fault == ServerFault::Internal) t_fault.fault = fault;
    t_fault.connectionLost = t_fault.connectionLost || connectionLost;
}

ServerFault NotedServerFault() {
    return t_fault.fault;
}

bool NotedConnectionLost() {
    return t_fault.connectionLost;
}

void ClearServerFault() {
    t_fault = ThreadFault{};
}

const char16_t* NotedServerFaultStatus() {
    switch (t_fault.fault) {
        case ServerFault::Internal:
            return u"500";
        case ServerFault::Unavailable:
            return u"503";
        case ServerFault::None:
            break;
    }
    // Null means that no fault was noted.
    return nullptr;
}
