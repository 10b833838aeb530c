/*
 * Plays seeded random sessions of the actors through the host and stops at the first one that
 * fails. run settles the actor list, loads one recording and makes a StepRunner per step, whose
 * own Rng decides everything that step does. Within a step the actors are started on their
 * surfaces; then each frame makes sound, moves the media clock, sends events, may resize, runs the
 * actors and, in a transition, blends their two surfaces. Trouble is thrown as an exception, which
 * run reports with the step's last published description and a replay command. Progress is shared
 * between threads, so its text is written under a lock.
 */
#include "soak.hpp"

#include "audio_source.hpp"

#include <kaleon/gl_context.hpp>
#include <kaleon/kaleon.hpp>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace soak {

namespace {

// splitmix64: a step's whole course follows from (seed, step), whatever ran before it.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // lo..hi inclusive.
    int range(int lo, int hi)
    {
        // The span is computed in int before it is widened, so lo must not exceed hi and hi - lo
        // must fit an int. range(28, 37) takes the draw modulo 10 and adds 28.
        return lo + static_cast<int>(next() % (static_cast<uint64_t>(hi - lo) + 1));
    }
    // Keeps the top 53 bits, as many as a double's significand holds, so the result runs from 0 to
    // 1 - 2^-53. As 1 is out of reach, chance(1) always holds and chance(0) never does.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    // v must not be empty, since its size is the divisor. The result refers into v, so a caller
    // that passes a temporary vector has to copy or use the element within the same statement.
    template <typename T> const T& pick(const std::vector<T>& v)
    {
        return v[next() % v.size()];
    }

private:
    uint64_t m_state;
};

constexpr int kRate = 44100;

struct Size {
    int width, height;
};

