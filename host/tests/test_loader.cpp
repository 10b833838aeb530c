// The plug-in loader and the actor lifecycle, driven through the probe actors of plugins/.
#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Collects the probe's reports ("probe: ...") and every other log message while alive.
class LogCapture {
public:
    // The callback is a plain C function pointer, so `this` travels as the data argument and comes
    // back as the last parameter of handle. The object must therefore stay at one address while it
    // is registered.
    LogCapture() { kal_log_set_handler(&LogCapture::handle, this); }
    // Unregistering here stops later log messages from being written into destroyed vectors. An
    // actor that is to have its cleanup recorded has to be destroyed before the capture, so the
    // tests declare the capture first.
    ~LogCapture() { kal_log_set_handler(nullptr, nullptr); }
    std::vector<std::string> calls;    // probe reports without the prefix
    std::vector<std::string> messages; // everything else
    // The swap leaves calls empty, so a second take returns just what the probe reported since the
    // first. Tests use this to check one frame at a time, or to discard the reports of the set-up.
    // The messages vector is not touched.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

private:
    // Static, because a member function with a hidden object parameter would not fit the C
    // callback type.
    static void handle(int, const char*, int, const char*, const char* message, void* self)
    {
        auto* capture = static_cast<LogCapture*>(self);
        std::string m(message);
        // Searching backwards from position 0 can match at the start only, which makes this a
        // prefix test. The prefix has seven characters, so "probe: init" is stored as "init".
        if (m.rfind("probe: ", 0) == 0)
            capture->calls.push_back(m.substr(7));
        else
            capture->messages.push_back(m);
    }
};

// One rejected load: the name given to the loader and a fragment that the error text must contain.
struct Refusal {
    const char* name;
    const char* reason;
};

class LoaderRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(LoaderRefuses, WithAMessageNamingTheFileAndWhy)
{
    std::string error;
    KN::ActorPtr actor = KN::Actor::load(GetParam().name, &error);
    // A refused load yields an empty pointer. The reason is matched as a fragment because the full
    // text can contain folders that differ between machines; the "absent" case stops just before
    // the search path for that reason.
    EXPECT_FALSE(actor);
    EXPECT_THAT(error, HasSubstr(GetParam().reason));
}

// The cases go from a file that is not there, through libraries that fail on their symbol,
// interface number, record or registered name, to names that are rejected as names. A name with a
// path in it gets the same answer as an empty one, although the path ends in the name of a real
// probe library.
INSTANTIATE_TEST_SUITE_P(
    Libraries, LoaderRefuses,
    testing::Values(
        Refusal{"absent", "no actor named 'absent': libactor_absent.so is not in "},
        Refusal{"nosym", "libactor_nosym.so: missing symbol get_plugin_info"},
        Refusal{"oldver",
                "libactor_oldver.so: built for plug-in interface 3004, this host speaks 3005"},
        Refusal{"norender", "libactor_norender.so: actor record lacks render"},
        Refusal{"misnamed", "libactor_misnamed.so: registers as 'other', not 'misnamed'"},
        Refusal{"../actors/libactor_probe", "invalid actor name"},
        Refusal{"", "invalid actor name"}));

TEST(Loader, LoadWithoutErrorArgumentLogsTheReason)
{
    LogCapture log;
    EXPECT_FALSE(KN::Actor::load("oldver"));
    // With no error argument the reason goes to the log instead. It lacks the "probe: " prefix and
    // so lands in messages. The assertion also guards the index on the next line.
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_THAT(log.messages[0], HasSubstr("built for plug-in interface 3004"));
}

TEST(Loader, ListsTheActorsInTheSearchPath)
{
    auto names = KN::list_actors();
    // The folder may hold further actors, so only a subset is required. It includes nosym and
    // oldver, which the loader refuses: being listed does not mean that an actor can be loaded.
    EXPECT_THAT(names, testing::IsSupersetOf({"probe", "nosym", "oldver"}));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // The first path is compared with the whole variable, so the test run needs KALEON_ACTOR_PATH
    // set, and set to a single folder. An unset variable would build a string from a null pointer.
    EXPECT_EQ(KN::actor_paths().front(), std::string(std::getenv("KALEON_ACTOR_PATH")));
}

