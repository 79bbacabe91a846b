// The event-procedure table, the break, the statement hook, and the calls
// of the procedures registered for the window system's events.
//
// Breaks and the hook are noticed only by the checking statement marker
// (dispatch.cpp): INT 1Bh and the INT 1Ch break-key check set event bit 7,
// opcode 988 bit 6, and each switches the marker to checking. A break calls
// the break procedure, or is ignored, or asks "Stop ?". The hook procedure
// runs before every statement: the marker clears bit 6, pushes a call frame
// back to the statement, and calls the hook with a return to a stub that
// sets bit 6 again and returns through that frame, so the hook's own
// statements do not call it.
#include "interp/events.h"

#include "interp/core/dispatch.h"
#include "interp/procedure_stack.h"

namespace zin::interp {

namespace {

// Event types of the window system and the slot each one goes to.
inline constexpr uint16_t kEventKey = 1;
inline constexpr uint16_t kEventClickLast = 3;
inline constexpr uint16_t kEventMenu = 20;

uint16_t slot_offset(EventSlot slot) {
    return static_cast<uint16_t>(dseg::kEventProcedureTable + 4 * static_cast<int>(slot));
}

// Where the statement marker was: the next instruction.
pc::FarPtr this_statement(const Machine& m) {
    return pc::FarPtr(m.code_segment, m.ip);
}

pc::FarPtr pop_procedure(Machine& m) {
    return pc::FarPtr::unpack(static_cast<uint32_t>(pop_int(m)));
}

// ---- setters: each pops a procedure reference as opcode 932 pushes it ----

template <EventSlot Slot>
void op_set_slot(Machine& m) {
    set_event_procedure(m, Slot, pop_procedure(m));
}
template <EventSlot Slot>
void op_clear_slot(Machine& m) {
    set_event_procedure(m, Slot, {});
}

// Breaks are ignored while the break slot holds offset 1, segment 0.
void op_ignore_break(Machine& m) {
    set_event_procedure(m, EventSlot::Break, pc::FarPtr(0, 1));
}

void clear_hook(Machine& m) {
    set_event_procedure(m, EventSlot::Hook, {});
    m.event_flags.fetch_and(static_cast<uint8_t>(~kEventHook), std::memory_order_acq_rel);
}

void op_set_statement_hook(Machine& m) {
    const pc::FarPtr procedure = pop_procedure(m);
    if (procedure.segment == 0) {
        clear_hook(m);
        return;
    }
    set_event_procedure(m, EventSlot::Hook, procedure);
    m.request_attention(kEventHook);
}
void op_drop_statement_hook(Machine& m) {
    drop(m);
    clear_hook(m);
}
void op_clear_statement_hook(Machine& m) {
    clear_hook(m);
}

// ( -- ) polls the window system once and calls the procedure of the
// event's type, to return after this instruction.
void op_poll_event(Machine& m) {
    const uint16_t type = poll_window_event(m);
    if (type == 0) return;
    EventSlot slot = EventSlot::Window;
    if (type == kEventKey)
        slot = EventSlot::Key;
    else if (type == kEventMenu)
        slot = EventSlot::Menu;
    else if (type <= kEventClickLast)
        slot = EventSlot::Click;
    const pc::FarPtr procedure = event_procedure(m, slot);
    if (procedure.segment != 0) call_body(m, procedure, 0, this_statement(m));
}

// ( -- ) the stop question; the answer 1 ends the program as opcode 0 does.
void op_confirm_stop(Machine& m) {
    if (confirm_stop(m) == kStopAnswer) throw LeaveInterpreter{};
}

// The end of a hook procedure's run.
void op_stub_hook_return(Machine& m) {
    rearm_statement_hook(m);
    return_from_body(m);
}

}  // namespace

pc::FarPtr event_procedure(const Machine& m, EventSlot slot) {
    return pc::FarPtr::unpack(ds_read32(m, slot_offset(slot)));
}

void set_event_procedure(Machine& m, EventSlot slot, pc::FarPtr procedure) {
    ds_write32(m, slot_offset(slot), procedure.packed());
}

pc::FarPtr continuation_stub(Machine& m, Stub stub) {
    const auto at = static_cast<uint16_t>(dseg::kContinuationStubs + 2 * static_cast<int>(stub));
    ds_write16(m, at, kStubReferences[static_cast<int>(stub)]);
    return pc::FarPtr(m.ds_segment, at);
}

void rearm_statement_hook(Machine& m) {
    if (event_procedure(m, EventSlot::Hook).segment != 0) m.request_attention(kEventHook);
}

uint16_t poll_window_event(Machine& m) {
    return m.hooks.poll_window_event ? m.hooks.poll_window_event(m) : 0;
}

void clear_event_targets(Machine& m) {
    for (uint16_t i = 0; i < dseg::kEventProcedureTableBytes; i += 2)
        ds_write16(m, static_cast<uint16_t>(dseg::kEventProcedureTable + i), 0);
}

// Bit 7 has been cleared by the statement marker.
void handle_break(Machine& m) {
    const pc::FarPtr procedure = event_procedure(m, EventSlot::Break);
    if (procedure.segment != 0) {
        call_body(m, procedure, 0, this_statement(m));
        return;
    }
    if (procedure.offset != 0) return;  // breaks are ignored
    if (confirm_stop(m) == kStopAnswer) raise_error(m, kErrorStopped);
}

void run_statement_hook(Machine& m) {
    m.event_flags.fetch_and(static_cast<uint8_t>(~kEventHook), std::memory_order_acq_rel);
    const pc::FarPtr procedure = event_procedure(m, EventSlot::Hook);
    if (procedure.segment == 0) return;
    // The first frame returns to the statement; the hook's own return goes
    // to the stub, which re-arms the hook and returns through it.
    const pc::FarPtr statement = this_statement(m);
    uint8_t* frame = interp_stack_at(m, m.proc_sp);
    pc::store16(frame, statement.offset);
    pc::store16(frame + 2, statement.segment);
    pc::store16(frame + 4, entry_tag::kCall);
    m.proc_sp = static_cast<uint16_t>(m.proc_sp + kCallFrameBytes);
    call_body(m, procedure, 0, continuation_stub(m, Stub::HookReturn));
}

void register_event_opcodes(Machine& m) {
    using enum Op;
    m.set_handler<op_set_slot<EventSlot::Window>>(on_window_event);
    m.set_handler<op_set_slot<EventSlot::Key>>(on_key_event);
    m.set_handler<op_set_slot<EventSlot::Menu>>(on_menu_event);
    m.set_handler<op_set_slot<EventSlot::Click>>(on_mouse_event);
    m.set_handler<op_set_slot<EventSlot::Break>>(on_break);
    m.set_handler<op_ignore_break>(ignore_break);
    m.set_handler<op_clear_slot<EventSlot::Break>>(clear_break_proc);
    m.set_handler<op_set_slot<EventSlot::Error>>(on_error);
    m.set_handler<op_clear_slot<EventSlot::Error>>(clear_error_proc);
    m.set_handler<op_set_statement_hook>(set_statement_hook);
    m.set_handler<op_drop_statement_hook>(drop_statement_hook);
    m.set_handler<op_clear_statement_hook>(clear_statement_hook);
    m.set_handler<op_poll_event>(poll_event);
    m.set_handler<op_confirm_stop>(confirm_stop);
    m.handlers[kStubReferences[static_cast<int>(Stub::HookReturn)]].store(op_stub_hook_return);
}

}  // namespace zin::interp
