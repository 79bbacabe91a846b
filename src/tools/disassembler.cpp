/*
 * Turns a program image into assembler text in stages: each module's bytes are split into rows,
 * the operands of the decoded rows show which variables are used, and from that the names to
 * declare are chosen before any text is written. Every byte of a module falls into exactly one
 * row, either an instruction or raw data, so nothing is lost when a stretch does not decode. When
 * a linked view is given, its code supplies jump labels, entry points and changed operands, but
 * these appear only as labels and comments; the operands themselves are printed from the image.
 * The stages share the decoded rows and the name counts, so their order matters.
 */
#include "tools/disassembler.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <map>
#include <set>

#include "interp/core/opcodes.h"
#include "tools/areas.h"
#include "tools/asm_syntax.h"

namespace zin::tools {

namespace {

// Beyond this many elements an area's names stop after the last element
// an operand refers to.
constexpr uint32_t kNameAllUpTo = 256;
constexpr int kNamesPerLine = 10;
constexpr int kWordsPerRow = 8;
constexpr size_t kCommentColumn = 44;

// Reads the low byte first. There is no bounds check: the caller must know that at + 1 lies inside
// the code.
uint16_t load16(const std::vector<uint8_t>& code, uint32_t at) {
    return static_cast<uint16_t>(code[at] | (code[at + 1] << 8));
}

std::string hex4(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// Words below 0x8000 print as decimal and the top 256 values as small negatives, so 0xFFFE becomes
// -2. The range between, such as 0x8000, stays in hex.
std::string plain_word(uint16_t v) {
    if (v < 0x8000) return std::to_string(v);
    if (v >= 0xFF00) return std::to_string(static_cast<int16_t>(v));
    return hex4(v);
}

std::string code_label(uint32_t offset) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "L_%04X", offset);
    return buf;
}

// A run of bytes that becomes one line of the listing. The op field has meaning only when
// instruction is true; raw rows leave it 0.
struct Row {
    uint32_t offset = 0;
    uint32_t size = 0;
    bool instruction = false;
    uint16_t op = 0;
    std::string note;  // why raw bytes did not decode
};

// Where the counted part of an instruction starts (the count word), after
// the link words of a data record.
uint32_t counted_start(uint16_t op, uint32_t at) {
    const OperandFields fields = operand_fields(op);
    uint32_t words = 0;
    for (int f = 0; f < fields.count; ++f) words += static_cast<uint32_t>(fields.fields[f].words);
    // Skips the opcode, the fixed words and, for a 'd' field, 4 bytes of link words. With at =
    // 0x10, fields summing to one word and a final 'd', the count word is at 0x10 + 2 + 2 + 4 =
    // 0x18.
    const char last = fields.count ? fields.fields[fields.count - 1].letter : 'w';
    return at + 2 + 2 * words + (last == 'd' ? 4 : 0);
}

// A negative operand length marks an instruction whose size depends on a count word in the code.
bool has_counted_field(uint16_t op) {
    return interp::operand_length(op) < 0;
}

// Counted fields that zinasm writes exactly: zero link words, a zero fill
// byte.
bool counted_is_canonical(const std::vector<uint8_t>& code, uint16_t op, uint32_t at) {
    if (!has_counted_field(op)) return true;
    const uint32_t start = counted_start(op, at);
    if (interp::operand_length(op) == interp::kCountedData &&
        (load16(code, start - 4) != 0 || load16(code, start - 2) != 0))
        return false;
    // An odd count is followed by a fill byte: with n = 3 it lies at start + 5. Reading it relies
    // on instruction_size having accepted the operands first, as decode_module sees to.
    const uint16_t n = load16(code, start);
    return (n & 1) == 0 || code[start + 2 + n] == 0;
}

// Walks the code from offset 0 and returns rows in order, without gaps or overlaps. Later steps
// rely on this when they treat row offsets as the possible places for labels.
std::vector<Row> decode_module(const std::vector<uint8_t>& code) {
    std::vector<Row> rows;
    const auto n = static_cast<uint32_t>(code.size());
    // Splits a range into rows of at most 16 bytes, with a final single byte if the length is odd:
    // 19 bytes give rows of 16, 2 and 1. Only the first row carries the note, so the reason is
    // told once.
    auto raw = [&](uint32_t from, uint32_t to, const std::string& note) {
        uint32_t p = from;
        while (to - p >= 2) {
            const uint32_t size = std::min<uint32_t>(2 * kWordsPerRow, (to - p) & ~1u);
            rows.push_back({p, size, false, 0, p == from ? note : std::string()});
            p += size;
        }
        if (p < to) rows.push_back({p, 1, false, 0, p == from ? note : std::string()});
    };
    uint32_t at = 0;
    bool ended = false;
    while (at < n) {
        // Opcode 0 ends the module, so whatever follows is listed as data even if it would decode.
        if (ended) {
            raw(at, n, "after the end of the module");
            break;
        }
        if (n - at < 2) {
            raw(at, n, "odd byte at the end");
            break;
        }
        const uint16_t op = load16(code, at);
        // An unknown opcode has no known length, so only its own two bytes become data and
        // decoding tries again at the next word.
        if (op >= interp::kOpcodeCount) {
            raw(at, at + 2, "not an opcode");
            at += 2;
            continue;
        }
        const std::optional<uint32_t> size = interp::instruction_size(op, code.data() + at, n - at);
        // Without a size there is no telling where a next instruction would start, so the rest of
        // the module becomes raw data.
        if (!size) {
            raw(at, n,
                "operands of " + std::string(interp::op_info(op).mnemonic) + " run past the end");
            break;
        }
        // The string literal of an instruction has no place for link words or a fill byte.
        // Non-zero ones would be lost on reassembly, so the whole instruction is kept as words;
        // its size is known, and decoding goes on right after it.
        if (!counted_is_canonical(code, op, at)) {
            raw(at, at + *size,
                std::string(interp::op_info(op).mnemonic) + " with non-zero link or fill bytes");
            at += *size;
            continue;
        }
        rows.push_back({at, *size, true, op, {}});
        if (op == 0) ended = true;
        at += *size;
    }
    return rows;
}

// Builds one listing. It keeps references to the image and options, which must outlive it, and run
// may be called only once: it appends to decoded_ and moves out_ away.
class Lister {
  public:
    Lister(const ImageFile& image, const DisasmOptions& options)
        : image_(image), options_(options) {}

