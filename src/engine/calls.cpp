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

// Type codes of the parameters a call passes with a value parameter
// handled at the call site.
constexpr int16_t kRealValue = -1;
constexpr int16_t kLongReference = 1;
// A call without a folded type code.
constexpr int kNoCode = 0x7FFF;

// The definition table entry of `area` for a byte offset (rounded down to
// its entry), or null outside the table, for an absent table, and where the
// entry lies in a device window (read through the accessors).
const uint8_t* definition_entry(const Machine& m, const uint8_t* ds, int area,
                                uint16_t byte_offset) {
    const uint16_t count = pc::load16(ds + ld::kFarAreaCurrentSizes + 2 * area);
    const uint32_t at = byte_offset & ~3u;
    const pc::FarPtr table = pc::FarPtr::unpack(pc::load32(ds + ld::kFarAreaTable + 4 * area));
    if (at + 4 > uint32_t{count} * 4 || table.is_null()) return nullptr;
    return m.mem.readable((table + static_cast<uint16_t>(at)).linear(), 4);
}

// The 4 bytes the far pointer at `p` designates, for reading in place, or
// null where a device window holds them.
[[gnu::always_inline]] inline const uint8_t* long_in_place(const Machine& m, const uint8_t* p) {
    return m.mem.readable(pc::FarPtr::unpack(pc::load32(p)).linear(), 4);
}

// What a call operation remembers of the call it made last, valid while
// the data segment still names the same table with the entry inside it,
// the entry still gives the same body and the device windows are as they
// were (so the entry is still read in place): `a` the table's far pointer,
// `b` the body, `c` where the entry lies, `target` the body's first
// operation, `window_state` the windows' state, `local_bytes` the body's
// local-area size and `body_form` how the call enters it. Until a call is
// remembered, `c` names a word of 0, which `b`'s kNoBody never equals. The
// entry's index is `entry`, set at translation. The definition's operands
// lie in the translated module just before the body, so a write to them
// drops the operation with its translation; the entry itself is read on
// every call.
constexpr uint32_t kNoBody = 0xFFFFFFFF;
constexpr uint8_t kNoEntry[4] = {0, 0, 0, 0};

// How a remembered call enters its body.
enum class BodyForm : uint8_t {
    // Fillers, a parameter's entry or the type code written out of line.
    General,
    // No locals and no type code: the frame alone.
    Plain,
    // A real value passed to a body whose local area is just its first
    // operation, the real value parameter: the frame and the entry.
    RealParameterArea,
};

// The callers a return operation went back to last: `a` and `b` the two
// latest return addresses (segment and offset packed; an odd offset, at
// which no operation starts, until one is remembered), `target` and `dest`
// the operations there.
constexpr uint32_t kNoReturnAddress = 0xFFFFFFFF;

[[gnu::always_inline]] inline bool remembered(const Machine& m, const DecodedOp* op,
                                              const uint8_t* ds, int area) {
    return pc::load32(ds + ld::kFarAreaTable + 4 * area) == op->a.bits &&
           pc::load16(ds + ld::kFarAreaCurrentSizes + 2 * area) > op->entry &&
           pc::load32(op->c.var) == op->b.bits && m.mem.window_state() == op->window_state;
}

// Where a call writes its frame: at the top of the procedure stack.
[[gnu::always_inline]] inline uint8_t* frame_at(Machine& m) {
    return interp::interp_stack(m) + m.proc_sp;
}

// The call frame at `frame`, the local area's fillers and the registers of
// the body but its code pointer; `filled` bytes of the area take fillers,
// from the frame up.
[[gnu::always_inline]] inline void enter_body(Machine& m, const DecodedOp* op, pc::FarPtr body,
                                              uint16_t filled, int raised, uint8_t* frame) {
    pc::store32(frame, op->return_address);
    pc::store16(frame + 4, static_cast<uint16_t>(tag::kCall));
    fill_with_fillers(frame + interp::kCallFrameBytes, filled);
    m.code_segment = body.segment;
    m.ip = body.offset;
    m.proc_sp = static_cast<uint16_t>(raised);
    m.frame_pointer = m.proc_sp;
    m.statement_position = body.offset;
    m.statement_frame = m.proc_sp;
    m.saved_proc_sp = m.proc_sp;
}

