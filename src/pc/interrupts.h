// Interrupt vectors and native services. The vector table at 0000:0000 is
// real memory; native services (BIOS, DOS, drivers, the run time's own hooks)
// sit behind small stubs in the ROM area, so that a vector can be read,
// saved, replaced and chained exactly as on the real machine. `int86` follows
// the vector: a stub calls its native service, an IRET does nothing, and any
// other address is machine code, which needs the processor bridge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/memory.h"
#include "pc/regs.h"

namespace zin::pc {

using NativeService = std::function<void(Regs&)>;

class Interrupts {
  public:
    // Stubs live at F000:kStubOffset upward, kStubSize bytes each:
    // FE 38 <index word> CF. FE /7 is not a valid instruction, so machine
    // code that jumps to a stub traps into the bridge, which calls the
    // service; the IRET makes the stub harmless if it were executed anyway.
    static constexpr uint16_t kRomSegment = 0xF000;
    static constexpr uint16_t kStubOffset = 0x1000;
    static constexpr uint16_t kStubSize = 8;
    static constexpr uint16_t kMaxStubs = 0x0E00;
    // One IRET in the ROM: the default vector.
    static constexpr FarPtr kIretStub{kRomSegment, 0x0FF0};

    explicit Interrupts(Memory& memory);

    // Registers a native service and returns the address of its stub.
    FarPtr register_service(std::string name, NativeService service);

    FarPtr vector(uint8_t number) const { return memory_.read_far(FarPtr(0, number * 4u)); }
    void set_vector(uint8_t number, FarPtr target) {
        memory_.write_far(FarPtr(0, number * 4u), target);
    }

    // A software interrupt through the vector table.
    void int86(uint8_t number, Regs& regs);
    // Transfers to an interrupt handler at `target` (used for chaining to a
    // saved vector).
    void call_handler(FarPtr target, Regs& regs);

    // The service behind a stub address, if it is one.
    const NativeService* service_at(FarPtr target) const;
    const std::string* service_name_at(FarPtr target) const;

    // Machine code at an address that is neither a stub nor an IRET. Set by
    // the processor bridge; without it such a call ends the run.
    std::function<void(FarPtr, Regs&)> machine_code;

  private:
    struct Entry {
        std::string name;
        NativeService service;
    };
    Memory& memory_;
    std::vector<Entry> services_;
};

}  // namespace zin::pc
