// EXEC and the end of a process. 4B00h resolves the program through the
// drives, copies the environment (with the program's path after its end),
// builds the child's PSP (command tail, FCBs, inherited handles, the caller
// as parent) in a block of the arena, makes it the current process and runs
// it: the command shell natively, a compiled program image through the
// runner the layer above attached, a .COM or MZ .EXE file on the processor
// bridge. Whatever way the child ends, its handles are closed, its blocks
// given back and the caller's process and DTA current again; 4Dh reports
// how it ended.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "pc/command_shell.h"
#include "pc/dos_kernel.h"

namespace zin::pc {

namespace fs = std::filesystem;

namespace {

constexpr size_t kHeaderBytes = 512;
// Deeper than this, EXEC refuses for want of memory: each level holds a
// process of its own, and a program that runs itself would never stop.
constexpr size_t kMaxNesting = 8;
constexpr uint16_t kMaxEnvironment = 0x7FFF;
// The shell's working memory behind its PSP, and the room its environment
// copy has for SET.
constexpr uint16_t kShellParagraphs = CommandShell::kWorkBytes / 16;
constexpr size_t kShellEnvironmentRoom = 1024;
// A .COM image fills at most its segment behind the PSP and a stack word.
constexpr size_t kMaxComBytes = 0x10000 - 0x100 - 2;
constexpr size_t kMaxExeBytes = 0xA0000;

void set_owner(Memory& memory, uint16_t block, uint16_t owner) {
    memory.write16((uint32_t{static_cast<uint16_t>(block - 1)} << 4) + 1, owner);
}

uint16_t word_at(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The parts of an MZ header that loading needs, checked against the file.
struct ExeLayout {
    uint32_t image_offset = 0;  // the load module's start in the file
    uint32_t image_bytes = 0;
    uint16_t min_extra = 0;  // paragraphs the program needs beyond its image
    uint16_t max_extra = 0;
    uint16_t relocations = 0;
    uint16_t relocation_table = 0;
    uint16_t ss = 0, sp = 0, cs = 0, ip = 0;
};

bool is_exe(std::span<const uint8_t> header) {
    return header.size() >= 2 &&
           ((header[0] == 'M' && header[1] == 'Z') || (header[0] == 'Z' && header[1] == 'M'));
}

std::optional<ExeLayout> exe_layout(std::span<const uint8_t> file) {
    if (file.size() < 0x1C) return std::nullopt;
    const uint16_t last_page = word_at(file, 0x02);
    const uint16_t pages = word_at(file, 0x04);
    ExeLayout e;
    e.relocations = word_at(file, 0x06);
    e.image_offset = uint32_t{word_at(file, 0x08)} * 16;
    e.min_extra = word_at(file, 0x0A);
    e.max_extra = word_at(file, 0x0C);
    e.ss = word_at(file, 0x0E);
    e.sp = word_at(file, 0x10);
    e.ip = word_at(file, 0x14);
    e.cs = word_at(file, 0x16);
    e.relocation_table = word_at(file, 0x18);
    if (pages == 0 || last_page >= 512) return std::nullopt;
    const uint32_t total = uint32_t{pages} * 512 - (last_page ? 512 - last_page : 0);
    if (total > file.size() || total <= e.image_offset || e.image_offset < 0x1C)
        return std::nullopt;
    e.image_bytes = total - e.image_offset;
    if (uint32_t{e.relocation_table} + uint32_t{e.relocations} * 4 > file.size())
        return std::nullopt;
    return e;
}

}  // namespace

void DosKernel::exec(Regs& r) {
    if (r.al() != 0) {
        r.fail(kDosInvalidFunction);  // only load-and-execute is provided
        return;
    }
    const std::string name = read_asciiz(FarPtr(r.ds, r.dx), 129);
    if (name.size() > 128) {
        r.fail(kDosPathNotFound);
        return;
    }
    if (name.empty()) {
        r.fail(kDosFileNotFound);
        return;
    }
    // The shell's path names no file of the drive; any other program must
    // exist as the file services see files (no link leading outside).
    const auto named = drives_.resolve(name, false);
    const bool shell = std::holds_alternative<ResolvedPath>(named) &&
                       std::get<ResolvedPath>(named).dos_path == kShellPath;
    ResolvedPath path;
    if (shell) {
        path = std::get<ResolvedPath>(named);
    } else {
        auto existing = drives_.resolve(name, true);
        if (auto* error = std::get_if<uint16_t>(&existing)) {
            r.fail(*error);
            return;
        }
        path = std::get<ResolvedPath>(existing);
    }

    ProgramKind kind = ProgramKind::Shell;
    std::vector<uint8_t> file;
    std::optional<ExeLayout> exe;
    if (!shell) {
        std::error_code ec;
        if (fs::is_directory(path.host_path, ec)) {
            r.fail(kDosAccessDenied);
            return;
        }
        std::ifstream in(path.host_path, std::ios::binary);
        if (!in) {
            r.fail(kDosAccessDenied);
            return;
        }
        file.resize(kHeaderBytes);
        in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
        file.resize(static_cast<size_t>(in.gcount()));
        const ProgramRunner& runner = runner_.get();
        if (runner.claims && runner.run && runner.claims(file)) {
            kind = ProgramKind::Runner;
        } else if (is_exe(file)) {
            kind = ProgramKind::Exe;
        } else if (path.dos_path.size() > 4 &&
                   path.dos_path.compare(path.dos_path.size() - 4, 4, ".COM") == 0) {
            kind = ProgramKind::Com;
        } else {
            r.fail(kDosBadFormat);
            return;
        }
        if (kind == ProgramKind::Exe || kind == ProgramKind::Com) {
            const size_t limit = kind == ProgramKind::Com ? kMaxComBytes : kMaxExeBytes;
            const size_t have = file.size();
            file.resize(limit + 1);
            in.read(reinterpret_cast<char*>(file.data() + have),
                    static_cast<std::streamsize>(file.size() - have));
            file.resize(have + static_cast<size_t>(in.gcount()));
            if (!start_program_ || file.size() > limit) {
                r.fail(kDosBadFormat);
                return;
            }
            if (kind == ProgramKind::Exe && !(exe = exe_layout(file))) {
                r.fail(kDosBadFormat);
                return;
            }
        }
    }
    if (processes_.size() >= kMaxNesting) {
        r.fail(kDosInsufficientMemory);
        return;
    }

    // The parameter block: environment segment (0: the caller's), the far
    // address of the command tail, and those of the two FCBs.
    const FarPtr block(r.es, r.bx);
    const uint16_t given_environment = memory_.read16(block);
    const FarPtr tail = memory_.read_far(block + 2);
    const FarPtr fcbs[2] = {memory_.read_far(block + 6), memory_.read_far(block + 10)};

    const uint16_t source = given_environment
                                ? given_environment
                                : memory_.read16(FarPtr(current_psp_, psp::kEnvironment));
    std::vector<uint8_t> env;
    for (uint16_t at = 0; at < kMaxEnvironment; ++at) {
        const uint8_t c = memory_.read8(FarPtr(source, at));
        if (c == 0 && (env.empty() || env.back() == 0)) break;
        env.push_back(c);
    }
    if (env.empty()) env.push_back(0);
    env.push_back(0);
    env.push_back(1);
    env.push_back(0);
    env.insert(env.end(), path.dos_path.begin(), path.dos_path.end());
    env.push_back(0);
    const size_t env_room = env.size() + (kind == ProgramKind::Shell ? kShellEnvironmentRoom : 0);
    const auto env_paragraphs = static_cast<uint16_t>((env_room + 15) / 16);

    // The child's block: as much as the program asks for, a .COM program
    // everything that is free, as DOS gives it.
    uint16_t needed = 16;
    uint16_t wanted = 16;
    switch (kind) {
        case ProgramKind::Shell:
            needed = wanted = static_cast<uint16_t>(16 + kShellParagraphs);
            break;
        case ProgramKind::Runner:
            break;
        case ProgramKind::Com:
            needed = static_cast<uint16_t>(16 + (file.size() + 0x100 + 15) / 16);
            wanted = 0xFFFF;
            break;
        case ProgramKind::Exe: {
            const uint32_t image = 16 + (exe->image_bytes + 15) / 16;
            needed = static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, image + exe->min_extra));
            wanted = static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, image + exe->max_extra));
            break;
        }
    }
    const auto env_block = arena_.allocate(env_paragraphs, current_psp_);
    if (env_block.error) {
        r.fail(kDosInsufficientMemory);
        return;
    }
    const uint16_t available = arena_.allocate(0xFFFF, current_psp_).largest;
    const uint16_t size = std::min(wanted, available);
    const auto child_block = size >= needed ? arena_.allocate(size, current_psp_)
                                            : DosMemory::Result{0, kDosInsufficientMemory, 0};
    if (child_block.error) {
        static_cast<void>(arena_.free(env_block.segment));
        r.fail(kDosInsufficientMemory);
        return;
    }
    const uint16_t child = child_block.segment;
    set_owner(memory_, env_block.segment, child);
    set_owner(memory_, child, child);
    memory_.write_block(uint32_t{env_block.segment} << 4, env);

    init_psp(child, current_psp_, env_block.segment);
    memory_.write16(FarPtr(child, psp::kTopOfMemory), static_cast<uint16_t>(child + size));
    inherit_handles(child);
    for (int i = 0; i < 2; ++i)
        for (uint16_t b = 0; b < 16; ++b)
            memory_.write8(FarPtr(child, static_cast<uint16_t>(0x5C + 16 * i + b)),
                           memory_.read8(fcbs[i] + b));
    const uint8_t tail_length = std::min<uint8_t>(memory_.read8(tail), 126);
    memory_.write8(FarPtr(child, psp::kTailLength), tail_length);
    for (uint8_t i = 0; i < tail_length; ++i)
        memory_.write8(FarPtr(child, static_cast<uint16_t>(psp::kTail + i)),
                       memory_.read8(tail + static_cast<uint16_t>(1 + i)));
    memory_.write8(FarPtr(child, static_cast<uint16_t>(psp::kTail + tail_length)), 0x0D);

    const size_t depth = processes_.size();
    const bool on_processor = kind == ProgramKind::Exe || kind == ProgramKind::Com;
    processes_.push_back({child, current_psp_, dta_, on_processor});
    current_psp_ = child;
    dta_ = FarPtr(child, 0x80);
    const ChildProgram program{path.dos_path, path.host_path, child};
    ChildEnd end;
    try {
        end = on_processor ? run_on_processor(kind, program, file, size)
                           : run_child(kind, program, file);
    } catch (...) {
        while (processes_.size() > depth) end_process();
        throw;
    }
    while (processes_.size() > depth) end_process();
    child_return_ = static_cast<uint16_t>((static_cast<uint16_t>(end.type) << 8) | end.code);
    r.succeed();
}