std::string size_text(Size s)
{
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// The coverage class of a size: the edge cases count separately from ordinary ones.
std::string size_class(Size s)
{
    // The first match wins, so the order decides the label: 1x1 would also pass for below 32, and
    // 35x31 counts as below 32 rather than odd. Testing the width is enough for the large classes,
    // as pick_size gives no other size that wide.
    if (s.width == 1 && s.height == 1)
        return "1x1";
    if (s.width >= 3840)
        return "3840x2160";
    if (s.width >= 1920)
        return "1920x1080";
    if (s.width < 32 || s.height < 32)
        return "below 32";
    if (s.width % 2 == 1 || s.height % 2 == 1)
        return "odd";
    return "even";
}

// Draws by weight from r in 0..99. The bounds are cumulative: r < 22 after r < 16 means 6 percent.
// With huge false the last 5 percent go to the common sizes, which then get 25 percent instead of
// 20. This changes what is drawn, so a replay has to use the same huge setting.
Size pick_size(Rng& rng, bool huge)
{
    const int r = rng.range(0, 99);
    if (r < 8)
        return {1, 1};
    if (r < 16)
        return {rng.range(1, 9), rng.range(1, 9)};
    if (r < 22) // thin strips
        return rng.chance(0.5) ? Size{rng.range(1, 3), rng.range(100, 1200)}
                               : Size{rng.range(100, 1200), rng.range(1, 3)};
    if (r < 30) // around the plug-ins' 32-pixel minimum and multiple-of-4 rounding
        return {rng.range(28, 37), rng.range(28, 37)};
    if (r < 75)
        return {rng.range(10, 400) * 2 + rng.range(0, 1), rng.range(10, 300) * 2 + rng.range(0, 1)};
    if (r < 95 || !huge) {
        static const std::vector<Size> common = {{320, 200}, {640, 400}, {641, 401}, {800, 600},
                                                 {1024, 768}, {1280, 720}, {1023, 767}};
        return rng.pick(common);
    }
    return rng.chance(0.75) ? Size{1920, 1080} : Size{3840, 2160};
}

const std::vector<KalVideoDepth> kTargetDepths = {KAL_VIDEO_DEPTH_8BIT, KAL_VIDEO_DEPTH_16BIT,
                                                  KAL_VIDEO_DEPTH_24BIT, KAL_VIDEO_DEPTH_32BIT};

// Mostly a depth the actor offers; now and then one it does not, which the host must convert.
KalVideoDepth pick_depth(Rng& rng, int supported)
{
    // supported is a bit mask tested against each depth. The 15 percent draw covers all five
    // depths, offered ones included, so an actor that offers a single depth gets a foreign one in
    // 0.15 * 4/5, or 12 percent of the picks.
    std::vector<KalVideoDepth> offered;
    for (KalVideoDepth d : {KAL_VIDEO_DEPTH_8BIT, KAL_VIDEO_DEPTH_16BIT, KAL_VIDEO_DEPTH_24BIT,
                            KAL_VIDEO_DEPTH_32BIT, KAL_VIDEO_DEPTH_GL})
        if (supported & d)
            offered.push_back(d);
    if (offered.empty() || rng.chance(0.15))
        return rng.pick(std::vector<KalVideoDepth>{KAL_VIDEO_DEPTH_8BIT, KAL_VIDEO_DEPTH_16BIT,
                                                   KAL_VIDEO_DEPTH_24BIT, KAL_VIDEO_DEPTH_32BIT,
                                                   KAL_VIDEO_DEPTH_GL});
    return rng.pick(offered);
}

std::string depth_name(KalVideoDepth d)
{
    return d == KAL_VIDEO_DEPTH_GL ? "GL" : std::to_string(kal_video_depth_bpp(d));
}

// The order matters: sound_name indexes its table by the value, and StepRunner::run casts a number
// from 0 to 8 to this type. A new kind needs its name at the same place and a wider range there.
enum class Sound { silence, sine, noise, square, clipped, dc, quiet, extreme, song };

const char* sound_name(Sound s)
{
    static const char* const names[] = {"silence", "sine",  "white noise", "square",
                                        "clipped", "dc",    "very quiet",  "extreme",
                                        "recording"};
    return names[static_cast<int>(s)];
}

// The sound of a step, continuous across its frames. Every sample stays in [-1, 1] and finite,
// as the front end hands them on.
class SoundMaker {
public:
    // Takes one draw from the step's generator to seed its own, so the number of samples made
    // later does not shift the step's other decisions. The song vectors are kept by pointer and
    // must outlive the maker. The right one must be as long as the left, whose size alone bounds
    // the position.
    SoundMaker(Rng& rng, Sound kind, const std::vector<float>* song_left,
               const std::vector<float>* song_right)
        : m_kind(kind), m_rng(rng.next()), m_left(song_left), m_right(song_right)
    {
        m_frequency = 20.0 * std::pow(1000.0, rng.unit()); // 20 Hz .. 20 kHz
        m_amplitude = rng.chance(0.5) ? 1.0 : rng.unit();
        m_dc = rng.chance(0.5) ? 1.0f : -static_cast<float>(rng.unit());
        if (m_left && !m_left->empty())
            m_position = static_cast<std::size_t>(rng.next() % m_left->size());
    }

    // m_t counts samples over all calls, so a wave goes on where the last piece ended, whatever
    // the piece sizes: at 441 Hz a full turn takes 100 samples even if a call ends at 60. With n =
    // 0 nothing is written and nothing moves.
    void fill(float* left, float* right, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i, ++m_t) {
            const double phase = 2 * M_PI * m_frequency * static_cast<double>(m_t) / kRate;
            float l = 0, r = 0;
            switch (m_kind) {
            case Sound::silence:
                break;
            case Sound::sine:
                l = static_cast<float>(m_amplitude * std::sin(phase));
                r = static_cast<float>(m_amplitude * std::cos(phase));
                break;
            case Sound::noise:
                l = noise();
                r = noise();
                break;
            case Sound::square:
                l = std::sin(phase) >= 0 ? 1.0f : -1.0f;
                r = -l;
                break;
            case Sound::clipped:
                l = std::clamp(static_cast<float>(8 * std::sin(phase)) + 0.3f * noise(), -1.0f,
                               1.0f);
                r = std::clamp(l * 4, -1.0f, 1.0f);
                break;
            case Sound::dc:
                l = m_dc;
                r = m_dc;
                break;
            case Sound::quiet: // down at the edge of what a float holds, subnormals included
                l = 1e-7f * noise();
                r = 1e-39f * noise();
                break;
            case Sound::extreme: // full scale at the Nyquist frequency, -0 and the extremes
                l = (m_t % 2) ? 1.0f : -1.0f;
                r = (m_t % 3 == 0) ? -0.0f : ((m_t % 3 == 1) ? 1.0f : -1.0f);
                break;
            case Sound::song:
                if (m_left && !m_left->empty()) {
                    l = (*m_left)[m_position];
                    r = (*m_right)[m_position];
                    m_position = (m_position + 1) % m_left->size();
                }
                break;
            }
            left[i] = l;
            right[i] = r;
        }
    }

private:
    float noise() { return static_cast<float>(m_rng.unit() * 2 - 1); }

    Sound m_kind;
    Rng m_rng;
    const std::vector<float>* m_left;
    const std::vector<float>* m_right;
    std::size_t m_position = 0;
    uint64_t m_t = 0;
    double m_frequency = 440, m_amplitude = 1;
    float m_dc = 0;
};

