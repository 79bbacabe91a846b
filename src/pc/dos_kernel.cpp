/*
 * Answers the DOS interrupts for guest programs by turning register requests into work on host
 * files, the memory arena and the BIOS screen. `service` picks a handler from a table by AH; the
 * handler takes its arguments from `Regs` and reports through `succeed` or `fail`. File calls go
 * from a handle to a byte in the current process's handle table, and from that byte to an entry in
 * `files_`, whose reference count spans all processes. Slots 0 and 1 hold the console and the null
 * device and stay filled for the kernel's life. Handle services find their table through
 * `current_psp_`, so a process must exist before they are called.
 */
#include "pc/dos_kernel.h"

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "pc/bios.h"

namespace zin::pc {

namespace fs = std::filesystem;

namespace {

// Device information words of 4400h.
constexpr uint16_t kDeviceCharacter = 0x0080;
// The one bit that 4401h can change.
constexpr uint16_t kDeviceRaw = 0x0020;
constexpr uint16_t kConsoleInformation = 0x0053;  // standard input and output, special
constexpr uint16_t kNullInformation = 0x0004;
// Regions that all open files together can hold locked.
constexpr size_t kMaxLocks = 20;
constexpr uint16_t kDosLockViolation = 0x21;
constexpr uint16_t kDosSharingBufferExceeded = 0x24;

}  // namespace

// One entry of the system file table: a device or a host file. The host
// stream is unbuffered, so every byte a DOS write accepted is in the host
// file; the buffering is the program's own business.
struct DosKernel::OpenFile {
    // Console and Null entries have no stream, so a handler must look at `kind` before it touches
    // `stream`.
    enum class Kind { Console, Null, Host } kind = Kind::Host;
    std::FILE* stream = nullptr;
    uint8_t access = 0;  // 0 read, 1 write, 2 both
    // How many handle table entries, over all processes, name this file. At zero a Host entry is
    // destroyed; the two device entries stay.
    int references = 0;
    int drive = 0;
    // Opening one file twice gives two entries that share only this path, so `lock_region`
    // compares it to find locks on the same file.
    fs::path host_path;
    // The word 4400h reports. Bit 7 set marks a character device; a host file keeps it clear and
    // carries its drive in the low five bits.
    uint16_t device_information = 0;
    // The direction of the last transfer: the host stream must be
    // positioned between a read and a write.
    bool writing = false;
    // Covers the bytes from `offset` up to but not including `offset + length`.
    struct Lock {
        uint32_t offset, length;
    };
    // Destroyed with the entry, so closing the last handle of a file also drops the locks taken
    // through it.
    std::vector<Lock> locks;
    // C requires a positioning call when an update stream changes between reading and writing; a
    // seek by 0 meets that without moving the position. Call it before every transfer on a host
    // stream.
    void turn(bool write) {
        if (writing != write) std::fseek(stream, 0, SEEK_CUR);
        writing = write;
    }
    // The entry owns its stream: resetting its slot in `files_` is what closes the host file.
    ~OpenFile() {
        if (stream) std::fclose(stream);
    }
};

// The order in which the two devices enter `files_` matters: the console must get index 0 and the
// null device index 1, because `init_psp`, `create_process` and `open_device` use those numbers
// directly.
DosKernel::DosKernel(Memory& memory, Interrupts& interrupts, Bios& bios)
    : memory_(memory), interrupts_(interrupts), bios_(bios), arena_(memory) {
    // The handlers capture `this`. The subscriptions are the last members of the class, so they
    // are destroyed before the files and the arena that the handlers use.
    service_ = interrupts_.install_service(0x21, "DOS", [this](Regs& r) { service(r); });
    // The standard devices: CON for handles 0-2, and a bit bucket standing in
    // for AUX and PRN until the serial and printer devices exist.
    multiplex_ = interrupts_.install_service(0x2F, "multiplex", [this](Regs& r) { multiplex(r); });
    terminate_service_ =
        interrupts_.install_service(0x20, "DOS terminate", [this](Regs& r) { quit(r); });
    ctrl_c_service_ =
        interrupts_.install_service(0x23, "DOS Ctrl-C exit", [this](Regs& r) { ctrl_c_exit(r); });
    auto console = std::make_unique<OpenFile>();
    console->kind = OpenFile::Kind::Console;
    console->access = 2;
    console->device_information = kDeviceCharacter | kConsoleInformation;
    files_.push_back(std::move(console));
    auto null_device = std::make_unique<OpenFile>();
    null_device->kind = OpenFile::Kind::Null;
    null_device->access = 2;
    null_device->device_information = kDeviceCharacter | kNullInformation;
    files_.push_back(std::move(null_device));
}

// Defined here because destroying `files_` needs the complete `OpenFile`, which the header only
// declares.
DosKernel::~DosKernel() = default;

// Keyed by AH. Two numbers may share a handler, as 51h and 62h do; a number that is not listed
// goes to `unknown_function`.
constinit const ServiceTable<DosKernel> DosKernel::kFunctions = {
    {
        {0x02, &DosKernel::print_char},     {0x09, &DosKernel::print_string},
        {0x0E, &DosKernel::select_drive},   {0x19, &DosKernel::current_drive},
        {0x1A, &DosKernel::set_dta},        {0x25, &DosKernel::set_vector},
        {0x2A, &DosKernel::get_date},       {0x2B, &DosKernel::set_date},
        {0x2C, &DosKernel::get_time},       {0x2D, &DosKernel::set_time},
        {0x2F, &DosKernel::get_dta},        {0x30, &DosKernel::version},
        {0x33, &DosKernel::break_state},    {0x35, &DosKernel::get_vector},
        {0x36, &DosKernel::disk_free},      {0x39, &DosKernel::make_folder},
        {0x3A, &DosKernel::remove_folder},  {0x3B, &DosKernel::change_folder},
        {0x3C, &DosKernel::create_file},    {0x3D, &DosKernel::open_file},
        {0x3E, &DosKernel::close_file},     {0x3F, &DosKernel::read_file},
        {0x40, &DosKernel::write_file},     {0x41, &DosKernel::delete_file},
        {0x42, &DosKernel::seek_file},      {0x43, &DosKernel::file_attributes},
        {0x44, &DosKernel::device_control}, {0x47, &DosKernel::current_folder},
        {0x48, &DosKernel::allocate},       {0x49, &DosKernel::free},
        {0x4A, &DosKernel::resize},         {0x4C, &DosKernel::terminate},
        {0x4E, &DosKernel::find_first},     {0x4F, &DosKernel::find_next},
        {0x51, &DosKernel::get_psp},        {0x56, &DosKernel::rename_file},
        {0x57, &DosKernel::file_time},      {0x58, &DosKernel::memory_strategy},
        {0x5C, &DosKernel::lock_region},    {0x5E, &DosKernel::network},
        {0x62, &DosKernel::get_psp},        {0x00, &DosKernel::quit},
        {0x37, &DosKernel::switch_char},    {0x4B, &DosKernel::exec},
        {0x4D, &DosKernel::child_code},
    },
    &DosKernel::unknown_function,
};

void DosKernel::service(Regs& r) {
    kFunctions.call(*this, r.ah(), r);
}

// Unsupported functions answer as DOS does for unknown ones.
void DosKernel::unknown_function(Regs& r) {
    r.set_al(0);
    r.fail(kDosInvalidFunction);
}

// Reaching the limit is not reported as an error. A caller that must notice a missing terminator
// asks for one byte more than it accepts: with a limit of 129, a path of 128 characters returns
// size 128, and anything longer returns 129.
std::string DosKernel::read_asciiz(FarPtr p, size_t limit) const {
    std::string s;
    for (size_t i = 0; i < limit; ++i) {
        const uint8_t c = memory_.read8(p + static_cast<uint16_t>(i));
        if (!c) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// Screen output of 02h, 09h and 40h meets here, one byte at a time and without translation.
void DosKernel::console_write(uint8_t byte) {
    bios_.teletype(byte);
}

// ---- process ----

uint16_t DosKernel::create_process(const std::string& dos_program_path,
                                   const std::string& command_tail,
                                   const std::vector<std::string>& environment,
                                   uint16_t image_paragraphs) {
    // Environment: NAME=VALUE strings, an empty string, the count 1 and the
    // program's path.
    std::vector<uint8_t> env;
    // With the single variable `A=1` and the program `C:\X.EXE` the block is 4 bytes for the
    // variable, 1 for the empty string, 2 for the count and 9 for the path: 16 bytes, so one
    // paragraph.
    for (const std::string& var : environment) {
        env.insert(env.end(), var.begin(), var.end());
        env.push_back(0);
    }
    // With no variables the list still needs two zero bytes, one for an empty string and one to
    // end the list.
    if (environment.empty()) env.push_back(0);
    env.push_back(0);
    // The count is a 16-bit word, low byte first.
    env.push_back(1);
    env.push_back(0);
    env.insert(env.end(), dos_program_path.begin(), dos_program_path.end());
    env.push_back(0);
    const auto env_paras = static_cast<uint16_t>((env.size() + 15) / 16);

    // The parent stands for the loader that started the program; it owns the
    // environment, which the program's PSP shares.
    const uint16_t parent = arena_.allocate(16, 0).segment;
    // A block's MCB is the paragraph just below it, with the owner word at offset 1. The segment
    // is known only after allocation, so the block is first taken with owner 0 and patched here.
    // This must come before the next allocation, because owner 0 also marks a free block.
    memory_.write16((uint32_t{static_cast<uint16_t>(parent - 1)} << 4) + 1, parent);  // owns itself
    const uint16_t env_seg = arena_.allocate(env_paras, parent).segment;
    memory_.write_block(uint32_t{env_seg} << 4, env);

    // The 16 extra paragraphs are the 256 bytes of the PSP, which lies directly below the image.
    const uint16_t psp_seg =
        arena_.allocate(static_cast<uint16_t>(16 + image_paragraphs), 0).segment;
    memory_.write16((uint32_t{static_cast<uint16_t>(psp_seg - 1)} << 4) + 1, psp_seg);

    init_psp(parent, parent, env_seg);
    init_psp(psp_seg, parent, env_seg);
    // `init_psp` fills in handles without counting them. Each of the two PSPs has handles 0-2 on
    // the console and 3-4 on the null device, so 2 x 3 and 2 x 2 references are added.
    files_[0]->references += 6;
    files_[1]->references += 4;

    // The text starts at 81h, so 126 characters put the closing CR at FFh, the last byte of the
    // PSP.
    std::string tail = command_tail.substr(0, 126);
    const uint32_t at = uint32_t{psp_seg} << 4;
    memory_.write8(at + psp::kTailLength, static_cast<uint8_t>(tail.size()));
    memory_.write_block(at + psp::kTail,
                        std::span(reinterpret_cast<const uint8_t*>(tail.data()), tail.size()));
    // The CR is not included in the length byte.
    memory_.write8(at + psp::kTail + static_cast<uint32_t>(tail.size()), 0x0D);

    // From here on the handle services work on the new program's table.
    current_psp_ = psp_seg;
    // The default DTA lies over the command tail, so a search made before the program sets its own
    // DTA overwrites the tail.
    dta_ = FarPtr(psp_seg, 0x80);
    return psp_seg;
}

// Clears and rebuilds the whole 256 bytes, handle table included. It takes no references in
// `files_`; whoever calls it must make the counts match the handles that end up in the table.
void DosKernel::init_psp(uint16_t seg, uint16_t parent, uint16_t environment) {
    const uint32_t at = uint32_t{seg} << 4;
    memory_.fill(at, 256, 0);
    memory_.write8(at + 0, 0xCD);  // INT 20h
    memory_.write8(at + 1, 0x20);
    memory_.write16(at + psp::kTopOfMemory, 0x9FFF);
    // The PSP keeps copies of vectors 22h-24h as they stand at this moment, so later changes by
    // the program do not alter them.
    memory_.write_far(FarPtr(seg, psp::kTerminateVector), interrupts_.vector(0x22));
    memory_.write_far(FarPtr(seg, psp::kBreakVector), interrupts_.vector(0x23));
    memory_.write_far(FarPtr(seg, psp::kCriticalVector), interrupts_.vector(0x24));
    memory_.write16(at + psp::kParent, parent);
    // Each byte is an index into `files_`; FFh marks a free handle.
    const uint8_t handles[psp::kHandleSlots] = {0,    0,    0,    1,    1,    0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    memory_.write_block(at + psp::kHandles, handles);
    memory_.write16(at + psp::kEnvironment, environment);
    memory_.write16(at + psp::kHandleCount, psp::kHandleSlots);
    // Handle lookups follow this pointer and the count beside it rather than the fixed offset, so
    // a program may point them at a table elsewhere.
    memory_.write_far(FarPtr(seg, psp::kHandleTable), FarPtr(seg, psp::kHandles));
    memory_.write8(at + 0x50, 0xCD);  // INT 21h, RETF
    memory_.write8(at + 0x51, 0x21);
    memory_.write8(at + 0x52, 0xCB);
    // Blanks the 11-character names of the FCBs at 5Ch and 6Ch. Their drive bytes stay 0, which
    // means the default drive.
    memory_.fill(at + 0x5D, 11, ' ');
    memory_.fill(at + 0x6D, 11, ' ');
}

void DosKernel::get_psp(Regs& r) {
    r.bx = current_psp_;
}

// ---- console, vectors, state ----

void DosKernel::print_char(Regs& r) {
    console_write(r.dl());
    r.set_al(r.dl());
}

void DosKernel::print_string(Regs& r) {
    FarPtr p(r.ds, r.dx);
    // The bound ends the output after 65536 characters when the string has no `$`.
    for (uint32_t i = 0; i < 0x10000; ++i) {
        const uint8_t c = memory_.read8(p + static_cast<uint16_t>(i));
        if (c == '$') break;
        console_write(c);
    }
    r.set_al('$');
}

void DosKernel::set_vector(Regs& r) {
    interrupts_.set_vector(r.al(), FarPtr(r.ds, r.dx));
}

void DosKernel::get_vector(Regs& r) {
    const FarPtr v = interrupts_.vector(r.al());
    r.es = v.segment;
    r.bx = v.offset;
}

void DosKernel::version(Regs& r) {
    // The major number goes in AL and the minor in AH, hence 0005h and not 0500h.
    r.ax = 0x0005;  // 5.0
    r.bx = 0;
    r.cx = 0;
}

// ---- 33h: Ctrl-Break checking, boot drive, true version ----

constinit const ServiceTable<DosKernel> DosKernel::kBreakStateFunctions = {
    {
        {0x00, &DosKernel::get_break_checking},
        {0x01, &DosKernel::set_break_checking},
        {0x02, &DosKernel::exchange_break_checking},
        {0x05, &DosKernel::boot_drive},
        {0x06, &DosKernel::true_version},
    },
    &DosKernel::unknown_break_state_function,
};

void DosKernel::break_state(Regs& r) {
    kBreakStateFunctions.call(*this, r.al(), r);
}

void DosKernel::get_break_checking(Regs& r) {
    r.set_dl(break_checking_);
}

void DosKernel::set_break_checking(Regs& r) {
    // Any nonzero DL is stored as 1, so 3300h reports just 0 or 1.
    break_checking_ = r.dl() ? 1 : 0;
}

void DosKernel::exchange_break_checking(Regs& r) {
    // DL carries both the new state in and the old one out, so the old state is saved before it is
    // replaced.
    const uint8_t old = break_checking_;
    break_checking_ = r.dl() ? 1 : 0;
    r.set_dl(old);
}

void DosKernel::boot_drive(Regs& r) {
    // Drives count from 1 here, with A: as 1.
    r.set_dl(3);  // C:
}

void DosKernel::true_version(Regs& r) {
    r.bx = 0x0005;
    r.dx = 0;
}

void DosKernel::unknown_break_state_function(Regs& r) {
    // This group reports a bad sub-function through AL alone and does not call `fail`, unlike the
    // main table.
    r.set_al(0xFF);
}

void DosKernel::set_dta(Regs& r) {
    dta_ = FarPtr(r.ds, r.dx);
}

void DosKernel::get_dta(Regs& r) {
    r.es = dta_.segment;
    r.bx = dta_.offset;
}

// ---- memory ----

void DosKernel::allocate(Regs& r) {
    // The block belongs to the current process. On failure BX tells the program what it could have
    // had, so asking for FFFFh paragraphs, more than the arena spans, is the usual way to learn
    // the largest free size.
    const auto result = arena_.allocate(r.bx, current_psp_);
    if (result.error) {
        r.fail(result.error);
        r.bx = result.largest;
    } else {
        r.ax = result.segment;
        r.succeed();
    }
}

void DosKernel::free(Regs& r) {
    // ES names the block itself, not its MCB; a result of 0 means success.
    if (const uint16_t error = arena_.free(r.es)) {
        r.fail(error);
    } else {
        r.succeed();
    }
}

void DosKernel::resize(Regs& r) {
    const auto result = arena_.resize(r.es, r.bx);
    if (result.error) {
        r.fail(result.error);
        r.bx = result.largest;
    } else {
        r.succeed();
    }
}

// ---- 58h: allocation strategy and upper-memory link ----

constinit const ServiceTable<DosKernel> DosKernel::kStrategyFunctions = {
    {
        {0x00, &DosKernel::get_strategy},
        {0x01, &DosKernel::set_strategy},
        {0x02, &DosKernel::get_upper_link},
        {0x03, &DosKernel::set_upper_link},
    },
    &DosKernel::unknown_strategy_function,
};

void DosKernel::memory_strategy(Regs& r) {
    kStrategyFunctions.call(*this, r.al(), r);
}

void DosKernel::get_strategy(Regs& r) {
    r.ax = arena_.strategy();
    r.succeed();
}

void DosKernel::set_strategy(Regs& r) {
    if (arena_.set_strategy(r.bx)) {
        r.succeed();
    } else {
        r.fail(kDosInvalidFunction);
    }
}

void DosKernel::get_upper_link(Regs& r) {
    r.set_al(arena_.upper_linked() ? 1 : 0);
    r.succeed();
}

void DosKernel::set_upper_link(Regs& r) {
    // BX is checked before it becomes a bool, so 2 is refused instead of counting as linked.
    if (r.bx > 1) {
        r.fail(kDosInvalidFunction);
    } else {
        arena_.set_upper_linked(r.bx == 1);
        r.succeed();
    }
}

void DosKernel::unknown_strategy_function(Regs& r) {
    r.fail(kDosInvalidFunction);
}

// ---- files ----

int DosKernel::allocate_handle(int file_index) {
    // Takes the lowest free handle: in a fresh PSP handles 0-4 are in use, so the first open gets
    // 5. Only the table byte is written; the caller must count the reference. Returns -1, with
    // nothing changed, when the table is full.
    const uint32_t table = memory_.read_far(FarPtr(current_psp_, psp::kHandleTable)).linear();
    const int count = std::min<int>(memory_.read16(FarPtr(current_psp_, psp::kHandleCount)), 255);
    for (int h = 0; h < count; ++h) {
        if (memory_.read8(table + h) == 0xFF) {
            memory_.write8(table + h, static_cast<uint8_t>(file_index));
            return h;
        }
    }
    return -1;
}

DosKernel::OpenFile* DosKernel::file_of_handle(uint16_t handle, uint16_t& error) {
    const int count = std::min<int>(memory_.read16(FarPtr(current_psp_, psp::kHandleCount)), 255);
    // Set in advance, so each early return below reports an invalid handle; it is cleared once the
    // entry is found.
    error = kDosInvalidHandle;
    if (handle >= count) return nullptr;
    const uint32_t table = memory_.read_far(FarPtr(current_psp_, psp::kHandleTable)).linear();
    const uint8_t index = memory_.read8(table + handle);
    // A free handle needs no test of its own: its FFh is 255, and `install_file` keeps the table
    // at 255 entries or fewer, so the size check rejects it. The null check catches slots whose
    // file was closed.
    if (index >= files_.size() || !files_[index]) return nullptr;
    error = 0;
    return files_[index].get();
}

void DosKernel::open_file(Regs& r) {
    // Only the low three bits select the access; the sharing and inheritance bits above them are
    // ignored.
    const uint8_t access = r.al() & 0x07;
    if (access > 2) {
        r.fail(kDosInvalidAccessCode);
        return;
    }
    // DOS reads at most 128 bytes of a path; one without its end there
    // names nothing (cutting it could name another file).
    const std::string name = read_asciiz(FarPtr(r.ds, r.dx), 129);
    if (name.size() > 128) {
        r.fail(kDosPathNotFound);
        return;
    }
    if (name.empty()) {
        r.fail(kDosFileNotFound);
        return;
    }
    // True means the name was a device and the registers already hold the answer, which may be a
    // failure. Devices must be tried before the path reaches the host.
    if (open_device(name, r)) return;
    auto resolved = drives_.resolve(name, true);
    if (auto* error = std::get_if<uint16_t>(&resolved)) {
        r.fail(*error);
        return;
    }
    const auto& path = std::get<ResolvedPath>(resolved);
    std::error_code ec;
    // Some hosts let `fopen` open a folder for reading, so folders are refused first.
    if (fs::is_directory(path.host_path, ec)) {
        r.fail(kDosAccessDenied);
        return;
    }
    // Write-only access also opens with `r+b`, because `wb` would empty the existing file. That
    // such a handle cannot read is enforced by `read_file` through `access`.
    static const char* modes[] = {"rb", "r+b", "r+b"};
    std::FILE* stream = std::fopen(path.host_path.c_str(), access == 0 ? "rb" : modes[access]);
    if (!stream) {
        r.fail(kDosAccessDenied);
        return;
    }
    install_file(stream, access, path, r);
}

void DosKernel::create_file(Regs& r) {
    // DOS reads at most 128 bytes of a path; one without its end there
    // names nothing (cutting it could name another file).
    const std::string name = read_asciiz(FarPtr(r.ds, r.dx), 129);
    if (name.size() > 128) {
        r.fail(kDosPathNotFound);
        return;
    }
    if (name.empty()) {
        r.fail(kDosPathNotFound);
        return;
    }
    if (open_device(name, r)) return;
    auto resolved = drives_.resolve(name, false);
    if (auto* error = std::get_if<uint16_t>(&resolved)) {
        r.fail(*error);
        return;
    }
    const auto& path = std::get<ResolvedPath>(resolved);
    std::error_code ec;
    if (fs::is_directory(path.host_path, ec)) {
        r.fail(kDosAccessDenied);
        return;
    }
    // Creates the file or cuts an existing one to length 0. The new handle can both read and
    // write, hence access 2 below.
    std::FILE* stream = std::fopen(path.host_path.c_str(), "w+b");
    if (!stream) {
        r.fail(kDosAccessDenied);
        return;
    }
    install_file(stream, 2, path, r);
}

// A name whose last part is a device name opens that device, in whatever
// folder the path names, as DOS does: CON the console, the others the bit
// bucket that stands in for them. Never a host file of that name.
bool DosKernel::open_device(const std::string& name, Regs& r) {
    // For `c:\tmp\con.txt` the last part becomes `CON.TXT`; once it is accepted as a device name,
    // the text before the dot, `CON`, selects slot 0. Other device names select slot 1.
    const size_t cut = name.find_last_of("\\/:");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!Drives::is_device_name(base)) return false;
    const bool console = base.substr(0, base.find('.')) == "CON";
    const int slot = console ? 0 : 1;
    const int handle = allocate_handle(slot);
    if (handle < 0) {
        r.fail(kDosTooManyOpenFiles);
        return true;
    }
    // Counted only after a handle was found, so a full handle table leaves the count right.
    ++files_[slot]->references;
    r.ax = static_cast<uint16_t>(handle);
    r.succeed();
    return true;
}

// Enters a freshly opened host stream in the system file table and gives it
// a handle of the current process.
void DosKernel::install_file(std::FILE* stream, uint8_t access, const ResolvedPath& path, Regs& r) {
    // Must come before any other operation on the stream, or the C library need not honour it.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    // The entry owns the stream from here on, so each early return below closes the host file.
    auto file = std::make_unique<OpenFile>();
    file->stream = stream;
    file->access = access;
    file->references = 1;
    file->drive = path.drive;
    file->host_path = path.host_path;
    file->device_information = static_cast<uint16_t>(path.drive & 0x1F);
    int slot = -1;
    // Starts past the two devices and reuses slots left empty by closed files before the table
    // grows.
    for (size_t i = 2; i < files_.size() && slot < 0; ++i)
        if (!files_[i]) slot = static_cast<int>(i);
    if (slot < 0) {
        // At most 255 entries keep the highest index at 254, since FFh in a handle table means
        // free.
        if (files_.size() >= 255) {
            r.fail(kDosTooManyOpenFiles);
            return;  // the stream closes with `file`
        }
        files_.push_back(nullptr);
        slot = static_cast<int>(files_.size() - 1);
    }
    // The slot is still empty at this point. If no handle is free it stays empty, and a later open
    // can use it.
    const int handle = allocate_handle(slot);
    if (handle < 0) {
        r.fail(kDosTooManyOpenFiles);
        return;
    }
    files_[slot] = std::move(file);
    r.ax = static_cast<uint16_t>(handle);
    r.succeed();
}

void DosKernel::close_file(Regs& r) {
    uint16_t error = 0;
    OpenFile* file = file_of_handle(r.bx, error);
    if (!file) {
        r.fail(error);
        return;
    }
    const uint32_t table = memory_.read_far(FarPtr(current_psp_, psp::kHandleTable)).linear();
    // Read before the next line overwrites it: the index is needed to reset the slot.
    const uint8_t index = memory_.read8(table + r.bx);
    memory_.write8(table + r.bx, 0xFF);
    // A file shared with another process stays open until its last handle closes. Devices are
    // never reset, because slots 0 and 1 must always exist.
    if (--file->references <= 0 && file->kind == OpenFile::Kind::Host) files_[index].reset();
    r.succeed();
}

void DosKernel::read_file(Regs& r) {
    uint16_t error = 0;
    OpenFile* file = file_of_handle(r.bx, error);
    if (!file) {
        r.fail(error);
        return;
    }
    if (file->kind != OpenFile::Kind::Host) {
        r.ax = 0;  // console input arrives with the keyboard
        r.succeed();
        return;
    }
    if (file->access == 1) {
        r.fail(kDosAccessDenied);
        return;
    }
    // Needed even if the program has only written so far: the stream may still be in its writing
    // state.
    file->turn(false);
    std::vector<uint8_t> buffer(r.cx);
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file->stream);
    // Copies just the bytes that were read; the rest of the program's buffer keeps its contents.
    // Near the end of the file AX is smaller than CX and the call still succeeds.
    memory_.write_block(FarPtr(r.ds, r.dx).linear(), std::span(buffer.data(), got));
    r.ax = static_cast<uint16_t>(got);
    r.succeed();
}

void DosKernel::write_file(Regs& r) {
    uint16_t error = 0;
    OpenFile* file = file_of_handle(r.bx, error);
    if (!file) {
        r.fail(error);
        return;
    }
    std::vector<uint8_t> buffer(r.cx);
    memory_.read_block(FarPtr(r.ds, r.dx).linear(), buffer);
    switch (file->kind) {
        case OpenFile::Kind::Console:
            for (uint8_t c : buffer) console_write(c);
            r.ax = r.cx;
            break;
        case OpenFile::Kind::Null:
            r.ax = r.cx;
            break;
        case OpenFile::Kind::Host:
            if (file->access == 0) {
                r.fail(kDosAccessDenied);
                return;
            }
            file->turn(true);
            if (r.cx == 0) {
                // A write of 0 bytes sets the file's length to the position.
                std::fflush(file->stream);
                // The cut is made on the descriptor below the stream, at the stream's position.
                // After a seek to 100 the file becomes 100 bytes long: a longer one loses its end,
                // a shorter one is filled with zeros.
                const long pos = std::ftell(file->stream);
                if (pos >= 0 && ::ftruncate(::fileno(file->stream), pos) != 0) {
                    r.fail(kDosAccessDenied);
                    return;
                }
                r.ax = 0;
            } else {
                // A short write is not an error here; the program sees it as AX below CX.
                r.ax = static_cast<uint16_t>(
                    std::fwrite(buffer.data(), 1, buffer.size(), file->stream));
            }
            break;
    }
    r.succeed();
}

void DosKernel::seek_file(Regs& r) {
    uint16_t error = 0;
    OpenFile* file = file_of_handle(r.bx, error);
    if (!file) {
        r.fail(error);
        return;
    }
    if (r.al() > 2) {
        r.fail(kDosInvalidFunction);
        return;
    }
    // Devices have no position, so every valid seek on them reports 0.
    if (file->kind != OpenFile::Kind::Host) {
        r.ax = r.dx = 0;
        r.succeed();
        return;
    }
    // CX:DX is one signed 32-bit distance. CX = FFFFh with DX = FFF0h is -16, so with AL = 2 a
    // file of 100 bytes ends up at position 84.
    const int32_t distance = static_cast<int32_t>((uint32_t{r.cx} << 16) | r.dx);
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    std::fflush(file->stream);
    // The host refuses a position before the start of the file, and the call then fails.
    if (std::fseek(file->stream, distance, whence[r.al()]) != 0) {
        r.fail(kDosInvalidFunction);
        return;
    }
    // The seek has just done the work of `turn`, so a read may follow at once; a write makes one
    // more harmless seek by 0.
    file->writing = false;
    const long pos = std::ftell(file->stream);
    // The new position goes back as DX:AX: 12345h gives AX = 2345h and DX = 0001h.
    r.ax = static_cast<uint16_t>(pos);
    r.dx = static_cast<uint16_t>(pos >> 16);
    r.succeed();
}

// 4400h reports the device information word; 4401h sets the raw bit of a
// character device (DH must be 0) and refuses to change a file's word.
DosKernel::OpenFile* DosKernel::file_for_get_or_set(Regs& r) {
    // A null result means the call has already been failed, so the callers simply return.
    if (r.al() > 1) {
        r.fail(kDosInvalidFunction);
        return nullptr;
    }
    uint16_t error = 0;
    OpenFile* file = file_of_handle(r.bx, error);
    if (!file) r.fail(error);
    return file;
}

void DosKernel::device_control(Regs& r) {
    OpenFile* file = file_for_get_or_set(r);
    if (!file) return;
    if (r.al() == 0) {
        r.dx = file->device_information;
        r.succeed();
        return;
    }
    if (!(file->device_information & kDeviceCharacter) || r.dh() != 0) {
        r.fail(kDosInvalidFunction);
        return;
    }
    // Only the raw bit is taken from DL. The console's D3h with DL = FFh becomes F3h. The word
    // belongs to the shared entry, so every handle on that device, in any process, sees the
    // change.
    file->device_information =
        static_cast<uint16_t>((file->device_information & ~kDeviceRaw) | (r.dl() & kDeviceRaw));
    r.succeed();
}

// 5700h reads and 5701h sets the time (CX) and date (DX) of the last
// change, in the directory's packed form, as local time.
void DosKernel::file_time(Regs& r) {
    OpenFile* file = file_for_get_or_set(r);
    if (!file) return;
    // Devices report a zero stamp and accept a new one without storing it.
    if (file->kind != OpenFile::Kind::Host) {
        if (r.al() == 0) r.cx = r.dx = 0;
        r.succeed();
        return;
    }
    if (r.al() == 0) {
        const DosStamp stamp = stamp_of(file->host_path);
        r.cx = stamp.time;
        r.dx = stamp.date;
        r.succeed();
        return;
    }
    // CX = 6C22h unpacks to 13:33:04, as seconds are kept in steps of two. DX = 1ECFh unpacks to
    // 15 June 1995: the year field 15 counts from 1980, while `tm_year` counts from 1900 and
    // `tm_mon` from 0.
    std::tm local{};
    local.tm_hour = r.cx >> 11;
    local.tm_min = (r.cx >> 5) & 0x3F;
    local.tm_sec = (r.cx & 0x1F) * 2;
    local.tm_year = (r.dx >> 9) + 80;
    local.tm_mon = ((r.dx >> 5) & 0x0F) - 1;
    local.tm_mday = r.dx & 0x1F;
    // Lets `mktime` decide whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    std::error_code ec;
    if (when != -1)
        fs::last_write_time(
            file->host_path,
            std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)), ec);
    if (when == -1 || ec) {
        r.fail(kDosAccessDenied);
        return;
    }
    r.succeed();
}

