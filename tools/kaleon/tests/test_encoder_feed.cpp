// The output stage on its own thread: order, frames packed at write time, failures and stops.
#include "encoder_feed.hpp"
#include "errors.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace kaleon_cli;

namespace {

// Records what reaches the encoder: "a<first sample>x<count>" for sound, "f<first pixel>" for
// a frame (its first byte of every row, so a pack that reads a wrong pitch shows).
struct Recorder {
    std::vector<std::string> log;
    int fail_on_frame = -1; // throws on this frame (counting from 0)
    int frames = 0;
    bool finished = false;
    std::chrono::milliseconds frame_delay{0};

    EncoderFeed::Target target()
    {
        return {[this](const float* left, const float*, std::size_t count) {
                    char text[32];
                    std::snprintf(text, sizeof text, "a%dx%zu", static_cast<int>(left[0]), count);
                    log.push_back(text);
                },
                [](const KN::Video& picture, std::vector<uint8_t>& bytes) {
                    bytes.clear();
                    const auto* p = static_cast<const uint8_t*>(picture.get_pixels());
                    for (int y = 0; y < picture.get_height(); ++y)
                        bytes.push_back(p[static_cast<std::size_t>(y) * picture.get_pitch()]);
                },
                [this](const std::vector<uint8_t>& bytes) {
                    std::this_thread::sleep_for(frame_delay);
                    if (frames++ == fail_on_frame)
                        throw Error("ffmpeg stopped early");
                    std::string rows = "f";
                    for (uint8_t byte : bytes)
                        rows += std::to_string(byte);
                    log.push_back(rows);
                },
                [this] { finished = true; }};
    }
};

// A 5 × 3 surface whose first pixel of row y is value + y.
void paint(KN::Video& video, int value)
{
    auto* p = static_cast<uint8_t*>(video.get_pixels());
    for (int y = 0; y < video.get_height(); ++y)
        std::memset(p + static_cast<std::size_t>(y) * video.get_pitch(), value + y,
                    static_cast<std::size_t>(video.get_width()) * 4);
}

TEST(EncoderFeed, HandsOverSoundAndFramesInOrderAsTheyWereWhenWritten)
{
    Recorder recorder;
    recorder.frame_delay = std::chrono::milliseconds(2); // frames wait in the queue
    KN::VideoPtr surface = KN::Video::create(5, 3, KAL_VIDEO_DEPTH_32BIT);
    std::vector<std::string> expected;
    {
        EncoderFeed feed(recorder.target(), 2);
        for (int n = 0; n < 6; ++n) {
            const float left[3] = {static_cast<float>(n), 0, 0}, right[3] = {};
            feed.write_audio(left, right, 3);
            paint(*surface, 10 * n);
            feed.write(*surface);
            paint(*surface, 99); // the actor draws the next frame over its surface at once
            char sound[16], frame[16];
            std::snprintf(sound, sizeof sound, "a%dx3", n);
            std::snprintf(frame, sizeof frame, "f%d%d%d", 10 * n, 10 * n + 1, 10 * n + 2);
            expected.push_back(sound);
            expected.push_back(frame);
        }
        feed.finish();
    }
    EXPECT_EQ(recorder.log, expected);
    EXPECT_TRUE(recorder.finished);
}

TEST(EncoderFeed, FailureOnTheThreadIsThrownToTheWriterAndStopsTheFeed)
{
    Recorder recorder;
    recorder.fail_on_frame = 1;
    KN::VideoPtr surface = KN::Video::create(5, 3, KAL_VIDEO_DEPTH_32BIT);
    EncoderFeed feed(recorder.target(), 1);
    paint(*surface, 1);
    feed.write(*surface);
    feed.write(*surface); // fails on the thread
    bool thrown = false;
    try {
        for (int n = 0; n < 100; ++n) // the failure shows by the next write at the latest
            feed.write(*surface);
        feed.finish();
    } catch (const Error& e) {
        thrown = true;
        EXPECT_STREQ(e.what(), "ffmpeg stopped early");
    }
    EXPECT_TRUE(thrown);
    EXPECT_THROW(feed.finish(), Error);
    EXPECT_FALSE(recorder.finished);
    EXPECT_EQ(recorder.log, std::vector<std::string>{"f123"});
}

TEST(EncoderFeed, QueueDepthIsBoundedByBytesWithTwoFramesAtTheLeast)
{
    EXPECT_EQ(EncoderFeed::depth_for(1920 * 1080 * 3 / 2), 10u); // 1080p, 4:2:0
    EXPECT_EQ(EncoderFeed::depth_for(3840 * 2160 * 3 / 2), EncoderFeed::kDefaultDepth); // 4K
    EXPECT_EQ(EncoderFeed::depth_for(EncoderFeed::kQueueBytes), EncoderFeed::kDefaultDepth);
    EXPECT_EQ(EncoderFeed::depth_for(0), EncoderFeed::kQueueBytes); // no division by zero
}

TEST(EncoderFeed, StoppedWithoutFinishDropsWhatWaitsAndNeverFinishes)
{
    Recorder recorder;
    recorder.frame_delay = std::chrono::milliseconds(20);
    KN::VideoPtr surface = KN::Video::create(5, 3, KAL_VIDEO_DEPTH_32BIT);
    {
        EncoderFeed feed(recorder.target(), 3);
        for (int n = 0; n < 3; ++n)
            feed.write(*surface);
    } // an interrupted render
    EXPECT_LT(recorder.log.size(), 3u);
    EXPECT_FALSE(recorder.finished);
}

} // namespace
