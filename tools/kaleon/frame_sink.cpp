/*
 * Two ways of keeping rendered frames as pictures: numbered PNG files of every Nth frame, and one
 * sheet of labelled thumbnails. Both check their output path when constructed, get the expected
 * length in begin() and take frames in write(). The PNG sink saves each chosen frame at once,
 * while the sheet holds shrunken copies in memory until finish() lays them out and writes the
 * single image.
 */
#include "frame_sink.hpp"

#include "errors.hpp"
#include "font.hpp"
#include "output_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kaleon_cli {
namespace fs = std::filesystem;

namespace {

constexpr int kGap = 4;
// The text starts two pixels below the thumbnail, which leaves two more under the 7-pixel glyphs.
constexpr int kLabelHeight = kGlyphHeight + 4;
constexpr uint8_t kBackground = 24;
constexpr uint8_t kInk = 220;

// Draws text at (x, y), clipped to the image.
void draw_text(RgbImage& image, int x, int y, const std::string& text)
{
    text_pixels(text, 1, [&](int px, int py) {
        px += x;
        py += y;
        if (px >= 0 && py >= 0 && px < image.width && py < image.height)
            std::fill_n(image.row(py) + px * 3, 3, kInk);
    });
}

// Clips at the right and bottom edges only, so x and y must not be negative.
void paste(RgbImage& dest, const RgbImage& src, int x, int y)
{
    for (int sy = 0; sy < src.height && y + sy < dest.height; ++sy) {
        const int count = std::min(src.width, dest.width - x);
        std::copy_n(src.row(sy), count * 3, dest.row(y + sy) + x * 3);
    }
}

} // namespace

PngFrameSink::PngFrameSink(fs::path folder, int every, bool overwrite)
    : m_folder(std::move(folder)), m_every(std::max(1, every))
{
    // The constructor only looks and refuses; old frames are deleted in begin(), so a run that
    // stops before then leaves them in place.
    check_output_folder(m_folder, true);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_folder, ec))
        if (is_frame_file(entry.path().filename().string()))
            m_old_frames.push_back(entry.path());
    if (ec)
        throw Error("cannot read the folder '" + m_folder.string() + "': " + ec.message());
    std::sort(m_old_frames.begin(), m_old_frames.end());
    if (!m_old_frames.empty() && !overwrite)
        throw Error("--frames-dir: '" + m_folder.string() + "' already holds " +
                    std::to_string(m_old_frames.size()) + " frame files (" +
                    m_old_frames.front().filename().string() +
                    (m_old_frames.size() > 1 ? " ... " + m_old_frames.back().filename().string()
                                             : std::string()) +
                    "); give --overwrite to replace them, or an empty folder");
}

void PngFrameSink::begin(int64_t)
{
    for (const fs::path& old : m_old_frames) {
        std::error_code ec;
        // remove() also returns false, with no error set, when the file is already gone; that is
        // no failure.
        if (!fs::remove(old, ec) && ec)
            throw Error("cannot remove the old frame '" + old.string() + "': " + ec.message());
    }
    m_old_frames.clear();
}

bool PngFrameSink::is_frame_file(const std::string& name)
{
    constexpr std::string_view prefix = "frame_", suffix = ".png";
    // At least five digits are required, as file_name() writes them: frame_00012.png matches,
    // frame_0012.png does not. The length test also keeps the size subtraction below from wrapping
    // around.
    if (name.size() < prefix.size() + 5 + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    const std::string_view digits(name.data() + prefix.size(),
                                  name.size() - prefix.size() - suffix.size());
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

std::string PngFrameSink::file_name(int64_t number)
{
    char name[40];
    // Five digits are a minimum: 12 gives frame_00012.png and 100000 gives frame_100000.png.
    std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(number));
    return name;
}

void PngFrameSink::write(const RgbImage& image, const FrameInfo& info)
{
    // Files keep the frame's own number, so with m_every at 10 the names run 00000, 00010, 00020.
    // The constructor keeps m_every at 1 or more, so the remainder is defined.
    if (info.index % m_every != 0)
        return;
    write_png(m_folder / file_name(info.index), image);
    ++m_written;
}

ContactSheetSink::ContactSheetSink(fs::path path) : m_path(std::move(path))
{
    check_output_file(m_path);
}

void ContactSheetSink::begin(int64_t total_frames)
{
    // A negative total means the length is unknown, and write() then thins out as it goes. A total
    // of 0 chooses no frame, and finish() writes no sheet.
    m_unknown_length = total_frames < 0;
    m_wanted = chosen_frames(total_frames);
    m_thumbnails.clear();
    m_stride = 1;
}

std::vector<int64_t> ContactSheetSink::chosen_frames(int64_t total)
{
    std::vector<int64_t> frames;
    if (total <= 0)
        return frames;
    const int64_t count = std::min<int64_t>(total, kMaxThumbnails);
    // Spreads the picks evenly from the first frame to the last: five out of 11 are 0, 2, 5, 7 and
    // 10. The picks strictly increase, which the binary search in write() and the moves in
    // finish() rely on. A single pick is handled apart, as it would divide by zero.
    for (int64_t k = 0; k < count; ++k)
        frames.push_back(count == 1 ? 0 : k * (total - 1) / (count - 1));
    return frames;
}

std::string ContactSheetSink::time_label(double seconds)
{
    // The small addition keeps a time just short of a tenth from dropping to the one before:
    // 2.9999999999 s shows as 0:03.0. For 75.25 s there are 752 tenths, shown as 1:15.2.
    const auto tenths = static_cast<long long>(std::floor(std::max(0.0, seconds) * 10.0 + 1e-6));
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60,
                  tenths % 10);
    return text;
}

