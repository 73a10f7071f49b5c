// One request as the host hands it to the service, and the answer it makes of the outputs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "com/types.h"

struct HostRequest {
    LONG method = 1;    // 0 POST, 1 GET
    std::string url;    // the end point, without query string
    std::string query;  // the raw query string, as it came
    std::string body;   // the POST body (UTF-8)
};

struct HostResponse {
    int status = 200;
    std::string contentType = "text/xml";
    std::vector<std::pair<std::string, std::string>> headers;  // beyond the content type
    std::string body;                                          // the bytes, when filePath is empty
    std::string filePath;  // the file holding the body, to be removed once served
    bool removeFile = false;
};

// Status and headers from a response-properties text such as
// {"httpResponseCode":404, "Content-Type":"application/xml"}. Keys other than the status code
// become headers; values that cannot be header values are dropped. False when the text is not
// a JSON object (the response is left as it was).
bool ApplyResponseProperties(const std::string& properties, HostResponse* response);