// The local-area size the definition before the body at `code` + `offset`
// asks for (its last operand, a negative byte count).
[[gnu::always_inline]] inline uint16_t local_area_bytes(const uint8_t* code, uint16_t offset) {
    return static_cast<uint16_t>(-static_cast<int16_t>(pc::load16(code + offset - 2)));
}

// The frame offset of a real value parameter whose entry is the whole
// local area.
constexpr uint16_t kTopRealEntry = static_cast<uint16_t>(-10);
constexpr uint16_t kRealEntryBytes = 10;

template <int Area, bool Function, int Code>
inline void call(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);

// A call whose table entry is not the one the operation remembers: the
// body's decoded operation and definition are looked up and remembered when
// they allow the call, which then goes on as a remembered one. The call's
// operands (table offset, signature) end the operation.
template <int Area, bool Function, int Code>
[[gnu::noinline]] void call_looking_up(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    const uint8_t* here = m.mem.raw(uint32_t{op->segment} << 4);
    const uint16_t byte_offset = pc::load16(here + static_cast<uint16_t>(op->next - 4));
    const uint16_t signature = pc::load16(here + static_cast<uint16_t>(op->next - 2));
    const uint8_t* entry = definition_entry(m, ds, Area, byte_offset);
    if (!entry) return redo_threaded(m, op, sp);
    const auto body = pc::FarPtr::unpack(pc::load32(entry));
    if (body.segment == 0 || body.offset < 4) return redo_threaded(m, op, sp);
    const DecodedOp* first = find_operation(m, body.segment, body.offset);
    if (!first) return redo_threaded(m, op, sp);
    // The definition's operands: table offset, signature, local-area size.
    const uint8_t* code = m.mem.raw(uint32_t{body.segment} << 4);
    if (pc::load16(code + body.offset - 4) != signature) return redo_threaded(m, op, sp);
    const uint16_t local_bytes = local_area_bytes(code, body.offset);
    BodyForm form = BodyForm::General;
    if (Code == kRealValue && first->run == &real_value_parameter &&
        first->a.bits == kTopRealEntry && local_bytes == kRealEntryBytes)
        form = BodyForm::RealParameterArea;
    else if (Code == kNoCode && local_bytes == 0)
        form = BodyForm::Plain;
    auto* self = const_cast<DecodedOp*>(op);
    self->a.bits = pc::load32(ds + ld::kFarAreaTable + 4 * Area);
    self->b.bits = body.packed();
    self->c.var = const_cast<uint8_t*>(entry);
    self->target = first;
    self->window_state = m.mem.window_state();
    self->local_bytes = local_bytes;
    self->body_form = static_cast<uint8_t>(form);
    self->return_address = pc::FarPtr(op->segment, op->next).packed();
    return call<Area, Function, Code>(m, op, ds, sp);
}

