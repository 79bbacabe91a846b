// The DOS kernel's directory services: drives and current folders, making,
// removing and renaming entries, attributes, free space, and find first and
// next through the disk transfer area. The drive mapping does the work; this
// file carries registers and guest memory to and from it.
#include <algorithm>
#include <chrono>
#include <ctime>

#include "pc/dos_kernel.h"

namespace zin::pc {

namespace fs = std::filesystem;

namespace {

// DOS reads an ASCIIZ path of at most 128 bytes; a longer one names nothing.
constexpr size_t kMaxPathBytes = 128;

// A path argument, or nothing when it has no end within what DOS reads.
bool read_path(const Memory& memory, FarPtr at, std::string& path) {
    // The terminating zero must be among the first 128 bytes, so an accepted path has at most 127
    // characters. On false, the string still holds the 128 bytes read, and callers must not use
    // it.
    path.clear();
    for (size_t i = 0; i < kMaxPathBytes; ++i) {
        const uint8_t c = memory.read8(at + static_cast<uint16_t>(i));
        if (!c) return true;
        path.push_back(static_cast<char>(c));
    }
    return false;
}

}  // namespace

// Packs the host's last-write time, as local time, into the two DOS directory words. A file that
// can't be read, a failed conversion or a year before 1980 gives a default DosStamp. For example,
// 15 March 2024 13:45:30 becomes time 6DAFh (13, 45, 30/2) and date 586Fh (44, 3, 15).
DosStamp stamp_of(const fs::path& host) {
    std::error_code ec;
    const auto written = fs::last_write_time(host, ec);
    if (ec) return {};
    const std::time_t t = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(written)));
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    const int year = local.tm_year + 1900;
    if (year < 1980) return {};
    // The year field has seven bits counted from 1980, so 2107 is the last year that fits. Later
    // times are pinned to 31 December 2107 23:59:58, since letting the year run on would overflow
    // the date word.
    if (year > 2107)
        return {static_cast<uint16_t>((23 << 11) | (59 << 5) | 29),
                static_cast<uint16_t>((127 << 9) | (12 << 5) | 31)};
    return {
        static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2)),
        static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday)};
}

// ---- drives and current folders ----

void DosKernel::select_drive(Regs& r) {
    (void)drives_.set_current_drive(r.dl());
    // AL gets the drive count whether or not the selection was accepted; the result of the
    // selection itself is dropped.
    r.set_al(static_cast<uint8_t>(Drives::kDriveCount));
}

void DosKernel::current_drive(Regs& r) {
    r.set_al(static_cast<uint8_t>(drives_.current_drive()));
}

void DosKernel::change_folder(Regs& r) {
    std::string path;
    if (!read_path(memory_, FarPtr(r.ds, r.dx), path)) return r.fail(kDosPathNotFound);
    if (const uint16_t error = drives_.change_folder(path)) return r.fail(error);
    r.succeed();
}

void DosKernel::current_folder(Regs& r) {
    // DL counts drives from 1 with 0 for the current one, while the drive mapping counts from 0:
    // DL 3 asks for drive index 2.
    const int drive = r.dl() == 0 ? drives_.current_drive() : r.dl() - 1;
    if (!drives_.mounted(drive)) return r.fail(kDosInvalidDrive);
    const std::string& folder = drives_.current_folder(drive);
    // The length is capped so that the copy never writes more than kMaxFolderLength bytes plus the
    // terminator into the caller's buffer.
    const size_t length = std::min(folder.size(), Drives::kMaxFolderLength);
    const FarPtr out(r.ds, r.si);
    for (size_t i = 0; i < length; ++i)
        memory_.write8(out + static_cast<uint16_t>(i), static_cast<uint8_t>(folder[i]));
    memory_.write8(out + static_cast<uint16_t>(length), 0);
    r.ax = 0x0100;
    r.succeed();
}

void DosKernel::disk_free(Regs& r) {
    const int drive = r.dl() == 0 ? drives_.current_drive() : r.dl() - 1;
    const auto space = drives_.space(drive);
    if (!space) {
        // A bad drive is reported by FFFFh in AX alone, without the fail() the other services use;
        // BX, CX and DX keep their values.
        r.ax = 0xFFFF;
        return;
    }
    r.ax = space->sectors_per_cluster;
    r.bx = space->free_clusters;
    r.cx = space->bytes_per_sector;
    r.dx = space->total_clusters;
}

