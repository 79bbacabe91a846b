#include "loader/structure_pass.h"

#include <cstdio>
#include <string>

#include "interp/core/opcodes.h"
#include "loader/layout.h"
#include "loader/state.h"
#include "pc/halt.h"

namespace zin::loader {

namespace {

using interp::Machine;
using pc::FarPtr;

constexpr uint16_t kBlockStackBytes = 10000;
constexpr uint16_t kRecordSize = 8;

[[noreturn]] void malformed(uint16_t segment, uint16_t offset, const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "malformed program image: %s at %04X:%04X", what, segment,
                  offset);
    throw HaltError(HaltStatus::kMalformedImage, text);
}

bool in(int32_t kind, std::initializer_list<int32_t> kinds) {
    for (int32_t k : kinds)
        if (k == kind) return true;
    return false;
}

bool is_counted_loop_opener(uint16_t op) {
    const uint16_t bases[] = {245, 257, 263, 269, 755, 761, 767, 773};
    for (uint16_t b : bases)
        if (op >= b && op < b + 3) return true;
    return false;
}

bool is_counted_loop_closer(uint16_t op) {
    const uint16_t bases[] = {248, 260, 266, 272, 758, 764, 770, 776};
    for (uint16_t b : bases)
        if (op >= b && op < b + 3) return true;
    return false;
}

// Bytes of procedure stack that a local-variable declaration takes.
int local_size(uint16_t op) {
    switch (op) {
        case 1011:
            return 26;
        case 853:
            return 14;
        case 815:
        case 847:
        case 854:
        case 858:
            return 10;
        case 855:
        case 856:
        case 857:
            return 8;
        case 792:
        case 819:
        case 848:
        case 852:
            return 6;
        case 816:
        case 817:
        case 818:
        case 849:
        case 850:
        case 851:
            return 4;
        default:
            return 0;
    }
}

// The BlockStack lives in its far buffer; records are (offset, segment,
// kind) triples as the pass stores them.
class BlockStack {
  public:
    BlockStack(Machine& m, uint16_t segment) : m_(m), segment_(segment) {
        base_ = m.mem.read_far(FarPtr(m.ds_segment, dseg::kBlockStackBuffer));
        top_ = base_.offset;
    }

    struct Record {
        FarPtr address;
        int32_t kind;
    };

    void push(uint16_t address, int32_t kind) {
        if (top_ - base_.offset + kRecordSize > kBlockStackBytes)
            malformed(segment_, address, "blocks nested too deeply");
        write(top_, {FarPtr(segment_, address), kind});
        top_ = static_cast<uint16_t>(top_ + kRecordSize);
    }
    Record pop() {
        if (top_ == base_.offset)
            malformed(segment_, 0, "block structure ends more blocks than it opens");
        top_ = static_cast<uint16_t>(top_ - kRecordSize);
        return read(top_);
    }
    bool empty() const { return top_ == base_.offset; }
    // The record `depth` places below the top (0 = top); the sentinel kind 0
    // when the stack is exhausted.
    Record peek(int depth = 0) const {
        const int at = top_ - base_.offset - kRecordSize * (depth + 1);
        if (at < 0) return {FarPtr(), 0};
        return read(static_cast<uint16_t>(base_.offset + at));
    }
    int32_t top_kind() const { return peek().kind; }
    // The record `index` places above the bottom (0 = the sentinel).
    Record from_bottom(int index) const {
        const int at = kRecordSize * index;
        if (at >= top_ - base_.offset) return {FarPtr(), 0};
        return read(static_cast<uint16_t>(base_.offset + at));
    }

    // Inserts an exit record beneath the run of open if/else/selection
    // records on top, so that the innermost enclosing loop resolves it.
    void insert_exit(uint16_t address, int32_t kind) {
        if (top_ - base_.offset + kRecordSize > kBlockStackBytes)
            malformed(segment_, address, "blocks nested too deeply");
        uint16_t t = top_;
        while (t > base_.offset) {
            const Record r = read(static_cast<uint16_t>(t - kRecordSize));
            if (!in(r.kind, {235, 236, 237, 461, 904, 907, 910})) break;
            write(t, r);
            t = static_cast<uint16_t>(t - kRecordSize);
        }
        write(t, {FarPtr(segment_, address), kind});
        top_ = static_cast<uint16_t>(top_ + kRecordSize);
    }

    void patch(const Record& r, uint16_t value) { m_.mem.write16(r.address, value); }

  private:
    Record read(uint16_t at) const {
        const FarPtr p(base_.segment, at);
        return {FarPtr(m_.mem.read16(p + 2), m_.mem.read16(p)),
                static_cast<int32_t>(m_.mem.read32(p + 4))};
    }
    void write(uint16_t at, const Record& r) {
        const FarPtr p(base_.segment, at);
        m_.mem.write16(p, r.address.offset);
        m_.mem.write16(p + 2, r.address.segment);
        m_.mem.write32(p + 4, static_cast<uint32_t>(r.kind));
    }