ChildEnd DosKernel::run_child(ProgramKind kind, const ChildProgram& child,
                              std::span<const uint8_t>) {
    if (kind == ProgramKind::Shell) {
        CommandShell shell(*this, memory_, interrupts_, child.psp);
        return {shell.run(), Termination::Normal};
    }
    return runner_.get().run(child);
}

// A .COM image lands at offset 100h of the PSP's segment with every segment
// register on it and a zero word on the stack, so that a RET reaches the
// INT 20h at offset 0. An .EXE image lands behind the PSP, its relocations
// get the load segment added, and its header gives the stack and entry.
ChildEnd DosKernel::run_on_processor(ProgramKind kind, const ChildProgram& child,
                                     std::span<const uint8_t> file, uint16_t block_paragraphs) {
    CpuRegs regs;
    regs.regs.flags = kInterrupt | 0x0002;
    regs.regs.ds = regs.regs.es = child.psp;
    FarPtr entry;
    if (kind == ProgramKind::Com) {
        memory_.write_block(FarPtr(child.psp, 0x100).linear(), file);
        regs.ss = child.psp;
        regs.sp =
            block_paragraphs >= 0x1000 ? 0xFFFE : static_cast<uint16_t>(block_paragraphs * 16 - 2);
        memory_.write16(FarPtr(regs.ss, regs.sp), 0);
        entry = FarPtr(child.psp, 0x100);
    } else {
        const ExeLayout e = *exe_layout(file);
        const auto load = static_cast<uint16_t>(child.psp + 16);
        memory_.write_block(uint32_t{load} << 4, file.subspan(e.image_offset, e.image_bytes));
        for (uint16_t i = 0; i < e.relocations; ++i) {
            const size_t at = e.relocation_table + size_t{i} * 4;
            const FarPtr fixup(static_cast<uint16_t>(load + word_at(file, at + 2)),
                               word_at(file, at));
            memory_.write16(fixup, static_cast<uint16_t>(memory_.read16(fixup) + load));
        }
        regs.ss = static_cast<uint16_t>(load + e.ss);
        regs.sp = e.sp;
        entry = FarPtr(static_cast<uint16_t>(load + e.cs), e.ip);
    }
    try {
        start_program_(entry, regs);
    } catch (const ProgramTerminated& terminated) {
        return terminated.end;
    }
    return {};
}