// 5Ch: AL = 0 locks, 1 unlocks the region of SI:DI bytes at CX:DX. Locks
// of all handles of one host file exclude each other; an unlock must name
// a region exactly as it was locked through the same handle.
void DosKernel::lock_region(Regs& r) {
    OpenFile* file = file_for_get_or_set(r);
    if (!file) return;
    const uint32_t offset = (uint32_t{r.cx} << 16) | r.dx;
    const uint32_t length = (uint32_t{r.si} << 16) | r.di;
    // The search covers only this entry's list. A handle inherited by a child names the same
    // entry, so the child can release the region too; a separate open of the same file cannot.
    if (r.al() == 1) {
        auto& locks = file->locks;
        const auto at = std::find_if(locks.begin(), locks.end(), [&](const OpenFile::Lock& l) {
            return l.offset == offset && l.length == length;
        });
        if (at == locks.end()) {
            r.fail(kDosLockViolation);
            return;
        }
        locks.erase(at);
        r.succeed();
        return;
    }
    size_t held = 0;
    // Kept in 64 bits so a region near the top does not wrap: offset FFFFFFF0h with length 20h
    // ends at 100000010h, not at 10h.
    const uint64_t end = uint64_t{offset} + length;
    for (const auto& other : files_) {
        if (!other) continue;
        // Counted before the path test, because the limit applies to the locks of all files
        // together.
        held += other->locks.size();
        if (other->kind != OpenFile::Kind::Host || other->host_path != file->host_path) continue;
        // Regions that merely touch do not conflict: with bytes 0-9 locked, a new lock at offset
        // 10 passes. The file's own entry is included, so locking an overlapping region twice
        // through one handle fails as well.
        for (const OpenFile::Lock& l : other->locks)
            if (offset < uint64_t{l.offset} + l.length && l.offset < end) {
                r.fail(kDosLockViolation);
                return;
            }
    }
    // Tested after the loop, so a conflict is reported in preference to a full lock table.
    if (held >= kMaxLocks) {
        r.fail(kDosSharingBufferExceeded);
        return;
    }
    file->locks.push_back({offset, length});
    r.succeed();
}

