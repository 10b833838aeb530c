#include "render.hpp"

#include "errors.hpp"
#include "params.hpp"
#include "progress.hpp"

#include <kaleon/kaleon.hpp>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

namespace kaleon_cli {
namespace {

volatile std::sig_atomic_t g_stop_requested = 0;

std::string join(const std::vector<std::string>& items, const char* separator = ", ")
{
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty())
            text += separator;
        text += item;
    }
    return text;
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// One loaded actor and the 32-bit surface it draws into.
struct Performer {
    std::string name;
    KN::ActorPtr actor;
    KN::VideoPtr target;
};

Performer start_actor(const std::string& name, const RenderOptions& options)
{
    Performer performer{name, nullptr, nullptr};
    std::string error;
    performer.actor = KN::Actor::load(name, &error);
    if (!performer.actor)
        throw Error("cannot load actor '" + name + "': " + error);
    if (!performer.actor->realize())
        throw Error("actor '" + name + "' failed to start");

    const int supported = performer.actor->get_supported_depths();
    KalVideoDepth depth = kal_video_depth_get_highest(supported);
    if (options.depth != 0) {
        depth = kal_video_depth_from_bpp(options.depth);
        if (!(supported & depth))
            throw Error("actor '" + name + "' cannot render at depth " +
                        std::to_string(options.depth) + " (it offers: " +
                        depth_names(supported) + ")");
    }
    if (depth == KAL_VIDEO_DEPTH_NONE)
        throw Error("actor '" + name + "' offers no depth to render at");

    performer.target = KN::Video::create(options.width, options.height, KAL_VIDEO_DEPTH_32BIT);
    if (!performer.target)
        throw Error("cannot make a " + std::to_string(options.width) + "x" +
                    std::to_string(options.height) + " surface");
    performer.actor->set_video(performer.target);
    if (!performer.actor->video_negotiate(depth, false, false))
        throw Error("actor '" + name + "' cannot render at " + std::to_string(options.width) +
                    "x" + std::to_string(options.height) + ", depth " + depth_names(depth));
    // Plug-ins learn values only from parameter events, and declaring a parameter sends none.
    kal_param_list_queue_all(performer.actor->get_params());
    return performer;
}

void apply_parameters(std::vector<Performer>& performers, const RenderOptions& options)
{
    for (const auto& [name, value] : options.params) {
        bool found = false;
        for (Performer& performer : performers) {
            KalParam* param = kal_param_list_get(performer.actor->get_params(), name.c_str());
            if (!param)
                continue;
            found = true;
            if (kal_param_set_from_string(param, value.c_str()) != KAL_OK)
                throw Error("invalid value '" + value + "' for parameter '" + name +
                            "' of actor '" + performer.name + "': " +
                            param_refusal_reason(param, value));
        }
        if (found)
            continue;
        std::string known;
        for (Performer& performer : performers) {
            KalParamList* list = performer.actor->get_params();
            std::vector<std::string> names;
            for (int i = 0; i < kal_param_list_count(list); ++i)
                names.push_back(kal_param_get_name(kal_param_list_get_nth(list, i)));
            known += "; " + performer.name + " has " + (names.empty() ? "none" : join(names));
        }
        throw Error("unknown parameter '" + name + "'" + known);
    }
}

} // namespace

void request_stop() { g_stop_requested = 1; }

std::string depth_names(int depths)
{
    std::vector<std::string> names;
    if (depths & KAL_VIDEO_DEPTH_8BIT)
        names.push_back("8-bit");
    if (depths & KAL_VIDEO_DEPTH_16BIT)
        names.push_back("16-bit");
    if (depths & KAL_VIDEO_DEPTH_24BIT)
        names.push_back("24-bit");
    if (depths & KAL_VIDEO_DEPTH_32BIT)
        names.push_back("32-bit");
    if (depths & KAL_VIDEO_DEPTH_GL)
        names.push_back("OpenGL");
    return names.empty() ? "none" : join(names);
}

std::vector<ActorChoice> resolve_actor_names(const std::string& given,
                                             const std::vector<std::string>& found)
{
    std::vector<ActorChoice> names;
    std::size_t begin = 0;
    while (begin <= given.size()) {
        std::size_t end = given.find(',', begin);
        if (end == std::string::npos)
            end = given.size();
        std::string name = given.substr(begin, end - begin);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        begin = end + 1;
        if (name.empty())
            throw UsageError("--actor: empty actor name in '" + given + "'");
        if (name == "all") {
            if (found.empty())
                throw Error("no actors found (searched: " + join(KN::actor_paths()) + ")");
            for (const std::string& each : found)
                names.push_back({each, true});
        } else if (std::find(found.begin(), found.end(), name) != found.end()) {
            names.push_back({name, false});
        } else {
            throw Error("unknown actor '" + name + "'; " +
                        (found.empty() ? "no actors found (searched: " +
                                             join(KN::actor_paths()) + ")"
                                       : "actors found: " + join(found)));
        }
    }
    return names;
}

int64_t frames_to_render(int64_t length, int rate, int64_t start_sample, int fps, double duration,
                         int64_t frames)
{
    const int64_t rest = std::max<int64_t>(0, length - start_sample);
    // In two steps, so that no length can overflow.
    int64_t count = rest / rate * fps + (rest % rate * fps + rate - 1) / rate;
    if (duration > 0 && duration * fps < static_cast<double>(count))
        count = std::max<int64_t>(1, std::llround(duration * fps));
    if (frames > 0)
        count = std::min(count, frames);
    return count;
}