// Gives 0 to max_length bytes, so empty text is a regular outcome. The random bytes start at 1
// because callers hand the text on with c_str(), where a 0 would end it early.
std::string random_text(Rng& rng, int max_length)
{
    static const std::string alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.;:=-+_#%()[]{}/\\'\"";
    std::string s;
    const int n = rng.range(0, max_length);
    for (int i = 0; i < n; ++i) {
        if (rng.chance(0.05))
            s += static_cast<char>(rng.range(1, 255)); // control bytes and stray UTF-8
        else
            s += alphabet[rng.next() % alphabet.size()];
    }
    return s;
}

struct Value {
    std::string text;
    bool valid;
};

// A value as a user would type it, valid or not for this parameter.
Value pick_value(Rng& rng, KalParam* param)
{
    // Decides the expected verdict first, then builds a text to fit it. send_events fails the step
    // if the parameter decides otherwise, in either direction, so an entry added to these lists
    // must match what the host's parser accepts.
    const bool valid = rng.chance(0.6);
    switch (kal_param_get_type(param)) {
    case KAL_PARAM_TYPE_BOOL:
        return valid ? Value{rng.pick(std::vector<std::string>{"true", "false", "1", "0", "Yes",
                                                               "off"}),
                             true}
                     : Value{rng.pick(std::vector<std::string>{"2", "", "maybe", "-1", "truee"}),
                             false};
    case KAL_PARAM_TYPE_INTEGER: {
        double lo = 0, hi = 0;
        const bool ranged = kal_param_get_range(param, &lo, &hi) != 0;
        if (valid) {
            if (!ranged)
                return {rng.pick(std::vector<std::string>{"0", "-1", "1", "2147483647",
                                                          "-2147483648", "65536",
                                                          std::to_string(rng.range(-1000, 1000))}),
                        true};
            // The bounds are cut to a billion either way so that b - a fits the int that
            // Rng::range needs: 2,000,000,000 does, the full int span does not. Three picks in ten
            // are exactly a or b, to exercise the limits themselves.
            const int a = static_cast<int>(std::max(lo, -1e9)), b = static_cast<int>(std::min(hi, 1e9));
            return {std::to_string(rng.chance(0.3) ? (rng.chance(0.5) ? a : b) : rng.range(a, b)),
                    true};
        }
        std::vector<std::string> bad = {"", "abc", "1.5", "2147483648", "-2147483649", "0x10",
                                        "99999999999999999999"};
        // Adds the nearest values outside the range: 0..100 contributes -1 and 101. A bound at the
        // int limit adds nothing, since the list already holds the value one past it.
        if (ranged) {
            if (lo > INT_MIN)
                bad.push_back(std::to_string(static_cast<long long>(lo) - 1));
            if (hi < INT_MAX)
                bad.push_back(std::to_string(static_cast<long long>(hi) + 1));
        }
        return {rng.pick(bad), false};
    }
    case KAL_PARAM_TYPE_FLOAT:
    case KAL_PARAM_TYPE_DOUBLE: {
        double lo = 0, hi = 0;
        const bool ranged = kal_param_get_range(param, &lo, &hi) != 0;
        if (valid) {
            if (ranged) { // printed exactly, so that the edges stay inside
                char text[40];
                const double v = rng.chance(0.3) ? (rng.chance(0.5) ? lo : hi)
                                                 : lo + (hi - lo) * rng.unit();
                std::snprintf(text, sizeof text, "%.17g", std::clamp(v, lo, hi));
                return {text, true};
            }
            std::vector<std::string> good = {"0", "-0", "1", "-1", "1e-40", "1e30", "-1e30",
                                             "3.4e38", std::to_string(rng.unit() * 200 - 100)};
            return {rng.pick(good), true};
        }
        return {rng.pick(std::vector<std::string>{"", "nan", "inf", "-inf", "1e999", "x1",
                                                  "1,5"}),
                false};
    }
    case KAL_PARAM_TYPE_COLOR: {
        char text[16];
        if (valid) {
            if (rng.chance(0.5))
                std::snprintf(text, sizeof text, "#%02x%02x%02x", rng.range(0, 255),
                              rng.range(0, 255), rng.range(0, 255));
            else
                std::snprintf(text, sizeof text, "%d,%d,%d", rng.range(0, 255), rng.range(0, 255),
                              rng.range(0, 255));
            return {text, true};
        }
        return {rng.pick(std::vector<std::string>{"#12345", "#gggggg", "256,0,0", "1,2", "red",
                                                  "", "-1,0,0"}),
                false};
    }
    case KAL_PARAM_TYPE_STRING: {
        const int choices = kal_param_get_choice_count(param);
        if (choices > 0) {
            if (valid)
                return {kal_param_get_choice(param, static_cast<int>(rng.next() % choices)), true};
            std::string text = random_text(rng, 40);
            for (int i = 0; i < choices; ++i)
                if (text == kal_param_get_choice(param, i))
                    text += "!";
            return {text, false};
        }
        // A free-form string (Quenzel's configuration string): anything is taken and must be
        // coped with, digits and separators weighted in.
        std::string text;
        if (rng.chance(0.5)) {
            const int n = rng.range(0, 60);
            for (int i = 0; i < n; ++i)
                text += rng.chance(0.7) ? static_cast<char>('0' + rng.range(0, 9))
                                        : ",;:-. xXabc"[rng.range(0, 10)];
        } else {
            text = random_text(rng, rng.chance(0.05) ? 5000 : 80);
        }
        return {text, true};
    }
    default:
        return {random_text(rng, 10), false};
    }
}