// Everything but a remembered call into a body without locals or one whose
// local area is just the real value parameter of its first operation: the
// type code pushed or the parameter written here, then the body entered.
template <int Code>
[[gnu::noinline]] void call_general(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp,
                                    int raised) {
    const DecodedOp* first = op->target;
    const auto body = pc::FarPtr::unpack(op->b.bits);
    const uint16_t local_bytes = op->local_bytes;
    if constexpr (Code != kNoCode) {
        // The body starts with the value parameter this code fits: its entry
        // is written here, once the body's entries are in place (as the
        // parameter does), and the body goes on after it, the type code
        // never pushed.
        if (Code == kRealValue && first->run == &real_value_parameter) {
            enter_body(m, op, body, local_bytes, raised, frame_at(m));
            m.code = m.memory_base + (uint32_t{body.segment} << 4);
            uint8_t* local = interp::local_variable(m, static_cast<uint16_t>(first->a.bits));
            std::memcpy(local, slot_at(ds, sp), 8);
            pc::store16(local + 8, static_cast<uint16_t>(tag::kLocalReal));
            return next(m, first + 1, ds, popped(sp));
        }
        if (Code == kLongReference && first->run == &long_value_parameter) {
            if (const uint8_t* value = long_in_place(m, slot_at(ds, sp))) {
                enter_body(m, op, body, local_bytes, raised, frame_at(m));
                m.code = m.memory_base + (uint32_t{body.segment} << 4);
                uint8_t* local = interp::local_variable(m, static_cast<uint16_t>(first->a.bits));
                pc::store32(local, pc::load32(value));
                pc::store16(local + 4, static_cast<uint16_t>(tag::kLocal32));
                return next(m, first + 1, ds, popped(sp));
            }
        }
        put_int(slot_at(ds, pushed(sp)), static_cast<uint32_t>(int32_t{Code}));
        sp = pushed(sp);
    }
    enter_body(m, op, body, local_bytes, raised, frame_at(m));
    m.code = m.memory_base + (uint32_t{body.segment} << 4);
    return next(m, first, ds, sp);
}

// Inlined into each of the handlers below, which thus are the call itself
// rather than a jump to it.
template <int Area, bool Function, int Code>
[[gnu::always_inline]] inline void call(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    if (m.dispatch_table.load(std::memory_order_relaxed) != m.handlers.get()) [[unlikely]]
        return redo_threaded(m, op, sp);
    if constexpr (Function) {
        // The slots in use at the call instruction, the type code included.
        const uint32_t at_call = Code != kNoCode ? pushed(sp) : sp;
        if ((static_cast<int>(at_call) - int{interp::dseg::kEvalStackBase}) / 8 >= kMaxSlotsAtCall)
            [[unlikely]]
            return redo_threaded(m, op, sp);
    }
    if (!remembered(m, op, ds, Area)) [[unlikely]]
        return call_looking_up<Area, Function, Code>(m, op, ds, sp);
    const int raised = m.proc_sp + interp::kCallFrameBytes + op->local_bytes;
    if (interp::machine_stack_pointer(m) - raised < interp::kCallReserveBytes) [[unlikely]]
        return redo_threaded(m, op, sp);
    constexpr BodyForm kFast = Code == kRealValue ? BodyForm::RealParameterArea
                               : Code == kNoCode  ? BodyForm::Plain
                                                  : BodyForm::General;
    if (kFast == BodyForm::General || op->body_form != static_cast<uint8_t>(kFast))
        return call_general<Code>(m, op, ds, sp, raised);
    const auto body = pc::FarPtr::unpack(op->b.bits);
    if constexpr (Code == kRealValue) {
        // The parameter's entry is the whole local area, just above the
        // frame: it takes the argument and its tag, no fillers.
        uint8_t* frame = frame_at(m);
        std::memcpy(frame + interp::kCallFrameBytes, slot_at(ds, sp), 8);
        pc::store16(frame + interp::kCallFrameBytes + 8, static_cast<uint16_t>(tag::kLocalReal));
        enter_body(m, op, body, 0, raised, frame);
        m.code = m.memory_base + (uint32_t{body.segment} << 4);
        return next(m, op->target + 1, ds, popped(sp));
    } else {
        enter_body(m, op, body, 0, raised, frame_at(m));
        m.code = m.memory_base + (uint32_t{body.segment} << 4);
        return next(m, op->target, ds, sp);
    }
}

}  // namespace

void init_call(DecodedOp& d, uint16_t table_offset) {
    d.a.bits = 0;
    d.b.bits = kNoBody;
    d.c.var = const_cast<uint8_t*>(kNoEntry);
    d.entry = static_cast<uint16_t>(table_offset >> 2);
    d.target = nullptr;
}