std::size_t actor_for_frame(int64_t n, int64_t total, std::size_t count, int64_t switch_frames)
{
    if (count <= 1 || total <= 0)
        return 0;
    if (switch_frames > 0)
        return static_cast<std::size_t>(n / switch_frames % static_cast<int64_t>(count));
    return static_cast<std::size_t>(n * static_cast<int64_t>(count) / total);
}

RenderResult render(const RenderOptions& options, Console& console)
{
    KN::System::init();
    // Outputs are checked before anything is loaded or drawn.
    std::vector<std::unique_ptr<FrameSink>> sinks;
    PngFrameSink* frame_files = nullptr;
    if (!options.frames_dir.empty()) {
        auto sink = std::make_unique<PngFrameSink>(options.frames_dir, options.every);
        frame_files = sink.get();
        sinks.push_back(std::move(sink));
    }
    if (!options.sheet.empty())
        sinks.push_back(std::make_unique<ContactSheetSink>(options.sheet));

    std::unique_ptr<AudioSource> source =
        options.input.empty() ? open_demo_source() : open_file_source(options.input);
    const int rate = source->rate();
    const double length_seconds = static_cast<double>(source->length()) / rate;
    if (options.start * rate >= static_cast<double>(source->length()))
        throw Error("--start " + seconds_text(options.start) + " is past the end of " +
                    source->name() + " (" + seconds_text(length_seconds) + ")");
    const int64_t start_sample = std::llround(options.start * rate);
    const int64_t total = frames_to_render(source->length(), rate, start_sample, options.fps,
                                           options.duration, options.frames);

    const std::vector<ActorChoice> sequence =
        resolve_actor_names(options.actors, KN::list_actors());

    kal_set_seed(options.seed);
    kal_time_set_mode(KAL_TIME_MEDIA);
    const int64_t start_usecs = std::llround(options.start * 1e6);
    kal_time_set_media_usecs(start_usecs);

    // Each distinct actor is loaded once; a name given twice shares its instance.
    std::vector<Performer> performers;
    std::vector<std::size_t> slots;
    std::vector<std::string> skipped;
    for (const ActorChoice& choice : sequence) {
        if (std::find(skipped.begin(), skipped.end(), choice.name) != skipped.end())
            continue;
        auto it = std::find_if(performers.begin(), performers.end(),
                               [&](const Performer& p) { return p.name == choice.name; });
        if (it == performers.end()) {
            try {
                performers.push_back(start_actor(choice.name, options));
            } catch (const Error& e) {
                if (!choice.optional)
                    throw;
                console.err << "kaleon: warning: " << e.what() << "; skipped\n";
                skipped.push_back(choice.name);
                continue;
            }
            it = performers.end() - 1;
        }
        slots.push_back(static_cast<std::size_t>(it - performers.begin()));
    }
    if (slots.empty())
        throw Error("none of the actors could be rendered");
    apply_parameters(performers, options);

    KN::Audio audio;
    audio.set_rate(rate);
    std::vector<float> left, right;
    // Fill the ring with the audio before the start, as a live listener would have heard it.
    const int64_t lead_in = std::min<int64_t>(start_sample, KAL_AUDIO_RING_SIZE);
    source->seek(start_sample - lead_in);
    if (lead_in > 0) {
        left.resize(static_cast<std::size_t>(lead_in));
        right.resize(left.size());
        const std::size_t got = source->read(left.data(), right.data(), left.size());
        audio.push(left.data(), right.data(), got);
    }

    const int64_t switch_frames =
        options.switch_seconds > 0
            ? std::max<int64_t>(1, std::llround(std::min(options.switch_seconds * options.fps,
                                                         static_cast<double>(total))))
            : 0;
    for (auto& sink : sinks)
        sink->begin(total);
    Progress progress(console.err, console.err_is_terminal, options.quiet, total);
    RgbImage frame(options.width, options.height);
    RenderResult result;
    bool short_input = false;
    for (int64_t n = 0; n < total; ++n) {
        if (g_stop_requested) {
            g_stop_requested = 0;
            progress.finish(result.frames);
            throw Interrupted("interrupted after " + std::to_string(result.frames) + " frames");
        }
        kal_time_set_media_usecs(start_usecs + n * 1000000 / options.fps);
        const int64_t from = n * rate / options.fps;
        const int64_t to = (n + 1) * rate / options.fps;
        left.resize(static_cast<std::size_t>(to - from));
        right.resize(left.size());
        const std::size_t got = source->read(left.data(), right.data(), left.size());
        if (got < left.size() && start_sample + to < source->length())
            short_input = true;
        std::fill(left.begin() + static_cast<std::ptrdiff_t>(got), left.end(), 0.0f);
        std::fill(right.begin() + static_cast<std::ptrdiff_t>(got), right.end(), 0.0f);
        audio.push(left.data(), right.data(), left.size());

        Performer& performer =
            performers[slots[actor_for_frame(n, total, slots.size(), switch_frames)]];
        performer.actor->run(audio);
        rgb_from_bgra(static_cast<const uint8_t*>(performer.target->get_pixels()),
                      performer.target->get_pitch(), frame);
        const FrameInfo info{n, options.start + static_cast<double>(n) / options.fps,
                             performer.name};
        for (auto& sink : sinks)
            sink->write(frame, info);
        if (std::find(result.actors.begin(), result.actors.end(), performer.name) ==
            result.actors.end())
            result.actors.push_back(performer.name);
        result.frames = n + 1;
        progress.update(result.frames);
    }
    progress.finish(result.frames);
    for (auto& sink : sinks)
        sink->finish();
    if (frame_files)
        result.files = frame_files->written();
    if (short_input)
        console.err << "kaleon: warning: " << source->name()
                    << " ended before its announced length; the rest was rendered as silence\n";
    return result;
}

} // namespace kaleon_cli
