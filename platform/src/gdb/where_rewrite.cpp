/*
 * Translates SQL-92 functions and date literals in SQL text into the forms SQLite or PostgreSQL
 * understand. Rewrite tokenizes the text and gives the whole token range to a Rewriter, whose
 * EmitRange copies or translates piece by piece and recurses through Emit for groups and
 * arguments. The helpers append to one output string and share a table of matched parentheses
 * built in the constructor. A failure stores its message in the rewriter and returns false up the
 * whole chain, and the partial output is then dropped.
 */
#include "gdb/where_rewrite.h"

#include <cstdio>
#include <vector>

#include "gdb/sql_tokens.h"

namespace gdb {

namespace {

struct Range {
    size_t begin;
    size_t end;  // token indexes, end exclusive
};

// Holds a view of the text and a reference to its tokens, so both must outlive it. The token
// offsets must come from that same text.
class Rewriter {
  public:
    Rewriter(std::string_view sql, const std::vector<SqlToken>& tokens, bool postgres,
             const std::vector<std::string>* columns)
        : sql_(sql),
          t_(tokens),
          postgres_(postgres),
          columns_(columns),
          match_(tokens.size(), kNoMatch) {
        // Every parenthesis matched once, so nested calls cost no rescans of their arguments.
        std::vector<size_t> open;
        // A stack pairs each ")" with the nearest open "(". For f(g(x)), with tokens 0 to 6,
        // match_[3] becomes 5 and match_[1] becomes 6. A "(" left open keeps kNoMatch, and a
        // surplus ")" is passed over here; EmitRange reports both.
        for (size_t i = 0; i < t_.size(); ++i) {
            if (IsPunct(i, "(")) {
                open.push_back(i);
            } else if (IsPunct(i, ")") && !open.empty()) {
                match_[open.back()] = i;
                open.pop_back();
            }
        }
    }

    bool Emit(Range r, std::string& out) {
        // Each nesting level is a few frames: a text nested past any real clause is refused
        // before it can exhaust the stack.
        if (depth_ >= kMaxNesting) return Fail("SQL text nested too deeply.");
        ++depth_;
        const bool ok = EmitRange(r, out);
        --depth_;
        return ok;
    }

    std::string error;

  private:
    static constexpr size_t kNoMatch = static_cast<size_t>(-1);
    static constexpr int kMaxNesting = 1000;

