// How Astrelle's analysis reacts to sound: beats and scene changes per minute and which scenes
// were chosen, for silence, a steady 440 Hz tone and recordings given on the command line, with
// sound going in 1/30 s at a time as `kaleon render` feeds it. With --sheet, draws each of the
// nine scenes headless after a few seconds of the first recording (or the tone) and writes one
// frame of each into a 3 × 3 contact sheet. With --checksums WxH, prints instead the golden frame
// checksums of every scene and of the scene changes at that size (tests/test_golden_frames.cpp).
//
//     measure_actor_astrelle [--sheet sheet.png] [file.ogg ...]
//     measure_actor_astrelle --checksums 166x118
#include "astrelle.h"
#include "tests/fixture.h"

#include <kaleon/kaleon.hpp>

#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Sound steps per second. It sets the samples pushed per step and turns step counts back into
// minutes: 3600 steps / 30 / 60 is 2 minutes.
constexpr int kFps = 30;

// Both channels must have the same length, because the loops that read them test only left.size()
// and use the same offset into right.
struct Stereo {
    std::vector<float> left, right;
    int rate = 44100;
};

bool decode(const char* path, Stereo& out)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "measure_actor_astrelle: %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    std::vector<float> interleaved(size_t(info.frames) * size_t(info.channels));
    const sf_count_t frames = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    // The frame count sf_readf_float returned sizes the channels, not the one in the header, so a
    // short read leaves no unread tail in the result.
    out.rate = info.samplerate;
    out.left.resize(size_t(frames));
    out.right.resize(size_t(frames));
    for (sf_count_t i = 0; i < frames; ++i) {
        out.left[size_t(i)] = interleaved[size_t(i) * size_t(info.channels)];
        // A mono file has its single channel copied to both sides. With more than two channels,
        // those after the second are dropped.
        out.right[size_t(i)] = interleaved[size_t(i) * size_t(info.channels) + (info.channels > 1 ? 1 : 0)];
    }
    return true;
}

// Keeps the default rate of 44100, so 10 seconds give 441000 samples a side. An amplitude of 0
// gives silence of the same length.
Stereo tone(double seconds, double amplitude)
{
    Stereo s;
    const size_t n = size_t(seconds * s.rate);
    s.left.resize(n);
    for (size_t i = 0; i < n; i++)
        s.left[i] = float(amplitude * std::sin(2 * M_PI * 440 * double(i) / s.rate));
    s.right = s.left;
    return s;
}

// Runs the sound analysis alone, without drawing, and after each step reads the results that
// astrelle_sound leaves in aged, beat and general.
void measure(const std::string& name, const Stereo& sound)
{
    using namespace astrelle;
    // State left by the previous sound is cleared and the seed fixed, so each sound starts from
    // the same point whatever was measured before it.
    astrelle_reset();
    kal_set_seed(1);
    AstrellePrivate priv{kal_buffer_new_allocate(4096)};
    KN::Audio audio;
    audio.set_rate(sound.rate);
    // Whole samples per step: 44100 / 30 is 1470. Any remainder of the division is dropped.
    const size_t step = size_t(sound.rate / kFps);
    long frames = 0, beats = 0, changes = 0;
    int seen[kSceneCount] = {};
    std::vector<double> gaps, loud, level;
    long last_beat = -1;
    // Only whole steps are pushed, so a tail shorter than one step is not measured.
    for (size_t at = 0; at + step <= sound.left.size(); at += step, frames++) {
        audio.push(&sound.left[at], &sound.right[at], step);
        astrelle_sound(&priv, &audio);
        loud.push_back(aged);
        level.push_back(general.level);
        if (beat) {
            beats++;
            // The first beat has no predecessor and adds no gap; last_beat is -1 until then.
            if (last_beat >= 0)
                gaps.push_back(double(frames - last_beat));
            last_beat = frames;
        }
        // No scene is drawn here, so the loop does what draw_scene would: it clears the flag,
        // without which one change would be counted again at the next step, and turns an index
        // past 8 into 0, which also keeps it inside seen.
        if (general.changed) {
            changes++;
            general.changed = 0;
            if (general.effect > 8)
                general.effect = 0;
            seen[general.effect]++;
        }
    }
    kal_buffer_unref(priv.pcm_buffer);
    const double minutes = double(frames) / kFps / 60;
    std::sort(gaps.begin(), gaps.end());
    std::sort(loud.begin(), loud.end());
    std::sort(level.begin(), level.end());
    // Takes an already sorted list and rounds the position down: with 4 values and p = 0.5,
    // position 1.5 becomes index 1. An empty list gives 0, as when a sound has fewer than two
    // beats and so no gaps.
    auto pct = [](const std::vector<double>& v, double p) {
        return v.empty() ? 0.0 : v[size_t(p * double(v.size() - 1))];
    };
    std::printf("%s: %.1f s, %.1f beats/min (median gap %.0f frames), %.1f scene changes/min; "
                "aged p10/p50/p90 %.0f/%.0f/%.0f; level p10/p50/p90 %.2f/%.2f/%.2f; scenes",
                name.c_str(), minutes * 60, beats / minutes, pct(gaps, 0.5), changes / minutes,
                pct(loud, 0.1), pct(loud, 0.5), pct(loud, 0.9), pct(level, 0.1), pct(level, 0.5),
                pct(level, 0.9));
    for (int s = 0; s < kSceneCount; s++)
        std::printf(" %d", seen[s]);
    std::printf("\n");
}