// Sets environment variables for one test and puts back what was there.
class ScopedEnv {
public:
    // A null value removes the variable. The old text is copied before the change because setenv
    // may invalidate the pointer that getenv returned, and nullopt keeps "was not set" apart from
    // "was set to an empty text".
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // Undoing runs from the last change to the first. XDG_DATA_HOME is set twice in the test
        // below: the first step back restores the temporary folder, the second the value from
        // before the test. Forward order would end on the temporary folder.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST(Loader, UserFolderComesAfterTheVariableAndBeforeTheHostsOwn)
{
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / ("kaleon_user_" + std::to_string(getpid()));
    const std::string probe = std::string(std::getenv("KALEON_ACTOR_PATH")) + "/libactor_probe.so";
    const fs::path user = root / "xdg/kaleon-0.5/actor";
    // This also creates the parent folder, which the library is copied into below.
    fs::create_directories(user / "actor_probe");
    fs::create_directories(root / "home");
    fs::copy_file(probe, user / "libactor_probe.so");
    {
        // The inner block ends before remove_all, so the actor loaded from the copied library is
        // released and the environment restored while the folder still exists.
        ScopedEnv env;
        env.set("XDG_DATA_HOME", (root / "xdg").c_str());
        // This variable replaces the data folder when it is set, which would hide the lookup under
        // test.
        env.set("KALEON_DATA_DIR", nullptr);
        const std::vector<std::string> paths = KN::actor_paths();
        // At least three entries: the variable's folder, the user's folder and one or more of the
        // host's own after them.
        ASSERT_GE(paths.size(), 3u);
        EXPECT_EQ(paths[0], std::string(std::getenv("KALEON_ACTOR_PATH")));
        EXPECT_EQ(paths[1], user.string());
        EXPECT_EQ(KN::morph_paths()[0], (root / "xdg/kaleon-0.5/morph").string());
        // The user's copy of the data folder is the one an actor reads.
        EXPECT_EQ(kal_get_actor_data_dir("probe"), (user / "actor_probe").string());

        // While the variable is set, its folder comes first and also holds a probe. Without it the
        // user's copy is the first match, and get_path shows which file was taken.
        env.set("KALEON_ACTOR_PATH", nullptr);
        std::string error;
        KN::ActorPtr actor = KN::Actor::load("probe", &error);
        ASSERT_TRUE(actor) << error;
        EXPECT_EQ(actor->get_path(), (user / "libactor_probe.so").string());

        // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
        env.set("XDG_DATA_HOME", "relative/data");
        // With the relative value ignored, the user folder falls back to .local/share below HOME,
        // so HOME must point into the temporary tree too.
        env.set("HOME", (root / "home").c_str());
        EXPECT_EQ(KN::actor_paths()[0], (root / "home/.local/share/kaleon-0.5/actor").string());
    }
    fs::remove_all(root);
}

class ProbeActor : public testing::Test {
protected:
    // Loads the probe but does not realize it, so a test can look at the state before init. A
    // failed assertion here keeps the test body from running with an empty actor.
    void SetUp() override
    {
        std::string error;
        actor = KN::Actor::load("probe", &error);
        ASSERT_TRUE(actor) << error;
    }

    // Only hands the target over; the caller negotiates afterwards or leaves that to the next run.
    // The returned pointer lets a test read the pixels the actor wrote.
    KN::VideoPtr attach(int width, int height, KalVideoDepth depth)
    {
        KN::VideoPtr video = KN::Video::create(width, height, depth);
        actor->set_video(video);
        return video;
    }

    // Members are destroyed in reverse order, so the actor goes before the log and its cleanup
    // report still finds a live capture. Moving log below actor would break that.
    LogCapture log;
    KN::ActorPtr actor;
    KN::Audio audio;
};

TEST_F(ProbeActor, RequisitionWorksBeforeInit)
{
    int w = 35, h = 31;
    actor->requisition(w, h);
    // The probe changes both values in place. Width comes down to a multiple of four, 35 to 32,
    // just as 70 becomes 68 and 101 becomes 100 in later tests; height 31 is raised to 32, while
    // 33 and 50 stay as they are.
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    EXPECT_THAT(log.take(), ElementsAre("requisition 35x31"));
}

TEST_F(ProbeActor, FirstFrameSeesTheNegotiatedSizeBeforeRendering)
{
    ASSERT_TRUE(actor->realize());
    KN::VideoPtr target = attach(70, 50, KAL_VIDEO_DEPTH_32BIT);
    ASSERT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_32BIT, false, false));
    actor->run(audio);
    // The first report comes from realize and the second from negotiation; the rest belong to the
    // first run. The size agreed on, 68x50, reaches the probe as a resize while it handles events,
    // before it renders. The palette is asked for after the frame.
    EXPECT_THAT(log.take(), ElementsAre("init", "requisition 70x50", "events", "resize 68x50",
                                        "render 68x50 depth 1", "palette"));
    actor->run(audio);
    // A second frame at the same size brings no new resize and no new requisition.
    EXPECT_THAT(log.take(), ElementsAre("events", "render 68x50 depth 1", "palette"));
    actor.reset();
    EXPECT_THAT(log.take(), ElementsAre("cleanup"));
}

