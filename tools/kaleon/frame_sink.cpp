#include "frame_sink.hpp"

#include "output_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kaleon_cli {
namespace fs = std::filesystem;

namespace {

constexpr int kGap = 4;
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kLabelHeight = kGlyphHeight + 4;
constexpr uint8_t kBackground = 24;
constexpr uint8_t kInk = 220;

// 5 × 7 glyphs for the labels (times and actor names), one row per entry, the most significant
// of the five bits leftmost.
struct Glyph {
    char symbol;
    uint8_t rows[kGlyphHeight];
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0C}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'p', {0x00, 0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10}},
    {'q', {0x00, 0x0F, 0x11, 0x11, 0x0F, 0x01, 0x01}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'y', {0x00, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
};

const Glyph* find_glyph(char symbol)
{
    for (const Glyph& glyph : kGlyphs)
        if (glyph.symbol == symbol)
            return &glyph;
    return nullptr;
}

// Draws text at (x, y), clipped to the image; characters without a glyph leave a space.
void draw_text(RgbImage& image, int x, int y, const std::string& text)
{
    for (char symbol : text) {
        if (const Glyph* glyph = find_glyph(symbol)) {
            for (int gy = 0; gy < kGlyphHeight; ++gy) {
                const int py = y + gy;
                if (py < 0 || py >= image.height)
                    continue;
                for (int gx = 0; gx < kGlyphWidth; ++gx) {
                    const int px = x + gx;
                    if (px < 0 || px >= image.width || !(glyph->rows[gy] >> (4 - gx) & 1))
                        continue;
                    std::fill_n(image.row(py) + px * 3, 3, kInk);
                }
            }
        }
        x += kGlyphWidth + 1;
    }
}

void paste(RgbImage& dest, const RgbImage& src, int x, int y)
{
    for (int sy = 0; sy < src.height && y + sy < dest.height; ++sy) {
        const int count = std::min(src.width, dest.width - x);
        std::copy_n(src.row(sy), count * 3, dest.row(y + sy) + x * 3);
    }
}

} // namespace

PngFrameSink::PngFrameSink(fs::path folder, int every)
    : m_folder(std::move(folder)), m_every(std::max(1, every))
{
    check_output_folder(m_folder, true);
}

std::string PngFrameSink::file_name(int64_t number)
{
    char name[40];
    std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(number));
    return name;
}

void PngFrameSink::write(const RgbImage& image, const FrameInfo& info)
{
    if (info.index % m_every != 0)
        return;
    write_png(m_folder / file_name(m_written), image);
    ++m_written;
}

ContactSheetSink::ContactSheetSink(fs::path path) : m_path(std::move(path))
{
    check_output_file(m_path);
}

void ContactSheetSink::begin(int64_t total_frames)
{
    m_wanted = chosen_frames(total_frames);
    m_thumbnails.clear();
}

std::vector<int64_t> ContactSheetSink::chosen_frames(int64_t total)
{
    std::vector<int64_t> frames;
    if (total <= 0)
        return frames;
    const int64_t count = std::min<int64_t>(total, kMaxThumbnails);
    for (int64_t k = 0; k < count; ++k)
        frames.push_back(count == 1 ? 0 : k * (total - 1) / (count - 1));
    return frames;
}

std::string ContactSheetSink::time_label(double seconds)
{
    const auto tenths = static_cast<long long>(std::floor(std::max(0.0, seconds) * 10.0 + 1e-6));
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60,
                  tenths % 10);
    return text;
}

void ContactSheetSink::write(const RgbImage& image, const FrameInfo& info)
{
    if (!std::binary_search(m_wanted.begin(), m_wanted.end(), info.index))
        return;
    const int width = std::min(image.width, kMaxThumbnailWidth);
    const int height = std::max(1, static_cast<int>(static_cast<int64_t>(image.height) * width /
                                                    image.width));
    m_thumbnails.push_back({shrink(image, width, height), info.seconds, std::string(info.actor)});
}

void ContactSheetSink::finish()
{
    if (m_thumbnails.empty())
        return;
    const int count = static_cast<int>(m_thumbnails.size());
    const int columns = std::min(count, kColumns);
    const int rows = (count + columns - 1) / columns;
    const int cell_width = m_thumbnails.front().image.width;
    const int cell_height = m_thumbnails.front().image.height + kLabelHeight;
    RgbImage sheet(columns * (cell_width + kGap) + kGap, rows * (cell_height + kGap) + kGap);
    std::fill(sheet.pixels.begin(), sheet.pixels.end(), kBackground);
    for (int i = 0; i < count; ++i) {
        const int x = kGap + i % columns * (cell_width + kGap);
        const int y = kGap + i / columns * (cell_height + kGap);
        const Thumbnail& thumbnail = m_thumbnails[static_cast<std::size_t>(i)];
        paste(sheet, thumbnail.image, x, y);
        std::string label = time_label(thumbnail.seconds) + " " + thumbnail.actor;
        label.resize(std::min<std::size_t>(label.size(), (cell_width - 2) / (kGlyphWidth + 1)));
        draw_text(sheet, x + 2, y + thumbnail.image.height + 2, label);
    }
    write_png(m_path, sheet);
}

RgbImage shrink(const RgbImage& src, int width, int height)
{
    RgbImage out(width, height);
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(static_cast<int64_t>(y) * src.height / height);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) *
                                                          src.height / height));
        uint8_t* dst = out.row(y);
        for (int x = 0; x < width; ++x, dst += 3) {
            const int x0 = static_cast<int>(static_cast<int64_t>(x) * src.width / width);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) *
                                                              src.width / width));
            uint32_t sum[3] = {0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* p = src.row(sy) + x0 * 3;
                for (int sx = x0; sx < x1; ++sx, p += 3) {
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                }
            }
            const auto area = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 3; ++c)
                dst[c] = static_cast<uint8_t>((sum[c] + area / 2) / area);
        }
    }
    return out;
}

} // namespace kaleon_cli
