// A thousand load/init/render/cleanup cycles of every actor and transition, and of starts that
// fail, in one process: resident memory must stay flat, and in the sanitizer build
// LeakSanitizer checks at exit that nothing was left behind.
#include <kaleon/gl_context.hpp>
#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// ASan's quarantine keeps freed blocks (up to 256 MB) on purpose, so resident memory says
// nothing there; LeakSanitizer does the checking instead, and a leak shows in any one cycle, so
// fifty keep the sanitizer build's time down (GL contexts and Moriv's ball tables are slow
// to make).
constexpr bool kMeasureResident = false;
constexpr int kCycles = 50;
#else
constexpr bool kMeasureResident = true;
constexpr int kCycles = 1000;
#endif
constexpr int kWarmUp = 5;
constexpr long kMaxGrowth = 1 << 20;

// Resident memory in use. glibc keeps freed memory in its heap (after a large block is freed it
// serves blocks of that size from the heap instead of fresh mappings, and gives the heap back
// only past a threshold), so without a trim a one-time rise of a megabyte or two shows where
// nothing is held: Astrelle's 192 KB images did that in its first cycles, then stayed flat.
long resident_bytes()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return got == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// Runs `cycle` a few times to settle caches, then kCycles times, and checks the growth.
void expect_flat(const std::function<void(int)>& cycle)
{
    for (int i = 0; i < kWarmUp; ++i)
        cycle(i);
    if (testing::Test::HasFatalFailure())
        return;
    const long before = resident_bytes();
    for (int i = 0; i < kCycles && !testing::Test::HasFailure(); ++i)
        cycle(i);
    const long after = resident_bytes();
    if (kMeasureResident) {
        ASSERT_GT(before, 0);
        EXPECT_LT(after - before, kMaxGrowth) << "resident memory grew from " << before
                                              << " to " << after << " bytes over " << kCycles
                                              << " cycles";
    }
}

std::string library_path(const std::string& name)
{
    const char* dirs = std::getenv("KALEON_ACTOR_PATH");
    std::string list = dirs ? dirs : ".";
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string path = list.substr(start, end - start) + "/libactor_" + name + ".so";
        struct stat st;
        if (stat(path.c_str(), &st) == 0)
            return path;
        start = end + 1;
    }
    return {};
}

// Skips a test whose actor is not built, or needs OpenGL where there is none.
void require(const std::string& name)
{
    if (library_path(name).empty())
        GTEST_SKIP() << "libactor_" << name << " is not built";
    KN::ActorPtr actor = KN::Actor::load(name);
    ASSERT_TRUE(actor);
    std::string why;
    if ((actor->get_supported_depths() & KAL_VIDEO_DEPTH_GL) && !KN::GLContext::available(&why))
        GTEST_SKIP() << "no OpenGL: " << why;
}

void feed(KN::Audio& audio, int frame)
{
    std::vector<float> left(735), right(735);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double t = (frame * 735.0 + static_cast<double>(i)) / 44100.0;
        left[i] = static_cast<float>(0.8 * std::sin(2 * M_PI * 220 * t));
        right[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 3520 * t));
    }
    audio.push(left.data(), right.data(), left.size());
}

// The depths a cycle asks for in turn: each one the actor offers.
std::vector<KalVideoDepth> offered_depths(const KN::Actor& actor)
{
    std::vector<KalVideoDepth> depths;
    for (KalVideoDepth d : {KAL_VIDEO_DEPTH_8BIT, KAL_VIDEO_DEPTH_32BIT, KAL_VIDEO_DEPTH_GL})
        if (actor.get_supported_depths() & d)
            depths.push_back(d);
    return depths;
}