    bool EmitRange(Range r, std::string& out) {
        // No step in the loop header: each branch moves i past the tokens it has written. The
        // order of the branches matters, as a comparison with an instant must be seen before its
        // left operand is copied as an ordinary word.
        for (size_t i = r.begin; i < r.end;) {
            const SqlToken& tok = t_[i];
            if (!postgres_) {
                // GeoPackage keeps date-times as text with their own zones: a comparison with
                // an instant compares both sides as UTC text of one form.
                size_t column = 0, literal = 0;
                if (InstantComparison(i, r.end, &column, &literal)) {
                    // Only the column is written now. The operator and the literal follow in later
                    // rounds, where the literal takes the DATE and TIMESTAMP branch below.
                    if (column == i) {
                        EmitInstantColumn(column, out);
                        i = column + 1;
                    } else {
                        // With the literal first, the whole comparison is written at once: the
                        // literal, then the operator with its spaces as in the text, then the
                        // wrapped column.
                        if (!DateLiteral(literal, out)) return false;
                        out.append(
                            sql_.substr(t_[literal].end, t_[column].begin - t_[literal].end));
                        EmitInstantColumn(column, out);
                        i = column + 1;
                    }
                    continue;
                }
            }
            if (tok.kind == SqlToken::Word) {
                const size_t next = NextSolid(i + 1, r.end);
                // Without a string after it, DATE or TIMESTAMP is treated like any other word.
                if ((Is(i, "DATE") || Is(i, "TIMESTAMP")) && next < r.end &&
                    t_[next].kind == SqlToken::String) {
                    if (!DateLiteral(next, out)) return false;
                    i = next + 1;
                    continue;
                }
                if (next < r.end && IsPunct(next, "(")) {
                    // Blanks may stand between the name and its parenthesis, as next is the first
                    // token that is not a space.
                    size_t close = 0;
                    if (!MatchParen(next, r.end, &close)) return false;
                    const Range args{next + 1, close};
                    bool handled = true;
                    bool ok = true;
                    if (postgres_) {
                        // PostgreSQL has the SQL-92 functions; only TRUNCATE is TRUNC there.
                        if (Is(i, "TRUNCATE"))
                            ok = Truncate(args, out);
                        else
                            handled = false;
                    } else if (Is(i, "CHAR_LENGTH") || Is(i, "CHARACTER_LENGTH"))
                        ok = Wrap("LENGTH(", args, ")", out);
                    else if (Is(i, "CONCAT"))
                        ok = Concat(args, out);
                    else if (Is(i, "POSITION"))
                        ok = Position(args, out);
                    else if (Is(i, "SUBSTRING"))
                        ok = Substring(args, out);
                    else if (Is(i, "TRIM"))
                        ok = Trim(args, out);
                    else if (Is(i, "TRUNCATE"))
                        ok = Truncate(args, out);
                    else
                        handled = false;
                    if (!ok) return false;
                    if (handled) {
                        i = close + 1;
                        continue;
                    }
                    // Any other call: the name as written, its arguments rewritten.
                    out.append(sql_.substr(tok.begin, t_[next].begin - tok.begin));
                    out += '(';
                    if (!Emit(args, out)) return false;
                    out += ')';
                    i = close + 1;
                    continue;
                }
            }
            // A group is rewritten inside its parentheses, so functions and dates at any depth
            // within the nesting limit are reached.
            if (tok.kind == SqlToken::Punct && IsPunct(i, "(")) {
                size_t close = 0;
                if (!MatchParen(i, r.end, &close)) return false;
                out += '(';
                if (!Emit({i + 1, close}, out)) return false;
                out += ')';
                i = close + 1;
                continue;
            }
            // A matched ")" is stepped over together with its "(", so one met here has no partner.
            if (tok.kind == SqlToken::Punct && IsPunct(i, ")"))
                return Fail("Unbalanced parentheses in SQL text.");
            if (tok.kind == SqlToken::Word && postgres_) {
                // PostgreSQL folds unquoted names to lower case, so the name goes out quoted in
                // the table's own spelling: with a column Name, the text NAME = 'x' becomes "Name"
                // = 'x'. Function names took the call branch above and do not come here.
                if (const std::string* column = ColumnNamed(i)) {
                    out += '"';
                    for (char c : *column) out.append(c == '"' ? 2 : 1, c);
                    out += '"';
                    ++i;
                    continue;
                }
            }
            out.append(sql_.substr(tok.begin, tok.end - tok.begin));
            ++i;
        }
        return true;
    }

