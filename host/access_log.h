// The access line the front end writes for each request, on standard error beside the service's
// own log lines. It names the request by its operation and type names only, so no parameter
// value (a lock id, a password) can reach it; lock ids are masked besides, should a client put
// one where a name belongs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "host_request.h"

struct AccessRecord {
    std::chrono::system_clock::time_point arrived;
    std::string client;     // address of the peer
    std::string method;     // as it came
    std::string path;       // the target without its query
    std::string operation;  // empty: not known
    std::string typeNames;  // comma-separated
    int status = 0;         // 0: no answer was sent
    uint64_t bytes = 0;     // of the answer's body
    double milliseconds = 0;
};

// The operation and type names of a request: REQUEST and TYPENAME(S) of a key-value request, the
// root element and the typeName(s) attributes or TypeName elements of an XML one.
void DescribeRequest(const HostRequest& request, std::string* operation, std::string* typeNames);
// "ostrel access TIME CLIENT METHOD PATH OPERATION TYPES STATUS BYTES MSms", without line end.
std::string FormatAccessLine(const AccessRecord& record);
// Writes the line and its line end in one piece.
void WriteAccessLine(const AccessRecord& record);
