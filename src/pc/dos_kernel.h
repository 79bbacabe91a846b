// The DOS kernel of the virtual PC: INT 21h with its memory arena (a real
// MCB chain in conventional and upper memory), the program segment prefix
// and environment of the running program, file handles on host files
// through the drive mapping, interrupt vectors, the Ctrl-Break state and
// console output. Each service is a small function in a table indexed by AH.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/cpu_bridge.h"
#include "pc/dos_exec.h"
#include "pc/drives.h"
#include "pc/interrupts.h"
#include "pc/memory.h"
#include "pc/regs.h"
#include "pc/service_table.h"
#include "pc/subscription.h"

namespace zin::pc {

class Bios;

// The memory arena. Conventional memory runs from the first MCB to the
// system block at 9FFFh that spans the adapter area; linking upper memory
// turns that block into a middle block whose successor is the upper memory
// block chain at D000h.
class DosMemory {
  public:
    static constexpr uint16_t kFirstMcb = 0x0100;
    static constexpr uint16_t kLastConventionalMcb = 0x9FFF;
    static constexpr uint16_t kFirstUpperMcb = 0xD000;
    static constexpr uint16_t kUpperEnd = 0xF000;
    static constexpr uint16_t kOwnerFree = 0;
    static constexpr uint16_t kOwnerSystem = 8;

    explicit DosMemory(Memory& memory);
    void reset();

    struct Result {
        uint16_t segment = 0;  // the block (the paragraph after its MCB)
        uint16_t error = 0;    // DOS error code, 0 on success
        uint16_t largest = 0;  // on error 8: the largest size that would fit
    };
    Result allocate(uint16_t paragraphs, uint16_t owner);
    uint16_t free(uint16_t segment);
    Result resize(uint16_t segment, uint16_t paragraphs);
    // Frees every block owned by `owner`.
    void free_owned_by(uint16_t owner);

    uint16_t strategy() const { return strategy_; }
    bool set_strategy(uint16_t strategy);
    bool upper_linked() const { return upper_linked_; }
    bool set_upper_linked(bool linked);

    // The chain as a program sees it, for tests and listings.
    struct Block {
        uint16_t mcb;
        char type;
        uint16_t owner;
        uint16_t size;
    };
    std::vector<Block> chain() const;
    uint16_t free_paragraphs() const;

  private:
    struct Mcb;
    // Visits the MCBs of the chain in order while `visit(mcb)` returns true;
    // false for a chain that is broken.
    template <class Visit>
    bool walk(const Visit& visit) const;
    void merge_free(uint16_t mcb);

    Memory& memory_;
    uint16_t strategy_ = 0;
    bool upper_linked_ = false;
};

class DosKernel {
  public:
    DosKernel(Memory& memory, Interrupts& interrupts, Bios& bios);
    ~DosKernel();

    DosMemory& arena() { return arena_; }
    Drives& drives() { return drives_; }

    // Creates the process that runs the program: its environment (the given
    // variables, then the program's DOS path), a stand-in parent process
    // sharing that environment, and the program's own block, which holds its
    // PSP followed by `image_paragraphs` of image. The command tail is stored
    // at 80h as DOS does (length byte, text, CR). Returns the PSP segment.
    uint16_t create_process(const std::string& dos_program_path, const std::string& command_tail,
                            const std::vector<std::string>& environment, uint16_t image_paragraphs);
    uint16_t current_psp() const { return current_psp_; }

    // EXEC asks this runner first about every program (the layer above runs
    // compiled program images this way), while the subscription lives.
    [[nodiscard]] Subscription attach_program_runner(ProgramRunner runner) {
        return runner_.attach(std::move(runner));
    }
    // What starts a DOS program loaded into memory on the processor bridge
    // (the virtual PC's bridge; a kernel without one refuses such files).
    void attach_processor(std::function<void(FarPtr entry, CpuRegs&)> start) {
        start_program_ = std::move(start);
    }
    // A process that the current one starts for itself, as a compiled
    // program's loader starts the run time: a block of `paragraphs` (its PSP
    // included) owned by itself, its PSP a copy of the current one's tail,
    // environment and handles with the current process as parent. It
    // becomes the current process; 0 when memory is short.
    uint16_t start_subprocess(uint16_t paragraphs);
    // Ends the current process that EXEC or start_subprocess started: its
    // handles closed, every block it owns given back, the DTA and the
    // parent's process current again.
    void end_process();
    // Closes the handles of the current process; a host file closes (its
    // bytes all in the host file) once no process holds it.
    void close_process_files();
    // How many processes EXEC and start_subprocess have started that are
    // still running.
    size_t nested_processes() const { return processes_.size(); }