    // Returns a pointer into the caller's list, or null when the word must stay as written. The
    // comparison ignores ASCII case, and of two columns that differ only in case the first in the
    // list is taken.
    const std::string* ColumnNamed(size_t i) const {
        if (!columns_) return nullptr;
        // A word after a dot is a qualified name's part, not a column of its own.
        if (i > 0 && IsPunct(i - 1, ".")) return nullptr;
        // A reserved word is never a bare column name (a column called "order" comes quoted),
        // so ORDER BY stays ORDER BY on a table that has such a column.
        static constexpr std::string_view kReserved[] = {
            "all",    "and",       "any",      "as",      "asc",   "between",  "both",
            "by",     "case",      "cast",     "date",    "desc",  "distinct", "else",
            "end",    "escape",    "exists",   "false",   "for",   "from",     "group",
            "having", "in",        "is",       "leading", "like",  "limit",    "not",
            "null",   "offset",    "on",       "or",      "order", "select",   "then",
            "time",   "timestamp", "trailing", "true",    "when",  "where"};
        for (std::string_view word : kReserved)
            if (Is(i, word)) return nullptr;
        for (const std::string& c : *columns_)
            if (IsKeyword(sql_, t_[i], c)) return &c;
        return nullptr;
    }
    bool Fail(const char* message) {
        error = message;
        return false;
    }
    bool Is(size_t i, std::string_view keyword) const { return IsKeyword(sql_, t_[i], keyword); }
    // Compares the whole token, so "<" does not match "<=".
    bool IsPunct(size_t i, std::string_view p) const {
        return t_[i].kind == SqlToken::Punct &&
               sql_.substr(t_[i].begin, t_[i].end - t_[i].begin) == p;
    }
    size_t NextSolid(size_t i, size_t end) const {
        while (i < end && t_[i].kind == SqlToken::Space) ++i;
        return i;
    }
    bool MatchParen(size_t open, size_t end, size_t* close) {
        // kNoMatch is the largest size_t, so this one test catches both a missing partner and one
        // that lies beyond the range.
        if (match_[open] >= end) return Fail("Unbalanced parentheses in SQL text.");
        *close = match_[open];
        return true;
    }
    // The last token of the parenthesized group opening at i, when it closes before end.
    bool SkipGroup(size_t& i, size_t end) const {
        if (!IsPunct(i, "(") || match_[i] >= end) return false;
        // Leaves i on the closing parenthesis, and the caller's loop steps past it.
        i = match_[i];
        return true;
    }
    // Ranges between top-level commas.
    std::vector<Range> SplitCommas(Range r) const {
        // The arguments a, f(b, c) give two ranges, as the inner comma is skipped with its group.
        // An empty range still gives one empty part, so the result has at least one entry.
        std::vector<Range> parts;
        int depth = 0;
        size_t start = r.begin;
        for (size_t i = r.begin; i < r.end; ++i) {
            if (depth == 0 && SkipGroup(i, r.end)) continue;
            if (IsPunct(i, "(")) ++depth;
            if (IsPunct(i, ")")) --depth;
            if (depth == 0 && IsPunct(i, ",")) {
                parts.push_back({start, i});
                start = i + 1;
            }
        }
        parts.push_back({start, r.end});
        return parts;
    }
    // The first top-level occurrence of a keyword in r, or r.end.
    size_t FindKeyword(Range r, std::string_view keyword) const {
        // Words inside nested groups do not count: in SUBSTRING(TRIM(BOTH FROM a) FROM 2) the
        // second FROM is found.
        int depth = 0;
        for (size_t i = r.begin; i < r.end; ++i) {
            if (depth == 0 && SkipGroup(i, r.end)) continue;
            if (IsPunct(i, "(")) ++depth;
            if (IsPunct(i, ")")) --depth;
            if (depth == 0 && Is(i, keyword)) return i;
        }
        return r.end;
    }
    bool Blank(Range r) const { return NextSolid(r.begin, r.end) >= r.end; }
    // An argument, rewritten, without the spaces around it.
    bool Arg(Range r, std::string& out, const char* what) {
        // The range is trimmed at both ends first, so an argument of blanks alone is reported as
        // missing instead of leaving a gap in the output.
        r.begin = NextSolid(r.begin, r.end);
        while (r.end > r.begin && t_[r.end - 1].kind == SqlToken::Space) --r.end;
        if (r.begin >= r.end) {
            error = std::string("Missing argument of ") + what + " in SQL text.";
            return false;
        }
        return Emit(r, out);
    }
    bool Wrap(const char* head, Range args, const char* tail, std::string& out) {
        out += head;
        if (!Arg(args, out, head)) return false;
        out += tail;
        return true;
    }
    // CONCAT(a, b, c) becomes (a || b || c). The outer parentheses keep the joined text one
    // operand of whatever surrounds the call. With ||, one null argument makes the whole result
    // null.
    bool Concat(Range args, std::string& out) {
        std::vector<Range> parts = SplitCommas(args);
        out += '(';
        for (size_t k = 0; k < parts.size(); ++k) {
            if (k) out += " || ";
            if (!Arg(parts[k], out, "CONCAT")) return false;
        }
        out += ')';
        return true;
    }
    // The operands change places, as INSTR takes the searched text first: POSITION('a' IN name)
    // becomes INSTR(name, 'a').
    bool Position(Range args, std::string& out) {
        const size_t in = FindKeyword(args, "IN");
        if (in == args.end) return Fail("POSITION needs the form POSITION(a IN b).");
        out += "INSTR(";
        if (!Arg({in + 1, args.end}, out, "POSITION")) return false;
        out += ", ";
        if (!Arg({args.begin, in}, out, "POSITION")) return false;
        out += ')';
        return true;
    }
    bool Substring(Range args, std::string& out) {
        const size_t from = FindKeyword(args, "FROM");
        out += "SUBSTR(";
        if (from == args.end) {
            // The comma form SQLite knows already.
            if (!Emit(args, out)) return false;
            out += ')';
            return true;
        }
        // SUBSTRING(name FROM 2 FOR 3) becomes SUBSTR(name, 2, 3). Without FOR the search returns
        // args.end, which then also ends the start argument, and SUBSTR runs to the end of the
        // text.
        const size_t forKw = FindKeyword({from + 1, args.end}, "FOR");
        if (!Arg({args.begin, from}, out, "SUBSTRING")) return false;
        out += ", ";
        if (!Arg({from + 1, forKw}, out, "SUBSTRING")) return false;
        if (forKw != args.end) {
            out += ", ";
            if (!Arg({forKw + 1, args.end}, out, "SUBSTRING")) return false;
        }
        out += ')';
        return true;
    }
    // TRIM(LEADING '0' FROM code) becomes LTRIM(code, '0'), with the operands exchanged as SQLite
    // expects. Without FROM the whole argument list passes through.
    bool Trim(Range args, std::string& out) {
        const size_t from = FindKeyword(args, "FROM");
        if (from == args.end) return Wrap("TRIM(", args, ")", out);
        size_t b = NextSolid(args.begin, from);
        const char* func = "TRIM(";
        if (b < from && Is(b, "LEADING")) {
            func = "LTRIM(";
            ++b;
        } else if (b < from && Is(b, "TRAILING")) {
            func = "RTRIM(";
            ++b;
        } else if (b < from && Is(b, "BOTH")) {
            ++b;
        }
        out += func;
        if (!Arg({from + 1, args.end}, out, "TRIM")) return false;
        // b now stands after LEADING, TRAILING or BOTH. If nothing but blanks is left before FROM,
        // no character set is written and SQLite trims spaces.
        if (!Blank({b, from})) {
            out += ", ";
            if (!Arg({b, from}, out, "TRIM")) return false;
        }
        out += ')';
        return true;
    }
    // PostgreSQL gets TRUNC on a numeric. SQLite gets arithmetic: scale up, cut to an integer,
    // scale back.
    bool Truncate(Range args, std::string& out) {
        std::vector<Range> parts = SplitCommas(args);
        if (parts.size() != 2) return Fail("TRUNCATE needs two arguments.");
        if (postgres_) {
            // TRUNC takes a numeric: a double precision column is cast, so that its digits are
            // cut as written rather than failing on the type.
            out += "TRUNC(CAST((";
            if (!Arg(parts[0], out, "TRUNCATE")) return false;
            out += ") AS NUMERIC), ";
            if (!Arg(parts[1], out, "TRUNCATE")) return false;
            out += ')';
            return true;
        }
        // The number of digits must be a whole number written in the text.
        size_t d = NextSolid(parts[1].begin, parts[1].end);
        bool negative = false;
        if (d < parts[1].end && (IsPunct(d, "-") || IsPunct(d, "+"))) {
            negative = IsPunct(d, "-");
            d = NextSolid(d + 1, parts[1].end);
        }
        // One number with an optional sign, and nothing but blanks after it. A column or a sum
        // such as 1+1 is refused, because the factor is worked out here and not by the database.
        if (d >= parts[1].end || t_[d].kind != SqlToken::Number ||
            NextSolid(d + 1, parts[1].end) != parts[1].end)
            return Fail("The digits of TRUNCATE must be a whole number.");
        std::string_view digits = sql_.substr(t_[d].begin, t_[d].end - t_[d].begin);
        int n = 0;
        for (char c : digits) {
            // Testing n before it grows keeps it at 159 or less, so a long run of digits cannot
            // overflow the int. A point or an exponent in the number is refused here as well.
            if (c < '0' || c > '9' || n > 15)
                return Fail("The digits of TRUNCATE must be a whole number from -15 to 15.");
            n = n * 10 + (c - '0');
        }
        if (n > 15) return Fail("The digits of TRUNCATE must be a whole number from -15 to 15.");
        std::string factor;
        // Two digits give the factor 100: 12.345 becomes 1234.5, is cut to 1234 and divided to
        // 12.34. Minus two gives 0.01: 1234 becomes 12.34, is cut to 12 and divided to 1200.
        if (n == 0)
            factor = "1";
        else if (!negative)
            factor = "1" + std::string(static_cast<size_t>(n), '0');
        else
            factor = "0." + std::string(static_cast<size_t>(n - 1), '0') + "1";
        // The ".0" forces a real division; 1234 / 100 between integers would give 12 in SQLite.
        // The factor for negative digits already has a decimal point.
        const std::string divisor = (negative && n > 0) ? factor : factor + ".0";
        out += "(CAST((";
        if (!Arg(parts[0], out, "TRUNCATE")) return false;
        out += ") * " + factor + " AS INTEGER) / " + divisor + ")";
        return true;
    }
    bool IsComparison(size_t i) const {
        for (const char* op : {"=", "==", "<>", "!=", "<", ">", "<=", ">="})
            if (IsPunct(i, op)) return true;
        return false;
    }
    // A plain column: a name that is no keyword, call or part of a qualified name.
    bool IsColumnOperand(size_t i, size_t end) const {
        if (t_[i].kind != SqlToken::QuotedIdentifier && t_[i].kind != SqlToken::Word) return false;
        if (t_[i].kind == SqlToken::Word) {
            for (const char* keyword : {"AND", "OR", "NOT", "NULL", "IS", "DATE", "TIMESTAMP",
                                        "LIKE", "IN", "BETWEEN", "ESCAPE", "TRUE", "FALSE"})
                if (Is(i, keyword)) return false;
        }
        // Looks back past the start of the current range if need be, so that a dot before the name
        // is noticed.
        size_t before = i;
        while (before > 0 && t_[before - 1].kind == SqlToken::Space) --before;
        if (before > 0 && IsPunct(before - 1, ".")) return false;
        const size_t next = NextSolid(i + 1, end);
        return !(next < end && (IsPunct(next, ".") || IsPunct(next, "(")));
    }
    // The string token of a DATE or TIMESTAMP literal at i that carries a time of day.
    bool IsInstantLiteral(size_t i, size_t end, size_t* literal) const {
        if (i >= end || !(Is(i, "DATE") || Is(i, "TIMESTAMP"))) return false;
        const size_t next = NextSolid(i + 1, end);
        if (next >= end || t_[next].kind != SqlToken::String) return false;
        // A String token includes both of its quotes, so it is at least two bytes long and the
        // subtraction cannot wrap.
        std::string_view raw = sql_.substr(t_[next].begin + 1, t_[next].end - t_[next].begin - 2);
        while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
        while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
        // A bare YYYY-MM-DD has ten characters, so anything longer is taken to carry a time.
        // Whether it is well formed is left to DateLiteral.
        if (raw.size() <= 10) return false;
        *literal = next;
        return true;
    }
    // "column op instant" or "instant op column" starting at i.
    bool InstantComparison(size_t i, size_t end, size_t* column, size_t* literal) const {
        // DATE and TIMESTAMP are no column operands, so the two forms cannot both fit at i and a
        // failure here need not try the other.
        if (IsColumnOperand(i, end)) {
            const size_t op = NextSolid(i + 1, end);
            if (op >= end || !IsComparison(op)) return false;
            if (!IsInstantLiteral(NextSolid(op + 1, end), end, literal)) return false;
            *column = i;
            return true;
        }
        if (!IsInstantLiteral(i, end, literal)) return false;
        const size_t op = NextSolid(*literal + 1, end);
        if (op >= end || !IsComparison(op)) return false;
        const size_t c = NextSolid(op + 1, end);
        if (c >= end || !IsColumnOperand(c, end)) return false;
        *column = c;
        return true;
    }
    // strftime turns a stored zone into UTC and writes a fixed-width text, so comparing texts
    // compares times. With DateLiteral, t > TIMESTAMP '2020-01-02 03:04:05' becomes
    // strftime('%Y-%m-%dT%H:%M:%fZ', t) > '2020-01-02T03:04:05.000Z'.
    void EmitInstantColumn(size_t column, std::string& out) const {
        out += "strftime('%Y-%m-%dT%H:%M:%fZ', ";
        out.append(sql_.substr(t_[column].begin, t_[column].end - t_[column].begin));
        out += ')';
    }
    // Takes the index of the String token, not of the DATE or TIMESTAMP word. The text is parsed
    // and then printed anew, so only checked digits and signs reach the output.
    bool DateLiteral(size_t literal, std::string& out) {
        std::string_view raw =
            sql_.substr(t_[literal].begin + 1, t_[literal].end - t_[literal].begin - 2);
        // Leading and trailing blanks inside the literal are tolerated.
        while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
        while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
        // Reads a fixed number of digits at pos. The length is checked first, so a short text
        // fails instead of being read past its end.
        auto digits = [&](size_t pos, size_t count, int* value) {
            if (pos + count > raw.size()) return false;
            int v = 0;
            for (size_t k = 0; k < count; ++k) {
                const char c = raw[pos + k];
                if (c < '0' || c > '9') return false;
                v = v * 10 + (c - '0');
            }
            *value = v;
            return true;
        };
        int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
        // The order of the tests matters: the length is known to be at least 10 before single
        // characters are read.
        if (!digits(0, 4, &y) || raw.size() < 10 || raw[4] != '-' || !digits(5, 2, &mo) ||
            raw[7] != '-' || !digits(8, 2, &d) || mo < 1 || mo > 12 || d < 1 || d > 31)
            return BadDate();
        char text[80];
        if (raw.size() == 10) {
            std::snprintf(text, sizeof text,
                          postgres_ ? "DATE '%04d-%02d-%02d'" : "'%04d-%02d-%02d'", y, mo, d);
            out += text;
            return true;
        }
        size_t p = 10;
        // More than ten characters are left at this point, so raw[p] exists, and p + 3 is checked
        // before the colon is read. The minutes end at index 15, hence the step of 6 to 16.
        if ((raw[p] != 'T' && raw[p] != ' ') || !digits(p + 1, 2, &h) || p + 3 >= raw.size() ||
            raw[p + 3] != ':' || !digits(p + 4, 2, &mi) || h > 23 || mi > 59)
            return BadDate();
        p += 6;
        if (p < raw.size() && raw[p] == ':') {
            // A value of 60 is let through for a leap second.
            if (!digits(p + 1, 2, &s) || s > 60) return BadDate();
            p += 3;
            if (p < raw.size() && raw[p] == '.') {
                size_t q = p + 1;
                // The weights run 100, 10, 1 and then 0, so .5 gives 500 and .1239 gives 123, with
                // further digits dropped, not rounded.
                int scale = 100;
                while (q < raw.size() && raw[q] >= '0' && raw[q] <= '9') {
                    ms += (raw[q] - '0') * scale;
                    scale /= 10;
                    ++q;
                }
                if (q == p + 1) return BadDate();
                p = q;
            }
        }
        std::string zone;
        if (p < raw.size()) {
            // What is left must be exactly Z or an offset such as +02:00. The digits helper counts
            // from the start of raw, hence p + 1 and p + 4.
            std::string_view z = raw.substr(p);
            int zh, zm;
            if (z == "Z")
                zone = "Z";
            else if (z.size() == 6 && (z[0] == '+' || z[0] == '-') && digits(p + 1, 2, &zh) &&
                     z[3] == ':' && digits(p + 4, 2, &zm) && zh <= 14 && zm <= 59)
                zone = std::string(z);
            else
                return BadDate();
        }
        if (postgres_)
            std::snprintf(text, sizeof text, "TIMESTAMP%s '%04d-%02d-%02d %02d:%02d:%02d.%03d%s'",
                          zone.empty() ? "" : " WITH TIME ZONE", y, mo, d, h, mi, s, ms,
                          zone == "Z" ? "+00:00" : zone.c_str());
        else {
            // Six characters mean a numeric offset; Z and a missing zone need no shift.
            if (zone.size() == 6) {
                const int sign = zone[0] == '-' ? -1 : 1;
                // +02:30 gives 120 + 30 = 150 minutes. Local time is ahead of UTC by that much, so
                // the shift is negative: 2020-01-01 01:00 becomes 2019-12-31 22:30.
                const int offset = sign * ((zone[1] - '0') * 600 + (zone[2] - '0') * 60 +
                                           (zone[4] - '0') * 10 + (zone[5] - '0'));
                ShiftMinutes(-offset, &y, &mo, &d, &h, &mi);
            }
            // A time without zone is taken as UTC, as SQLite's date functions take it.
            std::snprintf(text, sizeof text, "'%04d-%02d-%02dT%02d:%02d:%02d.%03dZ'", y, mo, d, h,
                          mi, s, ms);
        }
        out += text;
        return true;
    }
    // Moves a civil time by minutes (less than a day either way), across days and years.
    static void ShiftMinutes(int minutes, int* y, int* mo, int* d, int* h, int* mi) {
        // In that example 60 - 150 is -90, and adding 1440 gives 1350, which is 22:30 on the day
        // before. One correction is enough because the shift is shorter than a day.
        int total = *h * 60 + *mi + minutes;
        int days = 0;
        if (total < 0) {
            total += 24 * 60;
            days = -1;
        } else if (total >= 24 * 60) {
            total -= 24 * 60;
            days = 1;
        }
        *h = total / 60;
        *mi = total % 60;
        if (days == 0) return;
        static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        // Leap years by the Gregorian rule: 2000 has 29 days in February, 1900 has 28.
        auto length = [](int year, int month) {
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            return month == 2 && leap ? 29 : kDays[month - 1];
        };
        *d += days;
        // The day moves by one at most, so a single carry into the month and from there into the
        // year is enough. The month is set before its length is asked for, as stepping back from 1
        // March needs the length of February.
        if (*d < 1) {
            if (--*mo < 1) {
                *mo = 12;
                --*y;
            }
            *d = length(*y, *mo);
        } else if (*d > length(*y, *mo)) {
            *d = 1;
            if (++*mo > 12) {
                *mo = 1;
                ++*y;
            }
        }
    }
    bool BadDate() {
        return Fail("Invalid date or time literal in SQL text (expected YYYY-MM-DD[THH:MM[:SS]]).");
    }

