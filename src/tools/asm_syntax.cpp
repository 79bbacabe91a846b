/*
 * Reads one line of assembler source into a Statement and writes strings and reals back as
 * literals. parse_line first has tokenize cut the whole line into tokens, then a Parser walks them
 * to build labels, a head and a list of items, where an item is a string or an expression tree.
 * Failures travel up as false or an empty result with a message in `error`. The format functions
 * follow the lexer's rules, so a change to escapes or number spellings concerns both sides.
 */
#include "tools/asm_syntax.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zin::tools {

namespace {

// The kind tells which value field counts: `number` for Number, `real` for Real, `bits` for
// RealBits, `bytes` for String. `text` is also filled for the literals, since error messages quote
// it.
struct Token {
    enum class Kind : uint8_t { Ident, Number, Real, RealBits, String, Punct, Placeholder };
    Kind kind = Kind::Punct;
    std::string text;  // identifier, punctuation, or the spelling of a literal
    int64_t number = 0;
    double real = 0;
    uint64_t bits = 0;
    std::string bytes;  // of a string literal
};

// Digits are left out here, so the first character alone tells a name from a number. A leading
// point makes a name: ".5" is not a real.
bool is_ident_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.' || c == '$' ||
           c == '@' || c == '?';
}
bool is_ident_char(char c) {
    return is_ident_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digits to a value; false when empty, not hex or longer than 64 bits.
bool parse_hex(std::string_view digits, uint64_t& value) {
    // Sixteen digits fill the 64 bits exactly, so the shift below never pushes a digit out.
    // Leading zeros count towards the limit.
    if (digits.empty() || digits.size() > 16) return false;
    value = 0;
    for (char c : digits) {
        const int d = hex_value(c);
        if (d < 0) return false;
        value = (value << 4) | static_cast<uint64_t>(d);
    }
    return true;
}

// "5." and "1e5" pass; "12" fails because it has neither point nor exponent, and "1e+" because no
// digit follows the sign.
bool is_decimal_real(std::string_view s) {
    // digits [. digits] [e [+-] digits], with a point or an exponent
    size_t i = 0;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == 0) return false;
    bool real = false;
    if (i < s.size() && s[i] == '.') {
        real = true;
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        real = true;
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const size_t start = i;
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i == start) return false;
    }
    return real && i == s.size();
}