    Machine& m_;
    uint16_t segment_;
    FarPtr base_;
    uint16_t top_;
};

// The table entry at `byte_offset` of a definition area, checked to lie
// inside the area's block.
FarPtr table_entry(Machine& m, int area, uint16_t byte_offset, uint16_t entry_size,
                   uint16_t segment, uint16_t at) {
    const uint16_t count =
        m.mem.read16(FarPtr(m.ds_segment, dseg::kFarAreaCurrentSizes + 2 * area));
    const uint32_t bytes = uint32_t{count} * dseg::kAreaElementSizeTable[area];
    if (uint32_t{byte_offset} + entry_size > bytes)
        malformed(segment, at, "definition outside its table");
    const FarPtr table = m.mem.read_far(FarPtr(m.ds_segment, dseg::kFarAreaTable + 4 * area));
    return table + byte_offset;
}

}  // namespace

void validate_module(Machine& m, int index, uint16_t segment, uint32_t size) {
    uint32_t at = 0;
    while (at + 2 <= size) {
        const uint16_t op = m.mem.read16(FarPtr(segment, static_cast<uint16_t>(at)));
        char what[96];
        if (op >= interp::kOpcodeCount) {
            std::snprintf(what, sizeof what, "module %d: opcode %u", index, op);
            malformed(segment, static_cast<uint16_t>(at), what);
        }
        if (op == 0) return;
        const auto length = interp::instruction_size(
            op, m.mem.raw(FarPtr(segment, static_cast<uint16_t>(at))), size - at);
        if (!length) {
            std::snprintf(what, sizeof what, "module %d: operands of opcode %u run past its end",
                          index, op);
            malformed(segment, static_cast<uint16_t>(at), what);
        }
        at += *length;
    }
    char what[64];
    std::snprintf(what, sizeof what, "module %d does not end with opcode 0", index);
    malformed(segment, static_cast<uint16_t>(at), what);
}

