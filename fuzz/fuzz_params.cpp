// libFuzzer target: parameters of every actor, set at any time with any value. The first byte
// chooses the actor, the second the sound it hears; the rest is a list of operations:
// `-p NAME=VALUE` texts as the command line gives them, typed setters with any bits (NaN,
// infinities, huge and negative numbers, colours, strings of any bytes), events for every
// parameter, frames and resizes. Nothing may crash or trip a sanitizer, every value stored must
// satisfy its parameter's validator and read back, and the actor must still draw a frame.
#include "cli.hpp"
#include "errors.hpp"
#include "params.hpp"

#include <kaleon/kaleon.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kaleon_cli;

const char* const kActors[] = {"tundral", "quenzel", "sorvane", "moriv",
                               "pimbly",  "zembra",  "astrelle", "swarmel"};
constexpr int kActorCount = int(std::size(kActors));

void check(bool condition, const char* actor, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "%s: %s\n", actor, what);
        std::abort();
    }
}

// Reads operands from the input; past its end everything reads as zero.
struct Reader {
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(byte()) << (8 * i);
        return value;
    }
    // Up to a newline or the end: any other byte, NUL included, belongs to the text.
    std::string text()
    {
        std::string out;
        while (at < size && data[at] != '\n')
            out += char(data[at++]);
        ++at;
        return out;
    }
};

struct Stage {
    KN::ActorPtr actor;
    KN::VideoPtr video;
    KalVideoDepth depth = KAL_VIDEO_DEPTH_NONE;
    std::vector<std::string> defaults;
    // Kept across inputs like the actor: a fresh one per input cost more than the input itself.
    KN::Audio audio;
};

// One live instance per actor for the whole run, as a player keeps it across songs; every
// input starts from the defaults.
Stage* stage(int index)
{
    static std::array<Stage, kActorCount> stages;
    static std::array<bool, kActorCount> tried{};
    Stage& s = stages[index];
    if (!tried[index]) {
        tried[index] = true;
        std::string error;
        s.actor = KN::Actor::load(kActors[index], &error);
        if (!s.actor) {
            std::fprintf(stderr, "cannot load %s: %s\n", kActors[index], error.c_str());
            std::abort();
        }
        s.depth = kal_video_depth_get_highest(s.actor->get_supported_depths());
        if (!s.actor->realize(&error)) {
            std::fprintf(stderr, "%s failed to start: %s\n", kActors[index], error.c_str());
            std::abort();
        }
        KalParamList* list = s.actor->get_params();
        for (int i = 0; i < kal_param_list_count(list); ++i) {
            char text[512] = "";
            kal_param_default_to_string(kal_param_list_get_nth(list, i), text, sizeof text);
            s.defaults.emplace_back(text);
        }
    }
    return s.actor ? &s : nullptr;
}

void resize(Stage& s, int width, int height)
{
    // A host negotiates again only when the size changes.
    if (s.video && s.video->get_width() == width && s.video->get_height() == height)
        return;
    s.video = KN::Video::create(width, height, KAL_VIDEO_DEPTH_32BIT);
    s.actor->set_video(s.video);
    check(s.actor->video_negotiate(s.depth, false, false), s.actor->get_info().plugin_name,
          "refused a size");
}

void frame(Stage& s, KN::Audio& audio, int sound, int64_t& usecs)
{
    std::vector<float> left(735), right(735);
    uint32_t state = 7u + uint32_t(usecs);
    for (std::size_t i = 0; i < left.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        switch (sound) {
        case 0: // silence
            break;
        case 1: // full-scale square
            left[i] = right[i] = (i / 50) % 2 ? 1.0f : -1.0f;
            break;
        case 2: // white noise
            left[i] = float(state >> 8) / 8388608.0f - 1.0f;
            right[i] = -left[i];
            break;
        default: // a tone
            left[i] = right[i] = 0.7f * float(std::sin(double(i) * 0.0627));
        }
    }
    audio.push(left.data(), right.data(), left.size());
    usecs += 1000000 / 60;
    kal_time_set_media_usecs(usecs);
    s.actor->run(audio);
}

KalParam* nth_param(KalParamList* list, uint8_t index)
{
    const int count = kal_param_list_count(list);
    return count ? kal_param_list_get_nth(list, index % count) : nullptr;
}

// What kaleon does with `-p NAME=VALUE`: split it, find the parameter, set it from the text and
// explain a refusal.
void set_from_command_line(KalParamList* list, const std::string& text, const char* actor)
{
    std::pair<std::string, std::string> assignment;
    try {
        assignment = parse_param(text);
    } catch (const UsageError& e) {
        check(std::strlen(e.what()) > 0, actor, "a refusal without a message");
        return;
    }
    KalParam* param = kal_param_list_get(list, assignment.first.c_str());
    if (!param)
        return;
    if (kal_param_set_from_string(param, assignment.second.c_str()) != KAL_OK)
        check(!param_refusal_reason(param, assignment.second).empty(), actor,
              "a refusal without a reason");
}

