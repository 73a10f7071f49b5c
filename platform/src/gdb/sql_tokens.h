// A tokenizer for the SQL text of where clauses and postfix clauses (UTF-8).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gdb {

struct SqlToken {
    enum Kind { Space, String, QuotedIdentifier, Number, Word, Punct };
    Kind kind;
    size_t begin;  // byte offsets into the text
    size_t end;
};

// Splits sql into tokens; every byte belongs to exactly one token. Fails (with a message) on an
// unterminated literal or identifier, on ';' and on comments, which a where clause never needs.
bool TokenizeSql(std::string_view sql, std::vector<SqlToken>* tokens, std::string* error);

// Whether a word token equals keyword (ASCII, without case).
bool IsKeyword(std::string_view sql, const SqlToken& token, std::string_view keyword);

}  // namespace gdb