// INT 2Fh: the file-sharing check (AX = 1000h) answers installed, since
// 5Ch locks regions; other requests return unchanged.
void DosKernel::multiplex(Regs& r) {
    if (r.ax == 0x1000) r.set_al(0xFF);
}

// Reads the table of the current process, so it must run while the parent is still current and
// after the child's PSP is built. It replaces the default handles there, for which `init_psp`
// counted nothing.
void DosKernel::inherit_handles(uint16_t child) {
    const uint32_t table = memory_.read_far(FarPtr(current_psp_, psp::kHandleTable)).linear();
    // The child has room for 20 handles; those a parent holds beyond that in a larger table are
    // not passed on.
    const int count =
        std::min<int>(memory_.read16(FarPtr(current_psp_, psp::kHandleCount)), psp::kHandleSlots);
    for (int h = 0; h < psp::kHandleSlots; ++h) {
        const uint8_t index = h < count ? memory_.read8(table + static_cast<uint32_t>(h)) : 0xFF;
        // An entry whose file is gone becomes a free handle in the child rather than a stale
        // index.
        const bool open = index < files_.size() && files_[index];
        memory_.write8(FarPtr(child, static_cast<uint16_t>(psp::kHandles + h)),
                       open ? index : 0xFF);
        if (open) ++files_[index]->references;
    }
}

// Acts on the current process, so it must run before the parent becomes current again.
void DosKernel::close_process_files() {
    const uint32_t table = memory_.read_far(FarPtr(current_psp_, psp::kHandleTable)).linear();
    const int count = std::min<int>(memory_.read16(FarPtr(current_psp_, psp::kHandleCount)), 255);
    for (int h = 0; h < count; ++h) {
        const uint8_t index = memory_.read8(table + static_cast<uint32_t>(h));
        if (index == 0xFF) continue;
        // Each handle is freed as it is visited, so a second call finds nothing and cannot drop a
        // reference twice.
        memory_.write8(table + static_cast<uint32_t>(h), 0xFF);
        if (index >= files_.size() || !files_[index]) continue;
        if (--files_[index]->references <= 0 && files_[index]->kind == OpenFile::Kind::Host)
            files_[index].reset();
    }
}

// Ignores reference counts and leaves the programs' handle tables alone. A handle that still names
// a closed slot gets an invalid-handle error as long as that slot stays empty. The devices remain
// usable.
void DosKernel::close_all_files() {
    for (auto& file : files_) {
        if (file && file->kind == OpenFile::Kind::Host) file.reset();
    }
}

}  // namespace zin::pc
