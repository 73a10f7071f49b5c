/*
 * Turns the service's response-properties text into the status, content type and extra headers of
 * a HostResponse. The text is parsed as a whole first, then its entries are applied one by one; an
 * unusable entry is skipped and the others still count.
 */
#include "host_request.h"

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace {

bool IsHeaderName(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= ' ' || c >= 0x7F || c == ':') return false;
    return true;
}

// A header value may not end the header line early.
bool IsHeaderValue(const std::string& s) {
    for (unsigned char c : s)
        if (c == '\r' || c == '\n' || c == 0) return false;
    return true;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

}  // namespace

bool ApplyResponseProperties(const std::string& properties, HostResponse* response) {
    // The false argument turns parse exceptions off, so malformed text comes back as a discarded
    // value and the response stays untouched.
    nlohmann::json root = nlohmann::json::parse(properties, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return false;
    for (const auto& [key, value] : root.items()) {
        if (key == "httpResponseCode") {
            int64_t code = 0;
            if (value.is_number_integer())
                code = value.get<int64_t>();
            else if (value.is_string())
                code = std::atoll(value.get<std::string>().c_str());
            // "404" as a string gives 404; "abc" gives 0 and 99 is below the range, so both leave
            // the status already set.
            if (code >= 100 && code <= 599) response->status = static_cast<int>(code);
            continue;
        }
        // A value that is not a string becomes its JSON text, so 60 gives the header value "60".
        std::string text = value.is_string() ? value.get<std::string>() : value.dump();
        if (!IsHeaderName(key) || !IsHeaderValue(text)) continue;
        if (EqualsNoCase(key, "Content-Type")) {
            response->contentType = text;
        } else if (EqualsNoCase(key, "Content-Length") || EqualsNoCase(key, "Transfer-Encoding") ||
                   EqualsNoCase(key, "Connection")) {
            // The front end frames the body itself.
        } else {
            response->headers.emplace_back(key, text);
        }
    }
    return true;
}
