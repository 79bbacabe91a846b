/*
 * Runs real-mode x86 machine code on the virtual PC's memory with the Unicorn emulator.
 * far_call(), interrupt() and start_program() differ only in what run() pushes before it jumps to
 * the target, and in whether the time limit holds. run() then emulates in short slices until the
 * code arrives at the return stub, giving the rest of the machine a turn in between. Hooks carry
 * INT, port access and native service stubs out to the virtual PC; what goes wrong in them is
 * stored in the Engine and thrown by run() once Unicorn has returned. Calls may nest, each depth
 * having an emulator of its own.
 */
#include "pc/cpu_bridge.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "pc/halt.h"
#include "pc/virtual_pc.h"

namespace zin::pc {

namespace {

// The address space as the emulator maps it: conventional memory, the
// adapter area, the ROM and the high memory area. The adapter area goes
// through Memory's accessors, so that a device window sees every access;
// the ROM is the emulator's own copy, refreshed at every call, so that
// writes into it never reach the virtual PC's ROM.
constexpr uint32_t kAdapterBegin = 0xA0000;
constexpr uint32_t kAdapterEnd = 0xC0000;
constexpr uint32_t kRomBegin = 0xF0000;
constexpr uint32_t kRomEnd = 0x100000;
constexpr uint64_t kSliceUs = 50000;
constexpr uint16_t kTrap = 0x0100;
constexpr uint16_t kReservedOne = 0x0002;
// The flags through which a service gives its result. Interrupt enable and trap are left out, so
// those stay as the calling code had them.
constexpr uint16_t kStatusFlags = kCarry | kParity | kAuxCarry | kZero | kSign | kOverflow;
constexpr uint8_t kIntOpcode = 0xCD;
constexpr uint8_t kInt3Opcode = 0xCC;
constexpr uint8_t kIntoOpcode = 0xCE;
constexpr uint8_t kIretOpcode = 0xCF;
constexpr uint32_t kDivisionFault = 0;

std::string where(uint16_t segment, uint16_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
    return text;
}

// Unicorn may store 16 bits for a segment and 32 for EFLAGS, so the target is 32 bits wide and
// starts at zero; the low word is what real-mode code sees.
uint16_t read_reg(uc_engine* uc, int id) {
    uint32_t value = 0;
    uc_reg_read(uc, id, &value);
    return static_cast<uint16_t>(value);
}

// Widened because Unicorn reads 32 bits for EFLAGS; the upper half is written as zero.
void write_reg(uc_engine* uc, int id, uint16_t value) {
    uint32_t wide = value;
    uc_reg_write(uc, id, &wide);
}

}  // namespace

// One emulator instance with the state of the run on it. The hooks hold its address as their user
// data, so it must neither be copied nor move while the emulator is open.
struct CpuBridge::Engine {
    explicit Engine(CpuBridge& owner);
    ~Engine() {
        if (uc) uc_close(uc);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Memory& memory() { return bridge.pc_.memory(); }
    Interrupts& interrupts() { return bridge.pc_.interrupts(); }

    CpuRegs registers() const;
    void set_registers(const CpuRegs& r);
    uint16_t cs() const { return read_reg(uc, UC_X86_REG_CS); }
    uint16_t ip() const { return read_reg(uc, UC_X86_REG_IP); }
    void jump(FarPtr to) {
        write_reg(uc, UC_X86_REG_CS, to.segment);
        write_reg(uc, UC_X86_REG_IP, to.offset);
    }
    // Pushes as the processor does: SP drops by two first and wraps within the segment, so SP
    // 0000h stores at SS:FFFEh. SS and SP must already be set.
    void push(uint16_t value) {
        const auto sp = static_cast<uint16_t>(read_reg(uc, UC_X86_REG_SP) - 2);
        write_reg(uc, UC_X86_REG_SP, sp);
        memory().write16(FarPtr(read_reg(uc, UC_X86_REG_SS), sp), value);
    }

    // Stops the emulator with what went wrong; run() reports it.
    void fail(std::string message) {
        // The first message wins, since later ones may only follow from the first.
        if (fault.empty()) fault = std::move(message);
        uc_emu_stop(uc);
    }
    // Each hook that calls into the virtual PC does so through here, because a C++ exception must
    // not unwind through Unicorn's C frames. The first exception is kept and the emulator stopped;
    // run() rethrows it with its original type, so a HaltError thrown by a service reaches the
    // caller of run() unchanged.
    template <class F>
    void guarded(F&& step) {
        try {
            step();
        } catch (...) {
            if (!failure) failure = std::current_exception();
            uc_emu_stop(uc);
        }
    }

    void on_interrupt(uint32_t number);
    bool on_stub(uint32_t linear);
    void call_native(FarPtr target);

    CpuBridge& bridge;
    uc_engine* uc = nullptr;
    std::exception_ptr failure;
    std::string fault;
    // Linear address of the return stub, where uc_emu_start() stops before executing anything.
    uint32_t return_linear = 0;
    // Set where a hook has moved the code on and the emulator stopped for
    // it: the call goes on from there.
    bool resume = false;
};

CpuBridge::Engine::Engine(CpuBridge& owner) : bridge(owner) {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) {
        uc = nullptr;
        throw HaltError(HaltStatus::HostFailure, "the processor emulator cannot start");
    }
    // The emulator works directly on this storage outside the adapter area and the ROM. Writes by
    // machine code are thus in Memory at once but bypass its accessors, which is why run() calls
    // note_any_write() after each slice.
    uint8_t* base = memory().raw(0u);
    // Offsets count from A0000h. Wider accesses are split into bytes, lowest address first and
    // little-endian: a word read at offset 18000h takes B8000h as its low byte and B8001h as its
    // high byte.
    const auto mmio_read = [](uc_engine*, uint64_t offset, unsigned size, void* self) -> uint64_t {
        auto& e = *static_cast<Engine*>(self);
        uint64_t value = 0;
        e.guarded([&] {
            for (unsigned i = 0; i < size; ++i)
                value |=
                    uint64_t{e.memory().read8(kAdapterBegin + static_cast<uint32_t>(offset) + i)}
                    << (8 * i);
        });
        return value;
    };
    const auto mmio_write = [](uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                               void* self) {
        auto& e = *static_cast<Engine*>(self);
        e.guarded([&] {
            for (unsigned i = 0; i < size; ++i)
                e.memory().write8(kAdapterBegin + static_cast<uint32_t>(offset) + i,
                                  static_cast<uint8_t>(value >> (8 * i)));
        });
    };
    // The five areas adjoin without a gap from 0 to kMemorySize. The chain stops at the first
    // failure, and the hooks below are added only while everything before them has succeeded.
    bool mapped = uc_mem_map_ptr(uc, 0, kAdapterBegin, UC_PROT_ALL, base) == UC_ERR_OK &&
                  uc_mmio_map(uc, kAdapterBegin, kAdapterEnd - kAdapterBegin, mmio_read, this,
                              mmio_write, this) == UC_ERR_OK &&
                  uc_mem_map_ptr(uc, kAdapterEnd, kRomBegin - kAdapterEnd, UC_PROT_ALL,
                                 base + kAdapterEnd) == UC_ERR_OK &&
                  uc_mem_map(uc, kRomBegin, kRomEnd - kRomBegin, UC_PROT_ALL) == UC_ERR_OK &&
                  uc_mem_map_ptr(uc, kRomEnd, kMemorySize - kRomEnd, UC_PROT_ALL, base + kRomEnd) ==
                      UC_ERR_OK;

