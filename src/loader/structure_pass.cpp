/*
 * Resolves the block structure of one module's code in place, in a single walk over its
 * instructions. Opening opcodes push a record of their operand address, and later opcodes of the
 * same block pop or read it to fill in jump targets that lie ahead. On the way the walk enters
 * definitions and labels in the far tables, chains data records and counts the bytes of local
 * variables. validate_module checks opcodes and lengths against the module's size, while
 * structure_pass knows only the 64K segment. Damaged code throws HaltError, and some block errors
 * come back as a status.
 */
#include "loader/structure_pass.h"

#include <cstdio>
#include <string>
#include <vector>

#include "interp/core/opcodes.h"
#include "loader/layout.h"
#include "loader/state.h"
#include "pc/halt.h"

namespace zin::loader {

namespace {

using interp::Machine;
using pc::FarPtr;

// With 8-byte records this holds 1250 entries, one of which is the sentinel, so 1249 are left for
// open blocks and waiting exits.
constexpr uint16_t kBlockStackBytes = 10000;
constexpr uint16_t kRecordSize = 8;

// The text is cut to fit the buffer, and the address is printed as segment:offset in hexadecimal.
[[noreturn]] void malformed(uint16_t segment, uint16_t offset, const char* what) {
    char text[160];
    std::snprintf(text, sizeof text, "malformed program image: %s at %04X:%04X", what, segment,
                  offset);
    throw HaltError(HaltStatus::MalformedImage, text);
}

using interp::BlockRole;
using interp::RelocationKind;

// The block role of a record's kind (the opcode that opened it); the
// sentinel has none.
BlockRole role_of(int32_t kind) {
    // The range is tested on the full 32-bit kind before the cast, because 65541 would otherwise
    // pass as opcode 5.
    if (kind <= 0 || kind >= interp::kOpcodeCount) return BlockRole::None;
    return interp::block_role(static_cast<uint16_t>(kind));
}
RelocationKind relocation_of(int32_t kind) {
    if (kind <= 0 || kind >= interp::kOpcodeCount) return RelocationKind::None;
    return interp::relocation_kind(static_cast<uint16_t>(kind));
}

bool is_role(int32_t kind, std::initializer_list<BlockRole> roles) {
    const BlockRole role = role_of(kind);
    for (BlockRole r : roles)
        if (r == role) return true;
    return false;
}

// The records that an exit record slides beneath: the if/else and
// selection blocks open inside the loop it leaves.
bool opens_exit_run(int32_t kind) {
    using enum BlockRole;
    return is_role(kind, {If, Else, ElseIf, CaseEnd, CaseTest, Select});
}

// The BlockStack lives in its far buffer; records are (offset, segment,
// kind) triples as the pass stores them.
class BlockStack {
  public:
    // The buffer's address must already be in the data segment. The top is kept in this object and
    // starts at the base, so each pass begins with an empty stack.
    BlockStack(Machine& m, uint16_t segment) : m_(m), segment_(segment) {
        base_ = m.mem.read_far(FarPtr(m.ds_segment, dseg::kBlockStackBuffer));
        top_ = base_.offset;
    }

    struct Record {
        FarPtr address;
        int32_t kind;
    };

    void push(uint16_t address, int32_t kind) {
        // The 1250th record ends exactly at byte 10000 and still fits; the next one is refused
        // before anything is written.
        if (top_ - base_.offset + kRecordSize > kBlockStackBytes)
            malformed(segment_, address, "blocks nested too deeply");
        write(top_, {FarPtr(segment_, address), kind});
        top_ = static_cast<uint16_t>(top_ + kRecordSize);
    }
    // The popped bytes stay in the buffer until the next push, but the record is returned by value
    // and does not depend on them.
    Record pop() {
        if (top_ == base_.offset)
            malformed(segment_, 0, "block structure ends more blocks than it opens");
        top_ = static_cast<uint16_t>(top_ - kRecordSize);
        return read(top_);
    }
    bool empty() const { return top_ == base_.offset; }
    int depth() const { return (top_ - base_.offset) / kRecordSize; }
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
        // Each record of the run moves up one place until another kind is met, and the exit takes
        // the gap. With sentinel, loop, If on the stack, an exit gives sentinel, loop, exit, If.
        // The If can then close normally, and the exit is on top when the loop ends. Outside a
        // loop the exit settles lower down and is reported by a later check, at the latest at the
        // module's end.
        uint16_t t = top_;
        while (t > base_.offset) {
            const Record r = read(static_cast<uint16_t>(t - kRecordSize));
            if (!opens_exit_run(r.kind)) break;
            write(t, r);
            t = static_cast<uint16_t>(t - kRecordSize);
        }
        write(t, {FarPtr(segment_, address), kind});
        top_ = static_cast<uint16_t>(top_ + kRecordSize);
    }

