// Uncompressed BMP reading: 8-bit paletted, 24- and 32-bit, bottom-up or top-down. Every
// offset and size is checked against the bytes actually read; anything else gives NULL.
#include "video/video_internal.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

namespace KN {

namespace {

// Reads a whole file into memory, checks its header fields in order, then copies the pixel rows
// into a new Video with the top row first. The checks build on each other: a later one relies on
// sizes and offsets accepted by an earlier one, so their order matters. Every rejection goes
// through refuse, which logs the reason and yields a null VideoPtr.
constexpr std::size_t kMaxFileBytes = std::size_t(1) << 30;

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. The caller must have checked that four bytes exist.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Appends to data in chunks and may leave it partly filled on failure. An empty file succeeds here
// and is turned away by the size check in video_load_bmp.
bool read_file(const char* path, std::vector<uint8_t>& data)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    uint8_t chunk[65536];
    std::size_t n;
    bool ok = true;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Tested before the insert, so data never grows beyond the limit.
        if (data.size() + n > kMaxFileBytes) {
            ok = false;
            break;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(f))
        ok = false;
    std::fclose(f);
    return ok;
}

VideoPtr refuse(const char* path, const char* why)
{
    kal_log(KAL_LOG_WARNING, "cannot load %s: %s", path, why);
    return nullptr;
}

} // namespace

VideoPtr video_load_bmp(const char* path)
{
    std::vector<uint8_t> file;
    if (!read_file(path, file))
        return refuse(path, "cannot read the file");
    const std::size_t size = file.size();
    const uint8_t* p = file.data();
    // The size test comes first: it guards the two signature bytes and every fixed header field
    // read below, the last ending at byte 50.
    if (size < 14 + 40 || p[0] != 'B' || p[1] != 'M')
        return refuse(path, "not a BMP file");
    const uint32_t data_offset = le32(p + 10);
    const uint32_t header_size = le32(p + 14);
    if (header_size < 40 || header_size > size - 14)
        return refuse(path, "unsupported BMP header");
    const auto width = static_cast<int32_t>(le32(p + 18));
    const auto raw_height = static_cast<int32_t>(le32(p + 22));
    const uint16_t planes = le16(p + 26);
    const uint16_t bits = le16(p + 28);
    const uint32_t compression = le32(p + 30);
    const uint32_t colors_used = le32(p + 46);
    if (planes != 1 || compression != 0)
        return refuse(path, "compressed or unusual BMP");
    if (bits != 8 && bits != 24 && bits != 32)
        return refuse(path, "only 8-, 24- and 32-bit BMP files are read");
    // INT32_MIN is excluded because negating it below would overflow.
    if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN || width > 65535)
        return refuse(path, "bad picture size");
    const bool top_down = raw_height < 0;
    const int height = top_down ? -raw_height : raw_height;
    if (height > 65535)
        return refuse(path, "bad picture size");

    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes for 15 bytes of pixels.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    // Checking data_offset first keeps size - data_offset from wrapping around.
    if (data_offset > size || stride * static_cast<std::size_t>(height) > size - data_offset)
        return refuse(path, "the file is shorter than its pixels");

    const KalVideoDepth depth = bits == 8 ? KAL_VIDEO_DEPTH_8BIT
                                : bits == 24 ? KAL_VIDEO_DEPTH_24BIT
                                             : KAL_VIDEO_DEPTH_32BIT;
    if (bits == 8) {
        const uint32_t ncolors = colors_used ? colors_used : 256;
        const std::size_t table = 14 + static_cast<std::size_t>(header_size);
        // The table must end before the pixels begin, and data_offset is already known to lie
        // within the file, so the palette loop stays in bounds.
        if (ncolors > 256 || table + 4 * std::size_t(ncolors) > data_offset)
            return refuse(path, "bad colour table");
    }
    VideoPtr video = Video::create(width, height, depth);
    if (!video)
        return refuse(path, "out of memory");
    if (bits == 8) {
        const uint32_t ncolors = colors_used ? colors_used : 256;
        const uint8_t* table = p + 14 + header_size;
        Palette palette(256);
        // Table entries are stored blue, green, red, unused, hence the reversed indices.
        for (uint32_t i = 0; i < ncolors; ++i)
            palette[static_cast<int>(i)] = KalColor{table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
        video->set_palette(palette);
    }
    const std::size_t row_bytes = static_cast<std::size_t>(width) * (bits / 8);
    auto* out = static_cast<uint8_t*>(video->get_pixels());
    bool any_alpha = false;
    for (int y = 0; y < height; ++y) {
        // In a bottom-up file of 3 rows, output row 0 comes from stored row 2.
        const int src_row = top_down ? y : height - 1 - y;
        const uint8_t* s = p + data_offset + static_cast<std::size_t>(src_row) * stride;
        uint8_t* d = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(video->get_pitch());
        // Copies the pixels without the file's padding, since the surface has its own pitch.
        std::memcpy(d, s, row_bytes);
        // One non-zero fourth byte anywhere ends the search and keeps the alpha of the whole
        // picture as stored.
        if (bits == 32)
            for (int x = 0; x < width && !any_alpha; ++x)
                any_alpha = d[4 * x + 3] != 0;
    }
    // Most 32-bit BMP writers leave the fourth byte 0 ("unused"): such a picture is opaque.
    if (bits == 32 && !any_alpha)
        for (int y = 0; y < height; ++y) {
            uint8_t* d = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(video->get_pitch());
            for (int x = 0; x < width; ++x)
                d[4 * x + 3] = 255;
        }
    return video;
}

} // namespace KN