// A parameter set through the typed setters as a program would, with values no text reaches:
// NaN, infinities, the integer extremes.
void set_typed(Rng& rng, KalParam* param)
{
    // Forms no verdict: the test is whether the actor runs on afterwards with such a value. Types
    // without a case keep the value they had.
    switch (kal_param_get_type(param)) {
    case KAL_PARAM_TYPE_BOOL:
        kal_param_set_value_bool(param, rng.pick(std::vector<int>{0, 1, 2, -1, INT_MIN}));
        break;
    case KAL_PARAM_TYPE_INTEGER:
        kal_param_set_value_integer(param, rng.pick(std::vector<int>{INT_MIN, INT_MAX, -1, 0,
                                                                     rng.range(-100, 100)}));
        break;
    case KAL_PARAM_TYPE_FLOAT:
        kal_param_set_value_float(param,
                                  rng.pick(std::vector<float>{NAN, INFINITY, -INFINITY, FLT_MAX,
                                                              -FLT_MAX, 1e-45f, -0.0f}));
        break;
    default:
        break;
    }
}

// depth is what the actor renders in; start draws it once and each resize reuses it, while the
// surface may have another depth. Without a transition the second player of a step stays empty.
struct Player {
    std::string name;
    KN::ActorPtr actor;
    KN::VideoPtr target;
    KalVideoDepth depth = KAL_VIDEO_DEPTH_NONE;
};

class Failure : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class StepRunner {
public:
    // The step number is hashed before it meets the seed. With a plain seed ^ step, seed 1 at step
    // 2 and seed 3 at step 0 would both start from 3 and play the same session. The other
    // arguments are kept as references, so they must outlive the runner.
    StepRunner(const Options& options, long step, Progress& progress, Coverage& coverage,
               const std::vector<std::string>& actors, const std::vector<float>& song_left,
               const std::vector<float>& song_right)
        : m_options(options), m_step(step), m_rng(options.seed ^ Rng(step).next()),
          m_progress(progress), m_coverage(coverage), m_actors(actors), m_song_left(song_left),
          m_song_right(song_right)
    {
    }

