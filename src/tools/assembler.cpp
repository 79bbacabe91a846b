/*
 * Turns assembly source into an image made of area sizes, an optional label record and the code of
 * its modules, in two passes over one flat list of statements. Reading comes first: lines are
 * parsed one at a time and included text is spliced in where it is named, with file and line kept
 * for messages. Pass 1 gives names their values and sizes the code, so that pass 2 can resolve
 * forward jumps while it writes the bytes. Both passes must agree on the size of a statement, or
 * labels would point to the wrong place. Errors are gathered in lists rather than thrown.
 */
#include "tools/assembler.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "interp/core/opcodes.h"
#include "tools/areas.h"

namespace zin::tools {

std::string Diagnostic::text() const {
    if (line > 0) return file + ":" + std::to_string(line) + ": " + message;
    return file + ": " + message;
}

std::optional<std::string> read_host_file(const std::string& path) {
    // Binary mode hands the bytes over unchanged on hosts whose text mode would translate line
    // ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // For an empty file this inserts nothing and sets the fail state of `text`, not of `in`, so
    // the result is an empty string and not nullopt.
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

namespace {

namespace fs = std::filesystem;

// Counts the open files with the top one included, so 31 levels fit below it. It also ends a loop
// that the comparison of paths misses, such as one through a symbolic link.
constexpr int kMaxIncludeDepth = 32;

// Shared by the whole recursive read of one source. The options and the output are references and
// must outlive it; parse_into pushes a file on the stack when it starts and pops it when it ends.
struct IncludeContext {
    const AsmOptions& options;
    ParsedSource& out;
    std::vector<std::string> stack;  // normalised paths of the files being read
};

void parse_into(std::string_view text, const std::string& file, IncludeContext& ctx);

void include_file(const Statement& st, IncludeContext& ctx) {
    auto fail = [&](std::string message) {
        ctx.out.errors.push_back({st.file, st.line, std::move(message)});
    };
    if (st.items.size() != 1 || !st.items[0].is_string) {
        fail(".include needs one file name in quotes");
        return;
    }
    const fs::path name(st.items[0].bytes);
    std::vector<fs::path> candidates;
    if (name.is_absolute()) {
        candidates.push_back(name);
    } else {
        // The directory of the including file comes before include_dirs, so a file next to its
        // includer hides one of the same name elsewhere. For "defs" named in "src/main", the first
        // try is "src/defs".
        candidates.push_back(fs::path(st.file).parent_path() / name);
        for (const std::string& dir : ctx.options.include_dirs)
            candidates.push_back(fs::path(dir) / name);
    }
    for (const fs::path& candidate : candidates) {
        // parse_into normalises the paths on the stack in the same way, so "a/../b" and "b"
        // compare equal below.
        const std::string path = candidate.lexically_normal().string();
        std::optional<std::string> text = ctx.options.read_file(path);
        if (!text) continue;
        // Just the files still being read are compared, so including a file twice in a row is
        // allowed and reads it twice. A match ends the search; later candidates are not tried.
        for (const std::string& open : ctx.stack) {
            if (open == path) {
                fail("\"" + st.items[0].bytes + "\" includes itself");
                return;
            }
        }
        if (static_cast<int>(ctx.stack.size()) >= kMaxIncludeDepth) {
            fail("includes nested deeper than " + std::to_string(kMaxIncludeDepth));
            return;
        }
        parse_into(*text, path, ctx);
        return;
    }
    fail("cannot find include file \"" + st.items[0].bytes + "\"");
}

// Splits the text into lines and appends what they parse to, going through include_file for nested
// text. A malformed line is recorded and skipped, so one run can report several.
void parse_into(std::string_view text, const std::string& file, IncludeContext& ctx) {
    ctx.stack.push_back(fs::path(file).lexically_normal().string());
    int line_number = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        ++line_number;
        pos = end + 1;
        // After a final newline there is one more round with an empty rest: "a\n" has size 2 and
        // gets here with end at 2. Leaving now avoids counting a line that does not exist. Empty
        // text ends here too.
        if (end == text.size() && line.empty()) break;
        std::string error;
        std::optional<Statement> st = parse_line(line, error);
        // parse_line returns nullopt for blank and for malformed lines alike; the error text tells
        // them apart, so it is tested first.
        if (!error.empty()) {
            ctx.out.errors.push_back({file, line_number, error});
            continue;
        }
        if (!st) continue;
        st->file = file;
        st->line = line_number;
        if (st->head == ".include") {
            // Labels in front of .include go out first as a statement without a head, so they name
            // the offset at which the included text begins.
            if (!st->labels.empty()) {
                Statement labels_only = *st;
                labels_only.head.clear();
                labels_only.items.clear();
                ctx.out.statements.push_back(std::move(labels_only));
            }
            include_file(*st, ctx);
            continue;
        }
        ctx.out.statements.push_back(std::move(*st));
    }
    ctx.stack.pop_back();
}

// A defined name and the place of its definition, which the messages about duplicates quote.
// Labels are kept per module; variables and constants share one table for the whole source.
struct Symbol {
    enum class Kind : uint8_t { Variable, Constant, Label };
    Kind kind = Kind::Constant;
    int area = -1;       // variables
    int64_t value = 0;   // byte offset (variables, labels) or value (constants)
    uint32_t count = 1;  // elements of a variable
    std::string file;
    int line = 0;

    std::string where() const { return file + ":" + std::to_string(line); }
};

// One module as the two passes build it. Pass 1 advances `size` and fills the labels and the skip
// count; pass 2 appends to `code`, which has to end up at the same length for label offsets to
// hold.
struct ModuleBuild {
    uint32_t size = 0;  // bytes laid out by pass 1
    std::vector<uint8_t> code;
    std::unordered_map<std::string, Symbol> labels;
    const Statement* skip = nullptr;  // the .skip statement
    uint16_t skip_count = 0;
    std::vector<uint8_t> skip_bytes;
    // Keeps the size error to one per module instead of one for each statement past the limit.
    bool size_reported = false;
};

// A value of an expression, with the symbol it came from (for the checks of
// variable and jump operands).
struct Value {
    int64_t v = 0;
    // Null for a plain number. Otherwise it points into the symbol tables of the Assembler, so a
    // Value is used within one statement and not kept.
    const Symbol* sym = nullptr;
    std::string name;
};

// The state of one assembly. The source is held by reference, and pointers to its statements are
// stored as well, so it must outlive this object.
class Assembler {
  public:
    explicit Assembler(const ParsedSource& source)
        : statements_(source.statements), bad_(source.statements.size(), false) {}

    // The order matters: module 0 must exist before the first statement, finish_areas needs the
    // declarations of pass 1, and pass 2 needs all labels. Errors therefore come out by pass and
    // not by line. The image is filled in even when there are errors, so a caller has to look at
    // them first. Results are moved out, so this runs once per object.
    AsmResult run() {
        modules_.emplace_back();
        pass1();
        finish_areas();
        pass2();
        AsmResult result;
        result.errors = std::move(errors_);
        result.image.label = label_;
        result.image.area_sizes = area_sizes_;
        // With .no_modules the list stays empty. Without it, even an empty source gives one module
        // with no code.
        if (!no_modules_) {
            for (ModuleBuild& m : modules_) {
                ImageModule im;
                im.code = std::move(m.code);
                im.skip = m.skip_count;
                im.skip_bytes = std::move(m.skip_bytes);
                result.image.modules.push_back(std::move(im));
            }
        }
        return result;
    }

  private:
    // `st` must be an element of statements_ and not a copy, because its index comes from its
    // address. The mark makes pass 2 pass over a statement that pass 1 refused.
    void error(const Statement& st, std::string message) {
        errors_.push_back({st.file, st.line, std::move(message)});
        bad_[&st - statements_.data()] = true;
    }

    ModuleBuild& module() { return modules_[current_]; }

    // ---- symbols ----

    const Symbol* lookup(const std::string& name) const {
        // Both define functions refuse a name that is a global and also a label of this module, so
        // the order of the two searches does not change the result.
        if (auto it = modules_[current_].labels.find(name); it != modules_[current_].labels.end())
            return &it->second;
        if (auto it = globals_.find(name); it != globals_.end()) return &it->second;
        return nullptr;
    }

    // Adds a variable or constant and stamps it with its place. False means that nothing was
    // stored, and declare_variables then leaves its area as it was.
    bool define_global(const Statement& st, const std::string& name, Symbol symbol) {
        if (!is_identifier(name)) {
            error(st, "'" + name + "' is not a valid name");
            return false;
        }
        if (auto it = globals_.find(name); it != globals_.end()) {
            error(st, name + " is already defined at " + it->second.where());
            return false;
        }
        // A global is visible in each module, so it may not share its name with a label in any of
        // them. Two modules may use the same label name, as define_label searches just its own.
        for (const ModuleBuild& m : modules_) {
            if (auto it = m.labels.find(name); it != m.labels.end()) {
                error(st, name + " is already defined as a code label at " + it->second.where());
                return false;
            }
        }
        symbol.file = st.file;
        symbol.line = st.line;
        globals_.emplace(name, std::move(symbol));
        return true;
    }

    void define_label(const Statement& st, const std::string& name) {
        if (auto it = globals_.find(name); it != globals_.end()) {
            error(st, name + " is already defined at " + it->second.where());
            return;
        }
        if (auto it = module().labels.find(name); it != module().labels.end()) {
            error(st, "label " + name + " is already defined at " + it->second.where());
            return;
        }
        Symbol label;
        label.kind = Symbol::Kind::Label;
        // Pass 1 calls this before the statement adds its own bytes, so the size so far is the
        // offset of that statement. After one 4-byte instruction, the next label gets 4.
        label.value = module().size;
        label.file = st.file;
        label.line = st.line;
        module().labels.emplace(name, std::move(label));
    }

    // ---- expressions ----

    // `constant_only`: pass 1, where only what is defined above may be used.
    bool eval(const Expr& e, bool constant_only, Value& out, std::string& err) const {
        // Walks the tree in 64-bit integers and leaves range checks to eval_ranged.
        // `constant_only` changes just the wording of an error: the limit itself comes from pass
        // 1, which has defined nothing below the current line yet. On false, `out` may already
        // hold part of a value.
        switch (e.kind) {
            case Expr::Kind::Number:
                out = {e.number, nullptr, {}};
                return true;
            case Expr::Kind::Placeholder:
                out = {0, nullptr, {}};
                return true;
            case Expr::Kind::Real:
            case Expr::Kind::RealBits:
                // eval_real takes a real literal that is the whole operand, signs included, before
                // it gets here. What arrives is one inside a sum, as in 1.5 + 1, or one in an
                // integer operand.
                err = "a real literal is allowed only for a real operand";
                return false;
            case Expr::Kind::Symbol: {
                const Symbol* s = lookup(e.name);
                if (!s) {
                    err = unknown_symbol_message(e.name, constant_only);
                    return false;
                }
                out = {s->value, s, e.name};
                if (!e.args.empty()) {
                    if (s->kind != Symbol::Kind::Variable) {
                        err = e.name + " is not a variable and takes no index";
                        return false;
                    }
                    Value index;
                    if (!eval(e.args[0], constant_only, index, err)) return false;
                    // With 4 elements, x[3] passes and x[4] does not. A variable declared without
                    // a count has one element, so x[0] is the same as x.
                    if (index.v < 0 || index.v >= s->count) {
                        err = "index " + std::to_string(index.v) + " is outside " + e.name + " (" +
                              std::to_string(s->count) + " elements)";
                        return false;
                    }
                    // The index counts elements while values are byte offsets: for a variable at
                    // 16 with 8-byte elements, x[2] gives 16 + 2 * 8 = 32.
                    out.v += index.v * area_element_size(s->area);
                }
                return true;
            }
            case Expr::Kind::Negate:
                if (!eval(e.args[0], constant_only, out, err)) return false;
                out.v = -out.v;
                return true;
            case Expr::Kind::Add:
            case Expr::Kind::Subtract: {
                Value a, b;
                if (!eval(e.args[0], constant_only, a, err)) return false;
                if (!eval(e.args[1], constant_only, b, err)) return false;
                const bool add = e.kind == Expr::Kind::Add;
                out.v = add ? a.v + b.v : a.v - b.v;
                if (a.sym && b.sym && !add) {
                    out.sym = nullptr;  // a difference of two places is a plain number
                } else {
                    // Keeping the symbol lets check_operand_symbol still see that x + 2 names x.
                    // If both sides of a sum have one, the left is kept.
                    out.sym = a.sym ? a.sym : b.sym;
                    out.name = a.sym ? a.name : b.name;
                }
                return true;
            }
        }
        return false;
    }

    std::string unknown_symbol_message(const std::string& name, bool constant_only) const {
        // Searches the other modules first, so that a jump across modules is explained instead of
        // being called unknown. Modules count from 0, and in pass 1 just those begun so far are
        // seen.
        for (size_t m = 0; m < modules_.size(); ++m) {
            if (m != current_ && modules_[m].labels.count(name))
                return "code label " + name + " belongs to module " + std::to_string(m) +
                       " (labels are local to their module)";
        }
        if (constant_only) return name + " is not defined above this line";
        return "unknown symbol " + name;
    }

    // Evaluates one item and holds it to lo..hi, both ends included. It reports each failure
    // itself, so callers add no message. `what` completes the text, as in "value 70000 does not
    // fit in a word".
    bool eval_ranged(const Statement& st, const Item& item, bool constant_only, int64_t lo,
                     int64_t hi, const char* what, Value& out) {
        if (item.is_string) {
            error(st, std::string("a string literal cannot be used ") + what);
            return false;
        }
        std::string err;
        if (!eval(item.expr, constant_only, out, err)) {
            error(st, err);
            return false;
        }
        if (out.v < lo || out.v > hi) {
            error(st, "value " + std::to_string(out.v) + " does not fit " + what);
            return false;
        }
        return true;
    }

    // For the numbers that pass 1 needs at once, such as counts and constants; they have to follow
    // from names defined above.
    bool eval_constant(const Statement& st, const Item& item, int64_t lo, int64_t hi,
                       const char* what, int64_t& out) {
        Value v;
        if (!eval_ranged(st, item, true, lo, hi, what, v)) return false;
        out = v.v;
        return true;
    }

    // Produces the 64 bits of a double. The signs are peeled off first, because eval refuses real
    // literals and does not know inf and nan as literals; two minus signs cancel out.
    bool eval_real(const Statement& st, const Item& item, uint64_t& bits) {
        if (item.is_string) {
            error(st, "a string literal cannot be used for a real operand");
            return false;
        }
        const Expr* e = &item.expr;
        bool negate = false;
        while (e->kind == Expr::Kind::Negate) {
            negate = !negate;
            e = &e->args[0];
        }
        double d = 0;
        switch (e->kind) {
            case Expr::Kind::RealBits:
                // The bits are taken as written, NaN payload included, and applying a sign would
                // change them.
                if (negate) {
                    error(st, "the exact form 0x...r takes no sign");
                    return false;
                }
                bits = e->bits;
                return true;
            case Expr::Kind::Real:
                d = e->real;
                break;
            case Expr::Kind::Number:
                d = static_cast<double>(e->number);
                break;
            case Expr::Kind::Symbol:
                // inf and nan are tested before the symbol lookup, so in a real operand they win
                // over constants of the same name.
                if (e->args.empty() && e->name == "inf") {
                    d = std::numeric_limits<double>::infinity();
                    break;
                }
                if (e->args.empty() && e->name == "nan") {
                    d = std::numeric_limits<double>::quiet_NaN();
                    break;
                }
                [[fallthrough]];
            default: {
                Value v;
                std::string err;
                // Evaluates the whole item and not `e`, so eval applies the signs that were peeled
                // off and `negate` must not be used again. For -N with N = 5 the result is -5.0.
                if (!eval(item.expr, false, v, err)) {
                    error(st, err);
                    return false;
                }
                bits = std::bit_cast<uint64_t>(static_cast<double>(v.v));
                return true;
            }
        }
        // The sign is applied to the double and not to the integer, so a negated 0 becomes -0.0
        // with its sign bit set.
        if (negate) d = -d;
        bits = std::bit_cast<uint64_t>(d);
        return true;
    }

    // The bytes of a run of items: strings and byte values.
    bool eval_bytes(const Statement& st, size_t first, std::vector<uint8_t>& out) {
        // Goes on after a bad item so that each one gets its error. On false, `out` lacks the
        // bytes of those items.
        bool ok = true;
        for (size_t i = first; i < st.items.size(); ++i) {
            const Item& item = st.items[i];
            if (item.is_string) {
                out.insert(out.end(), item.bytes.begin(), item.bytes.end());
                continue;
            }
            Value v;
            // Signed and unsigned spellings are both accepted: -1 and 255 store the same byte,
            // 0xFF.
            if (!eval_ranged(st, item, false, -128, 255, "in a byte", v)) {
                ok = false;
                continue;
            }
            out.push_back(static_cast<uint8_t>(v.v));
        }
        return ok;
    }

    // The pass 1 counterpart of eval_bytes. An item that is not a string counts as one byte
    // without being evaluated, since it may name a label further down.
    static uint32_t byte_count(const Statement& st, size_t first) {
        uint32_t n = 0;
        for (size_t i = first; i < st.items.size(); ++i)
            n += st.items[i].is_string ? static_cast<uint32_t>(st.items[i].bytes.size()) : 1;
        return n;
    }

    // ---- pass 1: layout ----

    void grow(const Statement& st, uint32_t bytes) {
        // The limit lets 65535 through and reports 65536. A jump operand is one 16-bit word and
        // could not name offsets beyond that.
        module().size += bytes;
        if (module().size > 0xFFFF && !module().size_reported) {
            module().size_reported = true;
            error(st, "module " + std::to_string(current_) + " exceeds 65535 bytes of code");
        }
    }

    void pass1() {
        for (const Statement& st : statements_) {
            // Labels come before the head, so they get the offset where the statement starts. A
            // label on a .module line still belongs to the module that ends there.
            for (const std::string& name : st.labels) define_label(st, name);
            if (st.head.empty()) continue;
            if (st.head[0] == '.') {
                directive1(st);
            } else {
                instruction1(st);
            }
        }
        // Can be decided just at the end, since code may follow the directive. A lone label or a
        // .skip counts as well, because both belong to a module.
        if (no_modules_ && (modules_.size() > 1 || modules_[0].size > 0 || modules_[0].skip ||
                            !modules_[0].labels.empty()))
            error(*no_modules_statement_, ".no_modules in a source with code or modules");
    }

    // Does the layout part of the directives. .var, .equ and .areasize are finished here, while
    // .word, .byte, .skip and .label have values that wait for pass 2, where later labels are
    // known.
    void directive1(const Statement& st) {
        const std::string& d = st.head;
        if (d == ".module") {
            if (!st.items.empty()) error(st, ".module takes no operands");
            modules_.emplace_back();
            ++current_;
        } else if (d == ".no_modules") {
            if (!st.items.empty()) error(st, ".no_modules takes no operands");
            no_modules_ = true;
            no_modules_statement_ = &st;
        } else if (d == ".var") {
            declare_variables(st);
        } else if (d == ".equ") {
            if (st.items.size() != 2 || st.items[0].is_string ||
                st.items[0].expr.kind != Expr::Kind::Symbol || !st.items[0].expr.args.empty()) {
                error(st, ".equ needs a name and a value");
                return;
            }
            int64_t value;
            // Takes both signed and unsigned 32-bit values, -2147483648 to 4294967295, and keeps
            // them in 64 bits, so -1 stays -1 and does not turn into 4294967295.
            if (!eval_constant(st, st.items[1], INT32_MIN, UINT32_MAX, "in 32 bits", value)) return;
            Symbol s;
            s.kind = Symbol::Kind::Constant;
            s.value = value;
            define_global(st, st.items[0].expr.name, std::move(s));
        } else if (d == ".areasize") {
            set_area_size(st);
        } else if (d == ".skip") {
            if (st.items.empty()) {
                error(st, ".skip needs a count");
                return;
            }
            if (module().skip) {
                error(st, ".skip is already given for this module at line " +
                              std::to_string(module().skip->line));
                return;
            }
            int64_t count;
            if (!eval_constant(st, st.items[0], 0, 0xFFFF, "in a skip count", count)) return;
            // The pointer also serves as the mark that the module has its .skip. The count is
            // fixed now; the bytes after it are evaluated in pass 2.
            module().skip = &st;
            module().skip_count = static_cast<uint16_t>(count);
        } else if (d == ".label") {
            if (label_statement_) {
                error(st,
                      ".label is already given at line " + std::to_string(label_statement_->line));
                return;
            }
            if (st.items.empty()) {
                error(st, ".label needs its text");
                return;
            }
            // The label record belongs to the image and not to a module, so the whole source may
            // give it once.
            label_statement_ = &st;
        } else if (d == ".word") {
            if (st.items.empty()) error(st, ".word needs at least one value");
            grow(st, 2 * static_cast<uint32_t>(st.items.size()));
        } else if (d == ".byte") {
            if (st.items.empty()) error(st, ".byte needs at least one value");
            grow(st, byte_count(st, 0));
        } else {
            error(st, "unknown directive " + d);
        }
    }

    // Lays variables of one kind end to end in their area. With 8-byte elements, a, b[3] and c
    // land at 0, 8 and 32. Names are handled one by one, so a bad one does not stop the rest.
    void declare_variables(const Statement& st) {
        const Item* kind = st.items.empty() ? nullptr : &st.items[0];
        if (!kind || kind->is_string || kind->expr.kind != Expr::Kind::Symbol ||
            !kind->expr.args.empty()) {
            error(st, ".var needs a kind (real, long, ...) and names");
            return;
        }
        const std::optional<int> area = find_area(kind->expr.name);
        if (!area) {
            error(st, "unknown variable kind '" + kind->expr.name + "'");
            return;
        }
        if (st.items.size() < 2) {
            error(st, ".var " + kind->expr.name + " needs at least one name");
            return;
        }
        const int size = area_element_size(*area);
        for (size_t i = 1; i < st.items.size(); ++i) {
            const Item& item = st.items[i];
            if (item.is_string || item.expr.kind != Expr::Kind::Symbol) {
                error(st, "expected a variable name");
                continue;
            }
            int64_t count = 1;
            if (!item.expr.args.empty()) {
                // Brackets in a declaration hold the element count and not an index. The
                // expression is wrapped in an Item because eval_constant takes items.
                Item index;
                index.expr = item.expr.args[0];
                if (!eval_constant(st, index, 1, 0xFFFF, "as an element count", count)) continue;
            }
            const uint32_t offset = declared_[*area] * size;
            // declared_ counts elements while the limit is in bytes. The 64-bit `count` makes the
            // sum 64-bit too, so it cannot wrap. With 8-byte elements 8191 fit, taking 65528
            // bytes, and 8192 do not.
            if (offset + count * size > 0xFFFF) {
                error(st, "the " + std::string(kAreas[*area].keyword) +
                              " area would exceed 65535 bytes with " + item.expr.name);
                continue;
            }
            Symbol s;
            s.kind = Symbol::Kind::Variable;
            s.area = *area;
            s.value = offset;
            s.count = static_cast<uint32_t>(count);
            if (define_global(st, item.expr.name, std::move(s)))
                declared_[*area] += static_cast<uint32_t>(count);
        }
    }

    void set_area_size(const Statement& st) {
        if (st.items.size() != 2 || st.items[0].is_string) {
            error(st, ".areasize needs an area (number or kind) and a count");
            return;
        }
        const Expr& k = st.items[0].expr;
        std::optional<int> area;
        // An unknown kind and a number out of range both leave `area` empty and share the message
        // below.
        if (k.kind == Expr::Kind::Symbol && k.args.empty()) area = find_area(k.name);
        if (k.kind == Expr::Kind::Number && k.number >= 0 && k.number < kAreaCount)
            area = static_cast<int>(k.number);
        if (!area) {
            error(st, "unknown area; give a number 0 to 21 or a kind such as real");
            return;
        }
        if (explicit_size_[*area]) {
            error(st, "the size of area " + std::to_string(*area) + " is already set at line " +
                          std::to_string(explicit_size_[*area]->line));
            return;
        }
        int64_t count;
        if (!eval_constant(st, st.items[1], 0, 0xFFFF, "in an area size", count)) return;
        // Not compared with the declarations yet, because more .var lines may follow; finish_areas
        // does that.
        explicit_size_[*area] = &st;
        explicit_count_[*area] = static_cast<uint16_t>(count);
    }

    // Checks the number of operands and adds up the size without evaluating them, since they may
    // name labels further down. What is refused here is marked bad, which lets instruction2 use
    // the opcode and index the items without testing again.
    void instruction1(const Statement& st) {
        const std::optional<uint16_t> op = interp::find_opcode(st.head);
        if (!op) {
            error(st, "unknown mnemonic " + st.head);
            return;
        }
        const OperandFields fields = operand_fields(*op);
        // A last field of letter t or d takes all remaining items, so the operand count is then a
        // minimum and not an exact number.
        const bool counted = fields.count > 0 && (fields.fields[fields.count - 1].letter == 't' ||
                                                  fields.fields[fields.count - 1].letter == 'd');
        const size_t given = st.items.size();
        const auto needed = static_cast<size_t>(fields.count);
        if (counted ? given < needed : given != needed) {
            error(st, st.head + " takes " + std::string(counted ? "at least " : "") +
                          std::to_string(needed) + " operand" + (needed == 1 ? "" : "s") +
                          " (layout \"" + std::string(interp::op_info(*op).layout) + "\"), " +
                          std::to_string(given) + " given");
            return;
        }
        uint32_t size = 2;
        for (int f = 0; f < fields.count; ++f) {
            const OperandField& field = fields.fields[f];
            if (field.letter == 't' || field.letter == 'd') {
                const uint32_t n = byte_count(st, static_cast<size_t>(f));
                if (n > 0xFFFF) {
                    error(st, "inline text longer than 65535 bytes");
                    return;
                }
                // The text is padded to an even length: for "abc", n is 3 and the field takes 2 +
                // 3 + 1 = 6 bytes, or 10 for letter d with its 4 extra bytes. instruction2 must
                // write the same layout.
                size += (field.letter == 'd' ? 4 : 0) + 2 + n + (n & 1);
            } else {
                size += 2 * static_cast<uint32_t>(field.words);
            }
        }
        grow(st, size);
    }

    // A given size may exceed the declared elements but not fall below them. With 3 declared, a
    // size of 10 gives 10, while a size of 2 is an error and leaves 3.
    void finish_areas() {
        for (int k = 0; k < kAreaCount; ++k) {
            area_sizes_[k] = static_cast<uint16_t>(declared_[k]);
            if (!explicit_size_[k]) continue;
            if (explicit_count_[k] < declared_[k]) {
                error(*explicit_size_[k], "area " + std::to_string(k) + " (" +
                                              std::string(kAreas[k].keyword) + ") has " +
                                              std::to_string(declared_[k]) +
                                              " declared elements, more than the size given");
                continue;
            }
            area_sizes_[k] = explicit_count_[k];
        }
    }

    // ---- pass 2: encoding ----

    void emit16(uint16_t v) {
        // Low byte first: 0x1234 becomes 0x34, 0x12.
        module().code.push_back(static_cast<uint8_t>(v));
        module().code.push_back(static_cast<uint8_t>(v >> 8));
    }

    void pass2() {
        current_ = 0;
        for (const Statement& st : statements_) {
            // Tested before the bad mark, so a .module line with an error still moves on to the
            // next module. Otherwise the code after it would land in the wrong one.
            if (st.head == ".module") {
                ++current_;
                continue;
            }
            if (bad_[&st - statements_.data()] || st.head.empty()) continue;
            if (st.head == ".word") {
                for (const Item& item : st.items) {
                    Value v;
                    if (eval_ranged(st, item, false, INT16_MIN, UINT16_MAX, "in a word", v))
                        emit16(static_cast<uint16_t>(v.v));
                }
            } else if (st.head == ".byte") {
                std::vector<uint8_t> bytes;
                eval_bytes(st, 0, bytes);
                module().code.insert(module().code.end(), bytes.begin(), bytes.end());
            } else if (st.head == ".skip") {
                std::vector<uint8_t> bytes;
                // A count of 3 gives 2 * 3 + 2 = 8 bytes. A count of 0 gives no room at all, so
                // any byte listed after it is an error.
                const uint32_t room = module().skip_count ? 2u * module().skip_count + 2u : 0u;
                if (eval_bytes(st, 1, bytes) && bytes.size() > room) {
                    error(st, std::to_string(bytes.size()) + " bytes given, the skip area holds " +
                                  std::to_string(room));
                    continue;
                }
                // Bytes not given are filled with zeros.
                bytes.resize(room, 0);
                module().skip_bytes = std::move(bytes);
            } else if (st.head == ".label") {
                std::vector<uint8_t> bytes;
                if (!eval_bytes(st, 0, bytes)) continue;
                if (bytes.size() > 8) {
                    error(st, "the label record holds 8 characters, " +
                                  std::to_string(bytes.size()) + " given");
                    continue;
                }
                // Shorter text is padded with zeros: "AB" gives two letters and six zero bytes.
                std::array<uint8_t, 8> text{};
                std::copy(bytes.begin(), bytes.end(), text.begin());
                label_ = text;
            } else if (st.head[0] != '.') {
                instruction2(st);
            }
        }
    }

    // Checks what a symbol in an operand stands for against what the field
    // names.
    bool check_operand_symbol(const Statement& st, const OperandField& field, const Value& v) {
        // Plain numbers carry no symbol, and neither does the difference of two symbols, so they
        // fit any operand.
        if (!v.sym) return true;
        if (field.letter == 'j') {
            if (v.sym->kind == Symbol::Kind::Variable) {
                error(st, v.name + " is a variable, this operand is a jump target");
                return false;
            }
            return true;
        }
        // Constants get past the tests below as well, since those refuse just labels and variables
        // of another area.
        if (field.area == kNoArea) return true;
        const std::string wanted(kAreas[field.area].what);
        if (v.sym->kind == Symbol::Kind::Label) {
            error(st, v.name + " is a code label, this operand names " + wanted);
            return false;
        }
        if (v.sym->kind == Symbol::Kind::Variable && v.sym->area != field.area) {
            error(st, v.name + " is " + std::string(kAreas[v.sym->area].what) +
                          ", this operand names " + wanted);
            return false;
        }
        return true;
    }

    // Writes the opcode and then the fields in layout order. A word, long or real field is written
    // even when its value was refused, so the code keeps the length counted in pass 1; the error
    // is already recorded.
    void instruction2(const Statement& st) {
        const uint16_t op = *interp::find_opcode(st.head);
        const OperandFields fields = operand_fields(op);
        emit16(op);
        for (int f = 0; f < fields.count; ++f) {
            const OperandField& field = fields.fields[f];
            const Item& item = st.items[f];
            switch (field.letter) {
                case 'w':
                case 'v':
                case 'j': {
                    Value v;
                    const char* what = field.letter == 'j' ? "in a jump target" : "in a word";
                    // A word may be written signed or unsigned, so -1 and 65535 give the same
                    // bits. A jump target is an offset and starts at 0.
                    const int64_t lo = field.letter == 'j' ? 0 : INT16_MIN;
                    if (eval_ranged(st, item, false, lo, UINT16_MAX, what, v))
                        check_operand_symbol(st, field, v);
                    emit16(static_cast<uint16_t>(v.v));
                    break;
                }
                case 'l': {
                    Value v;
                    eval_ranged(st, item, false, INT32_MIN, UINT32_MAX, "in 32 bits", v);
                    emit16(static_cast<uint16_t>(v.v));
                    // The low word goes first: 0x12345678 is stored as the bytes 78 56 34 12.
                    emit16(static_cast<uint16_t>(v.v >> 16));
                    break;
                }
                case 'r': {
                    uint64_t bits = 0;
                    eval_real(st, item, bits);
                    // Also low word first: 1.0, with the bits 0x3FF0000000000000, gives three zero
                    // words and then 0x3FF0.
                    for (int w = 0; w < 4; ++w) emit16(static_cast<uint16_t>(bits >> (16 * w)));
                    break;
                }
                case 't':
                case 'd': {
                    std::vector<uint8_t> bytes;
                    eval_bytes(st, static_cast<size_t>(f), bytes);
                    if (field.letter == 'd') {
                        emit16(0);  // the two link words that the structure pass writes
                        emit16(0);
                    }
                    // The stored length leaves out the padding byte: "abc" stores 3 and is
                    // followed by four bytes. Pass 1 has already limited it to 65535.
                    emit16(static_cast<uint16_t>(bytes.size()));
                    module().code.insert(module().code.end(), bytes.begin(), bytes.end());
                    if (bytes.size() & 1) module().code.push_back(0);
                    return;  // a counted field takes the rest of the items
                }
                default:
                    break;
            }
        }
    }

    const std::vector<Statement>& statements_;
    // Runs parallel to statements_, with one flag for each statement.
    std::vector<bool> bad_;
    std::vector<Diagnostic> errors_;
    std::vector<ModuleBuild> modules_;
    // Index of the module being worked on; pass 2 sets it back to 0 and follows the .module lines
    // again.
    size_t current_ = 0;
    std::unordered_map<std::string, Symbol> globals_;
    // Elements, not bytes, declared so far in each area.
    std::array<uint32_t, kAreaCount> declared_{};
    // The .areasize statement of an area, or null if none was accepted; it also gives finish_areas
    // the place for its error.
    std::array<const Statement*, kAreaCount> explicit_size_{};
    std::array<uint16_t, kAreaCount> explicit_count_{};
    std::array<uint16_t, kAreaCount> area_sizes_{};
    // Stays empty unless pass 2 has encoded a .label, so an image can have no label record.
    std::optional<std::array<uint8_t, 8>> label_;
    const Statement* label_statement_ = nullptr;
    bool no_modules_ = false;
    const Statement* no_modules_statement_ = nullptr;
};

}  // namespace

// `file_name` goes into the messages and is the base for relative includes; the text itself comes
// from the caller.
ParsedSource parse_source(std::string_view text, const std::string& file_name,
                          const AsmOptions& options) {
    ParsedSource out;
    IncludeContext ctx{options, out, {}};
    parse_into(text, file_name, ctx);
    return out;
}

ParsedSource parse_file(const std::string& path, const AsmOptions& options) {
    std::optional<std::string> text = options.read_file(path);
    if (!text) {
        ParsedSource out;
        out.errors.push_back({path, 0, "cannot read the file"});
        return out;
    }
    return parse_source(*text, path, options);
}

// Works on the statements alone and does not look at source.errors, so a caller with its own
// ParsedSource has to check those first.
AsmResult assemble(const ParsedSource& source) {
    return Assembler(source).run();
}

namespace {
// Stops at reading errors, because a line that failed to parse leaves no statement, and the labels
// on it would then be reported as unknown wherever they are used.
AsmResult assemble_parsed(ParsedSource parsed) {
    if (!parsed.errors.empty()) {
        AsmResult result;
        result.errors = std::move(parsed.errors);
        return result;
    }
    return assemble(parsed);
}
}  // namespace

AsmResult assemble_source(std::string_view text, const std::string& file_name,
                          const AsmOptions& options) {
    return assemble_parsed(parse_source(text, file_name, options));
}

AsmResult assemble_file(const std::string& path, const AsmOptions& options) {
    return assemble_parsed(parse_file(path, options));
}

}  // namespace zin::tools
