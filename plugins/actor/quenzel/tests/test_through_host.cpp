// Quenzel loaded by the host from its module, as a program would use it.
#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Loads the plug-in by name through the host and drives it with synthetic sound at 30 frames a
// second. A Session holds the actor, its picture and the audio; each run step sets the media
// clock, pushes one frame of samples and renders, and the tests then inspect the picture. The
// fixture puts the host on the media clock, so timing follows the frame number rather than real
// time. The repeatability test hashes runs made in forked children and compares the results across
// seeds.
constexpr int rate = 44100;
constexpr int frame_samples = rate / 30;

enum class Sound { Silence, Sine, Noise };

// One frame's worth (1/30 s) of audio.
void feed(KN::Audio& audio, Sound sound, int frame, std::mt19937& rng)
{
    std::vector<float> left(frame_samples), right(frame_samples);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    for (int i = 0; i < frame_samples; ++i) {
        // Time comes from the running frame number, so the sine continues without a phase jump
        // between frames: frame 1 starts at sample 1470, t = 1/30 s.
        const double t = double(frame * frame_samples + i) / rate;
        float v = 0.0f;
        if (sound == Sound::Sine)
            v = float(0.7 * std::sin(2 * M_PI * 440.0 * t));
        else if (sound == Sound::Noise)
            v = noise(rng);
        left[size_t(i)] = v;
        // Noise draws a second value, so the channels differ and each frame uses 2940 values; a
        // sine or silence is the same on both sides and leaves the generator alone.
        right[size_t(i)] = sound == Sound::Noise ? noise(rng) : v;
    }
    audio.push(left.data(), right.data(), size_t(frame_samples));
}

struct Session {
    KN::ActorPtr actor;
    KN::VideoPtr video;
    KN::Audio audio;
    // The fixed seed gives every session the same noise, so differing sound cannot explain
    // differing pictures.
    std::mt19937 rng{99};
    int frame = 0;

    Session(int width, int height)
    {
        std::string error;
        actor = KN::Actor::load("quenzel", &error);
        // A constructor cannot use the ASSERT macros, which return a value-less statement; a
        // failed load leaves actor and video null, so check actor before calling run, pixels or
        // lit.
        EXPECT_TRUE(actor) << error;
        if (!actor)
            return;
        EXPECT_TRUE(actor->realize());
        video = KN::Video::create(width, height, KAL_VIDEO_DEPTH_8BIT);
        actor->set_video(video);
        EXPECT_TRUE(actor->video_negotiate(KAL_VIDEO_DEPTH_8BIT, false, false));
        audio.set_rate(rate);
    }

    void run(Sound sound, int frames)
    {
        // The member frame carries on across calls, so a second run continues the clock instead of
        // rewinding it.
        for (int i = 0; i < frames; ++i, ++frame) {
            // Multiplying before dividing keeps rounding from adding up: frame 1 is 33333
            // microseconds, frame 30 exactly 1000000.
            kal_time_set_media_usecs(int64_t(frame) * 1000000 / 30);
            feed(audio, sound, frame, rng);
            actor->run(audio);
        }
    }

    std::vector<unsigned char> pixels() const
    {
        const auto* p = static_cast<const unsigned char*>(video->get_pixels());
        return std::vector<unsigned char>(p, p + video->get_size());
    }

    long lit() const
    {
        const auto* p = static_cast<const unsigned char*>(video->get_pixels());
        return std::count_if(p, p + video->get_size(), [](unsigned char v) { return v != 0; });
    }
};

class ThroughHost : public ::testing::Test {
protected:
    void SetUp() override { kal_time_set_mode(KAL_TIME_MEDIA); }
    void TearDown() override { kal_time_set_mode(KAL_TIME_LIVE); }
};

TEST_F(ThroughHost, DescriptorAndVersionAreThoseOfQuenzel)
{
    KN::ActorPtr actor = KN::Actor::load("quenzel");
    ASSERT_TRUE(actor);
    const KalPluginInfo& info = actor->get_info();
    EXPECT_STREQ(info.plugin_name, "quenzel");
    EXPECT_STREQ(info.author, "Read AUTHORS");
    EXPECT_STREQ(info.version, "0.5");
    EXPECT_EQ(actor->get_supported_depths(), KAL_VIDEO_DEPTH_8BIT);
    int w = 641, h = 481;
    actor->requisition(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST_F(ThroughHost, FramesReactToTheSoundAtSeveralSizes)
{
    const struct {
        int width, height;
    } sizes[] = {{640, 400}, {333, 211}, {32, 32}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        Session session(s.width, s.height);
        ASSERT_TRUE(session.actor);
        session.run(Sound::Silence, 20);
        EXPECT_EQ(session.lit(), 0) << "silence draws nothing on a black background";
        EXPECT_NE(session.actor->get_palette(), nullptr);

        session.run(Sound::Sine, 30);
        const long sine = session.lit();
        EXPECT_GT(sine, 0);
        // A copy is needed, since the next run renders into the same video.
        const auto before = session.pixels();
        session.run(Sound::Noise, 30);
        EXPECT_GT(session.lit(), 0);
        EXPECT_NE(session.pixels(), before) << "the picture moves";
    }
}

// A checksum of 120 frames of varied sound at a seed, computed in a child process so that the
// plug-in's module state starts fresh each time.
uint64_t checksum_of_run(uint32_t seed)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        kal_set_seed(seed);
        kal_time_set_mode(KAL_TIME_MEDIA);
        Session session(160, 100);
        uint64_t hash = 1469598103934665603ull;
        const Sound sounds[] = {Sound::Sine, Sound::Noise, Sound::Silence, Sound::Noise};
        for (Sound sound : sounds) {
            session.run(sound, 30);
            // Only the last picture of each 30-frame stretch enters the hash, four in all.
            for (unsigned char v : session.pixels())
                hash = (hash ^ v) * 1099511628211ull;
            if (const KN::Palette* pal = session.actor->get_palette())
                for (const KalColor& c : pal->colors)
                    hash = (hash ^ (uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b)) * 1099511628211ull;
        }
        const ssize_t written = write(fds[1], &hash, sizeof hash);
        // _exit skips the exit handlers and stream flushing inherited from the test process.
        _exit(written == sizeof hash ? 0 : 1);
    }
    // With the parent's write end closed, read returns 0 instead of blocking if the child dies
    // before writing.
    close(fds[1]);
    uint64_t hash = 0;
    const ssize_t got = read(fds[0], &hash, sizeof hash);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return got == sizeof hash ? hash : 0;
}

TEST_F(ThroughHost, TheSameSeedGivesTheSameFrames)
{
    const uint64_t first = checksum_of_run(7);
    // Zero marks a failed run, so two failures cannot pass as equal checksums.
    ASSERT_NE(first, 0u);
    EXPECT_EQ(checksum_of_run(7), first);
    EXPECT_NE(checksum_of_run(8), first);
}

} // namespace