    // Overwritten by each uc_hook_add(); the handles are not needed, as the hooks stay until
    // uc_close().
    uc_hook hook;
    const auto interrupt = [](uc_engine*, uint32_t number, void* self) {
        auto& e = *static_cast<Engine*>(self);
        e.guarded([&] { e.on_interrupt(number); });
    };
    // A begin of 1 above an end of 0 makes a hook apply at every address. The plus sign turns the
    // captureless lambda into the plain function pointer that Unicorn expects.
    mapped = mapped && uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(+interrupt),
                                   this, 1, 0) == UC_ERR_OK;
    const auto port_in = [](uc_engine*, uint32_t port, int size, void* self) -> uint32_t {
        auto& e = *static_cast<Engine*>(self);
        // All bits set is what the code gets if the port access throws before a value is assigned.
        uint32_t value = 0xFFFFFFFF;
        e.guarded([&] {
            PortBus& ports = e.bridge.pc_.ports();
            const auto p = static_cast<uint16_t>(port);
            if (size == 1)
                value = ports.read8(p);
            else if (size == 2)
                value = ports.read16(p);
            else
                value =
                    ports.read16(p) | (uint32_t{ports.read16(static_cast<uint16_t>(p + 2))} << 16);
        });
        return value;
    };
    mapped = mapped && uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(+port_in), this,
                                   1, 0, UC_X86_INS_IN) == UC_ERR_OK;
    const auto port_out = [](uc_engine*, uint32_t port, int size, uint32_t value, void* self) {
        auto& e = *static_cast<Engine*>(self);
        e.guarded([&] {
            PortBus& ports = e.bridge.pc_.ports();
            const auto p = static_cast<uint16_t>(port);
            if (size == 1) {
                ports.write8(p, static_cast<uint8_t>(value));
            } else if (size == 2) {
                ports.write16(p, static_cast<uint16_t>(value));
            } else {
                // A 32-bit OUT becomes two word writes, low word first; the second port number
                // wraps at 16 bits.
                ports.write16(p, static_cast<uint16_t>(value));
                ports.write16(static_cast<uint16_t>(p + 2), static_cast<uint16_t>(value >> 16));
            }
        });
    };
    mapped = mapped && uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(+port_out),
                                   this, 1, 0, UC_X86_INS_OUT) == UC_ERR_OK;
    // A stub's first instruction is invalid on purpose: executing it is how
    // code reaches the native service behind it.
    const auto invalid = [](uc_engine*, void* self) -> bool {
        // True lets the emulation go on, false makes uc_emu_start() return UC_ERR_INSN_INVALID. An
        // exception in the service leaves it false, but run() looks at the stored exception before
        // the error code.
        auto& e = *static_cast<Engine*>(self);
        bool handled = false;
        e.guarded([&] { handled = e.on_stub(FarPtr(e.cs(), e.ip()).linear()); });
        return handled;
    };
    mapped = mapped && uc_hook_add(uc, &hook, UC_HOOK_INSN_INVALID,
                                   reinterpret_cast<void*>(+invalid), this, 1, 0) == UC_ERR_OK;
    const auto unmapped = [](uc_engine*, uc_mem_type, uint64_t address, int, int64_t,
                             void* self) -> bool {
        auto& e = *static_cast<Engine*>(self);
        char text[24];
        std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(address));
        e.fail("machine code at " + where(e.cs(), e.ip()) + " reached address " + text +
               "h outside the address space");
        return false;
    };
    mapped = mapped && uc_hook_add(uc, &hook, UC_HOOK_MEM_UNMAPPED,
                                   reinterpret_cast<void*>(+unmapped), this, 1, 0) == UC_ERR_OK;
    if (!mapped) {
        // Closed by hand, because the destructor does not run for an object whose constructor
        // throws.
        uc_close(uc);
        uc = nullptr;
        throw HaltError(HaltStatus::HostFailure, "the processor emulator cannot map memory");
    }
}

