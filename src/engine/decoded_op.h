// The decoded form of a module's threaded code: one host-side operation per
// original instruction or per group of instructions folded together, with
// its operands decoded (near variables as host addresses, constants as
// values, jump targets as pointers to the operation there) and the offset of
// its first original instruction, so that the virtual instruction pointer can
// always be put back where the threaded handlers expect it.
//
// A decoded handler receives the machine, its operation, the data segment and
// the evaluation stack pointer in registers, and ends by tail-calling the
// next operation's handler. Whatever it cannot do exactly as the threaded
// handlers do (a non-finite real, a comparison with a NaN, the end of a
// counted loop, a pending event) it leaves to them before it has changed any
// state: it puts the instruction pointer back at its first original
// instruction and returns to the engine, which runs that instruction
// threaded.
#pragma once

#include <cstdint>

#include "interp/core/machine.h"

namespace zin::engine {

struct DecodedOp;
using DecodedHandler = void (*)(interp::Machine& m, const DecodedOp* op, uint8_t* ds, uint32_t sp);

union Operand {
    uint8_t* var;
    uint32_t bits;
    double real;
};

struct DecodedOp {
    DecodedHandler run = nullptr;
    // The operation at `target_ip`, or null when no decoded operation starts
    // there (the jump continues threaded).
    const DecodedOp* target = nullptr;
    Operand a{};
    Operand b{};
    union {
        uint8_t* dest = nullptr;
        Operand c;
    };
    uint16_t start = 0;      // offset of the first original instruction
    uint16_t next = 0;       // offset just after the last one
    uint16_t target_ip = 0;  // jump target
    uint16_t reference = 0;  // handler reference of the first instruction
    uint16_t segment = 0;    // the module
    // A call: the definition table entry it calls through, and what it
    // found out when it remembered its body (calls.cpp).
    uint16_t entry = 0;
    uint32_t window_state = 0;
    uint16_t local_bytes = 0;
    uint8_t body_form = 0;
    uint32_t return_address = 0;  // `next` in `segment`, as a call frame holds it
};
static_assert(sizeof(DecodedOp) <= 64);

// Operations chained on the machine stack before the engine takes over again,
// in builds where the compiler does not turn the tail calls into jumps.
#ifndef __OPTIMIZE__
inline constexpr int32_t kUnoptimizedChain = 32;
#endif

}  // namespace zin::engine
