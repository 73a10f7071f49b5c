#include "gdb/field_text_check.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <ogr_p.h>
#include <ogrsf_frmts.h>

namespace gdb {

namespace {

bool WholeNumber(const std::string& text, long long min, long long max) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
    return errno == 0 && end && *end == '\0' && v >= min && v <= max;
}

}  // namespace

std::string FieldTextNeed(const OGRFieldDefn& field, const std::string& text) {
    const OGRFieldDefn* defn = &field;
    switch (defn->GetType()) {
        case OFTInteger:
            if (defn->GetSubType() == OFSTBoolean) {
                if (text == "true" || text == "false" || text == "0" || text == "1") return {};
                return "a boolean (true, false, 1 or 0)";
            }
            if (defn->GetSubType() == OFSTInt16)
                return WholeNumber(text, -32768, 32767) ? std::string() : "a 16-bit whole number";
            return WholeNumber(text, INT32_MIN, INT32_MAX) ? std::string()
                                                           : "a 32-bit whole number";
        case OFTInteger64:
            return WholeNumber(text, INT64_MIN, INT64_MAX) ? std::string() : "a whole number";
        case OFTReal:
            return IsRealNumberText(text) ? std::string() : "a number";
        case OFTDate:
        case OFTDateTime:
        case OFTTime: {
            OGRField parsed;
            if (OGRParseXMLDateTime(text.c_str(), &parsed) ||
                OGRParseDate(text.c_str(), &parsed, 0))
                return {};
            return "a date or date and time (ISO 8601)";
        }
        case OFTString:
            if (defn->GetWidth() > 0) {
                size_t characters = 0;
                for (unsigned char c : text)
                    if ((c & 0xC0) != 0x80) ++characters;
                if (characters > size_t(defn->GetWidth()))
                    return "a text of at most " + std::to_string(defn->GetWidth()) + " characters";
            }
            return {};
        default:
            return "a value of a kind that cannot be edited";
    }
}

bool IsRealNumberText(const std::string& text) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
    return errno == 0 && end && *end == '\0' && std::isfinite(v);
}

}  // namespace gdb