CpuRegs CpuBridge::Engine::registers() const {
    CpuRegs r;
    r.regs.ax = read_reg(uc, UC_X86_REG_AX);
    r.regs.bx = read_reg(uc, UC_X86_REG_BX);
    r.regs.cx = read_reg(uc, UC_X86_REG_CX);
    r.regs.dx = read_reg(uc, UC_X86_REG_DX);
    r.regs.si = read_reg(uc, UC_X86_REG_SI);
    r.regs.di = read_reg(uc, UC_X86_REG_DI);
    r.regs.bp = read_reg(uc, UC_X86_REG_BP);
    r.regs.ds = read_reg(uc, UC_X86_REG_DS);
    r.regs.es = read_reg(uc, UC_X86_REG_ES);
    r.regs.flags = read_reg(uc, UC_X86_REG_EFLAGS);
    r.sp = read_reg(uc, UC_X86_REG_SP);
    r.ss = read_reg(uc, UC_X86_REG_SS);
    return r;
}

// Leaves CS and IP alone; jump() sets those. Bit 1 of the flags is forced on, as it always reads
// as one on x86.
void CpuBridge::Engine::set_registers(const CpuRegs& r) {
    write_reg(uc, UC_X86_REG_AX, r.regs.ax);
    write_reg(uc, UC_X86_REG_BX, r.regs.bx);
    write_reg(uc, UC_X86_REG_CX, r.regs.cx);
    write_reg(uc, UC_X86_REG_DX, r.regs.dx);
    write_reg(uc, UC_X86_REG_SI, r.regs.si);
    write_reg(uc, UC_X86_REG_DI, r.regs.di);
    write_reg(uc, UC_X86_REG_BP, r.regs.bp);
    write_reg(uc, UC_X86_REG_DS, r.regs.ds);
    write_reg(uc, UC_X86_REG_ES, r.regs.es);
    write_reg(uc, UC_X86_REG_EFLAGS, static_cast<uint16_t>(r.regs.flags | kReservedOne));
    write_reg(uc, UC_X86_REG_SS, r.ss);
    write_reg(uc, UC_X86_REG_SP, r.sp);
}