// Every value a parameter holds is one its validator accepts and one its text sets again.
void check_values(KalParamList* list, const char* actor)
{
    for (int i = 0; i < kal_param_list_count(list); ++i) {
        KalParam* param = kal_param_list_get_nth(list, i);
        const int type = kal_param_get_type(param);
        double lower = 0, upper = 0;
        if (kal_param_get_range(param, &lower, &upper)) {
            const double value = type == KAL_PARAM_TYPE_INTEGER
                                     ? double(kal_param_get_value_integer(param))
                                     : double(kal_param_get_value_float(param));
            check(value >= lower && value <= upper, actor, "a value outside its range");
        }
        if (const int choices = kal_param_get_choice_count(param)) {
            const std::string value = kal_param_get_value_string(param);
            bool found = false;
            for (int c = 0; c < choices; ++c)
                found = found || value == kal_param_get_choice(param, c);
            check(found, actor, "a value not among its choices");
        }
        if (type == KAL_PARAM_TYPE_FLOAT || type == KAL_PARAM_TYPE_DOUBLE)
            check(std::isfinite(kal_param_get_value_float(param)), actor, "a number not finite");
        std::vector<char> text(4096);
        check(kal_param_value_to_string(param, text.data(), text.size()) == KAL_OK, actor,
              "a value without a text");
        if (type != KAL_PARAM_TYPE_STRING || std::strlen(text.data()) < text.size() - 1)
            check(kal_param_set_from_string(param, text.data()) == KAL_OK, actor,
                  "a value whose text is refused");
        (void)param_default_text(param);
        (void)param_range_text(param);
        (void)param_choices(param);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        kal_log_set_verbosity(5);
        kal_set_seed(1);
        kal_time_set_mode(KAL_TIME_MEDIA);
        return true;
    }();
    (void)ready;
    Reader in{data, size};
    const int index = in.byte() % kActorCount;
    Stage* s = stage(index);
    if (!s)
        return 0;
    const char* name = kActors[index];
    const int sound = in.byte() % 4;
    KalParamList* list = s->actor->get_params();
    KN::Audio& audio = s->audio;
    int64_t usecs = 0;

    for (int i = 0; i < kal_param_list_count(list); ++i)
        kal_param_set_from_string(kal_param_list_get_nth(list, i), s->defaults[i].c_str());
    // The defaults go in with the first frame the operations draw; frames are the dear part of an
    // input (a GL actor's is milliseconds under the sanitizers), so an input draws at most four.
    resize(*s, 48, 36);
    int frames = 0;

    for (int ops = 0; !in.done() && ops < 64; ++ops) {
        const uint8_t op = in.byte();
        switch (op % 11) {
        case 0:
            set_from_command_line(list, in.text(), name);
            break;
        case 1:
            if (KalParam* param = nth_param(list, in.byte()))
                kal_param_set_from_string(param, in.text().c_str());
            break;
        case 2:
            if (KalParam* param = nth_param(list, in.byte()))
                kal_param_set_value_integer(param, int32_t(in.word()));
            break;
        case 3:
            if (KalParam* param = nth_param(list, in.byte())) {
                const uint32_t bits = in.word();
                float value;
                std::memcpy(&value, &bits, sizeof value);
                kal_param_set_value_float(param, value);
            }
            break;
        case 4:
            if (KalParam* param = nth_param(list, in.byte()))
                kal_param_set_value_bool(param, int32_t(in.word()));
            break;
        case 5:
            if (KalParam* param = nth_param(list, in.byte())) {
                const uint32_t bits = in.word();
                KalColor color;
                std::memcpy(&color, &bits, sizeof color);
                kal_param_set_value_color(param, &color);
            }
            break;
        case 6:
            if (KalParam* param = nth_param(list, in.byte()))
                kal_param_set_value_string(param, in.text().c_str());
            break;
        case 7:
            if (frames < 2) {
                ++frames;
                frame(*s, audio, sound, usecs);
            }
            break;
        case 8: {
            const int width = 1 + in.byte() % 96, height = 1 + in.byte() % 96;
            resize(*s, width, height);
            break;
        }
        case 9:
            kal_param_list_queue_all(list);
            break;
        case 10:
            // A parameter event with no change behind it, as a front end may send.
            if (KalParam* param = nth_param(list, in.byte()))
                kal_event_queue_add_param(s->actor->get_event_queue(), param);
            break;
        }
    }
    frame(*s, audio, sound, usecs);
    check_values(list, name);
    frame(*s, audio, sound, usecs);
    return 0;
}