    std::string run() {
        // Decoding comes first because references are read from the rows, and names must be fixed
        // before the declarations and operands that use them are written.
        for (const ImageModule& m : image_.modules) decoded_.push_back(decode_module(m.code));
        collect_references();
        choose_names();
        heading();
        declarations();
        if (image_.modules.empty()) out_ += "\n.no_modules\n";
        for (size_t i = 0; i < image_.modules.size(); ++i) module(i);
        return std::move(out_);
    }

  private:
    // ---- names ----

    void collect_references() {
        for (size_t i = 0; i < image_.modules.size(); ++i) {
            for (const Row& row : decoded_[i]) {
                if (!row.instruction) continue;
                const OperandFields fields = operand_fields(row.op);
                for (int f = 0; f < fields.count; ++f) {
                    const OperandField& field = fields.fields[f];
                    if (field.area == kNoArea) continue;
                    // Taken from the image's own code, not the linked code, since these are the
                    // operand values that get printed. Raw rows were skipped above, as their words
                    // are printed as numbers and need no names.
                    const uint16_t v =
                        load16(image_.modules[i].code, row.offset + 2 + 2 * field.first_word);
                    const int64_t element = v / area_element_size(field.area);
                    max_ref_[field.area] = std::max(max_ref_[field.area], element);
                }
            }
        }
    }

    void choose_names() {
        for (int k = 0; k < kAreaCount; ++k) {
            const uint32_t count = image_.area_sizes[k];
            // A large area is named from element 0 up to the highest one referred to: with 1000
            // elements and 40 as the highest, 41 names. With no reference max_ref_ is -1 and the
            // count is 0.
            uint32_t named =
                count <= kNameAllUpTo
                    ? count
                    : std::min<uint32_t>(count, static_cast<uint32_t>(max_ref_[k] + 1));
            // Keeps the names to elements whose byte offset fits in 16 bits; an element size of 8
            // allows at most 8191 names.
            named =
                std::min<uint32_t>(named, 0xFFFFu / static_cast<uint32_t>(area_element_size(k)));
            named_[k] = named;
        }
    }