// Expects packed RGB rows, top row first, so rgb must hold width * height * 3 bytes.
bool write_png(const char* path, int width, int height, const std::vector<uint8_t>& rgb)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a failure in the later png_ calls by jumping back here, where setjmp then
    // returns non-zero; the branch frees both structures and closes the file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++)
        png_write_row(png, &rgb[size_t(y) * size_t(width) * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may only reach the disk on closing, so a failed fclose counts as a failed
    // write.
    return std::fclose(f) == 0;
}

// Each scene from a new instance after `warm` frames of the sound, at 320 × 240.
bool sheet(const char* path, const Stereo& sound)
{
    using namespace astrelle;
    constexpr int kW = 320, kH = 240;
    // Nine cells of 320 × 240 make a 960 × 720 picture, 2073600 bytes at three per pixel.
    std::vector<uint8_t> out(size_t(kW * 3) * size_t(kH * 3) * 3);
    const size_t step = size_t(sound.rate / kFps);
    for (int scene = 0; scene < kSceneCount; scene++) {
        test::Instance inst(kW, kH);
        if (!inst.ready() || !inst.start()) {
            std::fprintf(stderr, "measure_actor_astrelle: no instance: %s\n", inst.why().c_str());
            return false;
        }
        inst.audio.set_rate(sound.rate);
        // Starts 20 seconds in. A shorter sound starts at its end, which makes the first pass of
        // the loop below wrap to the beginning; the 10 second tone does this.
        const size_t start = std::min(sound.left.size(), size_t(20 * sound.rate));
        size_t at = start;
        // 90 steps are 3 seconds of sound at 30 a second.
        for (int f = 0; f < 90; f++, at += step) {
            if (at + step > sound.left.size())
                at = 0;
            inst.audio.push(&sound.left[at], &sound.right[at], step);
            // If the frame before left a change pending or another scene selected, the wanted
            // scene is selected again before rendering, so a scene chosen from the sound does not
            // take over this cell.
            if (f == 0 || general.changed || general.effect != scene)
                test::Instance::switch_to(scene);
            kn_astrelle_render(inst.plugin, nullptr, &inst.audio);
        }
        const std::vector<uint8_t> bgra = inst.pixels();
        if (bgra.empty())
            return false;
        // Cells fill row by row: scene 5 goes to column 2, row 1, so its corner is at 640, 240.
        const int ox = (scene % 3) * kW, oy = (scene / 3) * kH;
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++) {
                // The source has four bytes a pixel in blue, green, red, alpha order; the sheet
                // takes them reversed and without alpha.
                const uint8_t* s = &bgra[(size_t(y) * kW + size_t(x)) * 4];
                uint8_t* d = &out[(size_t(oy + y) * size_t(3 * kW) + size_t(ox + x)) * 3];
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
    }
    return write_png(path, 3 * kW, 3 * kH, out);
}

// The checksums the golden frame test compares, in the form its tables take.
int checksums(const char* size)
{
    using namespace astrelle;
    int w = 0, h = 0;
    char end = 0;
    // The extra %c catches trailing text: "166x118" converts two items and passes, "166x118px"
    // converts three and is refused.
    if (std::sscanf(size, "%dx%d%c", &w, &h, &end) != 2 || w < 32 || h < 32 || w > 8192 ||
        h > 8192) {
        std::fprintf(stderr, "measure_actor_astrelle: --checksums wants WIDTHxHEIGHT, each side "
                             "32 to 8192, not '%s'\n", size);
        return 1;
    }
    auto print = [](const std::vector<uint32_t>& sums, const char* name) {
        // Prints one braced table row, each sum padded to eight hex digits, with the scene's name
        // as a trailing comment.
        std::printf("    {");
        for (size_t i = 0; i < sums.size(); i++)
            std::printf("%s0x%08x", i ? ", " : "", sums[i]);
        std::printf("}, // %s\n", name);
    };
    for (int scene = 0; scene < kSceneCount; scene++) {
        const std::vector<uint32_t> sums = test::scene_checksums(scene, w, h, {1, 5, 20, 40});
        if (sums.empty()) {
            std::fprintf(stderr, "measure_actor_astrelle: no Astrelle instance\n");
            return 1;
        }
        print(sums, my_effect[scene].name);
    }
    print(test::sequence_checksums(w, h, 3), "scene changes");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    KN::System::init();
    kal_log_set_verbosity(3);
    const char* sheet_path = nullptr;
    std::vector<const char*> files;
    // A flag is recognised only when another argument follows it; otherwise it is taken as a file
    // name. --checksums ends the program at once, so nothing is measured in that case.
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--sheet") == 0 && i + 1 < argc)
            sheet_path = argv[++i];
        else if (std::strcmp(argv[i], "--checksums") == 0 && i + 1 < argc)
            return checksums(argv[i + 1]);
        else
            files.push_back(argv[i]);
    }
    measure("silence (120 s)", tone(120, 0));
    measure("440 Hz tone at 0.5 (60 s)", tone(60, 0.5));
    Stereo first = tone(10, 0.5);
    for (size_t k = 0; k < files.size(); k++) {
        Stereo s;
        // The first file that cannot be decoded ends the run, before any sheet is drawn.
        if (!decode(files[k], s))
            return 1;
        measure(files[k], s);
        // Moved only after measure has used it, since s is empty or unspecified afterwards.
        if (k == 0)
            first = std::move(s);
    }
    if (sheet_path && !sheet(sheet_path, first)) {
        std::fprintf(stderr, "measure_actor_astrelle: cannot write %s\n", sheet_path);
        return 1;
    }
    return 0;
}