// Takes the longest run that could be a number and only then decides what it is. `pos` ends behind
// the run, on errors as well.
bool lex_number(std::string_view line, size_t& pos, Token& token, std::string& error) {
    const size_t start = pos;
    auto run = [&] {
        while (pos < line.size() && (is_ident_char(line[pos]))) ++pos;
    };
    // Letters are taken along with digits and points, so "0FFh" and "0x1F" stay whole, and "12abc"
    // is reported as malformed instead of splitting into a number and a name.
    run();
    // An exponent sign: 1.5e-3 lexes as one number.
    if (pos < line.size() && (line[pos] == '+' || line[pos] == '-') && pos + 1 < line.size() &&
        is_digit(line[pos + 1])) {
        const std::string_view so_far = line.substr(start, pos - start);
        const char last = so_far.back();
        // The 0x test keeps hex sums apart: in "0x1E+5" the E is a digit, so the plus remains an
        // operator, while "1E+5" is one real.
        if ((last == 'e' || last == 'E') && so_far.substr(0, 2) != "0x" &&
            so_far.substr(0, 2) != "0X") {
            ++pos;
            run();
        }
    }
    const std::string_view text = line.substr(start, pos - start);
    token.text = std::string(text);
    uint64_t value = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string_view digits = text.substr(2);
        // The suffix r is no hex digit, so it cannot be mistaken for part of the value. It marks
        // the raw bits of a double: 0x3FF0000000000000r is 1.0.
        const bool bits = digits.back() == 'r' || digits.back() == 'R';
        if (bits) digits.remove_suffix(1);
        // Raw bits may use all 64 bits, but an integer has to fit the signed `number` field.
        if (!parse_hex(digits, value) || (!bits && value > INT64_MAX)) {
            error = "malformed number '" + token.text + "'";
            return false;
        }
        token.kind = bits ? Token::Kind::RealBits : Token::Kind::Number;
        if (bits)
            token.bits = value;
        else
            token.number = static_cast<int64_t>(value);
        return true;
    }
    // "0FFh" gives 255. The leading 0 matters: "FFh" starts with a letter and is lexed as a name.
    // Text that fails here goes on to the tests below.
    if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H') &&
        parse_hex(text.substr(0, text.size() - 1), value) && value <= INT64_MAX) {
        token.kind = Token::Kind::Number;
        token.number = static_cast<int64_t>(value);
        return true;
    }
    const bool all_digits = text.find_first_not_of("0123456789") == std::string_view::npos;
    // 9223372036854775807 is the largest integer that fits; 9223372036854775808 falls through and
    // becomes a real.
    if (all_digits) {
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), token.number);
        if (ec == std::errc{} && end == text.data() + text.size()) {
            token.kind = Token::Kind::Number;
            return true;
        }
        // Too large for an integer: still fine as a real.
    }
    if (all_digits || is_decimal_real(text)) {
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), token.real);
        if ((ec == std::errc{} || ec == std::errc::result_out_of_range) &&
            end == text.data() + text.size()) {
            // Reported apart from the malformed case, since a literal such as 1e999 is spelled
            // correctly.
            if (ec == std::errc::result_out_of_range) {
                error = "real literal '" + token.text + "' is out of range";
                return false;
            }
            token.kind = Token::Kind::Real;
            return true;
        }
    }
    error = "malformed number '" + token.text + "'";
    return false;
}

// Expects `pos` on the opening quote and leaves it behind the closing one. The decoded bytes go to
// `token.bytes`; they may include zero bytes.
bool lex_string(std::string_view line, size_t& pos, Token& token, std::string& error) {
    ++pos;  // the opening quote
    token.kind = Token::Kind::String;
    while (true) {
        if (pos >= line.size()) {
            error = "unterminated string literal";
            return false;
        }
        const char c = line[pos++];
        if (c == '"') break;
        if (c != '\\') {
            token.bytes.push_back(c);
            continue;
        }
        if (pos >= line.size()) {
            error = "unterminated string literal";
            return false;
        }
        const char e = line[pos++];
        switch (e) {
            case '\\':
                token.bytes.push_back('\\');
                break;
            case '"':
                token.bytes.push_back('"');
                break;
            case 'r':
                token.bytes.push_back('\r');
                break;
            case 'n':
                token.bytes.push_back('\n');
                break;
            case 't':
                token.bytes.push_back('\t');
                break;
            case 'x': {
                // Both positions are checked against the end of the line before they are read.
                // Exactly two digits are taken, so \x41B means the byte 41h followed by the letter
                // B.
                const int hi = pos < line.size() ? hex_value(line[pos]) : -1;
                const int lo = pos + 1 < line.size() ? hex_value(line[pos + 1]) : -1;
                if (hi < 0 || lo < 0) {
                    error = "\\x needs two hex digits";
                    return false;
                }
                token.bytes.push_back(static_cast<char>(hi * 16 + lo));
                pos += 2;
                break;
            }
            default:
                error = std::string("unknown escape \\") + e + " in string literal";
                return false;
        }
    }
    token.text = "string literal";
    return true;
}

