#include "engine/calls.h"

#include <array>

#include "engine/flow.h"
#include "interp/procedure_stack.h"
#include "loader/layout.h"

namespace zin::engine::calls {

using interp::Machine;
namespace ld = loader::dseg;
namespace tag = interp::entry_tag;

namespace {

// Evaluation-stack slots in use from which on a function call raises error 14.
constexpr int kMaxSlotsAtCall = 300;

// Fillers over the whole 2-byte places of `bytes` bytes, four at a time.
inline void fill_with_fillers(uint8_t* p, uint32_t bytes) {
    constexpr uint64_t kFour = 0x0002000200020002;
    static_assert(tag::kFiller == 2);
    uint32_t i = 0;
    for (; i + 8 <= bytes; i += 8) std::memcpy(p + i, &kFour, 8);
    for (; i + 1 < bytes; i += 2) pc::store16(p + i, static_cast<uint16_t>(tag::kFiller));
}

// The frame pointer of the invocation whose entries end at `top`: `top`
// moved down past the counted-loop frames that end there (as the threaded
// return finds it).
inline uint16_t frame_below_loops(const uint8_t* stack, uint16_t top) {
    while (top >= 2) {
        const auto t = static_cast<int16_t>(pc::load16(stack + static_cast<uint16_t>(top - 2)));
        if (!interp::is_counted_loop_tag(t)) break;
        const auto size = static_cast<uint16_t>(2 - t);
        if (size > top) return 0;
        top = static_cast<uint16_t>(top - size);
    }
    return top;
}

// Reads through the memory accessors, which may reach a device window, out
// of line: a handler keeps no call but the hand-over to the next one.
[[gnu::noinline]] uint32_t read_far_long(const Machine& m, pc::FarPtr at) {
    return m.mem.read32(at);
}

// The definition table entry of `area` for a byte offset (rounded down to
// its entry) where it can be read in place; null outside the table, for an
// absent table, and where a device window holds it.
inline const uint8_t* definition_entry(const Machine& m, const uint8_t* ds, int area,
                                       uint16_t byte_offset) {
    const uint16_t count = pc::load16(ds + ld::kFarAreaCurrentSizes + 2 * area);
    const uint32_t at = byte_offset & ~3u;
    const pc::FarPtr table = pc::FarPtr::unpack(pc::load32(ds + ld::kFarAreaTable + 4 * area));
    if (at + 4 > uint32_t{count} * 4 || table.is_null()) [[unlikely]]
        return nullptr;
    return m.mem.readable((table + static_cast<uint16_t>(at)).linear(), 4);
}

// The call frame, the local area and the registers of the body at `body`,
// whose definition asks for `local_bytes`; fails before any change when the
// procedure stack would lose its reserve.
[[gnu::always_inline]] inline bool enter_body(Machine& m, const DecodedOp* op, pc::FarPtr body,
                                              uint16_t local_bytes) {
    const auto above_frame = static_cast<uint16_t>(m.proc_sp + interp::kCallFrameBytes);
    const int raised = above_frame + local_bytes;
    if (interp::machine_stack_pointer(m) - raised < interp::kCallReserveBytes) [[unlikely]]
        return false;
    uint8_t* frame = interp::interp_stack_at(m, m.proc_sp);
    pc::store16(frame, op->next);
    pc::store16(frame + 2, op->segment);
    pc::store16(frame + 4, static_cast<uint16_t>(tag::kCall));
    fill_with_fillers(interp::interp_stack_at(m, above_frame), local_bytes);
    m.enter_module(body.segment, body.offset);
    m.proc_sp = static_cast<uint16_t>(raised);
    m.frame_pointer = m.proc_sp;
    m.statement_position = body.offset;
    m.statement_frame = m.proc_sp;
    m.saved_proc_sp = m.proc_sp;
    return true;
}

// A call whose table entry is not the one the operation remembers: the
// body's decoded operation and definition are looked up, and remembered
// when they allow the call (`b` the body, `c` its local-area size, `target`
// the operation). The definition's operands lie in the translated module
// just before the body, so a write to them drops the operation with its
// translation.
template <int Area>
[[gnu::noinline]] void call_looking_up(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const auto byte_offset = static_cast<uint16_t>(op->a.bits);
    const uint16_t count = pc::load16(ds + ld::kFarAreaCurrentSizes + 2 * Area);
    const uint32_t at = byte_offset & ~3u;
    const pc::FarPtr table = pc::FarPtr::unpack(pc::load32(ds + ld::kFarAreaTable + 4 * Area));
    if (at + 4 > uint32_t{count} * 4 || table.is_null()) return redo_threaded(m, op, sp);
    const auto body = pc::FarPtr::unpack(read_far_long(m, table + static_cast<uint16_t>(at)));
    if (body.segment == 0 || body.offset < 4) return redo_threaded(m, op, sp);
    const DecodedOp* first = find_operation(m, body.segment, body.offset);
    if (!first) return redo_threaded(m, op, sp);
    // The definition's operands: table offset, signature, local-area size
    // as a negative byte count.
    const uint8_t* code = m.mem.raw(uint32_t{body.segment} << 4);
    if (pc::load16(code + body.offset - 4) != static_cast<uint16_t>(op->a.bits >> 16))
        return redo_threaded(m, op, sp);
    const auto local_bytes =
        static_cast<uint16_t>(-static_cast<int16_t>(pc::load16(code + body.offset - 2)));
    auto* self = const_cast<DecodedOp*>(op);
    self->b.bits = body.packed();
    self->c.bits = local_bytes;
    self->target = first;
    if (!enter_body(m, op, body, local_bytes)) return redo_threaded(m, op, sp);
    return next(m, first, ds, sp);
}

template <int Area, bool Function>
void call(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    if (m.dispatch_table.load(std::memory_order_relaxed) != m.handlers.get()) [[unlikely]]
        return redo_threaded(m, op, sp);
    if constexpr (Function) {
        if ((static_cast<int>(sp) - int{interp::dseg::kEvalStackBase}) / 8 >= kMaxSlotsAtCall)
            [[unlikely]]
            return redo_threaded(m, op, sp);
    }
    // `b` is 0 until a body is remembered: no body lies in segment 0.
    const uint8_t* entry = definition_entry(m, ds, Area, static_cast<uint16_t>(op->a.bits));
    if (!entry || pc::load32(entry) != op->b.bits || op->b.bits >> 16 == 0) [[unlikely]]
        return call_looking_up<Area>(m, op, ds, sp);
    if (!enter_body(m, op, pc::FarPtr::unpack(op->b.bits), static_cast<uint16_t>(op->c.bits)))
        [[unlikely]]
        return redo_threaded(m, op, sp);
    return next(m, op->target, ds, sp);
}

// The type code of a parameter, in the top slot, and its argument below.
int16_t type_code(uint8_t* ds, uint32_t sp) {
    return static_cast<int16_t>(pc::load16(slot_at(ds, sp)));
}

uint8_t* local_entry(Machine& m, const DecodedOp* op) {
    return interp::local_variable(m, static_cast<uint16_t>(op->a.bits));
}

// Goes on at (segment, offset) in another module, or threaded where no
// decoded operation starts there.
[[gnu::noinline]] void continue_at(Machine& m, uint16_t segment, uint16_t offset, uint8_t* ds,
                                   uint32_t sp) {
    const DecodedOp* there = find_operation(m, segment, offset);
    if (!there) return leave_threaded(m, offset, sp);
    return next(m, there, ds, sp);
}

}  // namespace

void call_procedure(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return call<ld::kProcedureArea, false>(m, op, ds, sp);
}
void call_numeric_function(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return call<ld::kNumericFunctionArea, true>(m, op, ds, sp);
}
void call_string_function(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return call<ld::kStringFunctionArea, true>(m, op, ds, sp);
}

void real_value_parameter(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    constexpr int16_t kRealValue = -1;
    if (type_code(ds, sp) != kRealValue) [[unlikely]]
        return redo_threaded(m, op, sp);
    uint8_t* entry = local_entry(m, op);
    std::memcpy(entry, slot_at(ds, popped(sp)), 8);
    pc::store16(entry + 8, static_cast<uint16_t>(tag::kLocalReal));
    return next(m, op + 1, ds, popped(popped(sp)));
}

void long_value_parameter(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    constexpr int16_t kLongReference = 1;
    if (type_code(ds, sp) != kLongReference) [[unlikely]]
        return redo_threaded(m, op, sp);
    const uint32_t value =
        read_far_long(m, pc::FarPtr::unpack(pc::load32(slot_at(ds, popped(sp)))));
    uint8_t* entry = local_entry(m, op);
    pc::store32(entry, value);
    pc::store16(entry + 4, static_cast<uint16_t>(tag::kLocal32));
    return next(m, op + 1, ds, popped(popped(sp)));
}

// How a return passes an entry of each tag from -22 to 22 on its way to
// the call frame: its size when its removal has nothing to do (locals of
// fixed size, fillers, counted-loop frames, unknown tags as the removal
// sizes them), kCallFrame for the call frame, kWork for an entry whose
// removal has work to do (a string, a reference parameter, a lent array, a
// trap record).
constexpr uint8_t kCallFrame = 0;
constexpr uint8_t kWork = 0xFF;
constexpr int kLowestTag = -22;
constexpr auto kPassing = [] {
    std::array<uint8_t, 45> table{};
    for (int t = kLowestTag; t <= 22; ++t) {
        uint8_t v = t < 0 ? static_cast<uint8_t>(2 - t) : 2;
        switch (t) {
            case tag::kCall:
                v = kCallFrame;
                break;
            case tag::kLocal16:
                v = 4;
                break;
            case tag::kLocal32:
                v = 6;
                break;
            case tag::kLocalReal:
                v = 10;
                break;
            case tag::kLocalString:
            case tag::kReference32:
            case tag::kReferenceReal:
            case tag::kReference16:
            case tag::kReferenceByte:
            case tag::kReferenceString:
            case tag::kArrayParameter:
            case tag::kTrapArmed:
            case tag::kTrapEntered:
                v = kWork;
                break;
            default:
                break;
        }
        table[static_cast<size_t>(t - kLowestTag)] = v;
    }
    return table;
}();

// The entries above the innermost call frame are passed over while their
// removal has nothing to do; the first one that has sends the whole return
// to the threaded handler, as does a stack that holds no call frame.
void return_from_body(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const uint8_t* stack = interp::interp_stack(m);
    uint16_t top = m.proc_sp;
    for (;;) {
        if (top < 2) [[unlikely]]
            return redo_threaded(m, op, sp);
        const auto t = static_cast<int16_t>(pc::load16(stack + static_cast<uint16_t>(top - 2)));
        uint16_t size;
        if (static_cast<uint16_t>(t - kLowestTag) < kPassing.size()) [[likely]] {
            size = kPassing[static_cast<size_t>(t - kLowestTag)];
            if (size == kCallFrame) break;
            if (size == kWork) [[unlikely]]
                return redo_threaded(m, op, sp);
        } else {
            size = t < 0 ? static_cast<uint16_t>(2 - t) : 2;
        }
        if (size > top) [[unlikely]]
            return redo_threaded(m, op, sp);
        top = static_cast<uint16_t>(top - size);
    }
    if (top < interp::kCallFrameBytes) [[unlikely]]
        return redo_threaded(m, op, sp);
    if (m.dispatch_table.load(std::memory_order_relaxed) != m.handlers.get()) [[unlikely]]
        return redo_threaded(m, op, sp);
    const auto back_offset = pc::load16(stack + static_cast<uint16_t>(top - 6));
    const auto back_segment = pc::load16(stack + static_cast<uint16_t>(top - 4));
    m.proc_sp = static_cast<uint16_t>(top - interp::kCallFrameBytes);
    m.enter_module(back_segment, back_offset);
    m.frame_pointer = frame_below_loops(stack, m.proc_sp);
    m.statement_position = back_offset;
    m.statement_frame = m.proc_sp;
    m.saved_proc_sp = m.proc_sp;
    const Translation* t = state(m).last;
    if (t && t->segment == back_segment && back_offset < t->size && !(back_offset & 1)) [[likely]] {
        const uint16_t i = t->index[back_offset >> 1];
        if (i != kNoOperation) [[likely]]
            return next(m, &t->ops[i], ds, sp);
    }
    return continue_at(m, back_segment, back_offset, ds, sp);
}

}  // namespace zin::engine::calls