    void run();

private:
    void start(Player& p, Size size, KalVideoDepth target_depth);
    void resize(Player& p, Size size, KalVideoDepth target_depth);
    void send_events(Player& p);
    void say(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(m_progress.lock);
        m_progress.what = what;
    }

    const Options& m_options;
    long m_step;
    Rng m_rng;
    Progress& m_progress;
    Coverage& m_coverage;
    const std::vector<std::string>& m_actors;
    const std::vector<float>& m_song_left;
    const std::vector<float>& m_song_right;
    std::string m_story; // what the step did so far, for the failure message
};

KN::VideoPtr make_target(Size size, KalVideoDepth depth)
{
    KN::VideoPtr v = KN::Video::create(size.width, size.height, depth);
    if (!v)
        throw Failure("cannot make a " + size_text(size) + " surface of depth " +
                      depth_name(depth));
    return v;
}

// Negotiation follows both the surface and realize, whichever of the two went first. A failure at
// any stage throws before the counts and the story are updated, so these list actors that got
// through negotiation.
void StepRunner::start(Player& p, Size size, KalVideoDepth target_depth)
{
    std::string error;
    p.actor = KN::Actor::load(p.name, &error);
    if (!p.actor)
        throw Failure("cannot load actor '" + p.name + "': " + error);
    p.depth = pick_depth(m_rng, p.actor->get_supported_depths());
    // The host's two orders: realize before the surface (as kaleon does) or after it.
    const bool video_first = m_rng.chance(0.3);
    p.target = make_target(size, target_depth);
    if (video_first)
        p.actor->set_video(p.target);
    if (!p.actor->realize(&error))
        throw Failure("actor '" + p.name + "' failed to start: " + error);
    if (!video_first)
        p.actor->set_video(p.target);
    if (!p.actor->video_negotiate(p.depth, false, false))
        throw Failure("actor '" + p.name + "' cannot render at " + size_text(size) + ", depth " +
                      depth_name(p.depth));
    if (m_rng.chance(0.8))
        kal_param_list_queue_all(p.actor->get_params());
    m_coverage.actor_depths[p.name + " " + depth_name(p.depth)]++;
    m_coverage.sizes[size_class(size)]++;
    m_story += " " + p.name + " depth " + depth_name(p.depth) + " at " + size_text(size) +
               " into " + depth_name(target_depth) + "-bit;";
}

// Gives a running actor a new surface. The actor is not loaded or realized again, so its state
// carries over, but it has to negotiate afresh for the new size at the depth start chose.
void StepRunner::resize(Player& p, Size size, KalVideoDepth target_depth)
{
    p.target = make_target(size, target_depth);
    p.actor->set_video(p.target);
    if (!p.actor->video_negotiate(p.depth, false, false))
        throw Failure("actor '" + p.name + "' cannot render at " + size_text(size));
    m_coverage.resizes++;
    m_coverage.sizes[size_class(size)]++;
}