bool tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error) {
    size_t pos = 0;
    while (pos < line.size()) {
        const char c = line[pos];
        // The rest of the line is a comment. A semicolon inside a string does not get here,
        // because lex_string consumes the whole literal.
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++pos;
            continue;
        }
        Token token;
        if (is_digit(c)) {
            if (!lex_number(line, pos, token, error)) return false;
        } else if (is_ident_start(c)) {
            const size_t start = pos;
            while (pos < line.size() && is_ident_char(line[pos])) ++pos;
            token.text = std::string(line.substr(start, pos - start));
            token.kind = token.text == "_" ? Token::Kind::Placeholder : Token::Kind::Ident;
        } else if (c == '"') {
            if (!lex_string(line, pos, token, error)) return false;
        } else if (std::strchr(",:[]()+-", c) != nullptr) {
            // Signs are tokens of their own, so "-5" arrives as a minus and the number 5, and the
            // parser builds the negation.
            token.kind = Token::Kind::Punct;
            token.text = std::string(1, c);
            ++pos;
        } else {
            error = std::string("unexpected character '") + c + "'";
            return false;
        }
        tokens.push_back(std::move(token));
    }
    return true;
}

// A recursive-descent parser with one position that only moves forward; after an error it is not
// reset. It keeps a reference to the tokens, so the vector must outlive it.
class Parser {
  public:
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

    bool at_end() const { return pos_ >= tokens_.size(); }
    // Neither this nor next() checks the range. Callers first test at_end() or peek_punct(), which
    // does its own bounds check.
    const Token& peek(size_t ahead = 0) const { return tokens_[pos_ + ahead]; }
    bool peek_punct(char c, size_t ahead = 0) const {
        return pos_ + ahead < tokens_.size() && tokens_[pos_ + ahead].kind == Token::Kind::Punct &&
               tokens_[pos_ + ahead].text[0] == c;
    }
    const Token& next() { return tokens_[pos_++]; }

    // Sums group to the left: "10-3-2" becomes (10-3)-2, which is 5. A leading sign covers only
    // the first term, so "-2+5" is the negated 2 plus 5. A sign straight after an operator is
    // refused; "1-(-2)" needs its parentheses.
    bool expr(Expr& out, std::string& error) {
        Expr left;
        if (peek_punct('-') || peek_punct('+')) {
            const bool negate = next().text[0] == '-';
            Expr inner;
            if (!term(inner, error)) return false;
            if (negate) {
                left.kind = Expr::Kind::Negate;
                left.args.push_back(std::move(inner));
            } else {
                left = std::move(inner);
            }
        } else if (!term(left, error)) {
            return false;
        }
        while (peek_punct('+') || peek_punct('-')) {
            const bool add = next().text[0] == '+';
            Expr right;
            if (!term(right, error)) return false;
            Expr combined;
            combined.kind = add ? Expr::Kind::Add : Expr::Kind::Subtract;
            combined.args.push_back(std::move(left));
            combined.args.push_back(std::move(right));
            left = std::move(combined);
        }
        out = std::move(left);
        return true;
    }

  private:
    // Reads a single operand. It calls expr() for an index or a parenthesised part, so these may
    // nest.
    bool term(Expr& out, std::string& error) {
        if (at_end()) {
            error = "missing operand";
            return false;
        }
        const Token& t = next();
        switch (t.kind) {
            case Token::Kind::Number:
                out.kind = Expr::Kind::Number;
                out.number = t.number;
                return true;
            case Token::Kind::Real:
                out.kind = Expr::Kind::Real;
                out.real = t.real;
                return true;
            case Token::Kind::RealBits:
                out.kind = Expr::Kind::RealBits;
                out.bits = t.bits;
                return true;
            case Token::Kind::Placeholder:
                out.kind = Expr::Kind::Placeholder;
                return true;
            case Token::Kind::Ident:
                out.kind = Expr::Kind::Symbol;
                out.name = t.text;
                if (peek_punct('[')) {
                    next();
                    Expr index;
                    if (!expr(index, error)) return false;
                    if (!peek_punct(']')) {
                        error = "missing ']' after the index of " + out.name;
                        return false;
                    }
                    next();
                    // The index becomes the symbol's only argument; a symbol without an index has
                    // none.
                    out.args.push_back(std::move(index));
                }
                return true;
            case Token::Kind::Punct:
                if (t.text[0] == '(') {
                    // Parentheses leave no node of their own. The grouping survives in the shape
                    // of the tree.
                    if (!expr(out, error)) return false;
                    if (!peek_punct(')')) {
                        error = "missing ')'";
                        return false;
                    }
                    next();
                    return true;
                }
                error = "expected an operand, found '" + t.text + "'";
                return false;
            case Token::Kind::String:
                error = "a string literal is not allowed here";
                return false;
        }
        return false;
    }

