// The directory services of the virtual DOS (drives mapped to host folders)
// and the directory opcodes on top of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "data/state.h"
#include "data/string_heap.h"
#include "dos/directory_opcodes.h"
#include "dos/path_buffer.h"
#include "pc/dos_kernel.h"
#include "pc/virtual_pc.h"
#include "support/handler_fixture.h"

namespace zin::pc {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kScratch = 0x3000;  // paths at 3000:0000 and 3000:0100
constexpr uint16_t kDtaSegment = 0x4000;

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// searched or stamped right after the call.
void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Sets a host file's modification time to a local date and time.
void set_local_time(const fs::path& file, int year, int month, int day, int hour, int minute,
                    int second) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so July 1994 is stored as 94 and 6.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // With -1 mktime finds out itself whether summer time applied on that date; a fixed 0 could
    // move a July time by an hour.
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
}

// Everything the host holds below a folder: names, contents and write
// permission, so that a test can see that nothing outside a drive changed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // The map sorts by relative path, so two snapshots compare equal whatever order the host lists
    // its entries in.
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error_code overload does not throw: a folder that cannot be opened gives the end
    // iterator at once and thus an empty map.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        std::string what;
        // The link test has to come first, because is_directory follows links and would report
        // c/link as a folder. A link is recorded by its target text, so one that was redirected
        // shows up as a difference.
        if (fs::is_symlink(fs::symlink_status(p))) {
            what = "link " + fs::read_symlink(p).string();
            it.disable_recursion_pending();
        } else if (fs::is_directory(p)) {
            what = "folder";
        } else {
            std::ifstream in(p, std::ios::binary);
            what.assign(std::istreambuf_iterator<char>(in), {});
        }
        // symlink_status looks at the entry itself, not at what a link points to. A file holding
        // "hello" without the owner's write permission is recorded as "hello read-only".
        const bool writable =
            (fs::symlink_status(p).permissions() & fs::perms::owner_write) != fs::perms::none;
        out[p.lexically_relative(folder).string()] = what + (writable ? "" : " read-only");
    }
    return out;
}

// A temporary tree: c/ is drive C:, d/ drive D:, outside/ lies beside them.
class DirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs running side by side in separate trees, and
        // remove_all clears what an earlier run with the same id may have left.
        root = fs::temp_directory_path() / ("zinrun-dirs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "c" / "Sub" / "Deeper");
        fs::create_directories(root / "d");
        fs::create_directories(root / "outside");
        write_text(root / "c" / "readme.txt", "hello");
        write_text(root / "c" / "Sub" / "DATA.BIN", "0123456789");
        write_text(root / "outside" / "secret.txt", "secret");
        // Four ways out of the drive by host links: to a folder, to a file, to the tree's own
        // root, and to a file that does not exist. Writing through the last one would create
        // outside/made.txt.
        fs::create_symlink(root / "outside", root / "c" / "link");
        fs::create_symlink(root / "outside" / "secret.txt", root / "c" / "filelink.txt");
        fs::create_symlink(root, root / "c" / "up");
        fs::create_symlink(root / "outside" / "made.txt", root / "c" / "dangle.txt");
        PcConfig config;
        // Drives are numbered from 0 for A: here, so 2 is C: and 3 is D:.
        config.drives.emplace_back(2, root / "c");
        config.drives.emplace_back(3, root / "d");
        pc = std::make_unique<VirtualPc>(config);
        pc->dos().create_process("C:\\P.EXE", "", {}, 16);
        // INT 21h function 1Ah sets the disk transfer area to DS:DX. Find first and find next put
        // their results there, and dta_name reads them back, so this has to come before the first
        // search.
        Regs r;
        r.ax = 0x1A00;
        r.ds = kDtaSegment;
        pc->int86(0x21, r);
    }
    void TearDown() override {
        std::error_code ec;
        // Tests take the write permission away from some files, so the owner's rights are given
        // back before the tree is deleted. Links are skipped because permissions acts on their
        // target, and dangle.txt has none.
        for (const auto& entry : fs::recursive_directory_iterator(root, ec))
            if (!fs::is_symlink(entry.symlink_status()))
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root);
    }

    void put(uint16_t offset, const std::string& text) {
        // DOS takes path names as zero-terminated strings, so the zero is written along with the
        // text.
        const std::string z = text + '\0';
        pc->memory().write_block(FarPtr(kScratch, offset).linear(),
                                 std::span(reinterpret_cast<const uint8_t*>(z.data()), z.size()));
    }
    // INT 21h with DS:DX at `path` and ES:DI at `second`.
    Regs dos(uint16_t ax, const std::string& path = "", uint16_t cx = 0,
             const std::string& second = "") {
        // Both strings are written on each call, so a left-out argument is an empty name in memory
        // and not the one from the call before. Find next can go through here too, since its state
        // lies in the transfer area and not in these buffers.
        put(0, path);
        put(0x100, second);
        Regs r;
        r.ax = ax;
        r.cx = cx;
        r.ds = kScratch;
        r.es = kScratch;
        r.di = 0x100;
        // DX is not set here; the path lies at offset 0, where DS:DX points with the register's
        // starting value.
        pc->int86(0x21, r);
        return r;
    }
    // The error code of a call, 0 when it succeeded.
    uint16_t error_of(uint16_t ax, const std::string& path, uint16_t cx = 0,
                      const std::string& second = "") {
        const Regs r = dos(ax, path, cx, second);
        // Carry alone tells a failure. After a successful call AX may hold a result, such as the
        // handle from 3Dh, which must not be taken for an error code.
        return r.carry() ? r.ax : 0;
    }
    std::string dta_name() {
        std::string name;
        // Thirteen bytes hold the longest name: eight characters, a dot, three characters and the
        // closing zero. The bound also ends the loop if no zero turns up.
        for (uint16_t i = 0; i < 13; ++i) {
            const uint8_t c = pc->memory().read8(FarPtr(kDtaSegment, dta::kName + i));
            if (!c) break;
            name.push_back(static_cast<char>(c));
        }
        return name;
    }
    // Every name a search finds, in order.
    std::vector<std::string> found(const std::string& pattern, uint16_t attributes,
                                   uint16_t* error = nullptr) {
        std::vector<std::string> names;
        Regs r = dos(0x4E00, pattern, attributes);
        // The reported error is that of find first. The no-more-files error that ends the loop
        // below is the normal end of a search and is not passed on.
        if (error) *error = r.carry() ? r.ax : 0;
        while (!r.carry()) {
            // The name is copied out before find next, which overwrites it in the same transfer
            // area.
            names.push_back(dta_name());
            r = dos(0x4F00);
        }
        return names;
    }

    fs::path root;
    std::unique_ptr<VirtualPc> pc;
};