    // Splits a byte offset into element and remainder. With 8-byte elements, offset 13 is element
    // 1 plus 5, so "+5" follows the name. An element without a declared name is written as the
    // plain offset, which keeps the value and avoids an undeclared name.
    std::string name_of(int area, uint16_t offset) const {
        const auto size = static_cast<uint32_t>(area_element_size(area));
        const uint32_t element = offset / size;
        const uint32_t rest = offset % size;
        if (element >= named_[area]) return std::to_string(offset);
        std::string name = std::string(kAreas[area].prefix) + std::to_string(element);
        if (rest) name += "+" + std::to_string(rest);
        return name;
    }

    // ---- heading and declarations ----

    void heading() {
        out_ += "; zindis listing";
        if (!options_.source_name.empty()) out_ += " of " + options_.source_name;
        out_ += options_.linked ? " (after the structure pass)\n" : "\n";
        out_ += "; " + std::to_string(image_.modules.size()) + " module" +
                (image_.modules.size() == 1 ? "" : "s") + "\n";
    }

    void declarations() {
        std::string text;
        if (image_.label) {
            std::string label(image_.label->begin(), image_.label->end());
            while (!label.empty() && label.back() == '\0') label.pop_back();
            text += ".label " + format_string_literal(label) + "\n";
        }
        // Collected apart so that the .areasize lines follow the .var lines of all areas.
        std::string sizes;
        for (int k = 0; k < kAreaCount; ++k) {
            // Names are declared from element 0 upwards without gaps, ten to a line, so that the
            // number in a name matches its place in the area.
            for (uint32_t first = 0; first < named_[k]; first += kNamesPerLine) {
                text += ".var " + std::string(kAreas[k].keyword) + " ";
                const uint32_t last = std::min<uint32_t>(named_[k], first + kNamesPerLine);
                for (uint32_t e = first; e < last; ++e) {
                    if (e != first) text += ", ";
                    text += std::string(kAreas[k].prefix) + std::to_string(e);
                }
                text += "\n";
            }
            // The declared names do not account for the area's full size here, so the size is
            // stated outright.
            if (image_.area_sizes[k] != named_[k])
                sizes += ".areasize " + std::string(kAreas[k].keyword) + " " +
                         std::to_string(image_.area_sizes[k]) + "\n";
        }
        text += sizes;
        if (!text.empty()) out_ += "\n" + text;
    }

    // ---- modules ----

