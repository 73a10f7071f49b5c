#include "gdb/connection_text.h"

#include <cctype>

namespace {

constexpr std::string_view kMask = "*****";

bool StartsNoCase(std::string_view text, size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[at + k])) != word[k]) return false;
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The end of a libpq value starting at i: a quoted value with its backslash escapes, or the run
// up to the next blank.
size_t ValueEnd(std::string_view text, size_t i) {
    if (i < text.size() && text[i] == '\'') {
        for (size_t k = i + 1; k < text.size(); ++k) {
            if (text[k] == '\\' && k + 1 < text.size())
                ++k;
            else if (text[k] == '\'')
                return k + 1;
        }
        return text.size();
    }
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '&' && text[i] != ';' &&
           text[i] != '\'')
        ++i;
    return i;
}

// The value of a libpq keyword ("dbname"), unquoted; empty when absent.
std::string KeywordValue(std::string_view text, std::string_view keyword) {
    for (size_t i = 0; i + keyword.size() <= text.size(); ++i) {
        if ((i > 0 && IsWordChar(text[i - 1])) || !StartsNoCase(text, i, keyword)) continue;
        size_t j = i + keyword.size();
        while (j < text.size() && IsSpace(text[j])) ++j;
        if (j >= text.size() || text[j] != '=') continue;
        ++j;
        while (j < text.size() && IsSpace(text[j])) ++j;
        const size_t end = ValueEnd(text, j);
        std::string value;
        const bool quoted = j < end && text[j] == '\'';
        for (size_t k = quoted ? j + 1 : j; k < end; ++k) {
            if (quoted && k + 1 == end && text[k] == '\'') break;
            if (quoted && text[k] == '\\' && k + 1 < end) ++k;
            value += text[k];
        }
        return value;
    }
    return {};
}

}  // namespace

bool KwIsDatabaseConnection(std::string_view connection) {
    size_t i = 0;
    while (i < connection.size() && IsSpace(connection[i])) ++i;
    return StartsNoCase(connection, i, "pg:");
}

std::string KwMaskPasswords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // password=value, password = 'quoted value', ?password=value in a URI
        if (!(i > 0 && IsWordChar(text[i - 1])) && StartsNoCase(text, i, "password")) {
            size_t j = i + 8;
            while (j < text.size() && IsSpace(text[j])) ++j;
            if (j < text.size() && text[j] == '=') {
                ++j;
                while (j < text.size() && IsSpace(text[j])) ++j;
                out.append(text.substr(i, j - i));
                out.append(kMask);
                i = ValueEnd(text, j);
                continue;
            }
        }
        // scheme://user:password@host
        if (text.compare(i, 3, "://") == 0) {
            const size_t start = i + 3;
            const size_t at = text.find('@', start);
            const size_t colon = text.find(':', start);
            size_t stop = start;
            while (stop < text.size() && !IsSpace(text[stop]) && text[stop] != '/') ++stop;
            if (at != std::string_view::npos && at < stop && colon < at) {
                out.append(text.substr(i, colon + 1 - i));
                out.append(kMask);
                i = at;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::string KwDatabaseConnectionName(std::string_view connection) {
    std::string name = KeywordValue(connection, "dbname");
    if (name.empty()) {
        // postgresql://host:port/dbname?...
        const size_t scheme = connection.find("://");
        if (scheme != std::string_view::npos) {
            const size_t slash = connection.find('/', scheme + 3);
            if (slash != std::string_view::npos) {
                size_t end = slash + 1;
                while (end < connection.size() && connection[end] != '?' &&
                       !IsSpace(connection[end]))
                    ++end;
                name = std::string(connection.substr(slash + 1, end - slash - 1));
            }
        }
    }
    if (name.empty()) name = KeywordValue(connection, "service");
    if (name.empty()) name = "postgres";
    return name;
}