    uint8_t ctrl_break_checking() const { return break_checking_; }

    // The date DOS keeps; the time of day is the BIOS tick count. A date
    // DOS would refuse is ignored.
    void set_date(uint16_t year, uint8_t month, uint8_t day);
    // The name 5E00h reports; empty: no name is set.
    void set_machine_name(const std::string& name) { machine_name_ = name; }

    // INT 21h entry.
    void service(Regs& regs);

    // Closes every open host file (flushing what was written).
    void close_all_files();

  public:
    struct OpenFile;

  private:
    // INT 21h, by function number (AH); 33h and 58h by sub-function (AL).
    static const ServiceTable<DosKernel> kFunctions;
    static const ServiceTable<DosKernel> kBreakStateFunctions;
    static const ServiceTable<DosKernel> kStrategyFunctions;
    void unknown_function(Regs& r);
    void print_char(Regs& r);                    // 02h
    void print_string(Regs& r);                  // 09h
    void select_drive(Regs& r);                  // 0Eh
    void current_drive(Regs& r);                 // 19h
    void set_dta(Regs& r);                       // 1Ah
    void set_vector(Regs& r);                    // 25h
    void version(Regs& r);                       // 30h
    void break_state(Regs& r);                   // 33h
    void get_break_checking(Regs& r);            // 3300h
    void set_break_checking(Regs& r);            // 3301h
    void exchange_break_checking(Regs& r);       // 3302h
    void boot_drive(Regs& r);                    // 3305h
    void true_version(Regs& r);                  // 3306h
    void unknown_break_state_function(Regs& r);  // AL = FFh
    void get_vector(Regs& r);                    // 35h
    void change_folder(Regs& r);                 // 3Bh
    void create_file(Regs& r);                   // 3Ch
    void open_file(Regs& r);                     // 3Dh
    void close_file(Regs& r);                    // 3Eh
    void read_file(Regs& r);                     // 3Fh
    void write_file(Regs& r);                    // 40h
    void delete_file(Regs& r);                   // 41h
    void seek_file(Regs& r);                     // 42h
    void device_control(Regs& r);                // 44h: 00h, 01h
    void file_time(Regs& r);                     // 57h: 00h, 01h
    void lock_region(Regs& r);                   // 5Ch: 00h, 01h
    void multiplex(Regs& r);                     // INT 2Fh
    void current_folder(Regs& r);                // 47h
    void allocate(Regs& r);                      // 48h
    void free(Regs& r);                          // 49h
    void resize(Regs& r);                        // 4Ah
    void quit(Regs& r);
    void ctrl_c_exit(Regs& r);                // INT 23h                          // 00h, INT 20h
    void exec(Regs& r);                       // 4Bh (dos_exec.cpp)
    void terminate(Regs& r);                  // 4Ch
    void child_code(Regs& r);                 // 4Dh
    void switch_char(Regs& r);                // 3700h
    void get_dta(Regs& r);                    // 2Fh
    void get_date(Regs& r);                   // 2Ah
    void set_date(Regs& r);                   // 2Bh
    void get_time(Regs& r);                   // 2Ch
    void set_time(Regs& r);                   // 2Dh
    void network(Regs& r);                    // 5Eh
    void get_machine_name(Regs& r);           // 5E00h
    void memory_strategy(Regs& r);            // 58h
    void get_strategy(Regs& r);               // 5800h
    void set_strategy(Regs& r);               // 5801h
    void get_upper_link(Regs& r);             // 5802h
    void set_upper_link(Regs& r);             // 5803h
    void unknown_strategy_function(Regs& r);  // invalid function
    void get_psp(Regs& r);                    // 51h, 62h
    // Directories, drives and search (dos_directories.cpp).
    void disk_free(Regs& r);        // 36h
    void make_folder(Regs& r);      // 39h
    void remove_folder(Regs& r);    // 3Ah
    void file_attributes(Regs& r);  // 43h
    void find_first(Regs& r);       // 4Eh
    void find_next(Regs& r);        // 4Fh
    void rename_file(Regs& r);      // 56h
    void find_from(Regs& r, uint16_t not_found);