void DosKernel::terminate(Regs& r) {
    if (!processes_.empty() && processes_.back().on_processor &&
        processes_.back().psp == current_psp_)
        throw ProgramTerminated{{r.al(), Termination::Normal}};
    // The run time ends its own process itself; from its machine code this
    // is refused.
    r.fail(kDosInvalidFunction);
}

void DosKernel::quit(Regs& r) {
    if (!processes_.empty() && processes_.back().on_processor &&
        processes_.back().psp == current_psp_)
        throw ProgramTerminated{{0, Termination::Normal}};
    unknown_function(r);
}

// The Ctrl-C exit that INT 23h leads to by default ends a DOS program with
// termination type 1; the run time's own process is not ended this way.
void DosKernel::ctrl_c_exit(Regs&) {
    if (!processes_.empty() && processes_.back().on_processor &&
        processes_.back().psp == current_psp_)
        throw ProgramTerminated{{0, Termination::CtrlC}};
}

// DOS reports a child's end once; asked again, it reports 0.
void DosKernel::child_code(Regs& r) {
    r.ax = std::exchange(child_return_, 0);
    r.succeed();
}

// The switch character of command lines is '/' and stays so: setting it
// (3701h) is refused as DOS 5 does for an unknown sub-function.
void DosKernel::switch_char(Regs& r) {
    if (r.al() == 0) {
        r.set_al(0);
        r.set_dl('/');
        return;
    }
    r.set_al(0xFF);
}