  private:
    Record read(uint16_t at) const {
        // A record is the offset word, the segment word, then the kind in four bytes; write must
        // keep the same layout.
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
    // The bound is the count in the current-sizes table, so the areas must have been brought to
    // size before the pass. An area with count 0 refuses each entry.
    const uint16_t count =
        m.mem.read16(FarPtr(m.ds_segment, dseg::kFarAreaCurrentSizes + 2 * area));
    // The sums are done in 32 bits so that a large offset cannot wrap past the check. Three
    // 16-byte labels make 48 bytes: offset 32 is accepted, offset 33 is not.
    const uint32_t bytes = uint32_t{count} * dseg::kAreaElementSizeTable[area];
    if (uint32_t{byte_offset} + entry_size > bytes)
        malformed(segment, at, "definition outside its table");
    const FarPtr table = m.mem.read_far(FarPtr(m.ds_segment, dseg::kFarAreaTable + 4 * area));
    return table + byte_offset;
}

std::string kind_name(int32_t kind) {
    if (kind <= 0 || kind >= interp::kOpcodeCount) return "block";
    return std::string(interp::op_info(static_cast<uint16_t>(kind)).mnemonic);
}

// The module ends while a block is open.
[[noreturn]] void unclosed(uint16_t segment, const BlockStack::Record& open) {
    malformed(segment, open.address.offset,
              ("the module ends inside an unclosed " + kind_name(open.kind)).c_str());
}

// A closing opcode that finds another block on top than the one it closes.
[[noreturn]] void mismatched(uint16_t segment, uint16_t at, uint16_t op,
                             const BlockStack::Record& open) {
    const std::string what =
        std::string(interp::op_info(op).mnemonic) + " meets " +
        (open.kind == 0 ? std::string("no open block") : "an unclosed " + kind_name(open.kind));
    malformed(segment, at, what.c_str());
}

// What the pass has seen at each word of the module: it writes jump targets
// only into jump operands of instructions it has walked.
class WordMap {
  public:
    enum Use : uint8_t { kUnseen, kOpcode, kOperand, kJump, kCounted };

    // One entry for each of the 32768 words of a segment, so a 16-bit offset halved is within the
    // vector. Odd offsets read as unseen and can therefore never take a target.
    WordMap() : uses_(0x8000, kUnseen) {}
    Use at(uint16_t offset) const { return offset & 1 ? kUnseen : uses_[offset >> 1]; }

    void mark(uint16_t op, uint16_t at) {
        set(at, kOpcode);
        for (const interp::OperandField& field : interp::operand_fields(op)) {
            // first_word counts from the first operand: with the opcode at 20, field word 1 is at
            // 24.
            const auto first = static_cast<uint16_t>(at + 2 + 2 * field.first_word);
            if (field.words == 0) {
                // The counted part's count word, and the link words before
                // it, are never written as targets.
                set(first, kCounted);
                continue;
            }
            for (int i = 0; i < field.words; ++i)
                set(static_cast<uint16_t>(first + 2 * i), field.letter == 'j' ? kJump : kOperand);
        }
    }