// Runs for each player in each frame before the actors draw. The branches draw independently, so
// one frame may bring a parameter change, a song, a stray event and a full requeue, though about
// three in four bring nothing.
void StepRunner::send_events(Player& p)
{
    KalParamList* params = p.actor->get_params();
    const int count = kal_param_list_count(params);
    // count is also the divisor below, so an actor without parameters has to be turned away first.
    if (count > 0 && m_rng.chance(0.2)) {
        KalParam* param = kal_param_list_get_nth(params, static_cast<int>(m_rng.next() % count));
        if (m_rng.chance(0.15)) {
            set_typed(m_rng, param);
            m_story += " typed " + std::string(kal_param_get_name(param)) + ";";
        } else {
            const Value v = pick_value(m_rng, param);
            const bool taken = kal_param_set_from_string(param, v.text.c_str()) == KAL_OK;
            (v.valid ? m_coverage.params_valid : m_coverage.params_invalid)++;
            m_story.append(" ").append(kal_param_get_name(param)).append("='");
            m_story.append(v.text, 0, 60).append(v.text.size() > 60 ? "...';" : "';");
            if (taken != v.valid)
                throw Failure("parameter '" + std::string(kal_param_get_name(param)) +
                              "' of actor '" + p.name + "' " + (taken ? "took" : "refused") +
                              " the " + (v.valid ? "valid" : "invalid") + " value '" + v.text +
                              "'");
        }
    }
    KalEventQueue* queue = p.actor->get_event_queue();
    if (m_rng.chance(0.03)) {
        // info belongs to this function and is freed once the queue call has returned. The elapsed
        // time is drawn without regard to the length, so it may lie past the song's end.
        KalSongInfo* info = kal_songinfo_new(KAL_SONGINFO_TYPE_ADVANCED);
        const std::string title = random_text(m_rng, m_rng.chance(0.1) ? 3000 : 40);
        kal_songinfo_set_song(info, title.c_str());
        if (m_rng.chance(0.7))
            kal_songinfo_set_artist(info, random_text(m_rng, 30).c_str());
        kal_songinfo_set_length(info, m_rng.chance(0.2) ? -1 : m_rng.range(0, 3600000));
        kal_songinfo_set_elapsed(info, m_rng.range(0, 3600000));
        kal_event_queue_add_newsong(queue, info);
        kal_songinfo_free(info);
        m_coverage.songs++;
    }
    if (m_rng.chance(0.03)) {
        KalEvent event{};
        event.type = m_rng.pick(std::vector<int>{0, 1, 2, 3, 4, 5, 9, 10, 42, -1});
        kal_event_queue_add(queue, &event);
    }
    if (m_rng.chance(0.02))
        kal_param_list_queue_all(params);
}