int structure_pass(Machine& m, uint16_t segment) {
    BlockStack stack(m, segment);
    auto& mem = m.mem;
    auto word_at = [&](uint16_t offset) { return mem.read16(FarPtr(segment, offset)); };
    auto set_word = [&](uint16_t offset, uint16_t value) {
        mem.write16(FarPtr(segment, offset), value);
    };
    auto resolve_pending_exits = [&](uint16_t target) {
        while (in(stack.top_kind(), {149, 607}) && !stack.empty()) stack.patch(stack.pop(), target);
    };
    const FarPtr tail_ptr(m.ds_segment, dseg::kDataChainTail);

    stack.push(0, 0);  // the sentinel
    loader::state(m).frame_locals = 0;
    uint16_t at = 0;
    for (;;) {
        const uint16_t op = word_at(at);
        const auto p = static_cast<uint16_t>(at + 2);  // P: the first operand
        switch (op) {
            case 0:
                stack.pop();
                return kStructureOk;
            case 235:
                stack.push(p, 235);
                set_word(p, 0);
                break;
            case 237:
                stack.push(p, 237);
                break;
            case 236:
            case 461: {
                const int32_t k = stack.top_kind();
                if (k != 235 && k != 237) return kElseWithoutIf;
                const auto r = k == 237 ? stack.pop() : stack.peek();
                stack.patch(r, static_cast<uint16_t>(p + 2));
                stack.push(p, 236);
                break;
            }
            case 238:
                for (;;) {
                    const int32_t k = stack.top_kind();
                    if (k == 235) {
                        const auto r = stack.pop();
                        if (mem.read16(r.address) == 0) stack.patch(r, p);
                        break;
                    }
                    if (k == 236 || k == 237) {
                        stack.patch(stack.pop(), p);
                        continue;
                    }
                    break;
                }
                break;
            case 228:
            case 231:
            case 233:
                stack.push(p, op);
                break;
            case 229:
                stack.push(p, 229);
                break;
            case 230:
            case 232:
            case 234: {
                resolve_pending_exits(static_cast<uint16_t>(p + 2));
                const int32_t k = stack.top_kind();
                if (k == 229) {
                    stack.patch(stack.pop(), static_cast<uint16_t>(p + 2));
                    set_word(p, stack.pop().address.offset);
                } else if (k == 231 || k == 233) {
                    set_word(p, stack.pop().address.offset);
                } else {
                    stack.pop();
                    set_word(p, stack.pop().address.offset);
                }
                break;
            }
            case 149:
            case 607:
                stack.insert_exit(p, op);
                break;
            case 910:
                stack.push(p, 910);
                set_word(p, 0);
                break;
            case 907:
                stack.push(p, 907);
                set_word(p, 0);
                break;
            case 904: {
                const int32_t k = stack.top_kind();
                if (k == 907 || k == 910) {
                    const auto r = k == 907 ? stack.pop() : stack.peek();
                    stack.patch(r, static_cast<uint16_t>(p + 2));
                    stack.push(p, 904);
                } else if (k != 911) {
                    return kBadSelection;
                }
                break;
            }
            case 911: {
                const int32_t k = stack.top_kind();
                if (k != 907 && k != 910) return kBadSelection;
                const auto r = k == 907 ? stack.pop() : stack.peek();
                stack.patch(r, static_cast<uint16_t>(p - 2));
                stack.push(p, 911);
                break;
            }
            case 912: {
                if (!in(stack.top_kind(), {911, 904, 907})) return kBadSelection;
                for (;;) {
                    const auto r = stack.pop();
                    if (r.kind == 910) break;
                    stack.patch(r, static_cast<uint16_t>(p - 2));
                    if (!in(stack.top_kind(), {911, 904, 910, 907})) return kBadSelection;
                }
                break;
            }
            case 572:
            case 914:
            case 915:
            case 972:
            case 973: {
                const int area = (op == 572)                ? dseg::kProcedureArea
                                 : (op == 914 || op == 972) ? dseg::kNumericFunctionArea
                                                            : dseg::kStringFunctionArea;
                const FarPtr entry =
                    table_entry(m, area, static_cast<uint16_t>(word_at(p) & ~3u), 4, segment, at);
                if (mem.read32(entry) != 0) return kDefinedTwice;
                if (op == 972 || op == 973)
                    loader::state(m).saved_frame_locals = loader::state(m).frame_locals;
                mem.write_far(entry, FarPtr(segment, static_cast<uint16_t>(p + 6)));
                stack.push(static_cast<uint16_t>(p + 6), op);
                loader::state(m).frame_locals = 0;
                break;
            }
            case 573: {
                const auto r = stack.pop();
                mem.write16(r.address + static_cast<uint16_t>(-2),
                            static_cast<uint16_t>(loader::state(m).frame_locals));
                break;
            }
            case 962: {
                const int32_t k = stack.top_kind();
                if (k != 914 && k != 915) return kEndOutsideFunction;
                const auto r = stack.pop();
                mem.write16(r.address + static_cast<uint16_t>(-2),
                            static_cast<uint16_t>(loader::state(m).frame_locals));
                break;
            }
            case 970:
            case 971: {
                const int32_t nested = op == 970 ? 972 : 973;
                const int32_t outer = op == 970 ? 914 : 915;
                if (stack.top_kind() == nested) {
                    const auto r = stack.pop();
                    mem.write16(r.address + static_cast<uint16_t>(-10), p);
                    mem.write16(r.address + static_cast<uint16_t>(-2),
                                static_cast<uint16_t>(loader::state(m).frame_locals));
                    loader::state(m).frame_locals = loader::state(m).saved_frame_locals;
                } else {
                    // The first record above the sentinel must be the function.
                    if (stack.from_bottom(1).kind != outer) return kReturnOutsideFunction;
                }
                break;
            }
            case 984: {
                const FarPtr entry = table_entry(m, dseg::kLabelArea, word_at(p), 16, segment, at);
                if (mem.read32(entry) != 0) return kDefinedTwice;
                mem.write_far(entry, FarPtr(segment, static_cast<uint16_t>(p + 2)));
                mem.write_far(entry + 4, mem.read_far(tail_ptr));
                break;
            }
            case 1045:
                stack.push(p, 1045);
                loader::state(m).frame_locals =
                    static_cast<int16_t>(loader::state(m).frame_locals - 14);
                break;
            case 1046:
            case 1047:
                stack.patch(stack.pop(), p);
                break;
            case 666: {
                const FarPtr record(segment, p);
                mem.write_far(mem.read_far(tail_ptr), record);
                mem.write_far(tail_ptr, record);
                mem.write32(record, 0);
                break;
            }
            default:
                if (is_counted_loop_opener(op)) {
                    stack.push(p, op);
                } else if (is_counted_loop_closer(op)) {
                    resolve_pending_exits(static_cast<uint16_t>(p + 4));
                    const auto r = stack.pop();
                    mem.write16(r.address + 2, static_cast<uint16_t>(p + 4));
                    set_word(static_cast<uint16_t>(p + 2),
                             static_cast<uint16_t>(r.address.offset + 4));
                } else if (const int size = local_size(op)) {
                    loader::state(m).frame_locals =
                        static_cast<int16_t>(loader::state(m).frame_locals - size);
                }
                break;
        }
        const auto size = interp::instruction_size(op, mem.raw(FarPtr(segment, at)), 0x10000u - at);
        if (!size) malformed(segment, at, "instruction runs past the module");
        at = static_cast<uint16_t>(at + *size);
    }
}

}  // namespace zin::loader