  private:
    void set(uint16_t offset, Use use) { uses_[offset >> 1] = use; }
    std::vector<Use> uses_;
};

}  // namespace

// Walks from offset 0 and returns at the first opcode 0, whatever follows it. An empty module, or
// one whose last byte cannot hold an opcode word, falls out of the loop and is reported as
// unfinished.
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
        // The size function gets only the bytes that remain, so an instruction whose operands
        // cross the module's end yields no length.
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

// Returns kStructureOk at the module's end. Another status stops the walk at once: targets and
// table entries written so far stay, and the rest of the module is not patched.
int structure_pass(Machine& m, uint16_t segment) {
    using enum BlockRole;
    BlockStack stack(m, segment);
    WordMap words;
    auto& mem = m.mem;
    auto word_at = [&](uint16_t offset) { return mem.read16(FarPtr(segment, offset)); };
    // Every jump target goes into a jump operand of an instruction already
    // walked, so that no opcode, count or data word can change under the
    // threading pass.
    auto set_target = [&](uint16_t offset, uint16_t value) {
        if (words.at(offset) != WordMap::kJump)
            malformed(segment, offset, "a jump target would land outside a jump operand");
        mem.write16(FarPtr(segment, offset), value);
    };
    auto patch = [&](const BlockStack::Record& r, uint16_t value) {
        set_target(r.address.offset, value);
    };
    // The frame size goes into the third operand of a definition, the word
    // before the body that its record designates.
    auto set_frame_size = [&](const BlockStack::Record& r) {
        mem.write16(r.address + static_cast<uint16_t>(-2),
                    static_cast<uint16_t>(loader::state(m).frame_locals));
    };
    // Pops the record that the closing opcode at `at` must find on top.
    auto pop_expected = [&](uint16_t at, std::initializer_list<BlockRole> roles) {
        // The sentinel has no role, so it never matches and a closing opcode cannot remove it.
        if (stack.empty() || !is_role(stack.top_kind(), roles))
            mismatched(segment, at, word_at(at), stack.peek());
        return stack.pop();
    };
    // Exits lie directly above their loop's records once the inner blocks are closed, so popping
    // while the top is an exit takes those of this loop only.
    auto resolve_pending_exits = [&](uint16_t target) {
        while (!stack.empty() && is_role(stack.top_kind(), {LoopExit})) patch(stack.pop(), target);
    };
    // The tail is not reset here, so the data chain runs on from one module to the next. It must
    // point at a writable link before the first record is met.
    const FarPtr tail_ptr(m.ds_segment, dseg::kDataChainTail);

    // It keeps the stack from being empty during the walk, stops the slide of exits, and makes
    // depth 1 mean that no block is open.
    stack.push(0, 0);  // the sentinel
    loader::state(m).frame_locals = 0;
    uint16_t at = 0;
    for (;;) {
        const uint16_t op = word_at(at);
        if (op >= interp::kOpcodeCount) malformed(segment, at, "an opcode beyond the table");
        const interp::OpInfo& info = interp::op_info(op);
        const auto size = interp::instruction_size(op, mem.raw(FarPtr(segment, at)), 0x10000u - at);
        if (!size) malformed(segment, at, "instruction runs past the module");
        // This must come before the switch, since several cases write to the current instruction's
        // own jump operand, which set_target refuses until it is marked.
        words.mark(op, at);
        const auto p = static_cast<uint16_t>(at + 2);  // P: the first operand
        switch (info.block_role) {
            case None:
                break;
            case ModuleEnd:
                // Only the sentinel may remain: a block still open here
                // would keep a placeholder as its jump target.
                if (stack.depth() != 1) unclosed(segment, stack.peek());
                stack.pop();
                return kStructureOk;
            case If:
                stack.push(p, op);
                // Zero means not yet patched; EndIf tests for it to learn whether an else branch
                // has already set the target.
                set_target(p, 0);
                break;
            case ElseIf:
            case LoopStart:
            case LoopTest:
            case CountedLoop:
                stack.push(p, op);
                break;
            case Else: {
                const int32_t k = stack.top_kind();
                if (!is_role(k, {If, ElseIf})) return kElseWithoutIf;
                // The If record stays on the stack as the mark at which EndIf stops, while an
                // ElseIf is finished once its target is known. With If at 10, else at 30 and EndIf
                // at 50, operand 12 gets 34, the start of the else body, and operand 32 gets 52.
                const auto r = is_role(k, {ElseIf}) ? stack.pop() : stack.peek();
                patch(r, static_cast<uint16_t>(p + 2));
                stack.push(p, static_cast<int32_t>(interp::Op::else_jump));
                break;
            }
            case EndIf:
                for (;;) {
                    const int32_t k = stack.top_kind();
                    if (is_role(k, {If})) {
                        const auto r = stack.pop();
                        // Without an else the false branch goes past the EndIf opcode; with one,
                        // the target set earlier must be kept.
                        if (mem.read16(r.address) == 0) patch(r, p);
                        break;
                    }
                    if (is_role(k, {Else, ElseIf})) {
                        patch(stack.pop(), p);
                        continue;
                    }
                    break;
                }
                break;
            case LoopEnd:
                // The loop end has one operand word, so p + 2 is the instruction after it. Exits
                // go first because those met after the loop's test lie above its record.
                resolve_pending_exits(static_cast<uint16_t>(p + 2));
                if (is_role(stack.top_kind(), {LoopTest}))
                    patch(stack.pop(), static_cast<uint16_t>(p + 2));
                // The backward jump goes to the word after the loop start's opcode, so that opcode
                // is not run again on each round.
                set_target(p, pop_expected(at, {LoopStart}).address.offset);
                break;
            case LoopExit:
                stack.insert_exit(p, op);
                break;
            case Select:
            case CaseTest:
                stack.push(p, op);
                set_target(p, 0);
                break;
            case CaseEnd: {
                // A case end closes the test before it, whose failure then continues after this
                // instruction. When no test is open yet, the Select operand gets that target
                // instead, and its record stays because SelectEnd pops down to it. Under a default
                // no record is pushed and the operand is left alone.
                const int32_t k = stack.top_kind();
                if (is_role(k, {CaseTest, Select})) {
                    const auto r = is_role(k, {CaseTest}) ? stack.pop() : stack.peek();
                    patch(r, static_cast<uint16_t>(p + 2));
                    stack.push(p, op);
                } else if (!is_role(k, {CaseDefault})) {
                    return kBadSelection;
                }
                break;
            }
            case CaseDefault: {
                const int32_t k = stack.top_kind();
                if (!is_role(k, {CaseTest, Select})) return kBadSelection;
                const auto r = is_role(k, {CaseTest}) ? stack.pop() : stack.peek();
                patch(r, static_cast<uint16_t>(p - 2));
                stack.push(p, op);
                break;
            }
            case SelectEnd: {
                // A Select with nothing after it is refused here as well, since its own record is
                // not in the list.
                if (!is_role(stack.top_kind(), {CaseDefault, CaseEnd, CaseTest}))
                    return kBadSelection;
                for (;;) {
                    const auto r = stack.pop();
                    if (is_role(r.kind, {Select})) break;
                    // The target is the SelectEnd opcode itself, so it runs on these paths too:
                    // with it at 90, p is 92 and the operands get 90. The Select record is dropped
                    // without a patch.
                    patch(r, static_cast<uint16_t>(p - 2));
                    if (!is_role(stack.top_kind(), {CaseDefault, CaseEnd, Select, CaseTest}))
                        return kBadSelection;
                }
                break;
            }
            case CountedLoopEnd: {
                resolve_pending_exits(static_cast<uint16_t>(p + 4));
                const auto r = pop_expected(at, {CountedLoop});
                // Both instructions hold their target in the second operand word. With the loop at
                // 100 and its end at 200, word 104 gets 206, the instruction after the loop, and
                // word 204 gets 106, the start of the body.
                set_target(static_cast<uint16_t>(r.address.offset + 2),
                           static_cast<uint16_t>(p + 4));
                set_target(static_cast<uint16_t>(p + 2),
                           static_cast<uint16_t>(r.address.offset + 4));
                break;
            }
            case Definition:
            case NestedDefinition: {
                // The table is the area that the definition's variable names.
                const int area = interp::operand_areas(info.relocation_kind).first;
                // The operand is a byte offset, rounded down to a whole 4-byte entry: 22 selects
                // the entry at 20.
                const FarPtr entry =
                    table_entry(m, area, static_cast<uint16_t>(word_at(p) & ~3u), 4, segment, at);
                // A filled entry counts as a second definition, so the tables must be zero before
                // the first module is passed.
                if (mem.read32(entry) != 0) return kDefinedTwice;
                if (info.block_role == NestedDefinition)
                    loader::state(m).saved_frame_locals = loader::state(m).frame_locals;
                // The entry points past the three operand words to the body. The same address goes
                // on the stack, which is how set_frame_size finds the third operand just below it.
                mem.write_far(entry, FarPtr(segment, static_cast<uint16_t>(p + 6)));
                stack.push(static_cast<uint16_t>(p + 6), op);
                loader::state(m).frame_locals = 0;
                break;
            }
            case ProcedureEnd:
                set_frame_size(pop_expected(at, {Definition, NestedDefinition}));
                break;
            case FunctionEnd: {
                const int32_t k = stack.top_kind();
                // Only an outer function ends here: a procedure has its own end, and a nested
                // function is closed by its return.
                if (!is_role(k, {Definition}) || relocation_of(k) == RelocationKind::Procedure)
                    return kEndOutsideFunction;
                set_frame_size(stack.pop());
                break;
            }
            case FunctionReturn: {
                // A return names its function's type by the table its
                // definition enters.
                const RelocationKind function =
                    static_cast<interp::Op>(op) == interp::Op::return_func
                        ? RelocationKind::NumericFunction
                        : RelocationKind::StringFunction;
                const int32_t k = stack.top_kind();
                // For a nested function of the matching type the return is also the end of the
                // body, so it pops the record and restores the outer count of locals.
                if (is_role(k, {NestedDefinition}) && relocation_of(k) == function) {
                    const auto r = stack.pop();
                    // The jump just before the nested definition passes
                    // over its body: its operand is the last word before it.
                    const auto jump_operand = static_cast<uint16_t>(r.address.offset - 10);
                    const WordMap::Use use = words.at(jump_operand);
                    // Below 12 there is no room for a jump opcode and its operand in front of the
                    // definition. The operand need not be marked as a jump, which is why the write
                    // below does not go through set_target.
                    if (r.address.offset < 12 ||
                        (use != WordMap::kOperand && use != WordMap::kJump))
                        malformed(segment, at, "a nested function without the jump over its body");
                    mem.write16(FarPtr(segment, jump_operand), p);
                    set_frame_size(r);
                    loader::state(m).frame_locals = loader::state(m).saved_frame_locals;
                } else {
                    // The first record above the sentinel must be the function.
                    const int32_t outer = stack.from_bottom(1).kind;
                    if (!is_role(outer, {Definition}) || relocation_of(outer) != function)
                        return kReturnOutsideFunction;
                }
                break;
            }
            case Label: {
                const FarPtr entry = table_entry(m, dseg::kLabelArea, word_at(p), 16, segment, at);
                if (mem.read32(entry) != 0) return kDefinedTwice;
                // The label's entry also keeps the chain's tail as it is now, the last data record
                // before the label. That record's link will lead to the first data after the
                // label, even though it is still unknown here.
                mem.write_far(entry, FarPtr(segment, static_cast<uint16_t>(p + 2)));
                mem.write_far(entry + 4, mem.read_far(tail_ptr));
                break;
            }
            case Local:
                // The count runs downwards from zero: locals of 8 and 2 bytes give -10, stored in
                // the definition as FFF6 hexadecimal.
                loader::state(m).frame_locals =
                    static_cast<int16_t>(loader::state(m).frame_locals - info.frame_bytes);
                break;
            case TrapStart:
                stack.push(p, op);
                loader::state(m).frame_locals =
                    static_cast<int16_t>(loader::state(m).frame_locals - info.frame_bytes);
                break;
            case TrapEnd:
                // The trap's operand gets the offset just after the TrapEnd opcode.
                patch(pop_expected(at, {TrapStart}), p);
                break;
            case DataRecord: {
                const FarPtr record(segment, p);
                // The old tail's link must be written before the tail moves on, or the chain would
                // break. The new record's own first four bytes are its link, and zero there marks
                // the end.
                mem.write_far(mem.read_far(tail_ptr), record);
                mem.write_far(tail_ptr, record);
                mem.write32(record, 0);
                break;
            }
        }
        at = static_cast<uint16_t>(at + *size);
    }
}

}  // namespace zin::loader
