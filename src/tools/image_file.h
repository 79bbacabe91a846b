// The program image as a file: what zinasm writes and zindis reads. The file
// is an MS-DOS executable whose header area holds the image: the label
// record at 166, the magic words at 412, the area sizes at 416 and the
// module chunks from 460 up to the end marker.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zin::tools {

inline constexpr uint32_t kLabelRecordOffset = 166;
inline constexpr uint16_t kLabelRecordMarker = 0x240A;
inline constexpr uint32_t kMagicOffset = 412;
inline constexpr uint16_t kMagic1 = 0x3EEA;
inline constexpr uint16_t kMagic2 = 0x38D5;
inline constexpr uint32_t kAreaSizesOffset = 416;
inline constexpr uint32_t kModuleListOffset = 460;
inline constexpr uint16_t kChunkMarker = 0x5250;  // "PR"
inline constexpr uint16_t kEndMarker = 0x5045;    // "EP"
inline constexpr int kAreaCount = 22;

struct ImageModule {
    std::vector<uint8_t> code;
    uint16_t skip = 0;                // the skip count s
    std::vector<uint8_t> skip_bytes;  // the 2s+2 bytes behind the code, when s > 0
};

struct ImageFile {
    std::optional<std::array<uint8_t, 8>> label;  // replaces "Cancel"
    std::array<uint16_t, kAreaCount> area_sizes{};
    std::vector<ImageModule> modules;
};

// The bytes of the executable file.
std::vector<uint8_t> write_image(const ImageFile& image);
// Parses an executable file; nullopt with a message when it carries no image
// or breaks the chunk format.
std::optional<ImageFile> read_image(const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace zin::tools