TEST_F(ProbeActor, ResizeReachesTheFirstRenderEvenWhenNegotiatedWithoutEvent)
{
    ASSERT_TRUE(actor->realize());
    KN::VideoPtr target = attach(64, 40, KAL_VIDEO_DEPTH_8BIT);
    // The second argument asks for negotiation without a resize event, the third for a forced
    // size. The resize below must still arrive, or the probe would render without having been told
    // its dimensions.
    ASSERT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, true, false));
    // Drops the reports of realize and negotiation, so that the next check covers the frame alone.
    log.take();
    actor->run(audio);
    EXPECT_THAT(log.take(), ElementsAre("events", "resize 64x40", "render 64x40 depth 1", "palette"));
}

TEST_F(ProbeActor, ANewTargetIsNegotiatedAgainOnTheNextFrame)
{
    ASSERT_TRUE(actor->realize());
    KN::VideoPtr first = attach(64, 40, KAL_VIDEO_DEPTH_32BIT);
    ASSERT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false));
    actor->run(audio);
    log.take();
    KN::VideoPtr second = attach(101, 33, KAL_VIDEO_DEPTH_32BIT);
    // No negotiation is called for the second target: run notices the change and asks the probe
    // again, 101x33 becoming 100x33, before it delivers events.
    actor->run(audio);
    EXPECT_THAT(log.take(), ElementsAre("requisition 101x33", "events", "resize 100x33",
                                        "render 100x33 depth 1", "palette"));
    // Index 100 is the last column of the first row in a target 101 pixels wide, one beyond the
    // probe's 100 columns. A value there shows that the frame was scaled to the full width and not
    // just copied.
    EXPECT_NE(static_cast<const uint32_t*>(second->get_pixels())[100], 0u);
}

TEST_F(ProbeActor, ForcedNegotiationKeepsTheTargetSize)
{
    ASSERT_TRUE(actor->realize());
    KN::VideoPtr target = attach(70, 50, KAL_VIDEO_DEPTH_8BIT);
    // Forcing skips the requisition, which is why that report is missing below and the width stays
    // 70 where the probe would have chosen 68.
    ASSERT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, true));
    actor->run(audio);
    EXPECT_THAT(log.take(), ElementsAre("init", "events", "resize 70x50", "render 70x50 depth 1",
                                        "palette"));
}

// The probe draws index x + 2y at 8 bits; the 32-bit target must show palette[index] =
// (r = index, g = 10, b = 255 − index), scaled from 68 to 70 columns by nearest.
TEST_F(ProbeActor, EightBitFrameReachesA32BitTargetThroughThePalette)
{
    ASSERT_TRUE(actor->realize());
    KN::VideoPtr target = attach(70, 50, KAL_VIDEO_DEPTH_32BIT);
    ASSERT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_32BIT, false, false));
    actor->run(audio);
    ASSERT_NE(actor->get_palette(), nullptr);
    EXPECT_EQ((*actor->get_palette())[7].r, 7);
    const auto* px = static_cast<const uint32_t*>(target->get_pixels());
    // Takes a target pixel and the source pixel it should show. For target (1, 3) the index is 1 +
    // 2·3 = 7, so red is 7, green 10 and blue 248. Both heights are 50, so rows map one to one.
    // The row step of 70 assumes pixels without padding between rows.
    auto expect_at = [&](int x, int y, int sx, int sy) {
        const uint32_t i = static_cast<uint32_t>(sx + 2 * sy) & 255;
        EXPECT_EQ(px[y * 70 + x], 0xff000000u | (i << 16) | (10u << 8) | (255 - i))
            << x << "," << y;
    };
    expect_at(0, 0, 0, 0);
    expect_at(1, 3, 1, 3);
    expect_at(69, 49, 67, 49); // (2·69 + 1)·68 / 140 = 67
}

TEST_F(ProbeActor, ParameterChangesArriveOnlyThroughTheQueue)
{
    ASSERT_TRUE(actor->realize());
    KN::VideoPtr target = attach(32, 32, KAL_VIDEO_DEPTH_8BIT);
    ASSERT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, true, false));
    actor->run(audio);
    // The earlier run has emptied the queue, and this empties the log, so the count and the
    // reports below come from the parameter changes alone.
    log.take();

    KalParam* level = kal_param_list_get(actor->get_params(), "level");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(kal_param_set_from_string(level, "7"), KAL_OK);
    EXPECT_EQ(kal_param_set_from_string(level, "11"), KAL_ERROR_INVALID);
    // One event for two attempts: the refused "11" queues nothing. The accepted value is stored at
    // once, but the probe hears of it during the event step of the next run, ahead of rendering.
    EXPECT_EQ(kal_event_queue_count(actor->get_event_queue()), 1);
    actor->run(audio);
    EXPECT_THAT(log.take(), ElementsAre("events", "param level=7", "render 32x32 depth 1", "palette"));

    // Queues the current value of the whole list, changed or not. That is why speed, which this
    // test does not set, is reported as well.
    EXPECT_EQ(kal_param_list_queue_all(actor->get_params()), KAL_OK);
    actor->run(audio);
    EXPECT_THAT(log.take(), ElementsAre("events", "param level=7", "param speed=0.5",
                                        "render 32x32 depth 1", "palette"));
}

