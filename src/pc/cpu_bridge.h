// The processor bridge: machine code that a program calls (a far call, an
// interrupt vector that points at program memory) runs on an emulated 8086
// in 16-bit real mode over the virtual PC's own memory. Its INT instructions
// reach the vectors through the same path as the run time's software
// interrupts (a native service runs natively, a vector into program memory is
// entered as the processor enters it), its IN and OUT reach the port bus, and
// a jump to a native service's stub runs that service. A call ends when the
// code returns to the bridge's return stub in the ROM.
//
// The emulator starts with the first call: a program that never calls
// machine code never starts it. A call that cannot finish (an invalid
// instruction, a processor exception, an access outside the address space,
// a halt, or a run longer than the time limit) ends the run with a HaltError
// that names the address; a stop request of the host ends it in order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/regs.h"

namespace zin::pc {

class VirtualPc;

// The registers of a call: those of a software interrupt, with the stack.
struct CpuRegs {
    Regs regs;
    uint16_t sp = 0;
    uint16_t ss = 0;
};

class CpuBridge {
  public:
    static constexpr uint32_t kDefaultTimeLimitMs = 10000;

    explicit CpuBridge(VirtualPc& pc);
    ~CpuBridge();
    CpuBridge(const CpuBridge&) = delete;
    CpuBridge& operator=(const CpuBridge&) = delete;

    // A far call to `target` with a return address to the return stub
    // pushed on the stack at SS:SP; on return `regs` holds the registers the
    // code left, SP and SS included.
    void far_call(FarPtr target, CpuRegs& regs);
    // Enters an interrupt handler at `target` as INT does: the flags and a
    // return address pushed, interrupts disabled; its IRET ends the call.
    void interrupt(FarPtr target, CpuRegs& regs);
    // Starts a program loaded by DOS at `entry` with no return address: it
    // runs, without the time limit of a call, until a native service ends
    // it by throwing (the termination services, a stop of the host).
    void start_program(FarPtr entry, CpuRegs& regs);

    // How long one call may run without returning.
    void set_time_limit_ms(uint32_t ms) { time_limit_ms_ = ms; }

    // The stack for interrupts that reach machine code from a native
    // service: the one given, or below the running code's own stack while
    // machine code runs.
    CpuRegs stack_for_interrupt(FarPtr configured) const;

  private:
    struct Engine;
    enum class Entry { Call, Interrupt, Program };
    void run(FarPtr target, CpuRegs& regs, Entry entry);

    VirtualPc& pc_;
    ServiceStub return_stub_;
    // One emulator per nesting level: a native service that machine code
    // reaches may itself enter machine code (an interrupt handler of the
    // program), which then runs on the next engine.
    std::vector<std::unique_ptr<Engine>> engines_;
    size_t depth_ = 0;
    uint32_t time_limit_ms_ = kDefaultTimeLimitMs;
};

}  // namespace zin::pc