std::string plain_name(const testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

class EveryActor : public testing::TestWithParam<const char*> {};

// Load, init, two 16x16 frames with its parameters delivered, cleanup and unload; the depth
// alternates between those the actor offers.
TEST_P(EveryActor, ThousandCyclesLeaveNothingBehind)
{
    require(GetParam());
    if (testing::Test::IsSkipped())
        return;
    kal_time_set_mode(KAL_TIME_MEDIA);
    const std::string name = GetParam();
    expect_flat([&name](int i) {
        std::string error;
        KN::ActorPtr actor = KN::Actor::load(name, &error);
        ASSERT_TRUE(actor) << error;
        ASSERT_TRUE(actor->realize(&error)) << error;
        const auto depths = offered_depths(*actor);
        KN::VideoPtr video = KN::Video::create(16, 16, KAL_VIDEO_DEPTH_32BIT);
        actor->set_video(video);
        ASSERT_TRUE(actor->video_negotiate(depths[i % depths.size()], false, false));
        kal_param_list_queue_all(actor->get_params());
        KN::Audio audio;
        for (int f = 0; f < 2; ++f) {
            // The same instants every cycle: an actor that picks its scene from the clock
            // draws the same scenes, so what the GL driver caches per scene is warm.
            kal_time_set_media_usecs(static_cast<int64_t>(f) * 16667);
            feed(audio, f);
            actor->run(audio);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Actors, EveryActor,
                         testing::Values("tundral", "quenzel", "sorvane", "moriv", "pimbly",
                                         "zembra", "astrelle", "swarmel"),
                         plain_name);

class EveryTransition : public testing::TestWithParam<const char*> {};

// Load, init, a frame from two sources of which one needs scaling and conversion, cleanup and
// unload; 8- and 32-bit destinations in turn.
TEST_P(EveryTransition, ThousandCyclesLeaveNothingBehind)
{
    const std::string name = GetParam();
    expect_flat([&name](int i) {
        std::string error;
        KN::MorphPtr morph = KN::Morph::load(name, &error);
        ASSERT_TRUE(morph) << error;
        ASSERT_TRUE(morph->realize());
        const KalVideoDepth depth = i % 2 ? KAL_VIDEO_DEPTH_8BIT : KAL_VIDEO_DEPTH_32BIT;
        KN::VideoPtr dest = KN::Video::create(16, 16, depth);
        KN::VideoPtr first = KN::Video::create(16, 16, depth);
        KN::VideoPtr second = KN::Video::create(9, 21, KAL_VIDEO_DEPTH_24BIT);
        morph->set_video(dest);
        morph->set_progress(static_cast<float>(i % 10) / 9);
        KN::Audio audio;
        feed(audio, i);
        morph->run(audio, first, second);
    });
}

INSTANTIATE_TEST_SUITE_P(Transitions, EveryTransition,
                         testing::Values("slide_up", "slide_down", "slide_left", "slide_right",
                                         "alphablend"),
                         plain_name);

struct FailingStart {
    const char* title;
    const char* actor;
    int width, height;     // the surface given before realize
    bool one_running;      // another instance of the same actor lives meanwhile
    const char* error;     // what realize says
};

void PrintTo(const FailingStart& c, std::ostream* os)
{
    *os << c.title;
}

class FailingStarts : public testing::TestWithParam<FailingStart> {};

// A start that fails must release what it took as completely as one that ran.
TEST_P(FailingStarts, ThousandRefusedStartsLeaveNothingBehind)
{
    const FailingStart& c = GetParam();
    require(c.actor);
    if (testing::Test::IsSkipped())
        return;
    KN::ActorPtr running;
    if (c.one_running) {
        running = KN::Actor::load(c.actor);
        ASSERT_TRUE(running && running->realize());
    }
    expect_flat([&c](int) {
        std::string error;
        KN::ActorPtr actor = KN::Actor::load(c.actor, &error);
        ASSERT_TRUE(actor) << error;
        actor->set_video(KN::Video::create(c.width, c.height, KAL_VIDEO_DEPTH_32BIT));
        EXPECT_FALSE(actor->realize(&error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FailingStarts,
    testing::Values(
        // init attaches its record and returns 0; the host's cleanup must free it.
        FailingStart{"InitFails", "failinit", 16, 16, false, "its init failed"},
        // The OpenGL frame is refused after the context is made; both must go.
        FailingStart{"AstrelleFrameTooLarge", "astrelle", 30000, 2, false, "OpenGL frame"},
        FailingStart{"SwarmelFrameTooLarge", "swarmel", 30000, 2, false, "OpenGL frame"},
        FailingStart{"SecondQuenzel", "quenzel", 16, 16, true, "one live instance"},
        FailingStart{"SecondSwarmel", "swarmel", 16, 16, true, "one live instance"}),
    [](const testing::TestParamInfo<FailingStart>& info) { return info.param.title; });

} // namespace
