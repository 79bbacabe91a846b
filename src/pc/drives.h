// Drives of the virtual DOS mapped to host folders. A DOS path is resolved
// component by component, case-insensitively, against the host folder of its
// drive; host names that are not valid 8.3 names are seen through generated
// aliases (LONGNA~1.TXT). No path can leave its drive's folder: ".." stops at
// the root, and host links that lead outside the folder are not followed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace zin::pc {

// DOS error codes the file services return.
inline constexpr uint16_t kDosInvalidFunction = 1;
inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosTooManyOpenFiles = 4;
inline constexpr uint16_t kDosAccessDenied = 5;
inline constexpr uint16_t kDosInvalidHandle = 6;
inline constexpr uint16_t kDosMcbDestroyed = 7;
inline constexpr uint16_t kDosInsufficientMemory = 8;
inline constexpr uint16_t kDosInvalidBlock = 9;
inline constexpr uint16_t kDosInvalidAccessCode = 12;
inline constexpr uint16_t kDosInvalidDrive = 15;
inline constexpr uint16_t kDosCurrentDirectory = 16;
inline constexpr uint16_t kDosNotSameDevice = 17;
inline constexpr uint16_t kDosNoMoreFiles = 18;

// File attributes as DOS keeps them in a directory entry.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolume = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

// The one boundary where host file-system failures become DOS error codes.
uint16_t dos_error_of(const std::error_code& host_error);

// A host file's time of last change in the packed form of a directory
// entry, in local time, held to the range the form can carry (1980 to 2107).
struct DosStamp {
    uint16_t time = 0;
    uint16_t date = (1 << 5) | 1;  // 1 January 1980
};
DosStamp stamp_of(const std::filesystem::path& host);

struct ResolvedPath {
    int drive = 0;                    // 0 = A:
    std::string dos_path;             // "C:\DIR\FILE.TXT", canonical, upper case
    std::filesystem::path host_path;  // the existing host entry, or where to create it
    bool exists = false;
};

class Drives {
  public:
    static constexpr int kDriveCount = 26;
    // The longest current folder (without drive and first backslash), and
    // so the deepest folder that can be made.
    static constexpr size_t kMaxFolderLength = 63;

    // Maps a drive letter to a host folder (which must exist).
    bool mount(int drive, const std::filesystem::path& host_folder);
    bool mounted(int drive) const;
    // The first drive from C: on that has no folder yet, or -1.
    int next_free_drive() const;
    const std::filesystem::path& root(int drive) const { return drives_[drive].root; }

    int current_drive() const { return current_; }
    bool set_current_drive(int drive);
    // The current folder of a drive, without drive letter or leading
    // backslash ("" at the root, "SUB\DIR" below it).
    const std::string& current_folder(int drive) const { return drives_[drive].cwd; }
    uint16_t change_folder(const std::string& dos_path);

    // The DOS path under which a host file appears, when it lies inside a
    // mounted drive's folder ("C:\SUB\PROG.EXE").
    std::optional<std::string> dos_path_of(const std::filesystem::path& host_file) const;

    // Resolves a DOS path. For `must_exist` the final component has to
    // exist; otherwise only its folder does. The error is a DOS error code.
    std::variant<ResolvedPath, uint16_t> resolve(const std::string& dos_path,
                                                 bool must_exist) const;

    // The DOS name under which each entry of a host folder appears. A name
    // once given to a host entry stays its name for the run, whatever
    // appears beside it later. Entries that lead outside the drive (links)
    // are left out.
    struct Entry {
        std::string dos_name;
        std::string host_name;
    };
    std::vector<Entry> list_folder(const std::filesystem::path& folder) const;
    static bool is_valid_short_name(const std::string& upper_name);
    // A DOS device name (CON, NUL, LPT1 ...), with or without extension.
    static bool is_device_name(const std::string& upper_name);

    // The directory services. Each returns 0 or a DOS error code.
    uint16_t make_folder(const std::string& dos_path);
    uint16_t remove_folder(const std::string& dos_path);
    uint16_t delete_file(const std::string& dos_path);
    uint16_t rename(const std::string& old_path, const std::string& new_path);

    // Attributes as DOS shows them: directory, read-only from the host's
    // write permission, hidden for host names that start with a dot, and
    // the hidden, system and archive bits a program set during the run.
    uint8_t attributes_of(const std::filesystem::path& host) const;
    std::variant<uint8_t, uint16_t> attributes(const std::string& dos_path) const;
    uint16_t set_attributes(const std::string& dos_path, uint8_t attributes);

    // Drive geometry as DOS reports it: 512-byte sectors in clusters of
    // 64, at most 65535 clusters (so no more than just under 2 GB is ever
    // seen, total or free).
    struct Space {
        uint16_t sectors_per_cluster = 0;
        uint16_t bytes_per_sector = 0;
        uint16_t free_clusters = 0;
        uint16_t total_clusters = 0;
    };
    std::optional<Space> space(int drive) const;

    // Splits a search path into its folder (resolved) and the last
    // component, the pattern, in the 11-character form of a directory
    // entry ("????????TXT").
    struct SearchTarget {
        int drive = 0;
        std::filesystem::path folder;
        std::string pattern;
        bool root = false;
    };
    std::variant<SearchTarget, uint16_t> search_target(const std::string& dos_path) const;
    // The entry name in 11-character form, and whether it matches a pattern.
    static std::string padded_name(const std::string& dos_name);
    static bool matches(const std::string& pattern, const std::string& dos_name);

  private:
    struct Drive {
        std::filesystem::path root;  // canonical host folder; empty when unmounted
        std::string cwd;
    };
    bool inside_root(int drive, const std::filesystem::path& host) const;
    int drive_of_host(const std::filesystem::path& host) const;

    std::array<Drive, kDriveCount> drives_{};
    int current_ = 2;
    // Per host folder: the DOS name given to each host name.
    mutable std::map<std::filesystem::path, std::map<std::string, std::string>> names_;
    // Per host entry: the hidden, system and archive bits as a program set them.
    std::map<std::filesystem::path, uint8_t> kept_attributes_;
};

}  // namespace zin::pc
