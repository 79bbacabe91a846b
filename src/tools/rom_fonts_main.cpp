// Builds the ROM fonts of the virtual PC from the console fonts that the
// system's font packages install: for every CP437 character, the glyph that
// the font's Unicode table gives for its code point. Writes a C++ source
// with the three tables (8x8, 8x14, 8x16: 256 glyphs, one byte per row).
//
// usage: zin_rom_fonts OUT.cpp FONT8 FONT14 FONT16 [FALLBACK]
//   FONTn     a PSF font (gzip-compressed or not) whose glyphs are used for
//             the n-row table; FONT8 may have more rows than 8 (the rows
//             past the eighth are dropped, as for a 9-row font whose last
//             row is the gap between lines)
//   FALLBACK  a font of any height for characters that one of the others
//             lacks; its glyphs are cut to the height, centred
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pc/cp437.h"

namespace {

struct Font {
    std::string path;
    int height = 0;
    std::vector<std::vector<uint8_t>> glyphs;  // one byte per row (8-pixel-wide fonts)
    std::map<char32_t, size_t> by_code_point;
};

std::optional<std::vector<uint8_t>> read_gz(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
    const bool ok = n == 0;
    gzclose(f);
    if (!ok) return std::nullopt;
    return data;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t{d[at + 3]} << 24);
}

// Decodes one UTF-8 sequence; returns false at a malformed one.
bool next_utf8(const std::vector<uint8_t>& d, size_t& at, size_t end, char32_t& out) {
    const uint8_t b = d[at];
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || at + extra >= end + (extra == 0 ? 1 : 0)) return false;
    out = extra == 0 ? b : b & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) out = (out << 6) | (d[at + i] & 0x3F);
    at += extra + 1;
    return true;
}

std::optional<Font> load_psf(const std::string& path, std::string& error) {
    const auto data = read_gz(path);
    if (!data) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    const std::vector<uint8_t>& d = *data;
    Font font;
    font.path = path;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        // PSF1: mode byte (1: 512 glyphs, 2: Unicode table), glyph height.
        const uint8_t mode = d[2];
        font.height = d[3];
        const size_t count = (mode & 1) ? 512 : 256;
        const size_t table = 4 + count * font.height;
        if (d.size() < table) {
            error = path + ": truncated";
            return std::nullopt;
        }
        for (size_t g = 0; g < count; ++g)
            font.glyphs.emplace_back(d.begin() + 4 + g * font.height,
                                     d.begin() + 4 + (g + 1) * font.height);
        if (mode & 2) {
            size_t g = 0;
            bool sequence = false;
            for (size_t at = table; at + 1 < d.size() && g < count; at += 2) {
                const uint16_t v = static_cast<uint16_t>(d[at] | (d[at + 1] << 8));
                if (v == 0xFFFF) {
                    ++g;
                    sequence = false;
                } else if (v == 0xFFFE) {
                    sequence = true;
                } else if (!sequence) {
                    font.by_code_point.emplace(v, g);
                }
            }
        }
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572) {
        const uint32_t header = le32(d, 8), flags = le32(d, 12), count = le32(d, 16),
                       size = le32(d, 20), height = le32(d, 24), width = le32(d, 28);
        if (width != 8 || size != height || d.size() < header + uint64_t{count} * size) {
            error = path + ": not a font 8 pixels wide";
            return std::nullopt;
        }
        font.height = static_cast<int>(height);
        for (size_t g = 0; g < count; ++g)
            font.glyphs.emplace_back(d.begin() + header + g * size,
                                     d.begin() + header + (g + 1) * size);
        if (flags & 1) {
            size_t g = 0;
            bool sequence = false;
            for (size_t at = header + size_t{count} * size; at < d.size() && g < count;) {
                if (d[at] == 0xFF) {
                    ++g;
                    sequence = false;
                    ++at;
                } else if (d[at] == 0xFE) {
                    sequence = true;
                    ++at;
                } else {
                    char32_t c;
                    if (!next_utf8(d, at, d.size(), c)) {
                        ++at;
                        continue;
                    }
                    if (!sequence) font.by_code_point.emplace(c, g);
                }
            }
        }
    } else {
        error = path + ": not a PSF font";
        return std::nullopt;
    }
    if (font.by_code_point.empty()) {
        error = path + ": the font has no Unicode table";
        return std::nullopt;
    }
    return font;
}

