#include <cstdlib>
#include <cstring>

#include "engine/flow.h"
#include "engine/subsystem.h"
#include "engine/translate.h"
#include "interp/core/dispatch.h"
#include "loader/image.h"
#include "loader/state.h"

namespace zin::engine {

using interp::Machine;

namespace {

void drop_translations(Machine& m) {
    State& s = state(m);
    s.translations.clear();
    s.last = nullptr;
    ++s.generation;
    m.mem.unwatch_code();
    m.mem.clear_code_written();
}

// The module table names the segments of code; anything else (code in the
// data segment, a segment a program made up) runs threaded.
const Translation* translation_for(Machine& m, uint16_t segment) {
    State& s = state(m);
    if (auto it = s.translations.find(segment); it != s.translations.end()) return it->second.get();
    std::unique_ptr<Translation> made;
    const auto& sizes = loader::state(m).module_sizes;
    const uint16_t count = loader::module_count(m);
    for (int i = 0; i < count && static_cast<size_t>(i) < sizes.size(); ++i) {
        if (loader::module_segment(m, i) != segment) continue;
        made = translate_module(m, segment, sizes[i]);
        const uint32_t begin = uint32_t{segment} << 4;
        m.mem.watch_code(begin, begin + sizes[i]);
        break;
    }
    return (s.translations[segment] = std::move(made)).get();
}

void run_decoded(Machine& m) {
    State& s = state(m);
    for (;;) {
        if (m.mem.code_written()) drop_translations(m);
        if (s.run_threaded) {
            s.run_threaded = false;
            return;
        }
        const DecodedOp* op = find_operation(m, m.code_segment, m.ip);
        if (!op) return;
#ifndef __OPTIMIZE__
        s.chain_budget = kUnoptimizedChain;
#endif
        op->run(m, op, m.ds, m.sp);
    }
}

}  // namespace

const DecodedOp* find_operation(Machine& m, uint16_t segment, uint16_t ip) {
    State& s = state(m);
    const Translation* t = s.last;
    if (!t || t->segment != segment) {
        t = translation_for(m, segment);
        if (!t) return nullptr;
        s.last = t;
    }
    if (ip >= t->size || (ip & 1)) return nullptr;
    const uint16_t i = t->index[ip >> 1];
    return i == kNoOperation ? nullptr : &t->ops[i];
}

void leave_threaded(Machine& m, uint16_t ip, uint32_t sp) {
    m.ip = ip;
    m.sp = static_cast<uint16_t>(sp);
    state(m).run_threaded = true;
}

#ifndef __OPTIMIZE__
void pause_chain(Machine& m, const DecodedOp* op, uint32_t sp) {
    m.ip = op->start;
    m.sp = static_cast<uint16_t>(sp);
}
#endif

// The threaded handler runs with the machine's registers as threaded
// dispatch leaves them, its chain budget spent so that it returns after its
// instruction. Where it left the instruction pointer decides what follows:
// the next operation, the operation at a jump or call target, or threaded
// code; when it wrote into translated code or dropped the translations (in a
// nested run), the engine looks again from scratch.
void run_generic(Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp) {
    State& s = state(m);
    const uint32_t generation = s.generation;
    m.ip = static_cast<uint16_t>(op->start + 2);
    m.sp = static_cast<uint16_t>(sp);
    m.chain_budget = 0;
    interp::dispatched_handler(m, op->reference)(m);
    if (s.generation != generation || m.mem.code_written()) [[unlikely]]
        return;
    if (m.ip == op->next && m.code_segment == op->segment) [[likely]]
        return next(m, op + 1, ds, m.sp);
    const DecodedOp* there = find_operation(m, m.code_segment, m.ip);
    if (!there) {
        s.run_threaded = true;
        return;
    }
    return next(m, there, ds, m.sp);
}

bool decoded_engine_active(const Machine& m) {
    return m.hooks.run_decoded == &run_decoded;
}

void attach(Machine& m) {
    m.install_state<State>();
    const char* choice = std::getenv("ZIN_ENGINE");
    if (choice && std::strcmp(choice, "threaded") == 0) return;
#ifdef ZIN_OPCOUNT
    // The counts are taken where threaded dispatch fetches each instruction.
    return;
#endif
    m.hooks.run_decoded = &run_decoded;
    // A new run links its modules afresh, possibly where others were.
    m.hooks.add(interp::Phase::RunStart, drop_translations);
}

}  // namespace zin::engine