void StepRunner::run()
{
    // All choices come from m_rng in program order, so adding, dropping or moving a draw changes
    // what a given seed and step replay.
    const bool transition = m_actors.size() > 1 && m_rng.chance(0.3);
    Player players[2];
    players[0].name = m_rng.pick(m_actors);
    // The partner has to be a different actor, as some actors refuse a second live instance in the
    // same process.
    if (transition)
        do
            players[1].name = m_rng.pick(m_actors);
        while (players[1].name == players[0].name);
    Size size = pick_size(m_rng, m_options.huge);
    const KalVideoDepth target_depth =
        m_rng.chance(0.6) ? KAL_VIDEO_DEPTH_32BIT : m_rng.pick(kTargetDepths);
    const Sound sound = static_cast<Sound>(m_rng.range(0, 8));
    // Of the sizes pick_size gives, this holds for 1920x1080 (2,073,600 pixels) and 3840x2160, but
    // not for 1280x720 (921,600). Steps that begin that large run 1 to 3 frames.
    const bool huge = static_cast<long>(size.width) * size.height > 1000000;
    const int frames = huge ? m_rng.range(1, 3) : m_rng.range(2, 40);
    const int fps = m_rng.pick(std::vector<int>{30, 60, 25, 144, 1});
    // Seed and clock are set before any actor is loaded, so that actors start from this step's
    // values and not from those the previous step left.
    kal_set_seed(static_cast<uint32_t>(m_rng.next()));
    kal_time_set_mode(KAL_TIME_MEDIA);
    // One step in five starts the clock anywhere up to 2^40 microseconds, about 12.7 days, to
    // exercise time arithmetic on large values.
    int64_t clock_us = m_rng.chance(0.8) ? 0 : static_cast<int64_t>(m_rng.next() % (1ull << 40));
    kal_time_set_media_usecs(clock_us);

    m_story = "sound " + std::string(sound_name(sound)) + ", " + std::to_string(frames) +
              " frames at " + std::to_string(fps) + " fps;";
    m_coverage.sounds[sound_name(sound)]++;
    // Published before the actors are loaded and again after, so a hang during start still has a
    // description.
    say(m_story);
    const int count = transition ? 2 : 1;
    for (int i = 0; i < count; ++i)
        start(players[i], size, target_depth);
    say(m_story);

    KN::MorphPtr morph;
    KN::VideoPtr mix;
    if (transition) {
        const auto names = KN::Morph::list();
        if (names.empty())
            throw Failure("no transitions found");
        const std::string name = m_rng.pick(names);
        std::string error;
        morph = KN::Morph::load(name, &error);
        if (!morph || !morph->realize())
            throw Failure("transition '" + name + "' failed to start: " + error);
        mix = make_target(size, target_depth);
        morph->set_video(mix);
        m_coverage.transitions++;
        m_coverage.transition_names[name]++;
        m_story += " transition " + name + ";";
    }

    KN::Audio audio;
    audio.set_rate(kRate);
    SoundMaker maker(m_rng, sound, &m_song_left, &m_song_right);
    std::vector<float> left, right;
    for (int f = 0; f < frames; ++f) {
        m_progress.frame = f;
        m_progress.heartbeat_ms = monotonic_ms();
        // Sound arrives in frame-sized pieces, now and then none or a ring's worth at once.
        std::size_t n = static_cast<std::size_t>(kRate / fps);
        // n is normally the rate divided by fps, rounded down: 1470 at 30 fps, 306 at 144, 44100
        // at 1. Both vectors follow every change of n, since fill writes exactly that many values
        // to each.
        if (m_rng.chance(0.05))
            n = m_rng.chance(0.5) ? 0 : static_cast<std::size_t>(m_rng.range(1, 40000));
        left.resize(n);
        right.resize(n);
        maker.fill(left.data(), right.data(), n);
        audio.push(left.data(), right.data(), n);
        // Three frames in a hundred repeat the previous time, so actors also meet an elapsed time
        // of zero.
        clock_us += m_rng.chance(0.03) ? 0 : static_cast<int64_t>(1000000 / fps);
        kal_time_set_media_usecs(clock_us);

        for (int i = 0; i < count; ++i) {
            send_events(players[i]);
            if (m_rng.chance(0.04)) {
                const Size next = pick_size(m_rng, m_options.huge && !huge);
                m_story += " frame " + std::to_string(f) + " resize " + size_text(next) + ";";
                if (transition) { // every surface of a transition has one size
                    size = next;
                    for (Player& p : players)
                        resize(p, size, target_depth);
                    mix = make_target(size, target_depth);
                    morph->set_video(mix);
                } else {
                    resize(players[i], next, target_depth);
                }
            }
        }
        // Published after this frame's events and resizes but before the actors run, so the text
        // already covers them if an actor gets stuck.
        say(m_story + " frame " + std::to_string(f));
        for (int i = 0; i < count; ++i)
            players[i].actor->run(audio);
        if (transition) {
            // Ordinary progress ends at exactly 1: with 4 frames it goes 0.25, 0.5, 0.75, 1. One
            // frame in ten gets a value from -1 up to 2 instead, which lies outside 0 to 1 two
            // times in three. The morph runs after both actors, as it reads the surfaces they have
            // just drawn.
            morph->set_progress(m_rng.chance(0.1) ? static_cast<float>(m_rng.unit() * 3 - 1)
                                                  : static_cast<float>(f + 1) / frames);
            morph->run(audio, players[0].target, players[1].target);
        }
        m_coverage.frames++;
    }
    // Transition first, then the actors in either order: cleanup order must not matter.
    morph.reset();
    // Array elements are destroyed last to first, so swapping the players changes which actor goes
    // away first.
    if (m_rng.chance(0.5))
        std::swap(players[0], players[1]);
}

// The first minute or so of a recording, read once: steps draw windows from it.
void load_song(const Options& options, std::vector<float>& left, std::vector<float>& right)
{
    std::unique_ptr<kaleon_cli::AudioSource> source;
    std::string name = "the demo music";
    // The seed picks the recording, so a run uses a single one and a replay finds it again when
    // given the same list: seed 7 with three songs takes index 1. A file that cannot be opened
    // gives way to the demo music instead of ending the run.
    if (!options.songs.empty()) {
        name = options.songs[options.seed % options.songs.size()];
        try {
            source = kaleon_cli::open_file_source(name);
        } catch (const std::exception& e) {
            std::cerr << "kaleon_soak: " << e.what() << "; using the demo music\n";
        }
    }
    if (!source)
        source = kaleon_cli::open_demo_source();
    // Asks for 60 seconds at the source's own rate. A shorter recording is cut to what was read,
    // so that its loop in SoundMaker holds no padding.
    const std::size_t want = static_cast<std::size_t>(source->rate()) * 60;
    left.resize(want);
    right.resize(want);
    const std::size_t got = source->read(left.data(), right.data(), want);
    left.resize(got);
    right.resize(got);
    std::cout << "kaleon_soak: recording: " << name << " (" << got / source->rate() << " s)\n";
}

} // namespace

