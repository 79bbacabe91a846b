// The expanded-memory manager of the virtual PC: LIM EMS 3.2 and the 4.0
// functions the run time uses, on INT 67h. Expanded memory is a pool of
// 16 KB logical pages that programs allocate under handles and map into the
// four 16 KB physical pages of the page frame. The page frame is ordinary
// memory at kFrameSegment; mapping a page copies the page that the physical
// page held out to its backing store and the new one in, so what a program
// reads and writes in the frame is always the mapped page.
//
// The manager is found as a device driver is: the segment of its INT 67h
// vector holds the device name "EMMXXXX0" at offset 0Ah.
//
// INT 67h services (AH; results in AH, 0 = success):
//   40h  status
//   41h  BX = page frame segment
//   42h  BX = unallocated pages, DX = total pages
//   43h  allocate BX pages: DX = handle
//   44h  map logical page BX of handle DX into physical page AL
//        (BX = FFFFh unmaps the physical page)
//   45h  release handle DX and its pages
//   46h  AL = version (40h: 4.0)
//   47h  save the page mapping under handle DX
//   48h  restore the page mapping saved under handle DX
//   4Bh  BX = number of open handles
//   4Ch  BX = pages of handle DX
//   4Dh  ES:DI = (handle, pages) word pairs of every open handle, BX = count
// Error codes in AH: 80h internal error, 83h unknown handle, 84h unknown
// function, 85h no handle left, 86h a saved mapping remains, 87h more pages
// than the machine has, 88h more pages than are free, 89h zero pages asked,
// 8Ah logical page out of range, 8Bh physical page out of range, 8Ch save
// area full, 8Dh mapping already saved for the handle, 8Eh no mapping saved.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/regs.h"
#include "pc/service_table.h"
#include "pc/subscription.h"

namespace zin::pc {

namespace ems {
inline constexpr uint16_t kFrameSegment = 0xC000;
inline constexpr int kPhysicalPages = 4;
inline constexpr uint32_t kPageBytes = 16384;
inline constexpr uint16_t kPageParagraphs = kPageBytes / 16;
inline constexpr uint32_t kDefaultSizeKb = 2048;
inline constexpr uint32_t kMaxSizeKb = 32768;
inline constexpr uint8_t kVersion = 0x40;
// Handle 0 belongs to the operating system and has no pages; handles 1 to
// kMaxHandles - 1 are given out.
inline constexpr int kMaxHandles = 255;
inline constexpr uint16_t kUnmap = 0xFFFF;
// The device name and where the driver check looks for it.
inline constexpr char kDeviceName[] = "EMMXXXX0";
inline constexpr uint16_t kDeviceNameOffset = 0x0A;

// Results in AH.
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kInternalError = 0x80;
inline constexpr uint8_t kBadHandle = 0x83;
inline constexpr uint8_t kBadFunction = 0x84;
inline constexpr uint8_t kNoHandle = 0x85;
inline constexpr uint8_t kMappingSaved = 0x86;
inline constexpr uint8_t kMoreThanTotal = 0x87;
inline constexpr uint8_t kMoreThanFree = 0x88;
inline constexpr uint8_t kZeroPages = 0x89;
inline constexpr uint8_t kBadLogicalPage = 0x8A;
inline constexpr uint8_t kBadPhysicalPage = 0x8B;
inline constexpr uint8_t kSaveAreaFull = 0x8C;
inline constexpr uint8_t kAlreadySaved = 0x8D;
inline constexpr uint8_t kNothingSaved = 0x8E;
}  // namespace ems

class EmsManager {
  public:
    // A manager of `size_kb` KB (whole pages of 16 KB) on INT 67h.
    EmsManager(Memory& memory, Interrupts& interrupts, uint32_t size_kb);
    ~EmsManager();
    EmsManager(const EmsManager&) = delete;
    EmsManager& operator=(const EmsManager&) = delete;

    uint16_t total_pages() const { return static_cast<uint16_t>(pool_.size()); }
    uint16_t free_pages() const;

    void service(Regs& r);

  private:
    // A physical page's logical page: (handle, page number), or none.
    struct Mapping {
        int handle = -1;
        uint16_t page = 0;
        bool operator==(const Mapping&) const = default;
    };
    using Context = std::array<Mapping, ems::kPhysicalPages>;
    struct Handle {
        bool open = false;
        std::vector<uint16_t> pages;  // pool indices
        std::optional<Context> saved;
    };

    static const ServiceTable<EmsManager> kFunctions;
    void status(Regs& r);            // 40h
    void page_frame(Regs& r);        // 41h
    void page_counts(Regs& r);       // 42h
    void allocate(Regs& r);          // 43h
    void map(Regs& r);               // 44h
    void release(Regs& r);           // 45h
    void version(Regs& r);           // 46h
    void save_mapping(Regs& r);      // 47h
    void restore_mapping(Regs& r);   // 48h
    void handle_count(Regs& r);      // 4Bh
    void handle_pages(Regs& r);      // 4Ch
    void all_handle_pages(Regs& r);  // 4Dh
    void unknown_function(Regs& r);

    Handle* open_handle(uint16_t number);
    uint32_t frame_page(int physical) const;
    // Copies a physical page's contents out to its logical page, and a
    // logical page's contents into a physical page.
    void page_out(int physical);
    void page_in(int physical);
    void set_mapping(int physical, Mapping mapping);

    Memory& memory_;
    std::vector<std::array<uint8_t, ems::kPageBytes>> pool_;
    std::vector<bool> pool_used_;
    std::array<Handle, ems::kMaxHandles> handles_{};
    Context mapped_{};
    std::array<uint8_t, 8> name_bytes_before_{};
    Subscription service_;
};

}  // namespace zin::pc