uint16_t DosKernel::start_subprocess(uint16_t paragraphs) {
    if (processes_.size() >= kMaxNesting) return 0;
    const auto block = arena_.allocate(paragraphs, current_psp_);
    if (block.error) return 0;
    const uint16_t seg = block.segment;
    set_owner(memory_, seg, seg);
    init_psp(seg, current_psp_, memory_.read16(FarPtr(current_psp_, psp::kEnvironment)));
    memory_.write16(FarPtr(seg, psp::kTopOfMemory), static_cast<uint16_t>(seg + paragraphs));
    for (uint16_t i = psp::kTailLength; i < 0x100; ++i)
        memory_.write8(FarPtr(seg, i), memory_.read8(FarPtr(current_psp_, i)));
    inherit_handles(seg);
    processes_.push_back({seg, current_psp_, dta_, false});
    current_psp_ = seg;
    dta_ = FarPtr(seg, 0x80);
    return seg;
}

void DosKernel::end_process() {
    if (processes_.empty()) return;
    const ProcessFrame frame = processes_.back();
    processes_.pop_back();
    current_psp_ = frame.psp;
    close_process_files();
    arena_.free_owned_by(frame.psp);
    current_psp_ = frame.parent;
    dta_ = frame.parent_dta;
}

}  // namespace zin::pc