int64_t monotonic_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string replay_command(const Options& options, long step)
{
    // Passes on the options that affect the draws. Songs are written in full because the seed
    // indexes the list, and actors because pick chooses by position: another length or order would
    // select others. Defaults are left out, so the replay has to find the same actors and songs by
    // itself.
    std::ostringstream s;
    s << "kaleon_soak --seed " << options.seed << " --first-step " << step << " --steps 1";
    if (!options.huge)
        s << " --no-huge";
    if (!options.actors.empty()) {
        s << " --actors ";
        for (std::size_t i = 0; i < options.actors.size(); ++i)
            s << (i ? "," : "") << options.actors[i];
    }
    if (options.songs.empty())
        s << " --no-song";
    else if (options.songs_given)
        for (const auto& song : options.songs)
            s << " --song '" << song << "'";
    return s.str();
}

int run(const Options& options, Progress& progress, Coverage& coverage)
{
    std::vector<std::string> actors = options.actors;
    if (actors.empty())
        actors = KN::list_actors();
    std::string why;
    // Without OpenGL, actors that offer it are dropped even if they were named in the options or
    // have other depths too. One that does not load stays in the list, so that its step fails with
    // the loader's message.
    if (!KN::GLContext::available(&why)) {
        std::erase_if(actors, [](const std::string& name) {
            KN::ActorPtr a = KN::Actor::load(name);
            return a && (a->get_supported_depths() & KAL_VIDEO_DEPTH_GL);
        });
        std::cout << "kaleon_soak: OpenGL actors skipped: " << why << "\n";
    }
    if (actors.empty()) {
        std::cerr << "kaleon_soak: no actors found (searched: ";
        for (const auto& dir : KN::actor_paths())
            std::cerr << dir << " ";
        std::cerr << ")\n";
        return 1;
    }
    std::vector<float> song_left, song_right;
    load_song(options, song_left, song_right);

    const int64_t started = monotonic_ms();
    int64_t next_report = started + 10000;
    // A step count of 0 or more decides alone, and 0 runs nothing. Otherwise the time is looked at
    // between steps, so a step under way is finished first. The clock started after the recording
    // was loaded.
    for (long step = options.first_step;; ++step) {
        if (options.steps >= 0 ? step >= options.first_step + options.steps
                               : monotonic_ms() - started >= options.duration * 1000)
            break;
        // Renewed before the runner loads its actors, so that loading is timed from this step's
        // start and not from the last frame of the step before.
        progress.step = step;
        progress.frame = 0;
        progress.heartbeat_ms = monotonic_ms();
        StepRunner runner(options, step, progress, coverage, actors, song_left, song_right);
        try {
            runner.run();
        } catch (const std::exception& f) {
            std::string what;
            {
                std::lock_guard<std::mutex> lock(progress.lock);
                what = progress.what;
            }
            std::cerr << "kaleon_soak: FAILED at step " << step << " (seed " << options.seed
                      << "): " << f.what() << "\n  step:" << what << "\n  replay: "
                      << replay_command(options, step) << "\n";
            return 1;
        }
        coverage.steps++;
        // Reports come between steps. Setting the next one from now, not from the time that was
        // due, keeps a long step from being followed by several reports in a row.
        const int64_t now = monotonic_ms();
        if (now >= next_report) {
            std::cout << "kaleon_soak: seed " << options.seed << ", step " << step << ", "
                      << coverage.frames << " frames, " << (now - started) / 1000 << " s"
                      << (options.steps < 0
                              ? " of " + std::to_string(static_cast<long>(options.duration))
                              : std::string())
                      << std::endl;
            next_report = now + 10000;
        }
    }
    return 0;
}

} // namespace soak