// A native service (or an IRET) behind the vector runs at once with the
// code's registers; its stack stays as it is.
void CpuBridge::Engine::call_native(FarPtr target) {
    CpuRegs r = registers();
    const uint16_t sp = r.sp;
    const uint16_t ss = r.ss;
    // The handler gets no emulated interrupt frame: nothing is pushed, and the code goes on behind
    // its INT. The flags the service leaves therefore go straight into the processor, unlike in
    // on_stub(), where an IRET still follows.
    interrupts().call_handler(target, r.regs);
    r.sp = sp;
    r.ss = ss;
    set_registers(r);
}

// An INT instruction, or a processor exception. An INT whose vector leads
// into program memory enters it as the processor does; the division fault
// takes its vector with the faulting instruction as the return address, as
// on the 80286 and later. Other exceptions end the call.
void CpuBridge::Engine::on_interrupt(uint32_t number) {
    const uint16_t code_segment = cs();
    const uint16_t offset = ip();
    // Reads a byte behind IP; the offset wraps within the code segment.
    const auto before = [&](uint16_t back) {
        return memory().read8(FarPtr(code_segment, static_cast<uint16_t>(offset - back)));
    };
    // Unicorn reports INT instructions and exceptions through the same hook, so the bytes before
    // IP tell them apart. After INT 21h they are CDh 21h with number 21h; INT 3 and INTO have
    // one-byte forms, CCh and CEh.
    const bool instruction = (before(2) == kIntOpcode && before(1) == number) ||
                             (number == 3 && before(1) == kInt3Opcode) ||
                             (number == 4 && before(1) == kIntoOpcode);
    if (!instruction && number != kDivisionFault) {
        fail("processor exception " + std::to_string(number) + " in machine code at " +
             where(code_segment, offset));
        return;
    }
    const auto vector = static_cast<uint8_t>(number);
    const FarPtr target = interrupts().vector(vector);
    if (interrupts().service_at(target) || memory().read8(target) == kIretOpcode) {
        call_native(target);
        // The return address would be the faulting instruction, which would only divide again, so
        // the call ends once the handler has run. An explicit INT 0 carries on.
        if (!instruction) fail("division fault in machine code at " + where(code_segment, offset));
        return;
    }
    const uint16_t flags = read_reg(uc, UC_X86_REG_EFLAGS);
    // Builds the frame that IRET pops: offset at SP, segment at SP+2, flags at SP+4. The flags are
    // pushed before interrupt enable and trap are cleared, so that IRET brings both back.
    push(flags);
    push(code_segment);
    push(offset);
    write_reg(uc, UC_X86_REG_EFLAGS, static_cast<uint16_t>(flags & ~(kInterrupt | kTrap)));
    jump(target);
}

