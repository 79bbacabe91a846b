#include "pc/drives.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <system_error>

namespace zin::pc {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Bytes from 80h up are accepted as they are. The dot is not among the valid characters, so
// callers must split off the extension first.
bool valid_short_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return true;
    if (std::isalnum(u)) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// Empty components vanish, so doubled, leading and trailing separators have no effect.
std::vector<std::string> split_components(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// A host name that is not a valid 8.3 name gets BASE~N.EXT with the first
// six (or fewer) valid characters of its base and three of its extension.
std::string alias_stem(const std::string& host_name, std::string& extension) {
    std::string base = host_name;
    extension.clear();
    // The last dot starts the extension, except at position 0: .profile has none and gives the
    // stem PROFIL, while a.b.txt gives AB and TXT.
    if (const auto dot = host_name.rfind('.'); dot != std::string::npos && dot > 0) {
        base = host_name.substr(0, dot);
        for (char c : host_name.substr(dot + 1)) {
            const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (valid_short_char(u) && extension.size() < 3) extension.push_back(u);
        }
    }
    std::string stem;
    for (char c : base) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (valid_short_char(u) && stem.size() < 6) stem.push_back(u);
    }
    if (stem.empty()) stem = "FILE";
    return stem;
}

// A name as DOS reads it: the base cut to eight characters and the
// extension to three.
std::string short_form(const std::string& name) {
    if (name == "." || name == "..") return name;
    const auto dot = name.find('.');
    if (dot == std::string::npos) return name.substr(0, 8);
    const std::string ext = name.substr(dot + 1);
    // A second dot leaves the name as it is, for the check to refuse.
    if (ext.find('.') != std::string::npos) return name;
    return name.substr(0, std::min<size_t>(dot, 8)) + "." + ext.substr(0, 3);
}

}  // namespace

