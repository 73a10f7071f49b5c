// The answer to a request the front end refuses before the service sees it (a request line,
// header or body over the limits): an exception report in the form of the request's version.
#pragma once

#include <string>

#include "host_request.h"

// The version a refused request asked for: VERSION (or the first of ACCEPTVERSIONS) in the
// query string, else a version="..." in the start of the body; empty when neither says.
std::string RequestedVersion(const std::string& query, const std::string& bodyStart);

// An exception report with status and text, in the form of version ("1.0.0", "1.1.0"; anything
// else gets the 2.0.0 form, as the service answers requests that name no version).
HostResponse RefusalReport(int status, const std::string& version, const std::string& text);