// Code reached a native service's stub in the ROM (a handler chaining to a
// saved vector): the service runs and hands back its status flags in the
// flags that the stub's IRET pops. False for any other invalid instruction.
bool CpuBridge::Engine::on_stub(uint32_t linear) {
    if (linear < kRomBegin || linear >= kRomEnd) return false;
    // Rebuilt from the linear address, so that a stub is found whichever segment and offset pair
    // the code used to reach it.
    const FarPtr stub(Interrupts::kRomSegment, static_cast<uint16_t>(linear - kRomBegin));
    const NativeService* found = interrupts().service_at(stub);
    if (!found) return false;
    // Copied, so that the call does not depend on the pointer staying valid while the service
    // runs.
    const NativeService service = *found;
    CpuRegs r = registers();
    const uint16_t sp = r.sp;
    const uint16_t ss = r.ss;
    service(r.regs);
    r.sp = sp;
    r.ss = ss;
    set_registers(r);
    // The stack holds the caller's offset, segment and flags, in that order, so the flags lie four
    // bytes up. Only the status bits are replaced: stacked flags of 0202h and a service that
    // returns with just carry set give 0203h.
    const FarPtr stacked_flags(ss, static_cast<uint16_t>(sp + 4));
    memory().write16(stacked_flags,
                     static_cast<uint16_t>((memory().read16(stacked_flags) & ~kStatusFlags) |
                                           (r.regs.flags & kStatusFlags)));
    // On to the stub's IRET, behind the four bytes of the service's index.
    jump(FarPtr(stub.segment, static_cast<uint16_t>(stub.offset + 4)));
    resume = true;
    return true;
}

// The service does nothing, since only its stub's address matters: run() pushes it as the return
// address and stops there.
CpuBridge::CpuBridge(VirtualPc& pc)
    : pc_(pc),
      return_stub_(pc.interrupts().register_service("machine code return", [](Regs&) {})) {}

// Defaulted here, where Engine is a complete type, as destroying the engines requires.
CpuBridge::~CpuBridge() = default;

// The target must end with a far return, which pops the four bytes that run() pushed.
void CpuBridge::far_call(FarPtr target, CpuRegs& regs) {
    run(target, regs, Entry::Call);
}

// The target must end with IRET, or otherwise drop the flags word that run() pushes above the
// return address.
void CpuBridge::interrupt(FarPtr target, CpuRegs& regs) {
    run(target, regs, Entry::Interrupt);
}

// Pushes no return address, so the program finds the stack exactly as regs gives it, and sets no
// time limit. The run ends when the code gets to the return stub's address or when an exception
// leaves run().
void CpuBridge::start_program(FarPtr entry, CpuRegs& regs) {
    run(entry, regs, Entry::Program);
}

// While machine code runs, an interrupt goes on the stack of the innermost run, as on the
// processor; the configured stack serves only when none is running. Only SS and SP are filled in.
CpuRegs CpuBridge::stack_for_interrupt(FarPtr configured) const {
    CpuRegs r;
    if (depth_ > 0) {
        const Engine& running = *engines_[depth_ - 1];
        r.ss = read_reg(running.uc, UC_X86_REG_SS);
        r.sp = read_reg(running.uc, UC_X86_REG_SP);
    } else {
        r.ss = configured.segment;
        r.sp = configured.offset;
    }
    return r;
}

