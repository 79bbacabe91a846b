// Drives of the virtual DOS mapped to host folders. A DOS path is resolved
// component by component, case-insensitively, against the host folder of its
// drive; host names that are not valid 8.3 names are seen through generated
// aliases (LONGNA~1.TXT). No path can leave its drive's folder: ".." stops at
// the root, and host links that lead outside the folder are not followed.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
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
inline constexpr uint16_t kDosNoMoreFiles = 18;

struct ResolvedPath {
    int drive = 0;                    // 0 = A:
    std::string dos_path;             // "C:\DIR\FILE.TXT", canonical, upper case
    std::filesystem::path host_path;  // the existing host entry, or where to create it
    bool exists = false;
};

class Drives {
  public:
    static constexpr int kDriveCount = 26;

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

    // The DOS name under which each entry of a host folder appears.
    struct Entry {
        std::string dos_name;
        std::string host_name;
    };
    static std::vector<Entry> list_folder(const std::filesystem::path& folder);
    static bool is_valid_short_name(const std::string& upper_name);

  private:
    struct Drive {
        std::filesystem::path root;  // canonical host folder; empty when unmounted
        std::string cwd;
    };
    bool inside_root(int drive, const std::filesystem::path& host) const;

    std::array<Drive, kDriveCount> drives_{};
    int current_ = 2;
};

}  // namespace zin::pc
