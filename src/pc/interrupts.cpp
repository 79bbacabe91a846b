/*
 * Ties each native service to a ROM stub whose address follows from the service's index, so an
 * address found in a vector can be turned back into the service. Registration writes the stub and
 * adds the entry; detaching the subscription leaves the entry in place but empties it. An
 * interrupt reads its vector from memory, then tries a service stub, a plain IRET and attached
 * machine code, in that order.
 */
#include "pc/interrupts.h"

#include <cstdio>

#include "pc/halt.h"

namespace zin::pc {

Interrupts::Interrupts(Memory& memory) : memory_(memory) {
    const uint8_t iret[] = {0xCF};
    memory_.write_rom(kIretStub.linear(), iret);
    // Overwrites all 256 vectors, so services can be installed only after this; a vector nobody
    // claims then simply returns.
    for (int i = 0; i < 256; ++i) set_vector(static_cast<uint8_t>(i), kIretStub);
}

ServiceStub Interrupts::register_service(std::string name, NativeService service) {
    // Released entries still count. The last stub ends at 1000h + 0E00h * 8 = 8000h, so offsets
    // fit in 16 bits.
    if (services_.size() >= kMaxStubs)
        throw HaltError(HaltStatus::HostFailure, "too many native services");
    const auto index = static_cast<uint16_t>(services_.size());
    const FarPtr stub(kRomSegment, static_cast<uint16_t>(kStubOffset + index * kStubSize));
    // Index 3 gives the bytes FE 38 03 00 CF at F000:1018.
    const uint8_t bytes[] = {0xFE, 0x38, static_cast<uint8_t>(index),
                             static_cast<uint8_t>(index >> 8), 0xCF};
    memory_.write_rom(stub.linear(), bytes);
    services_.push_back({std::move(name), std::move(service)});
    return {stub, subscriptions_.subscribe([this, index] { release(index); })};
}

void Interrupts::release(uint16_t index) {
    // The entry is emptied, not erased, because erasing would shift later services away from their
    // stubs.
    services_[index].service = nullptr;
    const uint8_t iret[] = {0xCF};
    memory_.write_rom(
        FarPtr(kRomSegment, static_cast<uint16_t>(kStubOffset + index * kStubSize)).linear(), iret);
}

const NativeService* Interrupts::service_at(FarPtr target) const {
    const uint32_t base = FarPtr(kRomSegment, kStubOffset).linear();
    // Linear addresses are compared so that any segment:offset form of a stub matches: F100:0018
    // is F1018h, 18h past the base, which is index 3. An address inside a stub is refused by the
    // remainder test.
    const uint32_t linear = target.linear();
    if (linear < base) return nullptr;
    const uint32_t delta = linear - base;
    if (delta % kStubSize != 0) return nullptr;
    const uint32_t index = delta / kStubSize;
    if (index >= services_.size() || !services_[index].service) return nullptr;
    return &services_[index].service;
}

const std::string* Interrupts::service_name_at(FarPtr target) const {
    const NativeService* service = service_at(target);
    if (!service) return nullptr;
    // service_at has already accepted the target, so the subtraction cannot wrap and the index is
    // in range.
    const auto index = static_cast<size_t>(
        (target.linear() - FarPtr(kRomSegment, kStubOffset).linear()) / kStubSize);
    return &services_[index].name;
}

void Interrupts::int86(uint8_t number, Regs& regs) {
    call_handler(vector(number), regs);
}

void Interrupts::call_handler(FarPtr target, Regs& regs) {
    if (const NativeService* found = service_at(target)) {
        // A copy: the service may register or release services while it runs.
        const NativeService service = *found;
        service(regs);
        return;
    }
    // Covers the default vector and released stubs, neither of which may need the processor
    // bridge.
    if (memory_.read8(target) == 0xCF) return;  // IRET: nothing to do
    if (const MachineCode& run = machine_code_.get()) {
        run(target, regs);
        return;
    }
    char where[32];
    std::snprintf(where, sizeof where, "%04X:%04X", target.segment, target.offset);
    throw HaltError(HaltStatus::Unsupported,
                    std::string("machine code at ") + where + " cannot run: no processor bridge");
}

}  // namespace zin::pc