    void module(size_t index) {
        const ImageModule& m = image_.modules[index];
        const LinkedModule* linked = nullptr;
        // The linked view may hold fewer modules than the image; linked then stays null and the
        // module is listed without link details.
        if (options_.linked && index < options_.linked->modules.size())
            linked = &options_.linked->modules[index];
        out_ += "\n";
        if (index > 0) out_ += ".module\n";
        out_ += "; module " + std::to_string(index) + ": " + std::to_string(m.code.size()) +
                " bytes of code\n";
        // The widest failure wins: one of the whole image hides the module's own, and a result
        // number is shown only when neither failure text is set.
        if (options_.linked) {
            if (!options_.linked->failure.empty())
                out_ += "; not linked: " + options_.linked->failure + "\n";
            else if (linked && !linked->failure.empty())
                out_ += "; not linked: " + linked->failure + "\n";
            else if (linked && linked->result != 0)
                out_ += "; the structure pass stopped with error " +
                        std::to_string(linked->result) + "\n";
        }
        // Trailing zero bytes are dropped from the literal, so skip bytes 65, 0, 0 give "A", and
        // all zeros give the count alone.
        if (m.skip) {
            out_ += ".skip " + std::to_string(m.skip);
            std::vector<uint8_t> bytes = m.skip_bytes;
            while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
            if (!bytes.empty())
                out_ += ", " + format_string_literal(std::string(bytes.begin(), bytes.end()));
            out_ += "\n";
        }
        // Row offsets come from the image's code but also index the linked code, so both must have
        // the same size before any linked word is read.
        const bool use_linked =
            linked && linked->failure.empty() && linked->code.size() == m.code.size();
        const std::vector<Row>& rows = decoded_[index];
        std::set<uint32_t> starts;
        for (const Row& row : rows) starts.insert(row.offset);
        // The end of the code counts as a start too, so that a jump or an entry just past the last
        // row can be marked.
        starts.insert(static_cast<uint32_t>(m.code.size()));
        std::set<uint32_t> labels;
        std::map<uint32_t, std::vector<std::string>> entries;
        if (use_linked) {
            for (const Row& row : rows) {
                if (!row.instruction) continue;
                const OperandFields fields = operand_fields(row.op);
                for (int f = 0; f < fields.count; ++f) {
                    if (fields.fields[f].letter != 'j') continue;
                    const uint16_t target =
                        load16(linked->code, row.offset + 2 + 2 * fields.fields[f].first_word);
                    // A label can only stand in front of a row. A target inside a row gets none
                    // and is shown as a hex offset in the comment instead.
                    if (target != 0 && starts.count(target)) labels.insert(target);
                }
            }
            for (const LinkedDefinition& d : options_.linked->definitions) {
                // A definition with module -1 matches no index, so it is left out of every module.
                if (d.module != static_cast<int>(index)) continue;
                entries[d.offset].push_back(
                    name_of(d.area, static_cast<uint16_t>(d.element * area_element_size(d.area))));
            }
        }
        // Writes what belongs in front of a row: entry comments first, then the label. Entries are
        // erased once written, so those still in the map after the last row are the ones that
        // point inside a row or beyond the code.
        auto mark = [&](uint32_t offset) {
            if (auto it = entries.find(offset); it != entries.end()) {
                for (const std::string& name : it->second) out_ += "; entry of " + name + "\n";
                entries.erase(it);
            }
            if (labels.count(offset)) out_ += code_label(offset) + ":\n";
        };
        for (const Row& row : rows) {
            mark(row.offset);
            std::string text =
                "    " + (row.instruction ? instruction(m.code, row) : raw(m.code, row));
            // Offsets are shown as hex digits without "0x"; beyond 0xFFFF they switch to decimal.
            std::string comment =
                row.offset <= 0xFFFF ? hex4(row.offset).substr(2) : std::to_string(row.offset);
            if (!row.note.empty()) comment += " " + row.note;
            if (use_linked && row.instruction)
                comment += linked_notes(m.code, linked->code, row, starts);
            // Short lines are padded so that comments line up; a line already at or past the
            // column gets one space as separator.
            if (text.size() < kCommentColumn)
                text.resize(kCommentColumn, ' ');
            else
                text += ' ';
            out_ += text + "; " + comment + "\n";
        }
        // The loop marks only row starts, so the end of the code needs its own call.
        mark(static_cast<uint32_t>(m.code.size()));
        for (const auto& [offset, names] : entries)
            for (const std::string& name : names)
                out_ += "; entry of " + name + " at " + hex4(offset) + "\n";
    }

