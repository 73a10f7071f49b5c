// KvpTable: the parameters of a GET query string, split first and then decoded, so an escaped
// "&" or "=" stays inside its value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class KvpTable {
  public:
    // More parameters than this make the query string a bad request.
    static constexpr size_t kMaxPairs = 1024;

    enum class ParseResult {
        kOk,
        kBadEscape,     // a "%" that starts no valid escape
        kTooManyPairs,  // more than kMaxPairs parameters
    };

    // Splits at "&" (empty pieces skipped) and at the first "=" of each piece (a piece without
    // "=" is ignored), decodes each name and value, and lower-cases the names. Every pair is kept
    // even when the result is not kOk, so the caller can still read VERSION for its report.
    ParseResult Parse(std::u16string_view query);

    // The value of the first parameter whose name equals name without regard to case; empty
    // when there is none.
    const std::u16string& Lookup(std::u16string_view name) const;
    // Whether the query string names the parameter, even with an empty value.
    bool Has(std::u16string_view name) const;

    size_t Count() const { return names_.size(); }
    const std::u16string& Name(size_t i) const { return names_[i]; }
    const std::u16string& Value(size_t i) const { return values_[i]; }

  private:
    std::vector<std::u16string> names_;
    std::vector<std::u16string> values_;
};
