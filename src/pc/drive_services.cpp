// The directory services of the drives: making, removing and renaming
// entries, attributes, free space and the parts of a search. Every host
// failure passes through dos_error_of.
#include <algorithm>
#include <cctype>
#include <cerrno>

#include "pc/drives.h"

namespace zin::pc {

namespace fs = std::filesystem;

namespace {

// The 64 sectors of 512 bytes in a cluster, and the most clusters a drive
// of DOS can count.
constexpr uint16_t kSectorsPerCluster = 64;
constexpr uint16_t kBytesPerSector = 512;
constexpr uint64_t kClusterBytes = uint64_t{kSectorsPerCluster} * kBytesPerSector;
constexpr uint64_t kMaxClusters = 0xFFFF;

// The attributes a program can give an entry.
constexpr uint8_t kSettableAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
constexpr uint8_t kKeptAttributes = kAttrHidden | kAttrSystem | kAttrArchive;

bool same_or_inside(const std::string& folder, const std::string& path) {
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '\\');
}

}  // namespace

uint16_t dos_error_of(const std::error_code& host_error) {
    switch (static_cast<std::errc>(host_error.value())) {
        case std::errc::no_such_file_or_directory:
            return kDosFileNotFound;
        case std::errc::not_a_directory:
        case std::errc::filename_too_long:
        case std::errc::too_many_symbolic_link_levels:
            return kDosPathNotFound;
        case std::errc::cross_device_link:
            return kDosNotSameDevice;
        case std::errc::too_many_files_open:
        case std::errc::too_many_files_open_in_system:
            return kDosTooManyOpenFiles;
        default:
            // Permission, read-only file system, a folder that is not empty
            // or busy, an entry that exists, a full disk: DOS has one answer.
            return kDosAccessDenied;
    }
}

uint16_t Drives::make_folder(const std::string& dos_path) {
    auto resolved = resolve(dos_path, false);
    if (auto* error = std::get_if<uint16_t>(&resolved)) return *error;
    const auto& r = std::get<ResolvedPath>(resolved);
    if (r.exists) return kDosAccessDenied;
    if (r.dos_path.size() - 3 > kMaxFolderLength) return kDosPathNotFound;
    std::error_code ec;
    if (!fs::create_directory(r.host_path, ec)) return ec ? dos_error_of(ec) : kDosAccessDenied;
    return 0;
}

uint16_t Drives::remove_folder(const std::string& dos_path) {
    auto resolved = resolve(dos_path, true);
    if (auto* error = std::get_if<uint16_t>(&resolved))
        return *error == kDosFileNotFound ? uint16_t{kDosPathNotFound} : *error;
    const auto& r = std::get<ResolvedPath>(resolved);
    std::error_code ec;
    if (fs::is_symlink(r.host_path, ec) || !fs::is_directory(r.host_path, ec))
        return kDosPathNotFound;
    if (r.dos_path.size() <= 3) return kDosAccessDenied;
    if (r.dos_path.substr(3) == drives_[r.drive].cwd) return kDosCurrentDirectory;
    // A folder that still holds anything on the host (also entries the
    // program cannot see) stays.
    if (!fs::remove(r.host_path, ec)) return ec ? dos_error_of(ec) : kDosAccessDenied;
    kept_attributes_.erase(r.host_path);
    return 0;
}

uint16_t Drives::delete_file(const std::string& dos_path) {
    auto resolved = resolve(dos_path, true);
    if (auto* error = std::get_if<uint16_t>(&resolved)) return *error;
    const auto& r = std::get<ResolvedPath>(resolved);
    std::error_code ec;
    if (fs::is_directory(r.host_path, ec)) return kDosAccessDenied;
    if (attributes_of(r.host_path) & kAttrReadOnly) return kDosAccessDenied;
    // A link is removed itself, never what it points to.
    if (!fs::remove(r.host_path, ec)) return ec ? dos_error_of(ec) : kDosFileNotFound;
    kept_attributes_.erase(r.host_path);
    return 0;
}

uint16_t Drives::rename(const std::string& old_path, const std::string& new_path) {
    auto from_resolved = resolve(old_path, true);
    if (auto* error = std::get_if<uint16_t>(&from_resolved)) return *error;
    const auto from = std::get<ResolvedPath>(from_resolved);
    auto to_resolved = resolve(new_path, false);
    if (auto* error = std::get_if<uint16_t>(&to_resolved)) {
        if (*error == kDosInvalidDrive) return kDosNotSameDevice;
        return *error == kDosFileNotFound ? uint16_t{kDosPathNotFound} : *error;
    }
    const auto& to = std::get<ResolvedPath>(to_resolved);
    if (to.drive != from.drive) return kDosNotSameDevice;
    if (to.exists || from.dos_path.size() <= 3) return kDosAccessDenied;
    std::error_code ec;
    if (fs::is_directory(from.host_path, ec)) {
        // A folder is renamed where it is, never moved, and not while it
        // is (or holds) a current folder.
        if (from.host_path.parent_path() != to.host_path.parent_path()) return kDosAccessDenied;
        for (int d = 0; d < kDriveCount; ++d) {
            if (d != from.drive || drives_[d].cwd.empty()) continue;
            if (same_or_inside(from.dos_path.substr(3), drives_[d].cwd)) return kDosAccessDenied;
        }
    }
    fs::rename(from.host_path, to.host_path, ec);
    if (ec) return dos_error_of(ec);
    if (auto node = kept_attributes_.extract(from.host_path)) {
        node.key() = to.host_path;
        kept_attributes_.insert(std::move(node));
    }
    return 0;
}