// ---- entries ----

void DosKernel::make_folder(Regs& r) {
    std::string path;
    if (!read_path(memory_, FarPtr(r.ds, r.dx), path)) return r.fail(kDosPathNotFound);
    if (const uint16_t error = drives_.make_folder(path)) return r.fail(error);
    r.succeed();
}

void DosKernel::remove_folder(Regs& r) {
    std::string path;
    if (!read_path(memory_, FarPtr(r.ds, r.dx), path)) return r.fail(kDosPathNotFound);
    if (const uint16_t error = drives_.remove_folder(path)) return r.fail(error);
    r.succeed();
}

void DosKernel::delete_file(Regs& r) {
    std::string path;
    if (!read_path(memory_, FarPtr(r.ds, r.dx), path)) return r.fail(kDosPathNotFound);
    if (const uint16_t error = drives_.delete_file(path)) return r.fail(error);
    r.succeed();
}

void DosKernel::rename_file(Regs& r) {
    std::string from;
    std::string to;
    // Both names are read before anything is renamed, so an unterminated new name at ES:DI leaves
    // the old entry as it was.
    if (!read_path(memory_, FarPtr(r.ds, r.dx), from) ||
        !read_path(memory_, FarPtr(r.es, r.di), to))
        return r.fail(kDosPathNotFound);
    if (const uint16_t error = drives_.rename(from, to)) return r.fail(error);
    r.succeed();
}

void DosKernel::file_attributes(Regs& r) {
    std::string path;
    // AL 0 reads the attributes and 1 sets them; any other value is refused before the path is
    // even read.
    if (r.al() > 1) return r.fail(kDosInvalidFunction);
    if (!read_path(memory_, FarPtr(r.ds, r.dx), path)) return r.fail(kDosPathNotFound);
    if (r.al() == 1) {
        if (const uint16_t error = drives_.set_attributes(path, static_cast<uint8_t>(r.cx)))
            return r.fail(error);
        return r.succeed();
    }
    const auto attributes = drives_.attributes(path);
    if (auto* error = std::get_if<uint16_t>(&attributes)) return r.fail(*error);
    r.cx = std::get<uint8_t>(attributes);
    r.succeed();
}

// ---- find first and next ----

void DosKernel::find_first(Regs& r) {
    std::string path;
    if (!read_path(memory_, FarPtr(r.ds, r.dx), path)) return r.fail(kDosPathNotFound);
    // Zero marks the DTA as holding no search. It is written before the target is resolved, so
    // that after a failed find first a find next is refused instead of going on with an older
    // search.
    memory_.write8(dta_ + dta::kDrive, 0);
    auto target = drives_.search_target(path);
    if (auto* error = std::get_if<uint16_t>(&target))
        return r.fail(*error == kDosNoMoreFiles ? kDosFileNotFound : *error);
    const auto& s = std::get<Drives::SearchTarget>(target);
    // The DTA has no room for a host path, so it carries a 1-based index into this list. Searching
    // the same folder again reuses its entry, which keeps the list from growing with each search.
    auto known = std::find(search_folders_.begin(), search_folders_.end(), s.folder);
    if (known == search_folders_.end()) {
        // The index has to fit in a 16-bit word with 0 kept free, so the list never holds more
        // than FFFFh folders.
        if (search_folders_.size() >= 0xFFFF) search_folders_.clear();
        search_folders_.push_back(s.folder);
        known = search_folders_.end() - 1;
    }
    memory_.write8(dta_ + dta::kDrive, static_cast<uint8_t>(s.drive + 1));
    for (uint16_t i = 0; i < 11; ++i)
        memory_.write8(dta_ + static_cast<uint16_t>(dta::kPattern + i),
                       static_cast<uint8_t>(s.pattern[i]));
    memory_.write8(dta_ + dta::kSearchAttribute, static_cast<uint8_t>(r.cx));
    memory_.write16(dta_ + dta::kNextEntry, 0);
    memory_.write16(dta_ + dta::kFolder,
                    static_cast<uint16_t>(known - search_folders_.begin() + 1));
    find_from(r, kDosFileNotFound);
}

void DosKernel::find_next(Regs& r) {
    find_from(r, kDosNoMoreFiles);
}

