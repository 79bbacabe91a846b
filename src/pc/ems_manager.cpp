/*
 * Emulates banked memory by copying: a pool of 16 KB pages holds the stored contents, and the page
 * frame in machine memory holds working copies of the mapped ones. A request arrives in the
 * registers, goes through a table by the number in AH, and leaves its result there with a code in
 * AH. The handle table says which pool pages belong to whom, and mapped_ says what each frame page
 * shows. A pool page can be out of date while it is mapped, until set_mapping writes the frame
 * back.
 */
#include "pc/ems_manager.h"

#include <algorithm>
#include <cstring>

namespace zin::pc {

namespace {

// The driver's segment in the ROM: its device name lies at offset 0Ah, and
// the INT 67h vector reaches the service stub through this segment, as a
// driver's vector points into the driver.
constexpr uint16_t kDriverSegment = 0xF080;

}  // namespace

// The size is capped first and then cut to whole pages: 2048 KB gives 128 pages, 2050 KB also 128,
// and anything above 32768 KB gives 2048. Page indices and counts therefore fit in 16 bits.
EmsManager::EmsManager(Memory& memory, Interrupts& interrupts, uint32_t size_kb)
    : memory_(memory),
      pool_(std::min(size_kb, ems::kMaxSizeKb) / 16),
      pool_used_(pool_.size(), false) {
    handles_[0].open = true;  // the operating system's handle
    const FarPtr name(kDriverSegment, ems::kDeviceNameOffset);
    // These bytes must be read before the name overwrites them, since the destructor writes them
    // back.
    for (size_t i = 0; i < 8; ++i)
        name_bytes_before_[i] = memory_.read8(name.linear() + static_cast<uint32_t>(i));
    memory_.write_rom(name.linear(),
                      std::span(reinterpret_cast<const uint8_t*>(ems::kDeviceName), 8));
    ServiceStub stub = interrupts.register_service("EMS manager", [this](Regs& r) { service(r); });
    const uint32_t driver_base = FarPtr(kDriverSegment, 0).linear();
    // The stub's address is expressed again relative to the driver's segment. A check that takes
    // the segment from the vector then finds the name at offset 0Ah, while the call still reaches
    // the same linear address.
    interrupts.set_vector(
        0x67, FarPtr(kDriverSegment, static_cast<uint16_t>(stub.address.linear() - driver_base)));
    service_ = std::move(stub.subscription);
}

// The device name goes with the driver, so that the check afterwards finds
// no manager.
EmsManager::~EmsManager() {
    memory_.write_rom(FarPtr(kDriverSegment, ems::kDeviceNameOffset).linear(), name_bytes_before_);
}

const ServiceTable<EmsManager> EmsManager::kFunctions = {
    {
        {0x40, &EmsManager::status},
        {0x41, &EmsManager::page_frame},
        {0x42, &EmsManager::page_counts},
        {0x43, &EmsManager::allocate},
        {0x44, &EmsManager::map},
        {0x45, &EmsManager::release},
        {0x46, &EmsManager::version},
        {0x47, &EmsManager::save_mapping},
        {0x48, &EmsManager::restore_mapping},
        {0x4B, &EmsManager::handle_count},
        {0x4C, &EmsManager::handle_pages},
        {0x4D, &EmsManager::all_handle_pages},
    },
    &EmsManager::unknown_function,
};

void EmsManager::service(Regs& r) {
    kFunctions.call(*this, r.ah(), r);
}

// Counted from pool_used_ on each call, so there is no separate total to keep in step when pages
// are taken or given back.
uint16_t EmsManager::free_pages() const {
    return static_cast<uint16_t>(std::count(pool_used_.begin(), pool_used_.end(), false));
}

EmsManager::Handle* EmsManager::open_handle(uint16_t number) {
    if (number >= ems::kMaxHandles || !handles_[number].open) return nullptr;
    return &handles_[number];
}

// Physical page 2 starts at segment C000h + 2 * 400h = C800h, which is linear address C8000h.
uint32_t EmsManager::frame_page(int physical) const {
    return FarPtr(static_cast<uint16_t>(ems::kFrameSegment + physical * ems::kPageParagraphs), 0)
        .linear();
}

// Uses the mapping still recorded in mapped_, so it has to run before that entry is changed. With
// nothing mapped there is no pool page to write to.
void EmsManager::page_out(int physical) {
    const Mapping at = mapped_[physical];
    if (at.handle < 0) return;
    const uint16_t pool_page = handles_[at.handle].pages[at.page];
    memory_.read_block(frame_page(physical), pool_[pool_page]);
}

void EmsManager::page_in(int physical) {
    const Mapping at = mapped_[physical];
    if (at.handle < 0) return;
    const uint16_t pool_page = handles_[at.handle].pages[at.page];
    memory_.write_block(frame_page(physical), pool_[pool_page]);
}

// The old page is written back first. A page that another physical page
// also shows is written back from there too, so that the copy brought in is
// the newest one.
void EmsManager::set_mapping(int physical, Mapping mapping) {
    page_out(physical);
    for (int other = 0; other < ems::kPhysicalPages; ++other)
        if (other != physical && mapping.handle >= 0 && mapped_[other] == mapping) page_out(other);
    // The entry changes between the two copies: page_out needs the old mapping and page_in the new
    // one. For an empty mapping page_in does nothing, so the frame keeps its old bytes.
    mapped_[physical] = mapping;
    page_in(physical);
}

void EmsManager::status(Regs& r) {
    r.set_ah(ems::kOk);
}

void EmsManager::page_frame(Regs& r) {
    r.bx = ems::kFrameSegment;
    r.set_ah(ems::kOk);
}

void EmsManager::page_counts(Regs& r) {
    r.bx = free_pages();
    r.dx = total_pages();
    r.set_ah(ems::kOk);
}

void EmsManager::allocate(Regs& r) {
    const uint16_t count = r.bx;
    if (count == 0) return r.set_ah(ems::kZeroPages);
    if (count > total_pages()) return r.set_ah(ems::kMoreThanTotal);
    // This check also bounds the loop below, which looks for unused pages without testing for the
    // end of the pool.
    if (count > free_pages()) return r.set_ah(ems::kMoreThanFree);
    int number = 1;
    while (number < ems::kMaxHandles && handles_[number].open) ++number;
    // Tested before any page is marked used, so a failed request changes nothing.
    if (number == ems::kMaxHandles) return r.set_ah(ems::kNoHandle);
    Handle& handle = handles_[number];
    handle = Handle{};
    handle.open = true;
    // The pages need not be adjacent. If pool pages 0 and 2 are in use, a request for two gets 1
    // and 3, which the program sees as logical pages 0 and 1.
    for (uint16_t page = 0; handle.pages.size() < count; ++page) {
        if (pool_used_[page]) continue;
        pool_used_[page] = true;
        pool_[page].fill(0);
        handle.pages.push_back(page);
    }
    r.dx = static_cast<uint16_t>(number);
    r.set_ah(ems::kOk);
}

void EmsManager::map(Regs& r) {
    const uint8_t physical = r.al();
    Handle* handle = open_handle(r.dx);
    if (!handle) return r.set_ah(ems::kBadHandle);
    if (physical >= ems::kPhysicalPages) return r.set_ah(ems::kBadPhysicalPage);
    // Comes before the range check, which would reject FFFFh as a logical page. The handle must be
    // open even to unmap.
    if (r.bx == ems::kUnmap) {
        set_mapping(physical, Mapping{});
        return r.set_ah(ems::kOk);
    }
    if (r.bx >= handle->pages.size()) return r.set_ah(ems::kBadLogicalPage);
    set_mapping(physical, Mapping{r.dx, r.bx});
    r.set_ah(ems::kOk);
}

// The physical pages that showed the handle's pages keep their bytes but
// show no page any more.
void EmsManager::release(Regs& r) {
    Handle* handle = open_handle(r.dx);
    if (!handle) return r.set_ah(ems::kBadHandle);
    if (handle->saved) return r.set_ah(ems::kMappingSaved);
    // Mappings go before the page list is cleared, because a later page_out would otherwise look
    // up a page the handle no longer has.
    for (Mapping& at : mapped_)
        if (at.handle == r.dx) at = Mapping{};
    for (const uint16_t page : handle->pages) pool_used_[page] = false;
    handle->pages.clear();
    // The operating system's handle stays open with no pages.
    if (r.dx != 0) handle->open = false;
    r.set_ah(ems::kOk);
}

void EmsManager::version(Regs& r) {
    r.set_al(ems::kVersion);
    r.set_ah(ems::kOk);
}

void EmsManager::save_mapping(Regs& r) {
    Handle* handle = open_handle(r.dx);
    if (!handle) return r.set_ah(ems::kBadHandle);
    if (handle->saved) return r.set_ah(ems::kAlreadySaved);
    // Keeps which pages are shown, not their bytes. The mapped pages may belong to other handles
    // than the one saved under.
    handle->saved = mapped_;
    r.set_ah(ems::kOk);
}

// A saved physical page whose handle has been released since comes back
// unmapped.
void EmsManager::restore_mapping(Regs& r) {
    Handle* handle = open_handle(r.dx);
    if (!handle) return r.set_ah(ems::kBadHandle);
    if (!handle->saved) return r.set_ah(ems::kNothingSaved);
    // Copied out before the reset destroys it. One save serves one restore; a second restore
    // reports kNothingSaved.
    const Context context = *handle->saved;
    handle->saved.reset();
    for (int physical = 0; physical < ems::kPhysicalPages; ++physical) {
        Mapping mapping = context[physical];
        if (mapping.handle >= 0) {
            const Handle& owner = handles_[mapping.handle];
            if (!owner.open || mapping.page >= owner.pages.size()) mapping = Mapping{};
        }
        set_mapping(physical, mapping);
    }
    r.set_ah(ems::kOk);
}

// Handle 0 is open from the start and counts too, so the result is 1 before any allocation.
void EmsManager::handle_count(Regs& r) {
    r.bx = static_cast<uint16_t>(
        std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.open; }));
    r.set_ah(ems::kOk);
}

void EmsManager::handle_pages(Regs& r) {
    Handle* handle = open_handle(r.dx);
    if (!handle) return r.set_ah(ems::kBadHandle);
    r.bx = static_cast<uint16_t>(handle->pages.size());
    r.set_ah(ems::kOk);
}

void EmsManager::all_handle_pages(Regs& r) {
    uint16_t count = 0;
    for (int number = 0; number < ems::kMaxHandles; ++number) {
        if (!handles_[number].open) continue;
        // Placed by the running count, not the handle number, so closed handles leave no gaps:
        // with handles 0, 1 and 5 open, the entry for 5 is at DI + 8.
        const FarPtr entry(r.es, static_cast<uint16_t>(r.di + 4 * count));
        memory_.write16(entry, static_cast<uint16_t>(number));
        memory_.write16(entry + 2, static_cast<uint16_t>(handles_[number].pages.size()));
        ++count;
    }
    r.bx = count;
    r.set_ah(ems::kOk);
}

void EmsManager::unknown_function(Regs& r) {
    r.set_ah(ems::kBadFunction);
}

}  // namespace zin::pc