    const std::vector<Token>& tokens_;
    size_t pos_ = 0;
};

}  // namespace

// An empty result has two meanings: with an empty `error` the line was blank or held only a
// comment, otherwise parsing failed and `error` says why.
std::optional<Statement> parse_line(std::string_view text, std::string& error) {
    error.clear();
    std::vector<Token> tokens;
    if (!tokenize(text, tokens, error)) return std::nullopt;
    Parser p(tokens);
    Statement st;
    // A name is a label only if a colon follows it directly in the token list, so a line may start
    // with several labels, as in "A: B: op".
    while (!p.at_end() && p.peek().kind == Token::Kind::Ident && p.peek_punct(':', 1)) {
        st.labels.push_back(p.next().text);
        p.next();
    }
    if (p.at_end()) {
        // A line of labels alone is a valid statement with an empty head.
        if (st.labels.empty()) return std::nullopt;
        return st;
    }
    if (p.peek().kind != Token::Kind::Ident) {
        error = "expected a mnemonic or a directive, found '" + p.peek().text + "'";
        return std::nullopt;
    }
    st.head = p.next().text;
    while (!p.at_end()) {
        Item item;
        // A string has to be a whole item; inside an expression, term() refuses it.
        if (p.peek().kind == Token::Kind::String) {
            item.is_string = true;
            item.bytes = p.next().bytes;
        } else if (!p.expr(item.expr, error)) {
            return std::nullopt;
        }
        st.items.push_back(std::move(item));
        if (p.peek_punct(',')) {
            p.next();
            // A comma promises another item, so "op 1," is an error.
            if (p.at_end()) {
                error = "missing operand after ','";
                return std::nullopt;
            }
        }
    }
    return st;
}

std::string format_string_literal(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char ch : bytes) {
        // As a signed char, a byte from 80h up would give a negative index into kHex below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c >= 0x20 && c < 0x7F) {
                    out += static_cast<char>(c);
                } else {
                    // Always two digits, as lex_string expects: byte 1Bh becomes \x1B, and a hex
                    // letter after it is not drawn into the escape.
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                }
        }
    }
    out += '"';
    return out;
}

// Writes a spelling that keeps the exact value. "nan" and "inf" are lexed as names, not as Real
// tokens, and a leading minus as a separate sign.
std::string format_real_literal(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    if (std::isnan(value)) {
        if (bits == 0x7FF8000000000000ull) return "nan";
        if (bits == 0xFFF8000000000000ull) return "-nan";
        char buf[24];
        // Other NaNs carry bits that a word would lose, so they are written as raw bits with the r
        // suffix.
        std::snprintf(buf, sizeof buf, "0x%016llXr", static_cast<unsigned long long>(bits));
        return buf;
    }
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Negative zero compares equal to 0, so only the sign bit tells the two apart.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buf[40];
    // Without a precision, to_chars gives the shortest digits that read back as the same double;
    // the buffer has ample room for them.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string out(buf, end);
    // A plain integer spelling reads back as the same real; mark it as a
    // real for the reader.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// Accepts what tokenize would return as a single Ident token. A lone "_" is refused because it is
// lexed as a placeholder.
bool is_identifier(std::string_view text) {
    if (text.empty() || text == "_" || !is_ident_start(text[0])) return false;
    for (char c : text)
        if (!is_ident_char(c)) return false;
    return true;
}

}  // namespace zin::tools