void ContactSheetSink::write(const RgbImage& image, const FrameInfo& info)
{
    if (m_unknown_length) {
        if (info.index % m_stride != 0)
            return;
        // When twice the limit is held, every second thumbnail goes and the stride doubles, so
        // memory stays bounded and the spacing even. Were the limit 4, frames 0 to 7 would be
        // held; frame 8 then leaves 0, 2, 4 and 6 and joins them at stride 2.
        if (m_thumbnails.size() == 2 * kMaxThumbnails) {
            std::vector<Thumbnail> kept;
            for (std::size_t i = 0; i < m_thumbnails.size(); i += 2)
                kept.push_back(std::move(m_thumbnails[i]));
            m_thumbnails = std::move(kept);
            m_stride *= 2;
            if (info.index % m_stride != 0)
                return;
        }
    } else if (!std::binary_search(m_wanted.begin(), m_wanted.end(), info.index)) {
        return;
    }
    const int width = std::min(image.width, kMaxThumbnailWidth);
    // Keeps the proportions: at a width of 320, a 1920 × 1080 frame becomes 180 high. Very flat
    // images still get one row.
    const int height = std::max(1, static_cast<int>(static_cast<int64_t>(image.height) * width /
                                                    image.width));
    m_thumbnails.push_back({shrink(image, width, height), info.seconds, std::string(info.actor)});
}

void ContactSheetSink::finish()
{
    if (m_unknown_length) {
        std::vector<Thumbnail> shown;
        const auto held = static_cast<int64_t>(m_thumbnails.size());
        // Up to twice the limit may be held here; the same even choice, now over the held
        // thumbnails, brings them within it.
        for (int64_t index : chosen_frames(held))
            shown.push_back(std::move(m_thumbnails[static_cast<std::size_t>(index)]));
        m_thumbnails = std::move(shown);
    }
    if (m_thumbnails.empty())
        return;
    const int count = static_cast<int>(m_thumbnails.size());
    const int columns = std::min(count, kColumns);
    // Rounds up, so ten thumbnails in four columns take three rows.
    const int rows = (count + columns - 1) / columns;
    // The first thumbnail sets the size of every cell, so the layout counts on frames of one size.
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
        // Cuts the label to the whole characters that fit after the two-pixel inset: a cell 320
        // wide holds 318 / 6 = 53.
        label.resize(std::min<std::size_t>(label.size(), (cell_width - 2) / (kGlyphWidth + 1)));
        draw_text(sheet, x + 2, y + thumbnail.image.height + 2, label);
    }
    write_png(m_path, sheet);
}

RgbImage shrink(const RgbImage& src, int width, int height)
{
    RgbImage out(width, height);
    for (int y = 0; y < height; ++y) {
        // Each output pixel averages a block of source pixels. Blocks meet without gap or overlap
        // when shrinking: 10 rows to 4 gives 0–2, 2–5, 5–7 and 7–10, each end excluded. The
        // minimum of one row keeps the area above zero when the target is larger than the source.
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
            // Adding half the area rounds to nearest: a sum of 10 over 4 pixels gives 3, not 2.
            // The 32-bit sums hold blocks of some 16 million pixels.
            for (int c = 0; c < 3; ++c)
                dst[c] = static_cast<uint8_t>((sum[c] + area / 2) / area);
        }
    }
    return out;
}

} // namespace kaleon_cli
