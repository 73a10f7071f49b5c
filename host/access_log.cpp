/*
 * Turns a request into one log line in two stages. First the operation and type names are picked
 * out of the query string or, failing that, out of the XML body by a light text scan instead of a
 * parser, so malformed input gives fewer names and no error. Then the finished record is
 * formatted, with each client-supplied value escaped and shortened so that it stays one field, and
 * lock ids are masked over the whole line before it is written.
 */
#include "access_log.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "com/bstr.h"
#include "core/lock_id_mask.h"

namespace {

// Names longer than this are cut: a line stays a line.
constexpr size_t kMaxField = 200;
constexpr size_t kMaxTypeNames = 10;
// Only the start of a large XML body is searched for type names.
constexpr size_t kMaxScannedBody = 1u << 20;

// Compares byte by byte. The casts matter because tolower is undefined for negative char values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Returns -1 for anything but a hex digit, which FormDecode uses to recognise a malformed escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form encoding: "a%3Ab" gives 3 * 16 + 10 = 58, a colon, so "a:b". An incomplete or
// malformed escape, such as a final "%4", is copied as it stands.
std::string FormDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
                   HexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// One field of the line: no spaces or control characters, at most kMaxField bytes cut at a
// character's start, "-" when empty.
std::string Field(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        // Dropping the trailing continuation bytes and then their lead byte keeps half a character
        // out of the log. With 199 letters followed by a two-byte character, the limit is met
        // after its first byte; that byte is removed and the dots follow the 199 letters. A
        // complete multi-byte character at the cut goes too.
        if (out.size() >= kMaxField) {
            while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
                out.pop_back();
            if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
            out += "...";
            break;
        }
        // A line feed becomes %0A and a space %20, so a value can neither start a new line nor
        // look like two fields.
        if (c <= 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    // The dash keeps the number of fields constant for whoever splits the line at spaces.
    return out.empty() ? "-" : out;
}

// Empty names use up none of the limit, and names past it are dropped silently.
void AddTypeName(std::string* list, size_t* count, std::string_view name) {
    if (name.empty() || *count >= kMaxTypeNames) return;
    if (!list->empty()) list->push_back(',');
    list->append(name);
    ++*count;
}

// A repeated REQUEST replaces the earlier one, while type names accumulate. A value that is itself
// a comma-separated list counts as one name.
void DescribeKvp(std::string_view query, std::string* operation, std::string* typeNames) {
    size_t count = 0;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        std::string_view pair = query.substr(start, end - start);
        size_t eq = pair.find('=');
        if (eq != std::string_view::npos) {
            std::string key = FormDecode(pair.substr(0, eq));
            if (EqualsNoCase(key, "REQUEST"))
                *operation = FormDecode(pair.substr(eq + 1));
            else if (EqualsNoCase(key, "TYPENAME") || EqualsNoCase(key, "TYPENAMES"))
                AddTypeName(typeNames, &count, FormDecode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
}

// Bytes from 0x80 up are accepted so that names in UTF-8 are not cut at their first non-ASCII
// letter.
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

std::string_view LocalName(std::string_view name) {
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The local name of the document's root element, past the declaration, comments and doctype.
std::string_view RootName(std::string_view body) {
    // Skips a UTF-8 byte order mark, which would otherwise fail the test for an opening bracket.
    size_t i = body.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < body.size()) {
        while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
        if (i + 1 >= body.size() || body[i] != '<') return {};
        if (body[i + 1] != '?' && body[i + 1] != '!') {
            size_t end = i + 1;
            while (end < body.size() && IsNameChar(body[end])) ++end;
            return LocalName(body.substr(i + 1, end - i - 1));
        }
        // A comment may contain '>', so it ends only at "-->". The search starts past the four
        // opening characters, so their dashes cannot serve as the end.
        const bool comment = body.substr(i, 4) == "<!--";
        size_t close = comment ? body.find("-->", i + 4) : body.find('>', i);
        if (close == std::string_view::npos) return {};
        i = close + (comment ? 3 : 1);
    }
    return {};
}

void DescribeXml(std::string_view body, std::string* operation, std::string* typeNames) {
    *operation = std::string(RootName(body));
    // Only the view is shortened, nothing is copied. The root name has already been read from the
    // whole body.
    if (body.size() > kMaxScannedBody) body = body.substr(0, kMaxScannedBody);
    size_t count = 0;
    // Leaving out the first letter finds both typeName and TypeName in one pass; the character
    // before the match then tells attribute from element.
    for (size_t i = body.find("ypeName"); i != std::string_view::npos && count < kMaxTypeNames;
         i = body.find("ypeName", i + 1)) {
        // A match at the very start has no character before it to test.
        if (i == 0) continue;
        size_t after = i + 7;
        if (after < body.size() && body[after] == 's') ++after;
        if (body[i - 1] == 't' && after < body.size() && body[after] == '=') {
            // typeName="a:b" or typeNames='a b'
            size_t q = after + 1;
            if (q >= body.size() || (body[q] != '"' && body[q] != '\'')) continue;
            // Looks for the same quote that opened the value. In typeName="a:b" the match is at 1,
            // the equals sign at 8 and the quotes at 9 and 13, which leaves the three characters
            // a:b.
            size_t end = body.find(body[q], q + 1);
            if (end == std::string_view::npos) break;
            AddTypeName(typeNames, &count, body.substr(q + 1, end - q - 1));
        } else if (body[i - 1] == 'T' && after < body.size() && body[after] == '>') {
            // <TypeName>a:b</TypeName> or <wfs:TypeName>, not its closing tag
            size_t b = i - 1;
            while (b > 0 && IsNameChar(body[b - 1])) --b;
            // Walking back over name characters finds where the tag name starts. A closing tag has
            // '/' there instead of '<', and names such as TypeNames or MyTypeName fail the
            // comparison.
            if (b == 0 || body[b - 1] != '<' || LocalName(body.substr(b, after - b)) != "TypeName")
                continue;
            size_t end = body.find('<', after + 1);
            if (end == std::string_view::npos) break;
            AddTypeName(typeNames, &count, body.substr(after + 1, end - after - 1));
        }
    }
}

}  // namespace

// The body is consulted only when method is 0 and the query named no operation. Type names found
// in the query are kept, and the XML scan adds to them with a count of its own.
void DescribeRequest(const HostRequest& request, std::string* operation, std::string* typeNames) {
    operation->clear();
    typeNames->clear();
    DescribeKvp(request.query, operation, typeNames);
    if (request.method == 0 && operation->empty()) DescribeXml(request.body, operation, typeNames);
}

std::string FormatAccessLine(const AccessRecord& r) {
    char time[48];
    const auto since = r.arrived.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // The remainder goes with the whole seconds above: 1234567 ms gives 1234 s and 567 ms.
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
    std::tm tm{};
    // gmtime_r fills the local tm, so concurrent requests do not share a buffer as they would with
    // gmtime.
    gmtime_r(&seconds, &tm);
    std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    char tail[96];
    // The string made by to_string lives until the snprintf call has finished, so its c_str stays
    // valid there.
    std::snprintf(tail, sizeof tail, " %s %llu %.1fms",
                  r.status ? std::to_string(r.status).c_str() : "-",
                  static_cast<unsigned long long>(r.bytes), r.milliseconds);
    std::string line = "ostrel access " + std::string(time) + " " + Field(r.client) + " " +
                       Field(r.method) + " " + Field(r.path) + " " + Field(r.operation) + " " +
                       Field(r.typeNames) + tail;
    // Masking runs on the assembled line, so it covers the path and client fields as well as the
    // names. The line is converted to UTF-16 for it and back again.
    return Utf16ToUtf8(KwMaskLockIds(Utf8ToUtf16(line)));
}

void WriteAccessLine(const AccessRecord& record) {
    std::string line = FormatAccessLine(record);
    // Added before the single fwrite, so another thread's output cannot fall between a line and
    // its end.
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}
