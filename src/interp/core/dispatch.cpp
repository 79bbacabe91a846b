#include "interp/core/dispatch.h"

#include <cstdio>

#include "interp/core/class_tags.h"
#include "interp/core/data_segment.h"
#include "interp/core/inline_data.h"
#include "pc/halt.h"

namespace zin::interp {

namespace {

void op_unimplemented(Machine& m) {
    const uint16_t reference = pc::load16(m.code + static_cast<uint16_t>(m.ip - 2));
    const uint16_t op = m.opcode_of_reference(reference);
    char text[160];
    std::snprintf(text, sizeof text, "opcode %u (%.*s) at %04X:%04X is not implemented", op,
                  static_cast<int>(op_info(op).mnemonic.size()), op_info(op).mnemonic.data(),
                  m.code_segment, static_cast<uint16_t>(m.ip - 2));
    throw HaltError(HaltStatus::Unsupported, text);
}

void op_invalid_reference(Machine& m) {
    const uint16_t reference = pc::load16(m.code + static_cast<uint16_t>(m.ip - 2));
    char text[120];
    std::snprintf(text, sizeof text, "invalid handler reference %04Xh at %04X:%04X", reference,
                  m.code_segment, static_cast<uint16_t>(m.ip - 2));
    throw HaltError(HaltStatus::MalformedImage, text);
}

// Opcode 0: leave the dispatch engine.
void op_end_program(Machine&) {
    throw LeaveInterpreter{};
}

// Opcode 277, plain form: record the statement position.
void op_statement(Machine& m) {
    m.statement_position = m.ip;
    m.statement_frame = m.proc_sp;
}

// Opcode 277, checking form.
void op_statement_checking(Machine& m) {
    m.statement_position = m.ip;
    m.statement_frame = m.proc_sp;
    service_events(m);
}

// Every slot of the serving table: dispatch goes back to the handler table,
// the virtual PC is serviced (which ends the run when the host asked for
// that), and the instruction this was fetched for is fetched again. The
// handler returns instead of chaining, so every threaded handler before it
// in the chain returns too and the dispatch loop does that fetch.
void op_serve_host(Machine& m) {
    std::atomic<Handler>* serving = m.serving_handlers.get();
    m.dispatch_table.compare_exchange_strong(serving, m.handlers.get(), std::memory_order_acq_rel);
    // A request made since the exchange back has redirected the table again
    // and keeps its bit.
    m.attention.fetch_and(~kAttentionServing, std::memory_order_acq_rel);
    if (m.dispatch_table.load(std::memory_order_acquire) != m.handlers.get())
        m.attention.fetch_or(kAttentionServing, std::memory_order_acq_rel);
    m.ip = static_cast<uint16_t>(m.ip - 2);
    service_pc(m);
}

void run_loop(Machine& m) {
    if (const auto run_decoded = m.hooks.run_decoded) {
        // Between stretches of decoded code one instruction runs threaded.
        for (;;) {
            run_decoded(m);
            m.chain_budget = 1;
            const uint16_t reference = pc::load16(m.code + m.ip);
            m.ip = static_cast<uint16_t>(m.ip + 2);
            dispatched_handler(m, reference)(m);
        }
    }
    for (;;) {
        m.chain_budget = kChainLength;
        const uint16_t reference = pc::load16(m.code + m.ip);
#ifdef ZIN_OPCOUNT
        m.count_instruction(reference);
#endif
        m.ip = static_cast<uint16_t>(m.ip + 2);
        dispatched_handler(m, reference)(m);
    }
}

}  // namespace

Handler plain_statement_handler() {
    return &threaded<op_statement>;
}

void Machine::set_handler(Op op, Handler h) {
    const auto number = static_cast<uint16_t>(op);
    handlers[handler_table[number]].store(h, std::memory_order_relaxed);
    implemented[number] = true;
    if (op == Op::statement) {
        if (h == plain_statement_handler())
            attention.fetch_and(~kAttentionChecking, std::memory_order_acq_rel);
        else
            attention.fetch_or(kAttentionChecking, std::memory_order_acq_rel);
    }
}

uint16_t Machine::opcode_of_reference(uint16_t reference) const {
    const auto op = static_cast<uint16_t>(reference - kFirstHandlerReference);
    return op < kOpcodeCount ? op : 0xFFFF;
}

void Machine::set_checking(bool checking) {
    std::atomic<Handler>& slot = handlers[handler_table[static_cast<uint16_t>(Op::statement)]];
    if (checking) {
        attention.fetch_or(kAttentionChecking, std::memory_order_acq_rel);
        slot.store(&threaded<op_statement_checking>, std::memory_order_release);
        return;
    }
    slot.store(&threaded<op_statement>, std::memory_order_release);
    // Another thread may have switched the marker to checking since.
    attention.fetch_and(~kAttentionChecking, std::memory_order_acq_rel);
    if (slot.load(std::memory_order_acquire) != &threaded<op_statement>)
        attention.fetch_or(kAttentionChecking, std::memory_order_acq_rel);
}

void Machine::request_attention(uint8_t flags) {
    event_flags.fetch_or(flags, std::memory_order_acq_rel);
    set_checking(true);
}

// An exchange rather than a store: the servicing handler's compare-exchange
// back then reads the latest request of all, and whatever every requester
// did before (such as marking the stop) is visible to it.
void Machine::request_service() {
    dispatch_table.exchange(serving_handlers.get(), std::memory_order_acq_rel);
    attention.fetch_or(kAttentionServing, std::memory_order_acq_rel);
}

void Machine::request_stop() {
    pc.request_stop();
    request_service();
}

void HostWake::operator()() {
    m_->request_attention(0);
    const uint32_t services = m_->pc.service_count();
    if (services == services_seen_ || m_->pc.stop_requested()) m_->request_service();
    services_seen_ = services;
}

void service_events(Machine& m) {
    service_pc(m);
    const uint8_t flags = m.event_flags.load(std::memory_order_acquire);
    if (flags & kEventBreak) {
        m.event_flags.fetch_and(static_cast<uint8_t>(~kEventBreak), std::memory_order_acq_rel);
        if (m.hooks.handle_break) m.hooks.handle_break(m);
    } else if (flags & kEventHook) {
        if (m.hooks.run_statement_hook)
            m.hooks.run_statement_hook(m);
        else
            m.event_flags.fetch_and(static_cast<uint8_t>(~kEventHook), std::memory_order_acq_rel);
    }
    if (m.event_flags.load(std::memory_order_acquire) == 0 && !pc_needs_attention(m)) {
        m.set_checking(false);
    }
}

void register_all_opcodes(Machine& m) {
    for (size_t i = 0; i < kHandlerSlots; ++i) {
        m.handlers[i].store(op_invalid_reference, std::memory_order_relaxed);
        m.serving_handlers[i].store(op_serve_host, std::memory_order_relaxed);
        m.class_tags[i] = kNoClassTag;
    }
    for (uint16_t op = 0; op < kOpcodeCount; ++op) {
        const auto reference = static_cast<uint16_t>(kFirstHandlerReference + op);
        m.handler_table[op] = reference;
        m.handlers[reference].store(op_unimplemented, std::memory_order_relaxed);
        // The selection recognises the values of its case lists by their
        // class tags, whether their handlers exist yet or not.
        m.class_tags[reference] = op_info(op).class_tag;
        m.implemented[op] = false;
    }
    m.set_handler(Op::end_program, op_end_program);
    m.set_handler<op_statement>(Op::statement);
}

std::vector<uint16_t> unimplemented_opcodes(std::span<const Subsystem> subsystems) {
    pc::VirtualPc pc;
    const uint16_t psp = pc.dos().create_process("C:\\LIST.EXE", "", {}, dseg::kParagraphs);
    Machine m(pc, psp, subsystems);
    std::vector<uint16_t> missing;
    for (uint16_t op = 0; op < kOpcodeCount; ++op)
        if (!m.implemented[op]) missing.push_back(op);
    return missing;
}

void service_pc(Machine& m) {
    m.pc.service();
}

bool pc_needs_attention(Machine& m) {
    return m.pc.needs_attention();
}

int confirm_stop(Machine& m) {
    return m.hooks.confirm_stop ? m.hooks.confirm_stop(m) : kStopAnswer;
}

void start_interpreter(Machine& m, uint16_t segment, uint16_t offset) {
    m.error_trap_frame = -1;
    const bool outermost = m.interpreter_depth == 0;
    m.enter_module(segment, offset);
    m.sp = dseg::kEvalStackBase;
    m.proc_sp = 0;
    m.frame_pointer = 0;
    m.saved_sp = m.sp;
    m.saved_proc_sp = 0;
    reset_data_position(m);
    run_phase(m, Phase::RunStart);
    m.event_flags.store(0, std::memory_order_relaxed);
    // The virtual clock moves at statement markers, so the marker checks
    // from the first statement on.
    m.set_checking(pc_needs_attention(m));
    ++m.interpreter_depth;
    try {
        for (;;) {
            try {
                run_loop(m);
            } catch (const RuntimeError& error) {
                // Applies a trap block or the error procedure and resumes
                // there, or returns through the error recovery point.
                if (!m.hooks.handle_runtime_error) throw RecoveryReturn{error.code};
                m.hooks.handle_runtime_error(m, error.code);
            }
        }
    } catch (const LeaveInterpreter&) {
        --m.interpreter_depth;
        if (!outermost) throw;
    } catch (...) {
        --m.interpreter_depth;
        throw;
    }
}

}  // namespace zin::interp