uint8_t Drives::attributes_of(const fs::path& host) const {
    std::error_code ec;
    const fs::file_status status = fs::status(host, ec);
    uint8_t attributes = 0;
    if (fs::is_directory(status)) {
        attributes |= kAttrDirectory;
    } else {
        attributes |= kAttrArchive;
    }
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
        attributes |= kAttrReadOnly;
    if (host.filename().string().starts_with('.')) attributes |= kAttrHidden;
    if (auto it = kept_attributes_.find(host); it != kept_attributes_.end())
        attributes = static_cast<uint8_t>((attributes & ~kKeptAttributes) | it->second);
    return attributes;
}

std::variant<uint8_t, uint16_t> Drives::attributes(const std::string& dos_path) const {
    auto resolved = resolve(dos_path, true);
    if (auto* error = std::get_if<uint16_t>(&resolved)) return *error;
    const auto& r = std::get<ResolvedPath>(resolved);
    if (r.dos_path.size() <= 3) return uint16_t{kDosFileNotFound};  // the root has no entry
    return attributes_of(r.host_path);
}

uint16_t Drives::set_attributes(const std::string& dos_path, uint8_t attributes) {
    if (attributes & ~kSettableAttributes) return kDosAccessDenied;
    auto resolved = resolve(dos_path, true);
    if (auto* error = std::get_if<uint16_t>(&resolved)) return *error;
    const auto& r = std::get<ResolvedPath>(resolved);
    if (r.dos_path.size() <= 3) return kDosFileNotFound;
    std::error_code ec;
    fs::permissions(r.host_path, fs::perms::owner_write,
                    (attributes & kAttrReadOnly) ? fs::perm_options::remove : fs::perm_options::add,
                    ec);
    if (ec) return dos_error_of(ec);
    kept_attributes_[r.host_path] = attributes & kKeptAttributes;
    return 0;
}

std::optional<Drives::Space> Drives::space(int drive) const {
    if (!mounted(drive)) return std::nullopt;
    std::error_code ec;
    const fs::space_info info = fs::space(drives_[drive].root, ec);
    Space out;
    out.sectors_per_cluster = kSectorsPerCluster;
    out.bytes_per_sector = kBytesPerSector;
    if (!ec) {
        out.free_clusters =
            static_cast<uint16_t>(std::min(info.available / kClusterBytes, kMaxClusters));
        out.total_clusters =
            static_cast<uint16_t>(std::min(info.capacity / kClusterBytes, kMaxClusters));
    }
    return out;
}

std::string Drives::padded_name(const std::string& dos_name) {
    std::string out(11, ' ');
    if (dos_name == "." || dos_name == "..") return out.replace(0, dos_name.size(), dos_name);
    const auto dot = dos_name.find('.');
    const std::string base = dos_name.substr(0, std::min<size_t>(dot, 8));
    out.replace(0, base.size(), base);
    if (dot != std::string::npos) {
        const std::string ext = dos_name.substr(dot + 1, 3);
        out.replace(8, ext.size(), ext);
    }
    return out;
}

bool Drives::matches(const std::string& pattern, const std::string& dos_name) {
    const std::string name = padded_name(dos_name);
    for (size_t i = 0; i < 11; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    }
    return true;
}

std::variant<Drives::SearchTarget, uint16_t> Drives::search_target(
    const std::string& dos_path) const {
    const auto cut = dos_path.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? "" : dos_path.substr(0, cut + 1);
    std::string name = dos_path.substr(cut == std::string::npos ? 0 : cut + 1);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.empty()) return uint16_t{kDosNoMoreFiles};
    // The folder: "X:\DIR\" is the folder DIR, "X:" the drive's current one.
    std::string folder_path = folder;
    if (folder_path.size() > 1 && (folder_path.back() == '\\' || folder_path.back() == '/') &&
        folder_path[folder_path.size() - 2] != ':')
        folder_path.pop_back();
    auto resolved = resolve(folder_path, true);
    if (auto* error = std::get_if<uint16_t>(&resolved))
        return *error == kDosInvalidDrive ? *error : uint16_t{kDosPathNotFound};
    const auto& r = std::get<ResolvedPath>(resolved);
    std::error_code ec;
    if (!fs::is_directory(r.host_path, ec)) return uint16_t{kDosPathNotFound};

    // The pattern in entry form: '*' fills the rest of its field with '?',
    // characters beyond a field's width are ignored.
    SearchTarget target;
    target.drive = r.drive;
    target.folder = r.host_path;
    target.root = r.dos_path.size() <= 3;
    target.pattern = std::string(11, ' ');
    if (name == "." || name == "..") {
        target.pattern.replace(0, name.size(), name);
        return target;
    }
    const auto dot = name.find('.');
    const std::string parts[2] = {name.substr(0, dot),
                                  dot == std::string::npos ? "" : name.substr(dot + 1)};
    const size_t widths[2] = {8, 3};
    size_t at = 0;
    for (int field = 0; field < 2; ++field) {
        for (size_t i = 0; i < widths[field]; ++i) {
            if (i < parts[field].size() && parts[field][i] == '*') {
                std::fill_n(target.pattern.begin() + static_cast<std::ptrdiff_t>(at + i),
                            widths[field] - i, '?');
                break;
            }
            if (i < parts[field].size()) target.pattern[at + i] = parts[field][i];
        }
        at += widths[field];
    }
    return target;
}

}  // namespace zin::pc