using Names = std::vector<std::string>;

// ---- confinement ----

TEST_F(DirectoryTest, HostilePathsNeverReachOutsideTheDrive) {
    // Both snapshots are taken before the first call. The one of outside must match exactly at the
    // end; the one of the whole tree is compared without the contents of c/, which the calls may
    // change.
    const auto outside_before = snapshot(root / "outside");
    const auto top_before = snapshot(root);
    // Sixty steps up from a folder one level deep would climb far above the root if they were
    // passed to the host as they are.
    std::string too_long = "C:\\SUB\\";
    for (int i = 0; i < 60; ++i) too_long += "..\\";
    too_long += "OUTSIDE\\SECRET.TXT";
    struct Case {
        std::string path;
        uint16_t open_error;  // 3Dh; 0: any failure
        uint16_t find_error;  // 4Eh with every attribute
        bool device = false;  // names a device: 3Dh and 3Ch open it, no host file
    };
    // The two codes tell where the lookup failed: a name missing from an existing folder is file
    // not found, a missing folder on the way is path not found. So C:\..\SECRET.TXT fails as a
    // file the root lacks, and C:\..\OUTSIDE\SECRET.TXT as a folder it lacks. Names that run
    // through a host link get the same codes as missing ones.
    const Case cases[] = {
        {"..\\..\\SECRET.TXT", kDosFileNotFound, kDosFileNotFound},
        {"C:\\..\\SECRET.TXT", kDosFileNotFound, kDosFileNotFound},
        {"C:\\..\\OUTSIDE\\SECRET.TXT", kDosPathNotFound, kDosPathNotFound},
        {"\\..\\..\\OUTSIDE\\SECRET.TXT", kDosPathNotFound, kDosPathNotFound},
        {"C:\\SUB\\..\\..\\..\\OUTSIDE\\SECRET.TXT", kDosPathNotFound, kDosPathNotFound},
        {(root / "outside" / "secret.txt").string(), kDosPathNotFound, kDosPathNotFound},
        {"C:" + (root / "outside" / "secret.txt").string(), kDosPathNotFound, kDosPathNotFound},
        {"C:\\LINK\\SECRET.TXT", kDosPathNotFound, kDosPathNotFound},
        {"C:\\UP\\OUTSIDE\\SECRET.TXT", kDosPathNotFound, kDosPathNotFound},
        {"C:\\FILELINK.TXT", kDosFileNotFound, kDosFileNotFound},
        {"C:\\DANGLE.TXT", kDosFileNotFound, kDosFileNotFound},
        {"C:\\OUTSID~1\\SECRET.TXT", kDosPathNotFound, kDosPathNotFound},
        {"CON", 0, kDosFileNotFound, true},
        {"C:\\SUB\\NUL.TXT", 0, kDosFileNotFound, true},
        {"LPT1\\SECRET.TXT", kDosPathNotFound, kDosPathNotFound},
        {"C:\\SECRETSECRETSECRET.TXTTXT", kDosFileNotFound, kDosFileNotFound},
        {too_long, 0, kDosPathNotFound},
        {"Q:\\SECRET.TXT", kDosInvalidDrive, kDosInvalidDrive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Regs opened = dos(0x3D00, c.path);
        if (c.device) {
            ASSERT_FALSE(opened.carry());
            // Function 4400h returns the device information of a handle in DX. Bit 7 is set for a
            // character device and clear for a disk file, so this proves that no host file was
            // opened.
            Regs info;
            info.ax = 0x4400;
            info.bx = opened.ax;
            pc->int86(0x21, info);
            EXPECT_TRUE(info.dx & 0x80) << "a character device";
            Regs close;
            close.ax = 0x3E00;
            close.bx = opened.ax;
            pc->int86(0x21, close);
        } else {
            EXPECT_TRUE(opened.carry());
        }
        if (c.open_error) {
            EXPECT_EQ(opened.ax, c.open_error);
        }
        // Mask 16h is hidden (2), system (4) and directory (10h), so an entry is not missed merely
        // because it is a folder or hidden.
        EXPECT_EQ(error_of(0x4E00, c.path, 0x16), c.find_error);
        // Nothing may act outside: making, removing, entering, attributes,
        // deleting, and renaming in both directions.
        (void)dos(0x3900, c.path);
        (void)dos(0x3A00, c.path);
        // If entering worked, the root is made current again, because later cases such as CON are
        // relative and would otherwise start from another folder.
        if (!dos(0x3B00, c.path).carry()) (void)dos(0x3B00, "C:\\");
        (void)dos(0x4301, c.path, kAttrReadOnly);
        (void)dos(0x4300, c.path);
        (void)dos(0x4100, c.path);
        // A rename that succeeds has moved README.TXT to a place inside the drive. It must be
        // moved back, or the following cases would have no source file and this check would no
        // longer test anything.
        if (!dos(0x5600, "C:\\README.TXT", 0, c.path).carry()) {
            ASSERT_EQ(error_of(0x5600, c.path, 0, "C:\\README.TXT"), 0);
        }
        (void)dos(0x5600, c.path, 0, "C:\\STOLEN.TXT");
        // Function 3Ch may well succeed for a name that ends up inside the drive. The handle is
        // then closed and the file deleted, so the next case finds the folder as before; a device
        // leaves no file to delete.
        if (const Regs made = dos(0x3C00, c.path); !made.carry()) {
            Regs close;
            close.ax = 0x3E00;
            close.bx = made.ax;
            pc->int86(0x21, close);
            if (!c.device) {
                EXPECT_EQ(error_of(0x4100, c.path), 0);
            }
        }
    }
    EXPECT_EQ(snapshot(root / "outside"), outside_before);
    // Entries below c/ are dropped from both maps, since the calls work on them legitimately. The
    // link c/up stays in, to show that it still points to the root, and so do c itself, d and
    // outside. erase returns the next iterator, so the loop header has no step of its own.
    auto top_after = snapshot(root);
    for (auto it = top_after.begin(); it != top_after.end();)
        it = it->first.starts_with("c/") && it->first != "c/up" ? top_after.erase(it)
                                                                : std::next(it);
    auto top_expected = top_before;
    for (auto it = top_expected.begin(); it != top_expected.end();)
        it = it->first.starts_with("c/") && it->first != "c/up" ? top_expected.erase(it)
                                                                : std::next(it);
    EXPECT_EQ(top_after, top_expected);
    // STOLEN.TXT would exist if one of the hostile names had been accepted as the source of a
    // rename.
    EXPECT_FALSE(fs::exists(root / "c" / "STOLEN.TXT"));
    // Being renamed away and back gives the host file an upper-case name, so either spelling is
    // accepted.
    EXPECT_TRUE(fs::exists(root / "c" / "readme.txt") || fs::exists(root / "c" / "README.TXT"));
}

TEST_F(DirectoryTest, LinksLeadingOutsideAreNotListed) {
    // The four links are left out even with a mask that admits folders and hidden entries. The
    // order follows the host names by byte value: Sub comes before readme.txt because S (53h) is
    // below r (72h).
    EXPECT_EQ(found("*.*", 0x16), (Names{"SUB", "README.TXT"}));
}

// ---- names ----

TEST_F(DirectoryTest, ShortNamesStayWithTheirHostEntriesForTheRun) {
    write_text(root / "d" / "Long file name.txt", "1");
    write_text(root / "d" / "README.TXT", "2");
    // This first listing also hands out the short names, so it has to run before the later files
    // are written.
    EXPECT_EQ(found("D:\\*.*", 0), (Names{"LONGFI~1.TXT", "README.TXT"}));
    // Host entries appearing later take new names; the old ones keep theirs,
    // even where the new ones sort first or claim the same upper-case name.
    write_text(root / "d" / "Long file alpha.txt", "3");
    // README.TXT and Readme.txt can only lie side by side on a host file system that tells upper
    // from lower case.
    write_text(root / "d" / "Readme.txt", "4");
    // The listing is in the order of the host names, not of the short ones: alpha sorts before
    // name, so LONGFI~2.TXT comes ahead of LONGFI~1.TXT.
    EXPECT_EQ(found("D:\\*.*", 0),
              (Names{"LONGFI~2.TXT", "LONGFI~1.TXT", "README.TXT", "README~1.TXT"}));
    Regs opened = dos(0x3D00, "D:\\longfi~1.txt");
    ASSERT_FALSE(opened.carry());
    Regs read;
    read.ax = 0x3F00;
    read.bx = opened.ax;
    read.cx = 10;
    read.ds = 0x5000;
    // Function 3Fh reads up to CX bytes into DS:DX, here 5000:0000. The content "1" shows that the
    // alias still opens the file it was first given to, not the newer one with "3".
    pc->int86(0x21, read);
    EXPECT_EQ(pc->memory().read8(FarPtr(0x5000, 0)), '1');
    // A device name on the host is seen under an alias, never as the device.
    write_text(root / "d" / "nul", "5");
    // The pattern has wildcards because plain NUL would name the device.
    EXPECT_EQ(found("D:\\NUL*.*", 0), (Names{"NUL~1"}));
}

// ---- search ----

TEST_F(DirectoryTest, SearchMatchesWildcardsAndAttributes) {
    write_text(root / "d" / "A.TXT", "a");
    write_text(root / "d" / "AB.TXT", "ab");
    write_text(root / "d" / "B.DAT", "b");
    write_text(root / "d" / "NOEXT", "");
    // A leading dot makes a host file hidden for DOS, so it is listed only with the hidden bit in
    // the mask. Its alias HIDDEN~1 drops the dot.
    write_text(root / "d" / ".hidden", "h");
    fs::create_directory(root / "d" / "FOLDER");
    write_text(root / "d" / "FOLDER" / "IN.TXT", "in");
    struct Case {
        const char* pattern;
        uint16_t attributes;
        Names names;
        uint16_t error;
    };
    // Plain files are found with any of these masks but the volume one; folders and hidden files
    // need their bit. A pattern without a dot matches names without an extension, so * finds NOEXT
    // alone, while *.* finds names with and without one. A trailing backslash leaves no name to
    // search for, which is file not found and not a listing of the folder.
    const Case cases[] = {
        {"D:\\*.*", 0, {"A.TXT", "AB.TXT", "B.DAT", "NOEXT"}, 0},
        {"D:\\*.*", kAttrDirectory, {"A.TXT", "AB.TXT", "B.DAT", "FOLDER", "NOEXT"}, 0},
        {"D:\\*.*", kAttrHidden, {"HIDDEN~1", "A.TXT", "AB.TXT", "B.DAT", "NOEXT"}, 0},
        {"D:\\*.TXT", 0, {"A.TXT", "AB.TXT"}, 0},
        {"D:\\?.TXT", 0, {"A.TXT"}, 0},
        {"d:\\a*.t*", 0, {"A.TXT", "AB.TXT"}, 0},
        {"D:\\*", 0, {"NOEXT"}, 0},
        {"D:\\B.DAT", 0, {"B.DAT"}, 0},
        {"D:\\FOLDER", 0, {}, kDosFileNotFound},
        {"D:\\FOLDER\\*.*", kAttrDirectory, {".", "..", "IN.TXT"}, 0},
        {"D:\\FOLDER\\", kAttrDirectory, {}, kDosFileNotFound},
        {"D:\\*.*", kAttrVolume, {}, kDosFileNotFound},
        {"D:\\NOPE.*", 0, {}, kDosFileNotFound},
        {"D:\\NODIR\\*.*", 0, {}, kDosPathNotFound},
        {"E:\\*.*", 0, {}, kDosInvalidDrive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        uint16_t error = 0;
        // found fills error as it runs, so the two checks belong to the same search.
        EXPECT_EQ(found(c.pattern, c.attributes, &error), c.names);
        EXPECT_EQ(error, c.error);
    }
    // After the last entry find next keeps saying there are no more.
    EXPECT_EQ(dos(0x4F00).ax, kDosNoMoreFiles);
    EXPECT_TRUE(dos(0x4F00).carry());
}

TEST_F(DirectoryTest, FoundEntryCarriesAttributeTimeDateAndSize) {
    // 70000 does not fit into 16 bits, so the size is right only if its upper word is stored as
    // well.
    write_text(root / "d" / "STAMPED.TXT", std::string(70000, 'x'));
    set_local_time(root / "d" / "STAMPED.TXT", 1994, 7, 15, 13, 45, 31);
    fs::create_directory(root / "d" / "DIR");
    set_local_time(root / "d" / "DIR", 1975, 1, 1, 0, 0, 0);  // before 1980: held at 1980
    ASSERT_FALSE(dos(0x4E00, "D:\\STAMPED.TXT", 0).carry());
    auto& mem = pc->memory();
    EXPECT_EQ(mem.read8(FarPtr(kDtaSegment, dta::kAttribute)), kAttrArchive);
    // DOS packs the time as hour, minute and seconds halved, in 5, 6 and 5 bits. The 31 seconds
    // therefore become 15, which reads back as 30.
    EXPECT_EQ(mem.read16(FarPtr(kDtaSegment, dta::kTime)), (13 << 11) | (45 << 5) | 15);
    // The date holds years since 1980 in 7 bits, the month in 4 and the day in 5: 15 July 1994 is
    // 14, 7 and 15.
    EXPECT_EQ(mem.read16(FarPtr(kDtaSegment, dta::kDate)), ((1994 - 1980) << 9) | (7 << 5) | 15);
    EXPECT_EQ(mem.read32(FarPtr(kDtaSegment, dta::kSize)), 70000u);
    ASSERT_FALSE(dos(0x4E00, "D:\\DIR", kAttrDirectory).carry());
    EXPECT_EQ(mem.read8(FarPtr(kDtaSegment, dta::kAttribute)), kAttrDirectory);
    // Year 0, month 1, day 1 is 1 January 1980, the earliest date this format can hold.
    EXPECT_EQ(mem.read16(FarPtr(kDtaSegment, dta::kDate)), (1 << 5) | 1);
    EXPECT_EQ(mem.read32(FarPtr(kDtaSegment, dta::kSize)), 0u);
}

TEST_F(DirectoryTest, SearchGoesOnFromACopiedTransferArea) {
    write_text(root / "d" / "ONE", "");
    write_text(root / "d" / "TWO", "");
    write_text(root / "d" / "XYZ", "");
    ASSERT_FALSE(dos(0x4E00, "D:\\*", 0).carry());
    // The copy is taken while the search stands at ONE, before find next moves the original on to
    // TWO.
    std::vector<uint8_t> copy(dta::kLength);
    pc->memory().read_block(FarPtr(kDtaSegment, 0).linear(), copy);
    ASSERT_FALSE(dos(0x4F00).carry());
    EXPECT_EQ(dta_name(), "TWO");
    // A second transfer area holding the first one's state goes on from there.
    pc->memory().write_block(FarPtr(kDtaSegment, 0x100).linear(), copy);
    // The transfer area moves to 4000:0100, where the copy lies. Find next must give TWO a second
    // time; a position kept outside the area would give XYZ.
    Regs r;
    r.ax = 0x1A00;
    r.ds = kDtaSegment;
    r.dx = 0x100;
    pc->int86(0x21, r);
    ASSERT_FALSE(dos(0x4F00).carry());
    EXPECT_EQ(pc->memory().read8(FarPtr(kDtaSegment, 0x100 + dta::kName)), 'T');
}

// ---- directory services ----

TEST_F(DirectoryTest, FolderAndFileServicesReportDosErrors) {
    write_text(root / "c" / "Sub" / "LOCKED.TXT", "l");
    // Taking away the owner's write permission on the host is what makes the file read-only for
    // DOS.
    fs::permissions(root / "c" / "Sub" / "LOCKED.TXT", fs::perms::owner_write,
                    fs::perm_options::remove);
    struct Case {
        const char* what;
        uint16_t ax;
        const char* path;
        const char* second;
        uint16_t error;
    };
    // The cases run in order on one tree and build on each other: NEW is made first and later
    // receives READ.ME, and DEEPER must become DEEP2 before that is removed. A folder may get a
    // new name within its parent, but moving it to another one is refused, while a file may move
    // between folders of the same drive.
    const Case cases[] = {
        {"make", 0x3900, "C:\\NEW", "", 0},
        {"make an existing folder", 0x3900, "C:\\new", "", kDosAccessDenied},
        {"make over a file", 0x3900, "C:\\README.TXT", "", kDosAccessDenied},
        {"make in a missing folder", 0x3900, "C:\\NONE\\NEW", "", kDosPathNotFound},
        {"make with wildcards", 0x3900, "C:\\N*W", "", kDosPathNotFound},
        {"enter a file", 0x3B00, "C:\\README.TXT", "", kDosPathNotFound},
        {"enter a missing folder", 0x3B00, "C:\\NONE", "", kDosPathNotFound},
        {"remove a folder that holds entries", 0x3A00, "C:\\SUB", "", kDosAccessDenied},
        {"remove a file", 0x3A00, "C:\\README.TXT", "", kDosPathNotFound},
        {"remove a missing folder", 0x3A00, "C:\\NONE", "", kDosPathNotFound},
        {"remove the root", 0x3A00, "C:\\", "", kDosAccessDenied},
        {"delete a folder", 0x4100, "C:\\SUB", "", kDosAccessDenied},
        {"delete a read-only file", 0x4100, "C:\\SUB\\LOCKED.TXT", "", kDosAccessDenied},
        {"delete a missing file", 0x4100, "C:\\NONE.TXT", "", kDosFileNotFound},
        {"delete with wildcards", 0x4100, "C:\\*.TXT", "", kDosFileNotFound},
        {"rename onto an existing file", 0x5600, "C:\\README.TXT", "C:\\SUB\\DATA.BIN",
         kDosAccessDenied},
        {"rename a missing file", 0x5600, "C:\\NONE.TXT", "C:\\X.TXT", kDosFileNotFound},
        {"rename to another drive", 0x5600, "C:\\README.TXT", "D:\\README.TXT", kDosNotSameDevice},
        {"rename into a missing folder", 0x5600, "C:\\README.TXT", "C:\\NONE\\R.TXT",
         kDosPathNotFound},
        {"move a folder", 0x5600, "C:\\SUB\\DEEPER", "C:\\DEEPER", kDosAccessDenied},
        {"rename a folder where it is", 0x5600, "C:\\SUB\\DEEPER", "C:\\SUB\\DEEP2", 0},
        {"move a file into a folder", 0x5600, "C:\\README.TXT", "C:\\NEW\\READ.ME", 0},
        {"remove the emptied folder", 0x3A00, "C:\\SUB\\DEEP2", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_of(c.ax, c.path, 0, c.second), c.error);
    }
    EXPECT_TRUE(fs::is_directory(root / "c" / "NEW"));
    EXPECT_TRUE(fs::exists(root / "c" / "NEW" / "READ.ME"));
    // DEEP2 is gone after its removal, and LOCKED.TXT has survived the refused delete.
    EXPECT_FALSE(fs::exists(root / "c" / "Sub" / "DEEP2"));
    EXPECT_TRUE(fs::exists(root / "c" / "Sub" / "LOCKED.TXT"));
}

TEST_F(DirectoryTest, CurrentFoldersPerDrive) {
    // Function 47h takes the drive in DL, with 0 for the current one and 1 for A:, and writes the
    // folder to DS:SI without drive letter or leading backslash. The answer is at most 64 bytes
    // with its zero. The text returned counts only if the call succeeded.
    auto folder_of = [&](uint8_t drive, uint16_t* error = nullptr) {
        Regs r;
        r.ax = 0x4700;
        r.set_dl(drive);
        r.ds = kScratch;
        r.si = 0x200;
        pc->int86(0x21, r);
        if (error) *error = r.carry() ? r.ax : 0;
        std::string text;
        for (uint16_t i = 0; i < 64; ++i) {
            const uint8_t c = pc->memory().read8(FarPtr(kScratch, 0x200 + i));
            if (!c) break;
            text.push_back(static_cast<char>(c));
        }
        return text;
    };
    EXPECT_EQ(folder_of(0), "");
    EXPECT_EQ(error_of(0x3B00, "sub\\deeper"), 0);
    // Setting the folder of D: does not make D: current, so drive 0 still answers with the folder
    // of C:.
    EXPECT_EQ(error_of(0x3B00, "D:\\"), 0);
    EXPECT_EQ(folder_of(0), "SUB\\DEEPER");
    EXPECT_EQ(folder_of(3), "SUB\\DEEPER");
    EXPECT_EQ(folder_of(4), "");
    // The current folder cannot be removed, nor renamed with what holds it.
    EXPECT_EQ(error_of(0x3A00, "C:\\SUB\\DEEPER"), kDosCurrentDirectory);
    EXPECT_EQ(error_of(0x5600, "C:\\SUB", 0, "C:\\OTHER"), kDosAccessDenied);
    // Relative names start from the current folder of their drive.
    EXPECT_EQ(error_of(0x3900, "C:INNER"), 0);
    EXPECT_TRUE(fs::is_directory(root / "c" / "Sub" / "Deeper" / "INNER"));
    // Drive selection: an unmapped drive is ignored.
    Regs select;
    // Function 0Eh numbers drives from 0, so 3 is D: here, while for folder_of 3 is C: and 4 is
    // D:.
    select.ax = 0x0E00;
    select.set_dl(3);
    pc->int86(0x21, select);
    // The call answers in AL with the number of drives, not with the one selected.
    EXPECT_EQ(select.al(), Drives::kDriveCount);
    select.ax = 0x0E00;
    select.set_dl(20);
    pc->int86(0x21, select);
    Regs current;
    current.ax = 0x1900;
    pc->int86(0x21, current);
    // Function 19h also counts from 0: still D:, so the request for drive 20 changed nothing.
    EXPECT_EQ(current.al(), 3);
    uint16_t error = 0;
    folder_of(20, &error);
    EXPECT_EQ(error, kDosInvalidDrive);
    // A folder deeper than the 63 characters of the answer is never made.
    std::string deep = "C:\\";
    for (int i = 0; i < 7; ++i) {
        deep += "ABCDEFGH";
        const uint16_t made = error_of(0x3900, deep);
        EXPECT_EQ(made, deep.size() - 3 > Drives::kMaxFolderLength ? kDosPathNotFound : 0) << deep;
        deep += "\\";
    }
}

TEST_F(DirectoryTest, AttributesAreReadAndSet) {
    // Errors come back negated, so an error code cannot be mistaken for an attribute set in the
    // same number range.
    auto attributes = [&](const std::string& path) {
        const Regs r = dos(0x4300, path);
        return r.carry() ? -static_cast<int>(r.ax) : static_cast<int>(r.cx);
    };
    EXPECT_EQ(attributes("C:\\README.TXT"), kAttrArchive);
    EXPECT_EQ(attributes("C:\\SUB"), kAttrDirectory);
    EXPECT_EQ(attributes("C:\\NONE"), -kDosFileNotFound);
    // The root has no directory entry of its own, so it has no attributes to report.
    EXPECT_EQ(attributes("C:\\"), -kDosFileNotFound);
    EXPECT_EQ(error_of(0x4301, "C:\\README.TXT", kAttrReadOnly | kAttrHidden), 0);
    // The given set replaces the old one: the archive bit from the first reading is gone.
    EXPECT_EQ(attributes("C:\\README.TXT"), kAttrReadOnly | kAttrHidden);
    // The read-only bit reaches the host file as a missing write permission.
    EXPECT_EQ(fs::status(root / "c" / "readme.txt").permissions() & fs::perms::owner_write,
              fs::perms::none);
    // Hidden entries are found only when asked for; read-only ones refuse
    // deletion.
    EXPECT_EQ(found("C:\\*.TXT", 0), Names{});
    EXPECT_EQ(found("C:\\*.TXT", kAttrHidden), Names{"README.TXT"});
    EXPECT_EQ(error_of(0x4100, "C:\\README.TXT"), kDosAccessDenied);
    // Directory and volume are not attributes a program may set, and trying it is refused.
    EXPECT_EQ(error_of(0x4301, "C:\\README.TXT", kAttrDirectory), kDosAccessDenied);
    EXPECT_EQ(error_of(0x4301, "C:\\README.TXT", kAttrVolume), kDosAccessDenied);
    // Function 43h knows 0 for reading and 1 for setting; 2 is an invalid function.
    EXPECT_EQ(dos(0x4302, "C:\\README.TXT").ax, kDosInvalidFunction);
    // Renaming takes the kept attributes along.
    EXPECT_EQ(error_of(0x4301, "C:\\README.TXT", kAttrSystem), 0);
    EXPECT_EQ(error_of(0x5600, "C:\\README.TXT", 0, "C:\\SUB\\R.TXT"), 0);
    EXPECT_EQ(attributes("C:\\SUB\\R.TXT"), kAttrSystem);
    EXPECT_EQ(error_of(0x4100, "C:\\SUB\\R.TXT"), 0);
}

TEST_F(DirectoryTest, FreeSpaceIsTheHostsCappedToWhatDosCounts) {
    Regs r;
    r.ax = 0x3600;
    r.set_dl(0);
    pc->int86(0x21, r);
    // Function 36h returns sectors per cluster in AX, free clusters in BX, bytes per sector in CX
    // and all clusters in DX. 64 sectors of 512 bytes make the 32768-byte cluster used below.
    EXPECT_EQ(r.ax, 64);
    EXPECT_EQ(r.cx, 512);
    const fs::space_info host = fs::space(root / "c");
    // The counts are 16-bit registers, so larger disks are held at FFFFh, which is 65535 * 32768
    // bytes, just under 2 GiB.
    const uint64_t clusters = std::min<uint64_t>(host.available / 32768, 0xFFFF);
    // Other programs may use the disk between the two readings, so a difference of 64 clusters (2
    // MiB) is allowed.
    EXPECT_NEAR(r.bx, static_cast<double>(clusters), 64.0);
    EXPECT_EQ(r.dx, std::min<uint64_t>(host.capacity / 32768, 0xFFFF));
    EXPECT_LE(r.bx, r.dx);
    r.ax = 0x3600;
    r.set_dl(9);  // I: is not mapped
    pc->int86(0x21, r);
    // FFFFh in AX is how this function reports an invalid drive; it is not a cluster size.
    EXPECT_EQ(r.ax, 0xFFFF);
}

// ---- the opcodes ----

class DirectoryOpcodeTest : public zin::testing::HandlerTest {
  protected:
    DirectoryOpcodeTest() {
        root = fs::temp_directory_path() / ("zinrun-dirops-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "c" / "SUB");
        fs::create_directories(root / "d");
        write_text(root / "c" / "A.TXT", "");
        set_local_time(root / "c" / "A.TXT", 1994, 7, 5, 13, 45, 31);
        write_text(root / "c" / "BIG.DAT", std::string(1234567, 'b'));
        set_local_time(root / "c" / "BIG.DAT", 2001, 12, 31, 23, 59, 58);
        { std::ofstream(root / "c" / "HUGE.DAT"); }
        // The file gets its length without 12 MB being written. Resizing changes the modification
        // time, so the time is set afterwards.
        fs::resize_file(root / "c" / "HUGE.DAT", 12345678);
        set_local_time(root / "c" / "HUGE.DAT", 2020, 2, 29, 0, 0, 0);
        set_local_time(root / "c" / "SUB", 1999, 1, 2, 3, 4, 6);
        // The fixture's machine already exists, so the folders are mounted into it here and not
        // passed in a configuration.
        pc_.dos().drives().mount(2, root / "c");
        pc_.dos().drives().mount(3, root / "d");
        // Each byte the machine prints on the screen is collected in echoed, which is how listed
        // gets the output of a listing.
        echo_ = pc_.attach_screen_echo(
            [this](uint8_t byte) { echoed.push_back(static_cast<char>(byte)); });
    }
    ~DirectoryOpcodeTest() override { fs::remove_all(root); }

    void push(const std::string& text) { data::push_temp_string(m, text); }
    // This reads the string in the top stack slot and leaves the slot there; the caller drops it.
    std::string top_string() { return data::string_copy(m, data::slot_string(m)); }
    // Runs a listing opcode and returns what it printed. Output from before is cleared first, and
    // the stack must be empty afterwards, as the opcode takes its path and leaves no result.
    std::string listed(interp::Op op, const std::string& path) {
        echoed.clear();
        push(path);
        run(op);
        EXPECT_EQ(depth(), 0);
        return echoed;
    }

    fs::path root;
    std::string echoed;
    // Members are destroyed in reverse order, so the subscription goes before echoed, the string
    // its callback writes to.
    Subscription echo_;
};

TEST_F(DirectoryOpcodeTest, ListingsPrintNamesOrDetails) {
    using interp::Op;
    EXPECT_EQ(listed(Op::list_files, "C:\\"), "A.TXT\r\nBIG.DAT\r\nHUGE.DAT\r\n");
    // Without a backslash after the drive the pattern is relative to the current folder of C:,
    // which is still the root here.
    EXPECT_EQ(listed(Op::list_files, "C:*.DAT"), "BIG.DAT\r\nHUGE.DAT\r\n");
    EXPECT_EQ(listed(Op::list_files, "C:\\NONE.*"), "");
    // A star marks a folder and a blank a file. Sizes are right-aligned to seven digits; the eight
    // of HUGE.DAT are printed in full and push the rest of the line one column to the right.
    // Seconds are even because DOS stores them halved: 31 is shown as 30.
    const std::string day_first =
        " A.TXT                0 13:45:30 05.07.1994\r\n"
        " BIG.DAT        1234567 23:59:58 31.12.2001\r\n"
        " HUGE.DAT       12345678 00:00:00 29.02.2020\r\n"
        "*SUB                  0 03:04:06 02.01.1999\r\n";
    // An empty path lists the whole current folder, folders included.
    EXPECT_EQ(listed(Op::list_files_detailed, ""), day_first);
    // This flag changes the separator as well as the order: 05.07.1994 becomes 07/05/1994.
    data::state(m).date_month_first = true;
    EXPECT_EQ(listed(Op::list_files_detailed, "C:"),
              " A.TXT                0 13:45:30 07/05/1994\r\n"
              " BIG.DAT        1234567 23:59:58 12/31/2001\r\n"
              " HUGE.DAT       12345678 00:00:00 02/29/2020\r\n"
              "*SUB                  0 03:04:06 01/02/1999\r\n");
    // Inside a folder its own entries come first.
    EXPECT_EQ(listed(Op::list_files_detailed, "C:\\SUB\\").substr(0, 2), "*.");
}

TEST_F(DirectoryOpcodeTest, ListingGivesTheTransferAreaBack) {
    using interp::Op;
    // The program's own transfer area lies in a block of its own, so it can be told apart from one
    // that a listing uses.
    const FarPtr own = far_block();
    interp::push_far(m, own);
    run(Op::set_transfer_area);
    interp::drop(m);
    push("C:\\*.*");
    interp::push_int(m, 0);
    run(Op::find_first);
    EXPECT_EQ(top_int(), 0);
    // The program's search now stands at A.TXT, the first of the three files.
    EXPECT_EQ(m.mem.read8(own + dta::kName), 'A');
    interp::drop(m);
    // This listing runs a search of its own in the middle of the program's one.
    EXPECT_EQ(listed(Op::list_files, "C:\\*.DAT"), "BIG.DAT\r\nHUGE.DAT\r\n");
    run(Op::transfer_area);
    // Linear addresses are compared because different pairs of segment and offset can name the
    // same byte.
    EXPECT_EQ(FarPtr::unpack(static_cast<uint32_t>(top_int())).linear(), own.linear());
    interp::drop(m);
    // The program's own search is untouched: find next goes on after A.TXT.
    run(Op::find_next);
    EXPECT_EQ(top_int(), 0);
    EXPECT_EQ(m.mem.read8(own + dta::kName), 'B');
}

TEST_F(DirectoryOpcodeTest, SearchResultsAndThePathBuffer) {
    using interp::Op;
    struct Case {
        const char* name;
        int32_t exists;
    };
    // The result is -1 for yes and 0 for no. A folder does not count as a file, and a pattern
    // counts as existing when a file matches it. The name stays in the path buffer as it was
    // typed, whether or not it was found.
    for (const Case& c : {Case{"a.txt", -1}, Case{"SUB", 0}, Case{"NONE", 0}, Case{"C:*.*", -1}}) {
        push(c.name);
        run(Op::file_exists);
        EXPECT_EQ(top_int(), c.exists) << c.name;
        interp::drop(m);
        run(Op::path_buffer);
        EXPECT_EQ(top_string(), c.name);
        interp::drop(m);
    }
    push("C:\\NONE.TXT");
    interp::push_int(m, 0);
    run(Op::find_first);
    // A failure has FFFFh in the upper word and the DOS error in the lower one, so it is negative;
    // file not found, code 2, gives FFFF0002h. Success is 0.
    EXPECT_EQ(top_int(), static_cast<int32_t>(0xFFFF0000u | kDosFileNotFound));
    interp::drop(m);
    push("C:\\NODIR\\*.*");
    // Mask 10h admits folders, which the search for S* below needs in order to find SUB.
    interp::push_int(m, 0x10);
    run(Op::find_first);
    EXPECT_EQ(top_int(), static_cast<int32_t>(0xFFFF0000u | kDosPathNotFound));
    interp::drop(m);
    push("C:\\S*");
    interp::push_int(m, 0x10);
    run(Op::find_first);
    EXPECT_EQ(top_int(), 0);
    interp::drop(m);
    run(Op::find_next);
    EXPECT_EQ(top_int(), static_cast<int32_t>(0xFFFF0000u | kDosNoMoreFiles));
}

TEST_F(DirectoryOpcodeTest, DrivesFoldersAndTheirErrors) {
    using interp::Op;
    // Gives the folder as text, or the error number as text, so that both outcomes can be compared
    // in one line. The result slot is dropped in either case.
    auto current = [&](int drive) {
        interp::push_int(m, drive);
        const interp::ErrorCode error = error_of(Op::current_dir);
        std::string text = error ? std::to_string(error) : top_string();
        interp::drop(m);
        return text;
    };
    // Unlike the answer of DOS function 47h, the opcode's result starts with a backslash, so the
    // root is not an empty string.
    EXPECT_EQ(current(0), "\\");
    push("sub");
    run(Op::change_dir);
    EXPECT_EQ(current(0), "\\SUB");
    EXPECT_EQ(current(3), "\\SUB");
    EXPECT_EQ(current(4), "\\");
    EXPECT_EQ(current(9), "59");
    // 35 is 100011 in binary; its low five bits are 3, which is C:.
    EXPECT_EQ(current(32 + 3), "\\SUB");  // masked to 5 bits
    // This opcode counts from 1 like current_dir, so 4 is D:.
    interp::push_int(m, 4);
    run(Op::set_drive);
    EXPECT_EQ(current(0), "\\");
    interp::push_int(m, 10);  // J: is not mapped: ignored
    run(Op::set_drive);
    EXPECT_EQ(current(0), "\\");

    interp::push_int(m, 9);
    run(Op::disk_free);
    EXPECT_EQ(top_int(), 0);
    interp::drop(m);
    interp::push_int(m, 3);
    run(Op::disk_free);
    const int32_t free_bytes = top_int();
    interp::drop(m);
    // The value is in bytes, in whole clusters of 32768. The cap of 65535 clusters gives
    // 2147450880, which still fits a signed 32-bit number.
    EXPECT_EQ(free_bytes % 32768, 0);
    EXPECT_GE(free_bytes, 0);

    struct Case {
        interp::Op op;
        const char* first;
        const char* second;
        interp::ErrorCode error;
    };
    // Errors are DOS codes with the sign changed: -2 file not found, -3 path not found, -5 access
    // denied. The order matters, since a second call on the same name fails because of the first.
    // The paths name C: because D: is current by now.
    const Case cases[] = {
        {Op::make_dir, "C:\\NEW", nullptr, 0},       {Op::make_dir, "C:\\NEW", nullptr, -5},
        {Op::rename_file, "C:\\NEW", "C:\\OLD", 0},  {Op::rename_file, "C:\\NEW", "C:\\OLD2", -2},
        {Op::remove_dir, "C:\\OLD", nullptr, 0},     {Op::remove_dir, "C:\\OLD", nullptr, -3},
        {Op::change_dir, "C:\\A.TXT", nullptr, -3},  {Op::delete_file, "C:\\A.TXT", nullptr, 0},
        {Op::delete_file, "C:\\A.TXT", nullptr, -2},
    };
    for (const Case& c : cases) {
        push(c.first);
        // For a rename the old name is pushed first and the new one lies on top.
        if (c.second) push(c.second);
        EXPECT_EQ(error_of(c.op), c.error) << c.first;
        EXPECT_EQ(depth(), 0);
        // The stack pointer is set back to its base so that a case that went wrong cannot disturb
        // the next one.
        m.sp = interp::dseg::kEvalStackBase;
    }
    // The rename's new name went through the second buffer; the first holds
    // the old one.
    run(Op::path_buffer);
    EXPECT_EQ(top_string(), "C:\\A.TXT");
}

TEST_F(DirectoryOpcodeTest, AttributeResultsOfTheSystemFunction) {
    auto name = [&](const char* text) { return data::make_temp_string(m, text); };
    // Builds the same failure value that find_first gives: FFFFh above, the DOS error below.
    auto status = [](uint16_t error) { return static_cast<int32_t>(0xFFFF0000u | error); };
    EXPECT_EQ(dos::file_attributes_result(m, name("C:\\A.TXT")), kAttrArchive);
    EXPECT_EQ(dos::file_attributes_result(m, name("C:\\SUB")), kAttrDirectory);
    EXPECT_EQ(dos::file_attributes_result(m, name("C:\\NONE")), status(kDosFileNotFound));
    EXPECT_EQ(dos::set_file_attributes_result(m, name("C:\\A.TXT"), kAttrHidden), 0);
    // Reading back gives hidden alone, so setting replaced the archive bit here too.
    EXPECT_EQ(dos::file_attributes_result(m, name("C:\\A.TXT")), kAttrHidden);
    EXPECT_EQ(dos::set_file_attributes_result(m, name("C:\\A.TXT"), kAttrDirectory),
              status(kDosAccessDenied));
    EXPECT_EQ(dos::set_file_attributes_result(m, name("C:\\NODIR\\A.TXT"), 0),
              status(kDosPathNotFound));
}

TEST_F(DirectoryOpcodeTest, PathsAreCutToTheBuffer) {
    // 300 characters are more than the path buffer holds. The name is shortened to kPathLength
    // without an error, and the buffer then gives back exactly that many.
    push(std::string(300, 'x'));
    run(interp::Op::file_exists);
    interp::drop(m);
    run(interp::Op::path_buffer);
    EXPECT_EQ(top_string(), std::string(dos::dseg::kPathLength, 'x'));
}

}  // namespace
}  // namespace zin::pc