void CpuBridge::run(FarPtr target, CpuRegs& regs, Entry entry) {
    const bool as_interrupt = entry == Entry::Interrupt;
    // Engines are created when a depth is first reached and then reused. A nested run may grow the
    // vector, but the Engine objects stay in place, so the outer run's reference holds. Creation
    // comes before the depth is raised, so a failure there leaves the count right.
    if (depth_ == engines_.size()) engines_.push_back(std::make_unique<Engine>(*this));
    Engine& e = *engines_[depth_];
    // Lowers the depth on every way out, exceptions included.
    struct Depth {
        size_t& depth;
        ~Depth() { --depth; }
    } nesting{++depth_};

    // The program may have written code and the ROM may have new stubs
    // since the last call.
    uc_mem_write(e.uc, kRomBegin, pc_.memory().raw(kRomBegin), kRomEnd - kRomBegin);
    uc_ctl_flush_tlb(e.uc);  // drops the translated code
    // The engine may have served an earlier run that failed; a leftover exception or message would
    // end this one after its first slice.
    e.failure = nullptr;
    e.fault.clear();
    e.resume = false;
    e.return_linear = return_stub_.address.linear();

    CpuRegs start = regs;
    if (as_interrupt) start.regs.flags &= static_cast<uint16_t>(~(kInterrupt | kTrap));
    // Must come before the pushes, which work on the emulator's own SS and SP.
    e.set_registers(start);
    // Pushes the caller's flags, not the masked ones in start, so that IRET restores interrupt
    // enable and trap.
    if (as_interrupt) e.push(static_cast<uint16_t>(regs.regs.flags | kReservedOne));
    if (entry != Entry::Program) {
        e.push(return_stub_.address.segment);
        e.push(return_stub_.address.offset);
    }
    e.jump(target);

    const auto started = std::chrono::steady_clock::now();
    // A limit of 20 ms gives slices of 20001 microseconds, one of 1000 ms the full 50000. The
    // added 1 keeps the value above zero, which Unicorn would take as no timeout.
    const uint64_t slice_us = std::min<uint64_t>(kSliceUs, uint64_t{time_limit_ms_} * 1000 + 1);
    for (;;) {
        // Taken from the registers on each pass, so the code continues where a slice ran out or
        // where on_stub() moved it.
        const uint32_t begin = FarPtr(e.cs(), e.ip()).linear();
        const uc_err err = uc_emu_start(e.uc, begin, e.return_linear, slice_us, 0);
        // Machine code writes memory directly; any of it may have been code.
        pc_.memory().note_any_write();
        // The stored exception and message are checked before Unicorn's own error code because
        // they name the cause.
        if (e.failure) std::rethrow_exception(e.failure);
        if (!e.fault.empty()) throw HaltError(HaltStatus::Unsupported, e.fault);
        const std::string at = where(e.cs(), e.ip());
        if (err == UC_ERR_INSN_INVALID)
            throw HaltError(HaltStatus::Unsupported,
                            "invalid instruction in machine code at " + at);
        if (err != UC_ERR_OK)
            throw HaltError(HaltStatus::Unsupported,
                            "machine code at " + at + " stopped: " + uc_strerror(err));
        // Compared as linear addresses, so any segment and offset pair for the stub counts as the
        // return.
        if (FarPtr(e.cs(), e.ip()).linear() == e.return_linear) break;
        size_t timed_out = 0;
        uc_query(e.uc, UC_QUERY_TIMEOUT, &timed_out);
        // Stopping without an error short of the return stub has three causes: the slice ran out,
        // on_stub() moved the code, or the code executed HLT. Only the last is an error here;
        // reading resume also clears it, so it excuses a single stop.
        if (!timed_out && !std::exchange(e.resume, false))
            throw HaltError(HaltStatus::Unsupported, "machine code halted at " + at);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        // Real time since the start, including what services and nested runs took. It is checked
        // only between slices, so code can overrun the limit by about a slice.
        if (entry != Entry::Program && elapsed > std::chrono::milliseconds(time_limit_ms_))
            throw HaltError(HaltStatus::Unsupported,
                            "machine code called at " + where(target.segment, target.offset) +
                                " ran for more than " + std::to_string(time_limit_ms_) +
                                " ms without returning (now at " + at + ")");
        // Time passes for the rest of the machine while the code runs: the
        // timer's interrupts, the front end, and a stop request of the host.
        pc_.service();
    }
    // Reached only on a normal return; after an exception the caller's registers are unchanged.
    // With SP 0100h on entry, an interrupt starts at 00FAh and its IRET brings SP back to 0100h.
    regs = e.registers();
}

}  // namespace zin::pc
