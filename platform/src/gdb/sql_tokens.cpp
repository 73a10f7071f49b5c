/*
 * Cuts SQL text into a gapless run of tokens that hold byte offsets, not copies, so the same text
 * is needed again to read them. The first byte of a token picks the branch, the branch moves i
 * past the token, and the end of the loop records the span. IsKeyword works on the result and
 * compares a word token with a keyword.
 */
#include "gdb/sql_tokens.h"

namespace gdb {

namespace {
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
// Bytes of non-ASCII characters count as letters, so names in any script are words.
bool IsWordStart(unsigned char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}
// Digits and '$' may continue a word but not start one.
bool IsWordChar(unsigned char c) {
    return IsWordStart(c) || IsDigit(c) || c == '$';
}
}  // namespace

// The output is cleared first. After a failure it still holds the tokens before the bad spot, so
// it is of use only when the call returns true.
bool TokenizeSql(std::string_view sql, std::vector<SqlToken>* tokens, std::string* error) {
    tokens->clear();
    size_t i = 0;
    const size_t n = sql.size();
    while (i < n) {
        const size_t start = i;
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        SqlToken::Kind kind;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            while (i < n && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r'))
                ++i;
            kind = SqlToken::Space;
        } else if (c == '\'' || c == '"') {
            // A doubled quote inside stands for one quote character.
            ++i;
            // 'it''s' stays one token. Its span keeps the outer quotes and the doubled one, so
            // readers must strip them.
            for (;;) {
                if (i >= n) {
                    *error = c == '\'' ? "Unterminated string literal in SQL text."
                                       : "Unterminated quoted identifier in SQL text.";
                    return false;
                }
                if (static_cast<unsigned char>(sql[i]) == c) {
                    if (i + 1 < n && static_cast<unsigned char>(sql[i + 1]) == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            kind = c == '\'' ? SqlToken::String : SqlToken::QuotedIdentifier;
        } else if (IsDigit(c) ||
                   (c == '.' && i + 1 < n && IsDigit(static_cast<unsigned char>(sql[i + 1])))) {
            while (i < n && (IsDigit(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
            // An exponent is taken only when a digit follows: 1e-5 is one number, while 1e is the
            // number 1 and the word e.
            if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
                size_t j = i + 1;
                if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
                if (j < n && IsDigit(static_cast<unsigned char>(sql[j]))) {
                    i = j;
                    while (i < n && IsDigit(static_cast<unsigned char>(sql[i]))) ++i;
                }
            }
            kind = SqlToken::Number;
        } else if (IsWordStart(c)) {
            while (i < n && IsWordChar(static_cast<unsigned char>(sql[i]))) ++i;
            kind = SqlToken::Word;
        } else {
            // Quoted text was consumed above, so a semicolon inside a literal does not come here.
            if (c == ';') {
                *error = "A statement separator (;) is not allowed in a where clause.";
                return false;
            }
            if ((c == '-' && i + 1 < n && sql[i + 1] == '-') ||
                (c == '/' && i + 1 < n && sql[i + 1] == '*')) {
                *error = "Comments are not allowed in a where clause.";
                return false;
            }
            // Two-character operators stay one token.
            static constexpr std::string_view kPairs[] = {"<=", ">=", "<>", "!=", "||", "=="};
            // One byte is taken whatever it is, so the loop moves on even for an unknown
            // character.
            ++i;
            if (i < n) {
                for (std::string_view p : kPairs) {
                    if (sql[start] == p[0] && sql[i] == p[1]) {
                        ++i;
                        break;
                    }
                }
            }
            kind = SqlToken::Punct;
        }
        tokens->push_back({kind, start, i});
    }
    return true;
}

// Only ASCII letters are folded; other bytes must match exactly. A quoted identifier is not a Word
// and so does not match, whatever its text.
bool IsKeyword(std::string_view sql, const SqlToken& token, std::string_view keyword) {
    if (token.kind != SqlToken::Word || token.end - token.begin != keyword.size()) return false;
    for (size_t k = 0; k < keyword.size(); ++k) {
        char a = sql[token.begin + k];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
        char b = keyword[k];
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        if (a != b) return false;
    }
    return true;
}

}  // namespace gdb
