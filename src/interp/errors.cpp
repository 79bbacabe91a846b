// Run-time errors: the one routine every failure goes through, the error-trap
// blocks that catch them, the program's error procedure, and the opcodes that
// read the error state.
//
// A failing operation throws (raise_error); the dispatch loop catches and
// hands the number to handle_runtime_error, which in this order: releases
// every temporary for error 14, stores the number as the last error, ends
// the run at once for -128, unwinds to the innermost armed trap block, or
// calls the error procedure, or ends the run through the error recovery
// point.
//
// Error-trap record (14 bytes in the local area of the procedure that holds
// the block, at the second operand of 1045 from the frame pointer):
//
//   +0 machine stack pointer    +2 procedure stack pointer
//   +4 continuation offset      +6 module segment
//   +8 evaluation stack pointer +10 previous trap frame
//   +12 tag: -20 armed, -22 while an error unwinds to it
#include <string>

#include "data/string_heap.h"
#include "interp/core/dispatch.h"
#include "interp/core/version.h"
#include "interp/events.h"
#include "interp/procedure_stack.h"

namespace zin::interp {

namespace {

inline constexpr int16_t kVersionNumber = 100;

namespace record {
inline constexpr uint16_t kMachineStack = 0;
inline constexpr uint16_t kProcedureStack = 2;
inline constexpr uint16_t kContinuation = 4;
inline constexpr uint16_t kModule = 6;
inline constexpr uint16_t kEvaluationStack = 8;
inline constexpr uint16_t kPrevious = 10;
inline constexpr uint16_t kTag = 12;
}  // namespace record

uint16_t record_word(Machine& m, uint16_t at, uint16_t field) {
    return pc::load16(interp_stack_at(m, static_cast<uint16_t>(at + field)));
}
void set_record_word(Machine& m, uint16_t at, uint16_t field, uint16_t value) {
    pc::store16(interp_stack_at(m, static_cast<uint16_t>(at + field)), value);
}

[[noreturn]] void end_run(ErrorCode code) {
    throw RecoveryReturn{code};
}

// Removes the entries pushed since the innermost armed block started, as a
// return would, passing the call frames of the procedures it leaves, and
// resumes at the block's continuation with the stacks as they were at the
// block's start. Entries between the record and the procedure stack pointer
// saved in it (locals and parameters of the procedure that holds the block,
// lying above the record) stay: the handler goes on using them, and the
// procedure's return removes them. With the record at the top of the local
// area this is the walk down to the record.
void unwind_to_trap(Machine& m) {
    const auto at = static_cast<uint16_t>(m.error_trap_frame);
    set_record_word(m, at, record::kTag, static_cast<uint16_t>(entry_tag::kTrapEntered));
    // Entries pushed after the stack was last complete (counted loops begun
    // since) are dropped unexamined.
    m.proc_sp = m.saved_proc_sp;
    const uint16_t block_start = record_word(m, at, record::kProcedureStack);
    const uint32_t record_end = uint32_t{at} + kTrapRecordBytes;
    while (m.proc_sp > block_start && m.proc_sp > record_end) remove_top_entry(m, Removal::Unwind);
    set_record_word(m, at, record::kTag, static_cast<uint16_t>(entry_tag::kTrapArmed));
    m.proc_sp = block_start;
    m.frame_pointer = frame_below_loops(m, block_start);
    m.enter_module(record_word(m, at, record::kModule), record_word(m, at, record::kContinuation));
    m.sp = record_word(m, at, record::kEvaluationStack);
    m.error_trap_frame = static_cast<int16_t>(record_word(m, at, record::kPrevious));
    record_statement(m);
    m.saved_proc_sp = m.proc_sp;
}

// The error procedure runs once, on top of the procedure stack as the error
// left it; its return ends the run with `code`.
void call_error_procedure(Machine& m, pc::FarPtr procedure, ErrorCode code) {
    ds_write16(m, dseg::kErrorProcedureFlag, 1);
    m.sp = m.saved_sp;
    set_event_procedure(m, EventSlot::Error, {});
    ds_write16(m, dseg::kErrorAfterErrorProcedure, static_cast<uint16_t>(code));
    call_body(m, procedure, 0, continuation_stub(m, Stub::EndRun));
}

void apply_error(Machine& m, ErrorCode code) {
    // The coprocessor's register stack is emptied: reals live in the
    // evaluation stack here, so there is nothing to free.
    if (code == kErrorNoTemporary) data::release_all_temps(m);
    ds_write16(m, dseg::kLastError, static_cast<uint16_t>(code));
    if (code == kErrorStopped) end_run(code);
    if (m.error_trap_frame != -1) {
        unwind_to_trap(m);
        return;
    }
    const pc::FarPtr procedure = event_procedure(m, EventSlot::Error);
    if (procedure.segment != 0 && m.interp_stack_segment != 0) {
        call_error_procedure(m, procedure, code);
        return;
    }
    end_run(code);
}

// ---- opcodes ----

void op_trap_start(Machine& m) {
    const uint16_t at = local_offset(m, operand(m, 1));
    set_record_word(m, at, record::kMachineStack, static_cast<uint16_t>(machine_stack_pointer(m)));
    set_record_word(m, at, record::kProcedureStack, m.proc_sp);
    set_record_word(m, at, record::kContinuation, operand(m, 0));
    set_record_word(m, at, record::kModule, m.code_segment);
    set_record_word(m, at, record::kEvaluationStack, m.sp);
    set_record_word(m, at, record::kPrevious, static_cast<uint16_t>(m.error_trap_frame));
    set_record_word(m, at, record::kTag, static_cast<uint16_t>(entry_tag::kTrapArmed));
    m.error_trap_frame = static_cast<int16_t>(at);
    skip_operands(m, 2);
}

void op_trap_end_proc(Machine& m) {
    return_from_body(m);
}

void op_trap_end_func(Machine& m) {
    raise_error(m, kErrorNoReturn);
}

// ( -- i ) the last error, sign-extended.
void op_last_error(Machine& m) {
    push_int(m, static_cast<int16_t>(ds_read16(m, dseg::kLastError)));
}

void op_in_error_proc(Machine& m) {
    push_int(m, ds_read16(m, dseg::kErrorProcedureFlag));
}

// Magnitudes above 999 show as 999.
void op_error_text(Machine& m) {
    const auto n = static_cast<int16_t>(pop_int(m));
    std::string text;
    if (n == kVersionNumber) {
        text = kVersionBanner;
    } else if (n == kErrorStopped) {
        text = "Stopped";
    } else {
        int magnitude = n < 0 ? -n : n;
        if (magnitude > 999) magnitude = 999;
        text = "Error  000";
        text[6] = n < 0 ? '-' : ' ';
        text[7] = static_cast<char>('0' + magnitude / 100);
        text[8] = static_cast<char>('0' + magnitude / 10 % 10);
        text[9] = static_cast<char>('0' + magnitude % 10);
    }
    data::push_temp_string(m, text);
}

// The end of the error procedure: the run ends with the error that called it.
void op_stub_end_run(Machine& m) {
    end_run(static_cast<int16_t>(ds_read16(m, dseg::kErrorAfterErrorProcedure)));
}

}  // namespace

void handle_runtime_error(Machine& m, ErrorCode code) {
    // An error while an error is applied (a call of the error procedure that
    // fails) is applied in its turn; the error procedure has been taken out
    // of its slot by then, so this ends.
    for (;;) {
        try {
            apply_error(m, code);
            return;
        } catch (const RuntimeError& error) {
            code = error.code;
        }
    }
}

void register_error_opcodes(Machine& m) {
    using enum Op;
    m.set_handler<op_trap_start>(trap_start);
    m.set_handler<op_trap_end_proc>(trap_end_proc);
    m.set_handler<op_trap_end_func>(trap_end_func);
    m.set_handler<op_last_error>(last_error);
    m.set_handler<op_in_error_proc>(in_error_proc);
    m.set_handler<op_error_text>(error_text);
    m.handlers[kStubReferences[static_cast<int>(Stub::EndRun)]].store(op_stub_end_run);
    register_event_opcodes(m);
}

}  // namespace zin::interp