    // Expects a row that decode_module marked as an instruction; the operands are then known to
    // lie inside the code, and the reads below make no checks.
    std::string instruction(const std::vector<uint8_t>& code, const Row& row) const {
        const interp::OpInfo& info = interp::op_info(row.op);
        std::string text(info.mnemonic);
        const OperandFields fields = operand_fields(row.op);
        const uint32_t base = row.offset + 2;
        for (int f = 0; f < fields.count; ++f) {
            const OperandField& field = fields.fields[f];
            const uint32_t at = base + 2 * static_cast<uint32_t>(field.first_word);
            text += f == 0 ? " " : ", ";
            switch (field.letter) {
                case 'w':
                case 'v':
                    text += field.area != kNoArea ? name_of(field.area, load16(code, at))
                                                  : plain_word(load16(code, at));
                    break;
                case 'j': {
                    // Zero is written as "_", an open jump. The value comes from the image, while
                    // the target found by linking goes into the comment.
                    const uint16_t v = load16(code, at);
                    text += v == 0 ? "_" : hex4(v);
                    break;
                }
                case 'l':
                    // The low word comes first: words 1 and 2 make 0x00020001, or 131073. The cast
                    // gives values from 0x80000000 up their negative sign.
                    text += std::to_string(
                        static_cast<int32_t>(load16(code, at) | (load16(code, at + 2) << 16)));
                    break;
                case 'r': {
                    uint64_t bits = 0;
                    // Goes from the last word to the first, so that the first word in the code
                    // ends up as the lowest 16 bits of the double.
                    for (int w = 3; w >= 0; --w) bits = (bits << 16) | load16(code, at + 2 * w);
                    text += format_real_literal(std::bit_cast<double>(bits));
                    break;
                }
                case 't':
                case 'd': {
                    // Only the n bytes after the count word are printed. Link words and fill byte
                    // can be left out because rows where they are not zero never reach this
                    // method.
                    const uint32_t start = counted_start(row.op, row.offset);
                    const uint16_t n = load16(code, start);
                    text += format_string_literal(
                        std::string(code.begin() + start + 2, code.begin() + start + 2 + n));
                    break;
                }
                default:
                    break;
            }
        }
        return text;
    }

    // Size 1 is the odd byte at the end of a raw range; the other raw rows have an even size, so
    // reading them in pairs stays inside the row.
    static std::string raw(const std::vector<uint8_t>& code, const Row& row) {
        if (row.size == 1) {
            char buf[16];
            std::snprintf(buf, sizeof buf, ".byte 0x%02X", code[row.offset]);
            return buf;
        }
        std::string text = ".word ";
        for (uint32_t p = row.offset; p < row.offset + row.size; p += 2) {
            if (p != row.offset) text += ", ";
            text += hex4(load16(code, p));
        }
        return text;
    }

    // What the structure pass wrote into the instruction: jump targets and
    // any other operand word it changed.
    std::string linked_notes(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                             const Row& row, const std::set<uint32_t>& starts) const {
        std::string notes;
        const OperandFields fields = operand_fields(row.op);
        for (int f = 0; f < fields.count; ++f) {
            const OperandField& field = fields.fields[f];
            // Counted fields hold text or data rather than operand words, so they are not
            // compared.
            if (field.letter == 't' || field.letter == 'd') continue;
            for (int w = 0; w < field.words; ++w) {
                const uint32_t at =
                    row.offset + 2 + 2 * static_cast<uint32_t>(field.first_word + w);
                // Jump words are noted whether or not they changed; other words only when they
                // differ from the image.
                const uint16_t now = load16(after, at);
                if (field.letter == 'j') {
                    // 0 is no target the pass writes: the jump was left open.
                    notes += " -> " + (now == 0            ? std::string("_")
                                       : starts.count(now) ? code_label(now)
                                                           : hex4(now));
                } else if (now != load16(before, at)) {
                    // Operand words are numbered from 1 across the instruction and shown signed: a
                    // first_word of 1 that became 0xFFFC reads "operand 2 = -4".
                    notes += " operand " + std::to_string(field.first_word + w + 1) + " = " +
                             std::to_string(static_cast<int16_t>(now));
                }
            }
        }
        return notes;
    }

    const ImageFile& image_;
    const DisasmOptions& options_;
    std::vector<std::vector<Row>> decoded_;
    // The highest element referred to in each area. It starts at -1, not 0, so that an area
    // without references differs from one where element 0 is used.
    std::array<int64_t, kAreaCount> max_ref_ = [] {
        std::array<int64_t, kAreaCount> a{};
        a.fill(-1);
        return a;
    }();
    // How many elements of each area have names, counted from 0. Both name_of and declarations go
    // by it, so a name is never used without being declared.
    std::array<uint32_t, kAreaCount> named_{};
    std::string out_;
};

}  // namespace

// A new Lister for each call, since one can produce only a single listing.
std::string disassemble(const ImageFile& image, const DisasmOptions& options) {
    return Lister(image, options).run();
}

}  // namespace zin::tools
