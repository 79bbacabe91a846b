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
#include "pc/subscription.h"

namespace zin::pc {

using NativeService = std::function<void(Regs&)>;
using MachineCode = std::function<void(FarPtr, Regs&)>;

// A native service behind its stub: the stub's address for the vector table,
// and the subscription that keeps the service there. Once it detaches, the
// stub is a plain IRET, so a vector still pointing at it does nothing.
struct ServiceStub {
    FarPtr address;
    Subscription subscription;
};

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

    // Registers a native service behind a stub of its own. Stubs are never
    // reused, so a vector that a program saved can never reach a later
    // service by mistake.
    [[nodiscard]] ServiceStub register_service(std::string name, NativeService service);
    // Registers a service and points vector `number` at its stub.
    [[nodiscard]] Subscription install_service(uint8_t number, std::string name,
                                               NativeService service) {
        ServiceStub stub = register_service(std::move(name), std::move(service));
        set_vector(number, stub.address);
        return std::move(stub.subscription);
    }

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

    // Runs machine code at an address that is neither a stub nor an IRET,
    // while the subscription lives: the processor bridge. Without it such a
    // call ends the run.
    [[nodiscard]] Subscription attach_machine_code(MachineCode run) {
        return machine_code_.attach(std::move(run));
    }

  private:
    struct Entry {
        std::string name;
        NativeService service;
    };
    void release(uint16_t index);

    Memory& memory_;
    std::vector<Entry> services_;
    AttachmentSlot<MachineCode> machine_code_;
    SubscriptionSource subscriptions_;
};

}  // namespace zin::pc
