/*
 * Draws a fixed run of frames for one case and reduces each to a CRC-32, and reads and writes the
 * text table that keeps such sums. The seed and the clock belong to the host rather than to the
 * show, so render_checksums sets both at the start of a call and moves the clock by hand before
 * each draw. Sound goes from the demo source through the gain into the audio object, which the
 * show then draws from.
 */
#include "golden_frames.hpp"

#include "agc.hpp"
#include "audio_source.hpp"
#include "show.hpp"

#include <kaleon/kaleon.hpp>

#include <zlib.h>

#include <cstdio>
#include <iostream>
#include <sstream>

namespace golden {

std::string key(const Case& c) { return std::string(c.actor) + "/" + std::to_string(c.depth); }

std::vector<uint32_t> render_checksums(const Case& c, bool as_shown)
{
    std::unique_ptr<kaleon_cli::AudioSource> music = kaleon_cli::open_demo_source();
    const int rate = music->rate();
    kal_set_seed(kSeed);
    kal_time_set_mode(KAL_TIME_MEDIA);
    kal_time_set_media_usecs(0);

    kaleon_cli::ShowSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.depth = c.depth;
    settings.transition = kaleon_cli::kNoTransition;
    settings.keep_8bit = as_shown;
    std::ostringstream warnings;
    kaleon_cli::Show show({{c.actor, false}}, settings, warnings);
    KalSongInfo* song = kaleon_cli::make_song_info(*music, 0.0);
    show.new_song(song);
    kal_songinfo_free(song);

    KN::Audio audio;
    audio.set_rate(rate);
    kaleon_cli::AutoGain gain(rate);
    std::vector<float> left, right;
    std::vector<uint32_t> sums;
    std::vector<uint8_t> shown;
    for (int n = 0; n < kFrames; ++n) {
        // The difference of two rounded-down positions keeps rounding errors from piling up: at
        // 22050 Hz and 20 fps the frames get 1102 and 1103 samples in turn, exactly 2205 per pair.
        const auto count = static_cast<std::size_t>(int64_t{n + 1} * rate / kFps -
                                                    int64_t{n} * rate / kFps);
        left.resize(count);
        right.resize(count);
        music->read(left.data(), right.data(), count);
        gain.process(left.data(), right.data(), left.size());
        audio.push(left.data(), right.data(), left.size());
        kal_time_set_media_usecs(int64_t{n} * 1000000 / kFps);
        const KN::Video& picture = show.draw(audio, static_cast<double>(n) / kFps);

        const auto* pixels = static_cast<const uint8_t*>(picture.get_pixels());
        int pitch = picture.get_pitch();
        if (as_shown) {
            // Five spare pixels make the pitch 1308 bytes where a visible row has 1288, so output
            // code that takes the two as equal changes the sums.
            pitch = (kWidth + 5) * 4;
            shown.assign(static_cast<std::size_t>(pitch) * kHeight, 0);
            kaleon_cli::paint_frame(picture, shown.data(), pitch, kWidth, kHeight);
            pixels = shown.data();
        }
        uLong crc = crc32(0L, Z_NULL, 0);
        // Summed row by row to leave out the bytes between the end of a row and the pitch.
        for (int y = 0; y < kHeight; ++y)
            crc = crc32(crc, pixels + static_cast<std::ptrdiff_t>(y) * pitch,
                        static_cast<uInt>(kWidth * 4));
        sums.push_back(static_cast<uint32_t>(crc));
    }
    return sums;
}

Table read_table(std::istream& in)
{
    Table table;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        std::vector<uint32_t>& sums = table[name];
        uint32_t sum;
        // Stops at the first field that is not hexadecimal. A name found on two lines gets both
        // lines' sums, in file order.
        while (fields >> std::hex >> sum)
            sums.push_back(sum);
    }
    return table;
}

void write_table(std::ostream& out, const Table& table)
{
    out << "# Golden frame checksums (tests/golden_frames.hpp); regenerate with update_golden_frames.\n";
    for (const auto& [name, sums] : table) {
        out << name;
        for (uint32_t sum : sums) {
            char text[12];
            std::snprintf(text, sizeof text, " %08x", sum);
            out << text;
        }
        out << '\n';
    }
}

} // namespace golden
