/*
 * Converts between an ImageFile and the bytes of an executable. write_image appends the module
 * chunks behind a zeroed fixed area, rounds the file up to 16-byte paragraphs and only then fills
 * in the header fields, label, magic words and area sizes at their fixed offsets. read_image
 * checks the magic words, takes the fixed fields and walks the chunks with one running offset.
 * Words are little-endian, low byte first.
 */
#include "tools/image_file.h"

namespace zin::tools {

namespace {
// Grows the buffer with zeros when the word lies past its end, so writing at out.size() appends.
void put16(std::vector<uint8_t>& out, uint32_t at, uint16_t v) {
    if (out.size() < at + 2) out.resize(at + 2);
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Checks no bounds; the caller must know that the bytes at `at` and at + 1 exist.
uint16_t get16(const std::vector<uint8_t>& in, uint32_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}
}  // namespace

std::vector<uint8_t> write_image(const ImageFile& image) {
    std::vector<uint8_t> out(kModuleListOffset, 0);
    for (const ImageModule& module : image.modules) {
        const auto at = static_cast<uint32_t>(out.size());
        put16(out, at, kChunkMarker);
        put16(out, at + 2, module.skip);
        put16(out, at + 4, static_cast<uint16_t>(module.code.size()));
        out.insert(out.end(), module.code.begin(), module.code.end());
        if (module.skip) {
            // read_image expects exactly 2s+2 bytes whenever s is not zero, so the tail is cut or
            // zero-filled to that length: s = 3 gives 8 bytes.
            std::vector<uint8_t> tail = module.skip_bytes;
            tail.resize(2u * module.skip + 2u, 0);
            out.insert(out.end(), tail.begin(), tail.end());
        }
    }
    put16(out, static_cast<uint32_t>(out.size()), kEndMarker);
    // A minimal MZ header: the whole image is header, the load module empty.
    const auto total = static_cast<uint32_t>(out.size());
    // With no modules the total is 460 + 2 = 462 bytes, which gives 29 paragraphs and a file of
    // 464 bytes: one 512-byte page with 464 bytes in use.
    const uint32_t header_paras = (total + 15) / 16;
    out.resize(header_paras * 16, 0);
    out[0] = 'M';
    out[1] = 'Z';
    put16(out, 2, static_cast<uint16_t>(out.size() % 512));
    put16(out, 4, static_cast<uint16_t>((out.size() + 511) / 512));
    put16(out, 8, static_cast<uint16_t>(header_paras));
    put16(out, 0x0C, 0xFFFF);  // maximum extra paragraphs
    put16(out, 0x18, 0x40);    // relocation table offset
    if (image.label) {
        put16(out, kLabelRecordOffset, kLabelRecordMarker);
        for (int i = 0; i < 8; ++i) out[kLabelRecordOffset + 2 + i] = (*image.label)[i];
    }
    put16(out, kMagicOffset, kMagic1);
    put16(out, kMagicOffset + 2, kMagic2);
    for (int k = 0; k < kAreaCount; ++k) put16(out, kAreaSizesOffset + 2 * k, image.area_sizes[k]);
    return out;
}

std::optional<ImageFile> read_image(const std::vector<uint8_t>& in, std::string& error) {
    // The size test must come first: it covers the fixed-offset reads below, as the 22 area sizes
    // end at 416 + 44 = 460.
    if (in.size() < kModuleListOffset || get16(in, kMagicOffset) != kMagic1 ||
        get16(in, kMagicOffset + 2) != kMagic2) {
        error = "no program image (magic words missing)";
        return std::nullopt;
    }
    ImageFile image;
    if (get16(in, kLabelRecordOffset) == kLabelRecordMarker) {
        std::array<uint8_t, 8> label{};
        for (int i = 0; i < 8; ++i) label[i] = in[kLabelRecordOffset + 2 + i];
        image.label = label;
    }
    for (int k = 0; k < kAreaCount; ++k) image.area_sizes[k] = get16(in, kAreaSizesOffset + 2 * k);
    uint32_t at = kModuleListOffset;
    // Any word other than the chunk marker ends the list, the end marker included.
    while (at + 2 <= in.size() && get16(in, at) == kChunkMarker) {
        if (at + 6 > in.size()) {
            error = "truncated chunk header";
            return std::nullopt;
        }
        ImageModule module;
        module.skip = get16(in, at + 2);
        const uint16_t size = get16(in, at + 4);
        at += 6;
        if (at + size > in.size()) {
            error = "module " + std::to_string(image.modules.size()) + " is truncated";
            return std::nullopt;
        }
        module.code.assign(in.begin() + at, in.begin() + at + size);
        at += size;
        if (module.skip) {
            const uint32_t tail = 2u * module.skip + 2u;
            if (at + tail > in.size()) {
                error =
                    "module " + std::to_string(image.modules.size()) + " skip area is truncated";
                return std::nullopt;
            }
            module.skip_bytes.assign(in.begin() + at, in.begin() + at + tail);
            at += tail;
        }
        image.modules.push_back(std::move(module));
    }
    return image;
}

}  // namespace zin::tools
