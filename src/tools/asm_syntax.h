// The line syntax of zinasm source: tokens, operand expressions and
// statements, and the literal forms that zindis writes back (strings and
// reals), so that both tools agree on one spelling.
//
//   line      := { NAME ':' } [ head { item [','] } ] [ ';' comment ]
//   head      := mnemonic | '.' directive
//   item      := string | expr
//   expr      := ['-' | '+'] term { ('+' | '-') term }
//   term      := number | real | NAME [ '[' expr ']' ] | '_' | '(' expr ')'
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zin::tools {

struct Expr {
    enum class Kind : uint8_t {
        Number,       // an integer literal
        Real,         // a decimal literal with a point or an exponent
        RealBits,     // 0x...r: the bits of an IEEE double
        Symbol,       // NAME, or NAME[index] with the index in args[0]
        Placeholder,  // _ : the value 0
        Negate,       // -args[0]
        Add,          // args[0] + args[1]
        Subtract,     // args[0] - args[1]
    };
    Kind kind = Kind::Number;
    int64_t number = 0;
    double real = 0;
    uint64_t bits = 0;
    std::string name;
    std::vector<Expr> args;
};

// One operand item: a string literal (its bytes) or an expression.
struct Item {
    bool is_string = false;
    std::string bytes;
    Expr expr;
};

struct Statement {
    std::string file;
    int line = 0;
    std::vector<std::string> labels;  // NAME: definitions before the head
    std::string head;                 // mnemonic or directive (with its '.'); may be empty
    std::vector<Item> items;
};

// Parses one source line. Returns nullopt for a line without labels and
// head (blank or comment only); sets `error` and returns nullopt when the
// line is malformed.
std::optional<Statement> parse_line(std::string_view text, std::string& error);

// The escapes a string literal knows: \\ \" \r \n \t \xHH.
std::string format_string_literal(std::string_view bytes);

// A real in a form that reads back to the same bits: the shortest decimal
// that round-trips, inf, -inf, nan, or the exact form 0x...r for NaNs
// with a payload.
std::string format_real_literal(double value);

// True for names zinasm accepts as symbols and labels.
bool is_identifier(std::string_view text);

}  // namespace zin::tools