// Code points that fonts often carry instead of the CP437 one.
char32_t alternative(char32_t c) {
    switch (c) {
        case 0x25BA:
            return 0x25B6;  // pointer right: triangle right
        case 0x25C4:
            return 0x25C0;  // pointer left: triangle left
        case 0x2219:
            return 0x00B7;  // bullet operator: middle dot
        case 0x00A0:
            return 0x0020;  // no-break space: space
        default:
            return 0;
    }
}

std::optional<std::vector<uint8_t>> glyph_of(const Font& font, char32_t c) {
    auto it = font.by_code_point.find(c);
    if (it == font.by_code_point.end() && alternative(c))
        it = font.by_code_point.find(alternative(c));
    if (it == font.by_code_point.end()) return std::nullopt;
    return font.glyphs[it->second];
}

// Cuts or pads a glyph to `height` rows. `from_top` keeps the first rows
// (a font with a gap row at the bottom); otherwise the glyph is centred.
std::vector<uint8_t> fit(const std::vector<uint8_t>& glyph, int height, bool from_top) {
    std::vector<uint8_t> out(height, 0);
    const int have = static_cast<int>(glyph.size());
    const int skip = from_top ? 0 : (have - height) / 2;
    for (int row = 0; row < height; ++row) {
        const int from = row + skip;
        if (from >= 0 && from < have) out[row] = glyph[from];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: zin_rom_fonts OUT.cpp FONT8 FONT14 FONT16 [FALLBACK]\n");
        return 2;
    }
    std::string error;
    std::vector<Font> fonts;
    for (int i = 2; i < argc; ++i) {
        auto font = load_psf(argv[i], error);
        if (!font) {
            std::fprintf(stderr, "zin_rom_fonts: %s\n", error.c_str());
            return 1;
        }
        fonts.push_back(std::move(*font));
    }
    const Font* fallback = argc == 6 ? &fonts[3] : nullptr;
    const int heights[3] = {8, 14, 16};
    const char* names[3] = {"kGlyphs8x8", "kGlyphs8x14", "kGlyphs8x16"};

    std::string out =
        "// Generated by zin_rom_fonts from the system's console fonts. Do not edit.\n"
        "#include \"pc/rom_fonts.h\"\n\nnamespace zin::pc {\n";
    for (int t = 0; t < 3; ++t) {
        const Font& font = fonts[t];
        const int height = heights[t];
        if (font.height < height) {
            std::fprintf(stderr, "zin_rom_fonts: %s has %d rows, fewer than %d\n",
                         font.path.c_str(), font.height, height);
            return 1;
        }
        char line[96];
        std::snprintf(line, sizeof line, "\nconst std::array<uint8_t, %d> %s = {\n", 256 * height,
                      names[t]);
        out += line;
        for (int ch = 0; ch < 256; ++ch) {
            const char32_t c = ch == 0 ? U' ' : zin::pc::kCp437[ch];
            std::vector<uint8_t> rows;
            if (ch == 0) {
                rows.assign(height, 0);
            } else if (auto g = glyph_of(font, c)) {
                rows = fit(*g, height, t == 0);
            } else if (auto f = fallback ? glyph_of(*fallback, c) : std::nullopt) {
                rows = fit(*f, height, false);
            } else {
                std::fprintf(stderr, "zin_rom_fonts: no glyph for U+%04X (character %02Xh)\n",
                             static_cast<unsigned>(c), ch);
                return 1;
            }
            out += "   ";
            for (uint8_t b : rows) {
                std::snprintf(line, sizeof line, " 0x%02X,", b);
                out += line;
            }
            std::snprintf(line, sizeof line, "  // %02Xh\n", ch);
            out += line;
        }
        out += "};\n";
    }
    out += "\n}  // namespace zin::pc\n";
    std::ofstream file(argv[1], std::ios::binary);
    file << out;
    if (!file) {
        std::fprintf(stderr, "zin_rom_fonts: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