void init_return(DecodedOp& d) {
    d.a.bits = kNoReturnAddress;
    d.b.bits = kNoReturnAddress;
}

void call_procedure(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return call<ld::kProcedureArea, false, kNoCode>(m, op, ds, sp);
}
void call_numeric_function(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return call<ld::kNumericFunctionArea, true, kNoCode>(m, op, ds, sp);
}
void call_string_function(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return call<ld::kStringFunctionArea, true, kNoCode>(m, op, ds, sp);
}
template <int Code>
void call_procedure_with(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return call<ld::kProcedureArea, false, Code>(m, op, ds, sp);
}
template <int Code>
void call_numeric_function_with(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return call<ld::kNumericFunctionArea, true, Code>(m, op, ds, sp);
}
template <int Code>
void call_string_function_with(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    return call<ld::kStringFunctionArea, true, Code>(m, op, ds, sp);
}
template void call_procedure_with<-1>(Machine&, const DecodedOp*, uint8_t*, uint32_t);
template void call_procedure_with<1>(Machine&, const DecodedOp*, uint8_t*, uint32_t);
template void call_numeric_function_with<-1>(Machine&, const DecodedOp*, uint8_t*, uint32_t);
template void call_numeric_function_with<1>(Machine&, const DecodedOp*, uint8_t*, uint32_t);
template void call_string_function_with<-1>(Machine&, const DecodedOp*, uint8_t*, uint32_t);
template void call_string_function_with<1>(Machine&, const DecodedOp*, uint8_t*, uint32_t);

namespace {

// The type code of a parameter, in the top slot, and its argument below.
int16_t type_code(uint8_t* ds, uint32_t sp) {
    return static_cast<int16_t>(pc::load16(slot_at(ds, sp)));
}

uint8_t* local_entry(Machine& m, const DecodedOp* op) {
    return interp::local_variable(m, static_cast<uint16_t>(op->a.bits));
}

}  // namespace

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

