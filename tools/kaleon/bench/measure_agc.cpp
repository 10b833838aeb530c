// How the automatic gain evens out a recording's level for the actors: the same recording at
// full level and at -20 dB, each with and without the gain, through every actor. Prints a
// Markdown table (the one in docs/spectrum.md). A measurement program, not a test.
//
//     measure_agc [FILE [SECONDS]]      (default: hr3-caves.ogg, 30 s)
#include "agc.hpp"
#include "audio_source.hpp"
#include "show.hpp"

#include <kaleon/kaleon.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kaleon_cli;

constexpr int kFps = 30;
constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Condition {
    const char* name;
    // A linear factor on the samples: 0.1 is 20 * log10(0.1) = -20 dB.
    float level;
    bool agc;
};

struct Reaction {
    double brightness = 0; // mean luma of the frames, 0..255
    double motion = 0;     // mean absolute luma change between frames
};

// Sorts its own copy, so the caller's order stays as it was. An even count gives the upper of the
// two middle values: {1, 2, 3, 4} gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The sound as the actors get it, frame by frame.
std::vector<std::vector<float>> frames_of_sound(const StereoTrack& track, const Condition& c,
                                                std::vector<std::vector<float>>& right)
{
    std::vector<std::vector<float>> left;
    AutoGain agc(track.rate);
    const std::size_t total = track.left.size() * kFps / static_cast<std::size_t>(track.rate);
    for (std::size_t n = 0; n < total; ++n) {
        // Both ends are worked out from n instead of by adding a rounded length, so no error
        // builds up and each frame begins where the last one ended. At 11025 Hz a frame is 367.5
        // samples: frame 0 is 0 to 367, frame 1 is 367 to 735.
        const std::size_t from = n * static_cast<std::size_t>(track.rate) / kFps;
        const std::size_t to = (n + 1) * static_cast<std::size_t>(track.rate) / kFps;
        std::vector<float> l(track.left.begin() + from, track.left.begin() + to);
        std::vector<float> r(track.right.begin() + from, track.right.begin() + to);
        for (std::size_t i = 0; i < l.size(); ++i) {
            l[i] *= c.level;
            r[i] *= c.level;
        }
        // The gain comes after the level, so it meets the recording as quiet as the condition
        // makes it. It works in place on the samples that the actors then get.
        if (c.agc)
            agc.process(l.data(), r.data(), l.size());
        left.push_back(std::move(l));
        right.push_back(std::move(r));
    }
    return left;
}

// Median RMS of the frames and median of the loudest of bass bins 1-5 (512 samples, 256 bins).
std::pair<double, double> levels(const std::vector<std::vector<float>>& left)
{
    std::vector<double> rms, bass;
    std::vector<float> window(512, 0.0f), spectrum(256);
    for (const auto& frame : left) {
        double sum = 0;
        for (float s : frame)
            sum += static_cast<double>(s) * s;
        rms.push_back(std::sqrt(sum / static_cast<double>(frame.size())));
        // The latest 512 samples, as an actor asking for 512 would get them.
        window.insert(window.end(), frame.begin(), frame.end());
        // The window starts with 512 zeros, so end() - 512 is valid even after a short first
        // frame, and the early frames are seen with silence before them.
        window.erase(window.begin(), window.end() - 512);
        // Sizes are in bytes, 4 per float. The wrapping is repeated for each frame because the
        // insert above may have moved the window's storage.
        KN::BufferPtr in = KN::Buffer::wrap(window.data(), window.size() * 4, false);
        KN::BufferPtr out = KN::Buffer::wrap(spectrum.data(), spectrum.size() * 4, false);
        KN::Audio::get_spectrum_for_sample(*out, *in, false);
        bass.push_back(*std::max_element(spectrum.begin() + 1, spectrum.begin() + 6));
    }
    return {median(rms), median(bass)};
}