    std::string_view sql_;
    const std::vector<SqlToken>& t_;
    bool postgres_;
    const std::vector<std::string>* columns_;
    std::vector<size_t> match_;  // token index of the ")" closing each "(", else kNoMatch
    int depth_ = 0;
};

// *out is written only on success, so the caller's string is unchanged after a failure. The error
// comes from the tokenizer or from the rewriter, whichever stopped.
bool Rewrite(std::string_view sql, bool postgres, const std::vector<std::string>* columns,
             std::string* out, std::string* error) {
    std::vector<SqlToken> tokens;
    if (!TokenizeSql(sql, &tokens, error)) return false;
    Rewriter rewriter(sql, tokens, postgres, columns);
    std::string result;
    result.reserve(sql.size() + 16);
    if (!rewriter.Emit({0, tokens.size()}, result)) {
        *error = rewriter.error;
        return false;
    }
    *out = std::move(result);
    return true;
}

}  // namespace

// No column list is needed, as names are quoted for PostgreSQL only.
bool RewriteSql92ForSqlite(std::string_view sql, std::string* out, std::string* error) {
    return Rewrite(sql, false, nullptr, out, error);
}

// columns may be null; unquoted names then go out as written and PostgreSQL folds them to lower
// case.
bool RewriteSql92ForPostgreSql(std::string_view sql, const std::vector<std::string>* columns,
                               std::string* out, std::string* error) {
    return Rewrite(sql, true, columns, out, error);
}

bool RewriteSql92(SqlDialect dialect, std::string_view sql, const std::vector<std::string>* columns,
                  std::string* out, std::string* error) {
    switch (dialect) {
        case SqlDialect::Sqlite:
            return RewriteSql92ForSqlite(sql, out, error);
        case SqlDialect::PostgreSql:
            return RewriteSql92ForPostgreSql(sql, columns, out, error);
        case SqlDialect::Ogr:
            break;
    }
    // OGR text is passed on unchanged. The tokens are thrown away, but making them refuses
    // semicolons, comments and open quotes as for the other dialects.
    std::vector<SqlToken> tokens;
    if (!TokenizeSql(sql, &tokens, error)) return false;
    *out = std::string(sql);
    return true;
}

}  // namespace gdb