    std::string read_asciiz(FarPtr p, size_t limit = 128) const;
    // A PSP as DOS builds it: INT 20h at 0, the vectors, the parent, the
    // standard handles, the environment, the INT 21h far call at 50h and
    // empty FCBs.
    void init_psp(uint16_t seg, uint16_t parent, uint16_t environment);
    // Gives the current process's handles to `child` (every open one shared).
    void inherit_handles(uint16_t child);
    // The kinds of program EXEC runs.
    enum class ProgramKind { Shell, Runner, Exe, Com };
    ChildEnd run_child(ProgramKind kind, const ChildProgram& child, std::span<const uint8_t> file);
    ChildEnd run_on_processor(ProgramKind kind, const ChildProgram& child,
                              std::span<const uint8_t> file, uint16_t block_paragraphs);
    // The file of the handle in BX for a service whose AL is 0 (get) or 1
    // (set); null after failing the call: a bad AL before a bad handle.
    OpenFile* file_for_get_or_set(Regs& r);
    OpenFile* file_of_handle(uint16_t handle, uint16_t& error);
    int allocate_handle(int file_index);
    bool open_device(const std::string& name, Regs& r);
    void install_file(std::FILE* stream, uint8_t access, const ResolvedPath& path, Regs& r);
    void console_write(uint8_t byte);
    void follow_midnight();

    Memory& memory_;
    Interrupts& interrupts_;
    Bios& bios_;
    DosMemory arena_;
    Drives drives_;
    uint16_t current_psp_ = DosMemory::kOwnerSystem;  // until a process exists
    FarPtr dta_;
    uint8_t break_checking_ = 0;
    std::vector<std::unique_ptr<OpenFile>> files_;  // the system file table
    // The host folders searches run in; a DTA names its search's folder by
    // its place here, so a copied DTA goes on with the same search.
    std::vector<std::filesystem::path> search_folders_;
    uint16_t day_number_ = 0;  // days since 1 January 1980
    std::string machine_name_;
    // The processes EXEC and start_subprocess started, innermost last:
    // what the parent had current, and whether the child runs on the
    // processor bridge (its termination services then end it).
    struct ProcessFrame {
        uint16_t psp;
        uint16_t parent;
        FarPtr parent_dta;
        bool on_processor;
    };
    std::vector<ProcessFrame> processes_;
    uint16_t child_return_ = 0;  // 4Dh: type in the high byte, exit code in the low
    AttachmentSlot<ProgramRunner> runner_;
    std::function<void(FarPtr, CpuRegs&)> start_program_;
    Subscription service_;
    Subscription multiplex_;
    Subscription terminate_service_;
    Subscription ctrl_c_service_;
};

// PSP field offsets.
namespace psp {
inline constexpr uint16_t kTopOfMemory = 0x02;
inline constexpr uint16_t kTerminateVector = 0x0A;
inline constexpr uint16_t kBreakVector = 0x0E;
inline constexpr uint16_t kCriticalVector = 0x12;
inline constexpr uint16_t kParent = 0x16;
inline constexpr uint16_t kHandles = 0x18;
inline constexpr uint16_t kEnvironment = 0x2C;
inline constexpr uint16_t kHandleCount = 0x32;
inline constexpr uint16_t kHandleTable = 0x34;
inline constexpr uint16_t kTailLength = 0x80;
inline constexpr uint16_t kTail = 0x81;
inline constexpr int kHandleSlots = 20;
}  // namespace psp

// Disk transfer area fields of a search. The first 21 bytes are the
// kernel's own: what find next needs to go on.
namespace dta {
inline constexpr uint16_t kDrive = 0x00;    // 1 = A; 0 when no search is under way
inline constexpr uint16_t kPattern = 0x01;  // 11 characters, '?' for any
inline constexpr uint16_t kSearchAttribute = 0x0C;
inline constexpr uint16_t kNextEntry = 0x0D;  // word
inline constexpr uint16_t kFolder = 0x0F;     // word: 1 + place in the search folders
inline constexpr uint16_t kAttribute = 0x15;
inline constexpr uint16_t kTime = 0x16;
inline constexpr uint16_t kDate = 0x18;
inline constexpr uint16_t kSize = 0x1A;
inline constexpr uint16_t kName = 0x1E;  // 13 bytes, zero-terminated
inline constexpr uint16_t kLength = 43;
}  // namespace dta

}  // namespace zin::pc