Reaction react(const std::string& actor, const std::vector<std::vector<float>>& left,
               const std::vector<std::vector<float>>& right, int rate)
{
    // Seed and clock are global, and main calls this once per actor and condition; setting them
    // again before the Show is built gives each run the same start.
    kal_set_seed(1);
    kal_time_set_mode(KAL_TIME_MEDIA);
    kal_time_set_media_usecs(0);
    ShowSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.transition = kNoTransition;
    std::ostringstream warnings;
    Show show({{actor, false}}, settings, warnings);
    KN::Audio audio;
    audio.set_rate(rate);
    std::vector<uint8_t> luma(static_cast<std::size_t>(kWidth) * kHeight), previous;
    double brightness = 0, motion = 0;
    for (std::size_t n = 0; n < left.size(); ++n) {
        audio.push(left[n].data(), right[n].data(), left[n].size());
        // The clock follows the frame number, 33333 microseconds for frame 1, and not the time
        // that the drawing takes.
        kal_time_set_media_usecs(static_cast<int64_t>(n) * 1000000 / kFps);
        const KN::Video& picture = show.draw(audio, static_cast<double>(n) / kFps);
        double sum = 0, change = 0;
        for (int y = 0; y < kHeight; ++y) {
            // Rows are found through the pitch, which may be larger than kWidth * 4.
            const auto* row = static_cast<const uint8_t*>(picture.get_pixels()) +
                              static_cast<std::size_t>(y) * picture.get_pitch();
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = row + x * 4; // blue, green, red, alpha
                // The weights add up to 256, so the shift by 8 brings the sum back to 0..255:
                // white gives 255 * 256 >> 8 = 255.
                const auto v = static_cast<uint8_t>((p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8);
                const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
                sum += v;
                // previous is empty on the first frame, which has nothing to differ from; hence
                // the division by frames - 1 at the end.
                if (!previous.empty())
                    change += std::abs(static_cast<int>(v) - previous[i]);
                luma[i] = v;
            }
        }
        brightness += sum / static_cast<double>(luma.size());
        motion += change / static_cast<double>(luma.size());
        previous = luma;
    }
    const auto frames = static_cast<double>(left.size());
    return {brightness / frames, motion / std::max(1.0, frames - 1)};
}

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);
    const std::string path = argc > 1 ? argv[1] : "/usr/share/hyperrogue/music/hr3-caves.ogg";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 30.0;
    StereoTrack track;
    try {
        auto source = open_file_source(path);
        track.rate = source->rate();
        const auto count = static_cast<std::size_t>(
            std::min<double>(seconds * track.rate, static_cast<double>(source->length())));
        track.left.resize(count);
        track.right.resize(count);
        // read may deliver less than count, so left is cut to what came and right to the same
        // length; frames_of_sound takes its count from left alone.
        track.left.resize(source->read(track.left.data(), track.right.data(), count));
        track.right.resize(track.left.size());
    } catch (const std::exception& e) {
        std::cerr << "measure_agc: " << e.what() << '\n';
        return 1;
    }
    const Condition conditions[] = {{"full level, no gain", 1.0f, false},
                                    {"-20 dB, no gain", 0.1f, false},
                                    {"full level, automatic gain", 1.0f, true},
                                    {"-20 dB, automatic gain", 0.1f, true}};
    const std::vector<std::string> actors = KN::list_actors();
    // Without a '/' rfind gives npos, and npos + 1 is 0, so the whole path is printed.
    std::printf("| %s, first %.0f s | RMS | bass bin |", path.substr(path.rfind('/') + 1).c_str(),
                seconds);
    for (const std::string& actor : actors)
        std::printf(" %s |", actor.c_str());
    std::printf("\n|---|---|---|");
    for (std::size_t i = 0; i < actors.size(); ++i)
        std::printf("---|");
    std::printf("\n");
    for (const Condition& c : conditions) {
        std::vector<std::vector<float>> right;
        // The sound is prepared once per condition and shared by the actors, so the cells of a row
        // come from the same samples.
        const auto left = frames_of_sound(track, c, right);
        const auto [rms, bass] = levels(left);
        std::printf("| %s | %.3f | %.3f |", c.name, rms, bass);
        for (const std::string& actor : actors) {
            const Reaction r = react(actor, left, right, track.rate);
            std::printf(" %.0f / %.1f |", r.brightness, r.motion);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