namespace {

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

// The caller's operation where the current translation holds none.
[[gnu::noinline]] void continue_at(Machine& m, uint16_t segment, uint16_t offset, uint8_t* ds,
                                   uint32_t sp) {
    const DecodedOp* there = find_operation(m, segment, offset);
    if (!there) return leave_threaded(m, offset, sp);
    return next(m, there, ds, sp);
}

// The rest of a return to a caller that runs counted loops: the frame
// pointer lies below their frames.
[[gnu::noinline]] void return_below_loops(Machine& m, uint8_t* ds, uint32_t sp,
                                          const uint8_t* stack) {
    m.frame_pointer = frame_below_loops(stack, m.proc_sp);
    return continue_at(m, m.code_segment, m.ip, ds, sp);
}

// The operation of the second latest caller a return went back to.
const DecodedOp* second_caller(const DecodedOp* op) {
    return reinterpret_cast<const DecodedOp*>(op->dest);
}

// A return to a caller the operation does not remember: the caller's
// operation is looked up and remembered as the latest.
[[gnu::noinline]] void return_looking_up(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp,
                                         uint32_t back) {
    const pc::FarPtr to = pc::FarPtr::unpack(back);
    const DecodedOp* there = find_operation(m, to.segment, to.offset);
    if (!there) return leave_threaded(m, to.offset, sp);
    auto* self = const_cast<DecodedOp*>(op);
    self->b.bits = op->a.bits;
    self->dest = reinterpret_cast<uint8_t*>(const_cast<DecodedOp*>(op->target));
    self->a.bits = back;
    self->target = there;
    return next(m, there, ds, sp);
}

// The return through the call frame that ends at `top`, every entry above
// it removed: the caller's module, frame pointer (its procedure stack
// pointer below the counted-loop frames at the top) and statement
// registers, then the caller's operation.
[[gnu::always_inline]] inline void return_through_frame(Machine& m, const DecodedOp* op,
                                                        uint8_t* ds, uint32_t sp,
                                                        const uint8_t* stack, uint16_t top) {
    // The return offset and the module's segment above it.
    const uint32_t back = pc::load32(stack + top - 6);
    const auto back_offset = static_cast<uint16_t>(back);
    top = static_cast<uint16_t>(top - interp::kCallFrameBytes);
    m.proc_sp = top;
    m.enter_module(static_cast<uint16_t>(back >> 16), back_offset);
    m.statement_position = back_offset;
    m.statement_frame = top;
    m.saved_proc_sp = top;
    // Counted-loop tags are negative; the common tags below a frame are not.
    // The tag is read even where no entry lies below (a 16-bit offset never
    // leaves the memory array), so that the common case takes one test.
    if (const auto below = static_cast<int16_t>(pc::load16(stack + static_cast<uint16_t>(top - 2)));
        top >= 2 && below < 0 && interp::is_counted_loop_tag(below)) [[unlikely]]
        return return_below_loops(m, ds, sp, stack);
    m.frame_pointer = top;
    if (back == op->a.bits) [[likely]]
        return next(m, op->target, ds, sp);
    if (back == op->b.bits) return next(m, second_caller(op), ds, sp);
    return return_looking_up(m, op, ds, sp, back);
}

// The entries above the innermost call frame are passed over while their
// removal has nothing to do; the first one that has sends the whole return
// to the threaded handler, as does a stack that holds no call frame.
[[gnu::noinline]] void return_past_entries(Machine& m, const DecodedOp* op, uint8_t* ds,
                                           uint32_t sp) {
    const uint8_t* stack = interp::interp_stack(m);
    uint16_t top = m.proc_sp;
    for (;;) {
        if (top < 2) return redo_threaded(m, op, sp);
        const auto t = static_cast<int16_t>(pc::load16(stack + static_cast<uint16_t>(top - 2)));
        uint16_t size;
        if (static_cast<uint16_t>(t - kLowestTag) < kPassing.size()) {
            size = kPassing[static_cast<size_t>(t - kLowestTag)];
            if (size == kCallFrame) break;
            if (size == kWork) return redo_threaded(m, op, sp);
        } else {
            size = t < 0 ? static_cast<uint16_t>(2 - t) : 2;
        }
        if (size > top) return redo_threaded(m, op, sp);
        top = static_cast<uint16_t>(top - size);
    }
    if (top < interp::kCallFrameBytes) return redo_threaded(m, op, sp);
    return return_through_frame(m, op, ds, sp, stack, top);
}

}  // namespace

// The common tops of the stack at a return, the call frame itself or one
// local real or 32-bit local above it, inline; anything else takes the
// general walk.
void return_from_body(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    if (m.dispatch_table.load(std::memory_order_relaxed) != m.handlers.get()) [[unlikely]]
        return redo_threaded(m, op, sp);
    const uint8_t* stack = interp::interp_stack(m);
    uint16_t top = m.proc_sp;
    if (top < interp::kCallFrameBytes) [[unlikely]]
        return return_past_entries(m, op, ds, sp);
    const auto t = static_cast<int16_t>(pc::load16(stack + top - 2));
    if (t == tag::kCall) return return_through_frame(m, op, ds, sp, stack, top);
    // Each size tested with its own constants, so that the common one takes
    // no more than its tests.
    constexpr uint16_t kReal = 10;
    constexpr uint16_t kLong = 6;
    if (t == tag::kLocalReal && top >= kReal + interp::kCallFrameBytes &&
        pc::load16(stack + top - kReal - 2) == tag::kCall)
        return return_through_frame(m, op, ds, sp, stack, static_cast<uint16_t>(top - kReal));
    if (t == tag::kLocal32 && top >= kLong + interp::kCallFrameBytes &&
        pc::load16(stack + top - kLong - 2) == tag::kCall)
        return return_through_frame(m, op, ds, sp, stack, static_cast<uint16_t>(top - kLong));
    return return_past_entries(m, op, ds, sp);
}

}  // namespace zin::engine::calls
