/*
 * Builds the XML error answer for a refused request in the form that fits the protocol version the
 * client asked for. RequestedVersion looks for that version in the query string and then in the
 * start of the body, and returns an empty string when it finds none. RefusalReport takes the
 * version as a string and picks one of three report layouts.
 */
#include "refusal_report.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Only versions of this exact shape are taken: the value lands in no markup, but a report for a
// version nobody asked for would mislead.
bool IsVersion(std::string_view v) {
    // A version added here also needs a branch in RefusalReport, or it gets the 2.0.0 layout.
    return v == "1.0.0" || v == "1.1.0" || v == "2.0.0";
}

}  // namespace

// The first usable value wins, and an unusable one does not end the search. Keys match in any
// case, but values are compared as sent, without percent-decoding.
std::string RequestedVersion(const std::string& query, const std::string& bodyStart) {
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string_view field(query.data() + start, end - start);
        size_t eq = field.find('=');
        if (eq != std::string_view::npos) {
            std::string_view key = field.substr(0, eq), value = field.substr(eq + 1);
            // Only the first entry of a list counts: "2.0.0,1.1.0" gives 2.0.0, while
            // "3.0.0,2.0.0" gives nothing from this field.
            if (EqualsNoCase(key, "acceptversions")) value = value.substr(0, value.find(','));
            if ((EqualsNoCase(key, "version") || EqualsNoCase(key, "acceptversions")) &&
                IsVersion(value))
                return std::string(value);
        }
        start = end + 1;
    }
    // The root element's version attribute comes first in every request body that has one.
    std::string_view head(bodyStart.data(), std::min<size_t>(bodyStart.size(), 4096));
    // An XML declaration's version="1.0" is passed over, because the five characters after its
    // quote are not a known version, and the search moves on to the next "version".
    for (size_t at = head.find("version"); at != std::string_view::npos;
         at = head.find("version", at + 1)) {
        size_t q = head.find_first_not_of(" \t\r\n=", at + 7);
        if (q == std::string_view::npos || (head[q] != '"' && head[q] != '\'')) continue;
        // The skipped characters must include an equals sign, so a quote that merely follows the
        // word "version" does not count.
        if (head.substr(at + 7, q - at - 7).find('=') == std::string_view::npos) continue;
        std::string_view value = head.substr(q + 1, 5);
        if (IsVersion(value)) return std::string(value);
    }
    return {};
}

// Any version other than 1.0.0 and 1.1.0, the empty string included, gets the 2.0.0 report.
HostResponse RefusalReport(int status, const std::string& version, const std::string& text) {
    // The texts are the front end's own constants: nothing in them needs escaping.
    HostResponse r;
    r.status = status;
    r.contentType = "text/xml";
    std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (version == "1.0.0") {
        body +=
            "<ServiceExceptionReport xmlns=\"http://www.opengis.net/ogc\" version=\"1.2.0\">"
            "<ServiceException>" +
            text + "</ServiceException></ServiceExceptionReport>\n";
    } else if (version == "1.1.0") {
        body +=
            "<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows\" version=\"1.1.0\" "
            "language=\"en\"><ows:Exception "
            "exceptionCode=\"NoApplicableCode\"><ows:ExceptionText>" +
            text + "</ows:ExceptionText></ows:Exception></ows:ExceptionReport>\n";
    } else {
        body +=
            "<ows:ExceptionReport xmlns:ows=\"http://www.opengis.net/ows/1.1\" version=\"2.0.0\" "
            "xml:lang=\"en\"><ows:Exception exceptionCode=\"OperationProcessingFailed\">"
            "<ows:ExceptionText>" +
            text + "</ows:ExceptionText></ows:Exception></ows:ExceptionReport>\n";
    }
    r.body = std::move(body);
    return r;
}