// Expects an upper-cased name, since lower-case letters make it invalid. A trailing dot, a second
// dot or an empty base is refused too.
bool Drives::is_valid_short_name(const std::string& name) {
    if (name == "." || name == "..") return true;
    const auto dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (ext.find('.') != std::string::npos) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (char c : base + ext) {
        if (!valid_short_char(c)) return false;
        if (std::islower(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool Drives::is_device_name(const std::string& name) {
    static constexpr std::string_view kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$",
                                                    "COM1", "COM2", "COM3", "COM4", "LPT1",
                                                    "LPT2", "LPT3", "LPT4"};
    const std::string base = name.substr(0, name.find('.'));
    return std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices);
}

int Drives::drive_of_host(const fs::path& host) const {
    int best = -1;
    size_t best_length = 0;
    for (int d = 0; d < kDriveCount; ++d) {
        if (!mounted(d)) continue;
        const fs::path rel = host.lexically_relative(drives_[d].root);
        if (rel.empty() || *rel.begin() == "..") continue;
        const size_t length = drives_[d].root.native().size();
        if (best < 0 || length > best_length) {
            best = d;
            best_length = length;
        }
    }
    return best;
}

std::vector<Drives::Entry> Drives::list_folder(const fs::path& folder) const {
    const int drive = drive_of_host(folder);
    std::vector<std::string> present;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (drive >= 0 && !inside_root(drive, entry.path())) continue;
        present.push_back(entry.path().filename().string());
    }
    std::sort(present.begin(), present.end());

    // Names given earlier keep their holders while these are present; a
    // name whose holder is gone is free again.
    auto& given = names_[folder];
    for (auto it = given.begin(); it != given.end();) {
        it = std::binary_search(present.begin(), present.end(), it->first) ? std::next(it)
                                                                           : given.erase(it);
    }
    std::map<std::string, bool> taken;
    for (const auto& [host, dos] : given) taken[dos] = true;
    // New host names that are valid 8.3 names once upper-cased keep them
    // (the first to claim one wins it); the others get aliases.
    std::vector<const std::string*> need_alias;
    for (const auto& name : present) {
        if (given.count(name)) continue;
        const std::string up = upper(name);
        if (is_valid_short_name(up) && !is_device_name(up) && up != "." && up != ".." &&
            !taken[up]) {
            taken[up] = true;
            given[name] = up;
        } else {
            need_alias.push_back(&name);
        }
    }
    for (const std::string* name : need_alias) {
        std::string ext;
        const std::string stem = alias_stem(*name, ext);
        for (int n = 1; n < 100000; ++n) {
            const std::string tail = "~" + std::to_string(n);
            std::string candidate =
                stem.substr(0, std::min<size_t>(stem.size(), 8 - tail.size())) + tail;
            if (!ext.empty()) candidate += "." + ext;
            if (!taken[candidate]) {
                taken[candidate] = true;
                given[*name] = candidate;
                break;
            }
        }
    }
    std::vector<Entry> entries;
    for (const auto& name : present) {
        if (auto it = given.find(name); it != given.end()) entries.push_back({it->second, name});
    }
    return entries;
}

bool Drives::mount(int drive, const fs::path& host_folder) {
    if (drive < 0 || drive >= kDriveCount) return false;
    std::error_code ec;
    // inside_root and dos_path_of compare resolved paths with this root, so links in it must be
    // resolved here.
    const fs::path canonical = fs::canonical(host_folder, ec);
    if (ec || !fs::is_directory(canonical, ec)) return false;
    drives_[drive].root = canonical;
    drives_[drive].cwd.clear();
    return true;
}

bool Drives::mounted(int drive) const {
    return drive >= 0 && drive < kDriveCount && !drives_[drive].root.empty();
}

int Drives::next_free_drive() const {
    for (int d = 2; d < kDriveCount; ++d)
        if (!mounted(d)) return d;
    return -1;
}

bool Drives::set_current_drive(int drive) {
    if (!mounted(drive)) return false;
    current_ = drive;
    return true;
}

// Links are followed one at a time (also a link whose target does not
// exist yet, which creating a file would follow) before the result is
// compared with the root.
bool Drives::inside_root(int drive, const fs::path& host) const {
    constexpr int kMaxLinks = 40;
    std::error_code ec;
    fs::path p = host;
    for (int links = 0; fs::is_symlink(fs::symlink_status(p, ec)); ++links) {
        if (links == kMaxLinks) return false;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) return false;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    const fs::path real = fs::weakly_canonical(p, ec);
    if (ec) return false;
    const fs::path& root = drives_[drive].root;
    auto r = root.begin();
    auto h = real.begin();
    for (; r != root.end(); ++r, ++h) {
        if (h == real.end() || *r != *h) return false;
    }
    return true;
}

std::variant<ResolvedPath, uint16_t> Drives::resolve(const std::string& path,
                                                     bool must_exist) const {
    std::string rest = path;
    int drive = current_;
    if (rest.size() >= 2 && rest[1] == ':') {
        const int letter = std::toupper(static_cast<unsigned char>(rest[0]));
        if (letter < 'A' || letter > 'Z') return uint16_t{kDosInvalidDrive};
        drive = letter - 'A';
        rest = rest.substr(2);
    }
    if (!mounted(drive)) return uint16_t{kDosInvalidDrive};
    std::vector<std::string> parts;
    if (rest.empty() || (rest[0] != '\\' && rest[0] != '/'))
        parts = split_components(drives_[drive].cwd);
    for (const std::string& part : split_components(rest)) {
        const std::string up = short_form(upper(part));
        if (up == ".") continue;
        if (up == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(up);
    }
    ResolvedPath out;
    out.drive = drive;
    out.dos_path = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    fs::path host = drives_[drive].root;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string& want = parts[i];
        if (i) out.dos_path += "\\";
        out.dos_path += want;
        // A device name is never a host entry; a name DOS refuses never
        // matches one.
        if (is_device_name(want)) return uint16_t{last ? kDosAccessDenied : kDosPathNotFound};
        if (!is_valid_short_name(want))
            return uint16_t{last && must_exist ? kDosFileNotFound : kDosPathNotFound};
        std::optional<std::string> found;
        for (const Entry& entry : list_folder(host)) {
            if (entry.dos_name == want) {
                found = entry.host_name;
                break;
            }
        }
        if (!found) {
            if (!last) return uint16_t{kDosPathNotFound};
            if (must_exist) return uint16_t{kDosFileNotFound};
            host /= want;
            // Whatever the host holds under that very name (a link hidden
            // because it leads outside, a name that differs only in case on
            // a host that ignores case) is never created through.
            std::error_code ec;
            if (fs::exists(fs::symlink_status(host, ec)) || !inside_root(drive, host))
                return uint16_t{kDosAccessDenied};
            out.host_path = host;
            out.exists = false;
            return out;
        }
        host /= *found;
        if (!inside_root(drive, host)) return uint16_t{last ? kDosFileNotFound : kDosPathNotFound};
        std::error_code ec;
        if (!last && !fs::is_directory(host, ec)) return uint16_t{kDosPathNotFound};
    }
    out.host_path = host;
    out.exists = true;
    return out;
}

uint16_t Drives::change_folder(const std::string& path) {
    auto resolved = resolve(path, true);
    if (auto* error = std::get_if<uint16_t>(&resolved))
        return *error == kDosInvalidDrive ? *error : uint16_t{kDosPathNotFound};
    const auto& r = std::get<ResolvedPath>(resolved);
    std::error_code ec;
    if (!fs::is_directory(r.host_path, ec)) return kDosPathNotFound;
    // The current folder has to fit the 64-byte answer of 47h.
    if (r.dos_path.size() - 3 > kMaxFolderLength) return kDosPathNotFound;
    drives_[r.drive].cwd = r.dos_path.substr(3);
    return 0;
}

// Tries the drives in letter order and returns the first match, so a folder mounted twice is
// reported under the lower letter.
std::optional<std::string> Drives::dos_path_of(const fs::path& host_file) const {
    std::error_code ec;
    const fs::path file = fs::canonical(host_file, ec);
    if (ec) return std::nullopt;
    for (int d = 0; d < kDriveCount; ++d) {
        if (!mounted(d)) continue;
        const fs::path& root = drives_[d].root;
        const fs::path rel = file.lexically_relative(root);
        // A relative path that begins with .. lies outside this drive's root.
        if (rel.empty() || *rel.begin() == "..") continue;
        std::string dos = std::string(1, static_cast<char>('A' + d)) + ":";
        fs::path folder = root;
        bool ok = true;
        for (const auto& component : rel) {
            std::optional<std::string> name;
            // Each component needs its DOS name looked up in its own folder, because aliases
            // depend on the other entries there.
            for (const Entry& entry : list_folder(folder)) {
                if (entry.host_name == component.string()) {
                    name = entry.dos_name;
                    break;
                }
            }
            if (!name) {
                ok = false;
                break;
            }
            dos += "\\" + *name;
            folder /= component;
        }
        if (ok) return dos;
    }
    return std::nullopt;
}

}  // namespace zin::pc