// Goes on with the search the DTA describes, from its next entry: the
// folder's own "." and ".." (below the root) come first, then its entries
// in a fixed order. Hidden, system and directory entries are found only
// when the search attribute names them; a search for the volume label
// alone finds nothing, as the drives have none.
void DosKernel::find_from(Regs& r, uint16_t not_found) {
    const uint8_t drive = memory_.read8(dta_ + dta::kDrive);
    const uint16_t folder_id = memory_.read16(dta_ + dta::kFolder);
    // The search state comes back from guest memory, which the program may have changed or never
    // filled in; the folder number is checked here because it indexes the list below.
    if (drive == 0 || folder_id == 0 || folder_id > search_folders_.size())
        return r.fail(kDosNoMoreFiles);
    const fs::path& folder = search_folders_[folder_id - 1];
    std::string pattern;
    for (uint16_t i = 0; i < 11; ++i)
        pattern.push_back(
            static_cast<char>(memory_.read8(dta_ + static_cast<uint16_t>(dta::kPattern + i))));
    const uint8_t wanted = memory_.read8(dta_ + dta::kSearchAttribute);
    if (wanted == kAttrVolume) return r.fail(not_found);

    struct Candidate {
        std::string dos_name;
        fs::path host;
    };
    std::vector<Candidate> candidates;
    // At a drive's root there are no "." and ".." candidates, so position 0 is then the first
    // listed entry; elsewhere it is ".".
    const bool root = drives_.mounted(drive - 1) && folder == drives_.root(drive - 1);
    if (!root) {
        candidates.push_back({".", folder});
        candidates.push_back({"..", folder.parent_path()});
    }
    for (const Drives::Entry& entry : drives_.list_folder(folder))
        candidates.push_back({entry.dos_name, folder / entry.host_name});

    // The stored position counts candidates, not matches, and the list is rebuilt on every call. A
    // hit at position 4 stores 5, so resuming relies on the list coming out in the same order.
    for (size_t i = memory_.read16(dta_ + dta::kNextEntry); i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        if (!Drives::matches(pattern, c.dos_name)) continue;
        const bool own = c.dos_name == "." || c.dos_name == "..";
        const uint8_t attributes = own ? kAttrDirectory : drives_.attributes_of(c.host);
        // Any hidden, system or directory bit the caller did not ask for rules the entry out: a
        // hidden directory is skipped when only directories are wanted. Other attribute bits never
        // exclude an entry.
        if (attributes & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~wanted) continue;
        std::error_code ec;
        uint32_t size = 0;
        if (!(attributes & kAttrDirectory)) {
            const uintmax_t bytes = fs::file_size(c.host, ec);
            // The DTA's size field has 32 bits, so larger files show FFFFFFFFh; directories and
            // files whose size can't be read show 0.
            if (!ec) size = static_cast<uint32_t>(std::min<uintmax_t>(bytes, 0xFFFFFFFF));
        }
        const DosStamp stamp = stamp_of(c.host);
        memory_.write16(dta_ + dta::kNextEntry, static_cast<uint16_t>(i + 1));
        memory_.write8(dta_ + dta::kAttribute, attributes);
        memory_.write16(dta_ + dta::kTime, stamp.time);
        memory_.write16(dta_ + dta::kDate, stamp.date);
        memory_.write16(dta_ + dta::kSize, static_cast<uint16_t>(size));
        memory_.write16(dta_ + static_cast<uint16_t>(dta::kSize + 2),
                        static_cast<uint16_t>(size >> 16));
        // Thirteen bytes hold an 8.3 name with its dot and a terminator. Filling the rest with
        // zeros wipes what a longer earlier name left behind.
        for (uint16_t k = 0; k < 13; ++k) {
            const uint8_t c8 = k < c.dos_name.size() ? static_cast<uint8_t>(c.dos_name[k]) : 0;
            memory_.write8(dta_ + static_cast<uint16_t>(dta::kName + k), c8);
        }
        r.ax = 0;
        return r.succeed();
    }
    // Parking the position at the end makes further find next calls fail again, as long as the
    // folder gains no entries.
    memory_.write16(dta_ + dta::kNextEntry, static_cast<uint16_t>(candidates.size()));
    r.fail(not_found);
}

}  // namespace zin::pc