TEST_F(ProbeActor, NewSongEventCarriesACopyOfTheSongInformation)
{
    ASSERT_TRUE(actor->realize());
    KN::VideoPtr target = attach(32, 32, KAL_VIDEO_DEPTH_8BIT);
    KalSongInfo* info = kal_songinfo_new(KAL_SONGINFO_TYPE_ADVANCED);
    kal_songinfo_set_song(info, "Caves");
    kal_event_queue_add_newsong(actor->get_event_queue(), info);
    kal_songinfo_free(info); // the queue holds its own copy
    actor->run(audio);
    // Contains is enough here, because the log also holds the reports of init and of the frame
    // itself.
    EXPECT_THAT(log.take(), testing::Contains("newsong Caves"));
}

// The failing probe attaches its record before it fails: only cleanup frees it.
TEST(Actor, FailedInitIsReportedAndCleanedUpOnce)
{
    LogCapture log;
    KN::ActorPtr actor = KN::Actor::load("failinit");
    ASSERT_TRUE(actor);
    std::string error;
    // The caller passes a string, so the reason is stored there and not logged. Cleanup follows
    // the failed init at once, without waiting for the actor to be destroyed.
    EXPECT_FALSE(actor->realize(&error));
    EXPECT_EQ(error, "actor 'failinit' cannot run: its init failed");
    EXPECT_THAT(log.take(), ElementsAre("init", "cleanup"));
    EXPECT_FALSE(actor->realize()); // not tried again
    // Exactly one message, from the second call, which had no error argument. The same reason is
    // given again although init did not run again.
    EXPECT_THAT(log.messages, ElementsAre("actor 'failinit' cannot run: its init failed"));
    actor.reset();
    // The earlier take emptied calls, so a second cleanup during destruction would show up here.
    EXPECT_THAT(log.calls, testing::IsEmpty());
}

// The C11 probe fills its 32-bit frame with its colour parameter, delivered as an event.
TEST(Actor, PlugInWrittenInCRunsThroughTheHost)
{
    LogCapture log;
    std::string error;
    KN::ActorPtr actor = KN::Actor::load("cprobe", &error);
    ASSERT_TRUE(actor) << error;
    ASSERT_TRUE(actor->realize(&error)) << error;
    KN::VideoPtr video = KN::Video::create(5, 3, KAL_VIDEO_DEPTH_32BIT);
    actor->set_video(video);
    ASSERT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_32BIT, false, false));
    // Queues the default colour, so that it arrives as an event before the first frame is drawn.
    kal_param_list_queue_all(actor->get_params());
    KN::Audio audio;
    actor->run(audio);
    const auto* pixels = static_cast<const uint32_t*>(video->get_pixels());
    // The target has 5·3 = 15 pixels, and all must carry the colour 0x102030 with an opaque top
    // byte.
    EXPECT_EQ(std::count(pixels, pixels + 15, 0xff102030u), 15);
    // Setting a new value queues its own event, so queue_all is not needed a second time. The
    // pixels pointer stays usable because the target is not replaced.
    kal_param_set_value_integer(kal_param_list_get(actor->get_params(), "colour"), 0xa0b0c0);
    actor->run(audio);
    EXPECT_EQ(std::count(pixels, pixels + 15, 0xffa0b0c0u), 15);
    actor.reset();
    EXPECT_THAT(log.calls, ElementsAre("init", "resize 5x3", "render 5x3 depth 8",
                                       "render 5x3 depth 8", "cleanup"));
}

TEST(Actor, InstancesGetDistinctRandomContextsReproducibleFromTheSeed)
{
    // Returns the first number drawn by each of two actors created one after the other. Setting
    // the seed at the start restarts the sequence of instance seeds, so both calls of the lambda
    // must give equal lists, while the two actors within a list must differ. The first actor is
    // gone before the second is loaded, so the difference does not depend on both being alive.
    auto first_draws = [] {
        kal_set_seed(77);
        std::vector<uint32_t> draws;
        for (int i = 0; i < 2; ++i) {
            KN::ActorPtr actor = KN::Actor::load("probe");
            EXPECT_TRUE(actor->realize());
            draws.push_back(kal_random_context_int(kal_plugin_get_random_context(&actor->get_plugin())));
        }
        return draws;
    };
    const auto a = first_draws();
    const auto b = first_draws();
    EXPECT_EQ(a, b);
    EXPECT_NE(a[0], a[1]);
}

} // namespace
