// Random contexts, time, logging, song information, rectangles, buffers, colours, start-up.
#include "random/random_internal.hpp"

#include <kaleon/kaleon.hpp>
#include <kaleon/parallel.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// Takes n numbers in order and leaves the context advanced by n, so comparing two contexts only
// makes sense when both start from the same position.
std::vector<uint32_t> draws(KalRandomContext* c, int n)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(kal_random_context_int(c));
    return out;
}

TEST(Random, SameSeedSameSequenceAndDifferentSeedsDiffer)
{
    KalRandomContext* a = kal_random_context_new(42);
    KalRandomContext* b = kal_random_context_new(42);
    KalRandomContext* c = kal_random_context_new(43);
    const auto first = draws(a, 8);
    EXPECT_EQ(first, draws(b, 8));
    EXPECT_NE(first, draws(c, 8));
    // Context a has already given eight numbers. Setting the same seed must put it back to the
    // start of the sequence, not merely store the value.
    kal_random_context_set_seed(a, 42);
    EXPECT_EQ(first, draws(a, 8));
    kal_random_context_free(a);
    kal_random_context_free(b);
    kal_random_context_free(c);
}

// Bounds exactly as passed to the generator; lower may be the larger one, as in the case {9, 2}.
struct RangeCase {
    int lower, upper;
};
class RandomRange : public testing::TestWithParam<RangeCase> {};

TEST_P(RandomRange, StaysInsideAndReachesBothEnds)
{
    const auto [lower, upper] = GetParam();
    // A fixed seed makes the outcome repeatable, so the check that both ends appear cannot fail by
    // chance from one run to the next.
    KN::RandomContext rng(7);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int v = rng.get_int_range(lower, upper);
        // Both ends belong to the range, and min and max let the reversed case through: {9, 2}
        // must give values from 2 to 9.
        ASSERT_GE(v, std::min(lower, upper));
        ASSERT_LE(v, std::max(lower, upper));
        seen.insert(v);
    }
    // The subtraction is done in long long because INT_MAX − INT_MIN does not fit an int. Only
    // narrow ranges are checked for their ends: 2000 draws among at most 50 values practically
    // must hit both, while the full int range cannot be expected to. The reversed case gives −7
    // and is checked too.
    if (static_cast<long long>(upper) - lower < 50) {
        EXPECT_TRUE(seen.count(lower));
        EXPECT_TRUE(seen.count(upper));
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, RandomRange,
                         testing::Values(RangeCase{0, 1}, RangeCase{-3, 3}, RangeCase{5, 5},
                                         RangeCase{9, 2}, RangeCase{INT_MIN, INT_MAX}));

TEST(Random, FloatsInUnitInterval)
{
    KN::RandomContext rng(3);
    for (int i = 0; i < 1000; ++i) {
        const float f = rng.get_float();
        const double d = rng.get_double();
        ASSERT_GE(f, 0.0f);
        // The check admits 1 itself, so code that turns these numbers into an index has to cope
        // with the upper end.
        ASSERT_LE(f, 1.0f);
        ASSERT_GE(d, 0.0);
        ASSERT_LE(d, 1.0);
    }
}

TEST(Random, HostSeedReseedsTheHostContextAndInstanceSeeds)
{
    kal_set_seed(1234);
    EXPECT_EQ(kal_get_seed(), 1234u);
    const auto host = draws(kal_get_rng(), 4);
    // Instance seeds come from a sequence of their own state: two calls in a row differ, and
    // setting the host seed starts the sequence again along with the host context.
    const uint32_t first = KN::random_next_instance_seed();
    const uint32_t second = KN::random_next_instance_seed();
    EXPECT_NE(first, second);
    kal_set_seed(1234);
    EXPECT_EQ(host, draws(kal_get_rng(), 4));
    EXPECT_EQ(first, KN::random_next_instance_seed());
    // Same second argument, different first: the result must depend on the seed, not only on the
    // position in the sequence.
    EXPECT_NE(KN::random_instance_seed(1, 0), KN::random_instance_seed(2, 0));
}

TEST(Time, MediaModeReturnsTheFrameClock)
{
    kal_time_set_mode(KAL_TIME_MEDIA);
    // In media mode the clock is whatever was set last, here 2.5 seconds. The reading in whole
    // seconds drops the fraction and gives 2, while Time keeps it as 500000000 nanoseconds.
    kal_time_set_media_usecs(2500000);
    EXPECT_EQ(kal_time_now_usecs(), 2500000);
    EXPECT_EQ(kal_time_now_seconds(), 2);
    const KN::Time t = KN::Time::now();
    EXPECT_EQ(t.sec, 2);
    EXPECT_EQ(t.nsec, 500000000);
    // The mode is shared by the whole process, so it is put back before other tests read the time.
    kal_time_set_mode(KAL_TIME_LIVE);
    const int64_t a = kal_time_now_usecs();
    // Two live readings may fall into the same microsecond, so equality is allowed; only going
    // backwards is an error.
    EXPECT_GE(kal_time_now_usecs(), a);
}

TEST(Time, ArithmeticBorrowsAndNegativeReadingsNormalise)
{
    // 3.000001 − 1.500002 seconds: the nanosecond parts give 1000 − 500002000, which is negative,
    // so one second is borrowed. That leaves 3 − 1 − 1 = 1 second and 499999000 nanoseconds.
    const KN::Time d = KN::Time::from_usecs(3000001) - KN::Time::from_usecs(1500002);
    EXPECT_EQ(d.sec, 1);
    EXPECT_EQ(d.nsec, 499999000);
    // The nanosecond part stays non-negative and the seconds carry the sign: −1 second plus
    // 999999000 nanoseconds is −1 microsecond, which the way back must reproduce.
    const KN::Time n = KN::Time::from_usecs(-1);
    EXPECT_EQ(n.sec, -1);
    EXPECT_EQ(n.nsec, 999999000);
    EXPECT_EQ(n.to_usecs(), -1);
}

// Holds copies of the texts, so they can be checked after the handler has returned.
struct Record {
    int severity = -1;
    int line = 0;
    std::string file, function, message;
};

TEST(Log, HandlerReceivesTheFormattedRecordOfAnyLength)
{
    Record r;
    // The lambda captures nothing, since only then does it convert to a C function pointer. The
    // record is reached through the data argument.
    kal_log_set_handler(
        [](int severity, const char* file, int line, const char* function, const char* message,
           void* data) {
            auto* rec = static_cast<Record*>(data);
            *rec = Record{severity, line, file, function, message};
        },
        &r);
    // The finished message has 5000 + 6 characters, long enough to expose a formatter that cuts at
    // a modest fixed buffer.
    const std::string long_text(5000, 'x');
    kal_log(KAL_LOG_CRITICAL, "%s and %d", long_text.c_str(), 7);
    // Unregistered before the checks, because the handler holds the address of a local variable.
    kal_log_set_handler(nullptr, nullptr);
    EXPECT_EQ(r.severity, KAL_LOG_CRITICAL);
    EXPECT_EQ(r.message, long_text + " and 7");
    EXPECT_NE(r.file.find("test_misc.cpp"), std::string::npos);
    EXPECT_GT(r.line, 0);
    // The test macro puts its code into a member function called TestBody, and that is the
    // function name the log call records.
    EXPECT_NE(r.function.find("TestBody"), std::string::npos);
}

TEST(Log, DefaultSinkWritesToStderrAtOrAboveTheVerbosity)
{
    // Capturing has to begin before the first message. No handler is registered here, so the
    // messages take the default route.
    testing::internal::CaptureStderr();
    kal_log(KAL_LOG_INFO, "quiet");
    kal_log(KAL_LOG_WARNING, "loud %d", 1);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("quiet"), std::string::npos);
    // The file name follows the prefix directly, so the sink must print it without its folders.
    // The last check also requires the sink to add the line end itself.
    EXPECT_NE(out.find("kaleon: test_misc.cpp:"), std::string::npos);
    EXPECT_NE(out.find(": loud 1\n"), std::string::npos);
}

TEST(SongInfo, CopyIsDeepAndKeepsUnsetTextsNull)
{
    KalSongInfo* a = kal_songinfo_new(KAL_SONGINFO_TYPE_ADVANCED);
    kal_songinfo_set_artist(a, "Ann");
    kal_songinfo_set_song(a, "Caves");
    kal_songinfo_set_length(a, 185000);
    kal_songinfo_set_elapsed(a, 1000);
    // The target starts with another type, which shows that copying replaces the type as well as
    // the texts.
    KalSongInfo* b = kal_songinfo_new(KAL_SONGINFO_TYPE_NULL);
    ASSERT_EQ(kal_songinfo_copy(b, a), KAL_OK);
    // Changing and then freeing the source is what tests the depth of the copy: a shared pointer
    // would now read "Changed" or point to released memory.
    kal_songinfo_set_artist(a, "Changed");
    kal_songinfo_free(a);
    EXPECT_EQ(kal_songinfo_get_type(b), KAL_SONGINFO_TYPE_ADVANCED);
    EXPECT_STREQ(kal_songinfo_get_artist(b), "Ann");
    EXPECT_STREQ(kal_songinfo_get_song(b), "Caves");
    // The album was not set in the source, and a null must stay a null instead of turning into an
    // empty text.
    EXPECT_EQ(kal_songinfo_get_album(b), nullptr);
    EXPECT_EQ(kal_songinfo_get_length(b), 185000);
    EXPECT_EQ(kal_songinfo_get_elapsed(b), 1000);
    kal_songinfo_free(b);
    KalSongInfo* stream = kal_songinfo_new(KAL_SONGINFO_TYPE_SIMPLE);
    // A new record has a negative length until one is set, which keeps "not known" distinct from a
    // length of zero.
    EXPECT_LT(kal_songinfo_get_length(stream), 0);
    kal_songinfo_free(stream);
}

TEST(Rectangle, DenormalizesAndClampsIntoTheRectangle)
{
    KalRectangle* r = kal_rectangle_new(10, 20, 100, 50);
    // For x the rectangle starts at 10 and is 100 wide: 0.5 gives 60, and 0.999 gives 109.9, cut
    // to 109. The value 1.0 would give 110, one past the last column, and is held at 109, as is
    // 7.0; −0.5 is held at 10. For y the same inputs stay within 20 to 69.
    const float fx[] = {0.0f, 0.5f, 0.999f, 1.0f, -0.5f, 7.0f};
    const float fy[] = {0.0f, 0.5f, 0.999f, 1.0f, -0.5f, 7.0f};
    int32_t x[6], y[6];
    kal_rectangle_denormalize_points(r, fx, fy, x, y, 6);
    EXPECT_EQ(std::vector<int32_t>(x, x + 6), (std::vector<int32_t>{10, 60, 109, 109, 10, 109}));
    EXPECT_EQ(std::vector<int32_t>(y, y + 6), (std::vector<int32_t>{20, 45, 69, 69, 20, 69}));
    kal_rectangle_free(r);
}

TEST(Buffer, WrapBorrowsOrOwnsAndSetReplaces)
{
    float local[4] = {1, 2, 3, 4};
    // The last argument decides ownership: with 0 the buffer only borrows the memory, with 1 it
    // releases it. A borrowed array has to outlive the buffer.
    KalBuffer* borrowed = kal_buffer_new_wrap_data(local, sizeof local, 0);
    EXPECT_EQ(kal_buffer_get_data(borrowed), local);
    EXPECT_EQ(kal_buffer_get_size(borrowed), sizeof local);
    // Creation counts as one reference and this adds a second, hence the two unrefs that follow.
    kal_buffer_ref(borrowed);
    kal_buffer_unref(borrowed);
    kal_buffer_unref(borrowed); // the array is untouched; the sanitizer build checks no free
    // The block comes from the library's own allocator, since the buffer will release it later.
    KalBuffer* owned = kal_buffer_new_wrap_data(kal_mem_malloc(16), 16, 1);
    // The new memory is a local array, so the buffer must also give up ownership here; keeping it
    // would make the final unref free stack memory.
    kal_buffer_set_data(owned, local, sizeof local); // frees the owned block first
    EXPECT_EQ(kal_buffer_get_data(owned), local);
    kal_buffer_unref(owned);
    KalBuffer* zeroed = kal_buffer_new_allocate(64);
    const auto* bytes = static_cast<const uint8_t*>(kal_buffer_get_data(zeroed));
    EXPECT_TRUE(std::all_of(bytes, bytes + 64, [](uint8_t b) { return b == 0; }));
    kal_buffer_unref(zeroed);
    // Releasing a null buffer is allowed and does nothing.
    kal_buffer_unref(nullptr);
}

TEST(Colour, PackingFollowsTheDocumentedLayout)
{
    KalColor c{0, 0, 0, 9};
    // The three low bytes become red 0x12, green 0x34 and blue 0x56. The top byte 0x77 is dropped
    // and alpha keeps its 9, while packing in the other direction does write alpha to the top
    // byte.
    kal_color_set_from_uint32(&c, 0x77123456);
    EXPECT_EQ(c.r, 0x12);
    EXPECT_EQ(c.g, 0x34);
    EXPECT_EQ(c.b, 0x56);
    EXPECT_EQ(c.a, 9) << "bits 24-31 are ignored";
    EXPECT_EQ(kal_color_to_uint32(&c), 0x09123456u);
    KalPalette* a = kal_palette_new(256);
    KalPalette* b = kal_palette_new(16);
    EXPECT_EQ(kal_palette_get_size(a), 256);
    EXPECT_EQ(kal_palette_get_colors(a)[255].a, 0);
    // Palettes of 256 and 16 entries do not match, and copying refuses instead of filling a part.
    EXPECT_EQ(kal_palette_copy(a, b), KAL_ERROR_INVALID);
    kal_palette_free(a);
    kal_palette_free(b);
}

TEST(System, InitTakesItsOwnOptionsOutOfTheCommandLine)
{
    // Writable arrays and not literals, because a command line consists of plain char pointers.
    char prog[] = "bench", seed[] = "--kaleon-seed=99", arg[] = "500", verb[] = "--kaleon-verbosity=2";
    char* raw[] = {prog, seed, arg, verb, nullptr};
    int argc = 4;
    // A separate pointer variable is needed because init takes both arguments by reference and may
    // change them.
    char** argv = raw;
    KN::System::init(argc, argv);
    // Two of the four entries were options of the host. "500" moves from index 2 to index 1, and
    // the closing null moves along to index 2, so code that walks to the null still stops
    // correctly.
    EXPECT_EQ(argc, 2);
    EXPECT_STREQ(argv[1], "500");
    EXPECT_EQ(argv[2], nullptr);
    EXPECT_EQ(kal_get_seed(), 99u);
    EXPECT_TRUE(KN::System::is_initialized());
    EXPECT_EQ(kal_cpu_has_mmx(), 0);
}

TEST(Memory, HelpersCopyAndZero)
{
    char* s = kal_strdup("kaleon");
    EXPECT_STREQ(s, "kaleon");
    kal_mem_free(s);
    EXPECT_EQ(kal_strdup(nullptr), nullptr);
    auto* z = static_cast<uint8_t*>(kal_mem_malloc0(32));
    EXPECT_EQ(z[31], 0);
    // The block may move, so the old pointer must not be used again. The added 32 bytes have no
    // defined content until they are filled, and index 63 lies in that part.
    z = static_cast<uint8_t*>(kal_mem_realloc(z, 64));
    kal_mem_set(z, 7, 64);
    EXPECT_EQ(z[63], 7);
    kal_mem_free(z);
}

TEST(Math, VectorHelpers)
{
    // The inputs are chosen so that products and scaled values are exact in binary, which allows
    // comparison without a tolerance. Five elements also leave one over for a routine that works
    // in groups of two or four.
    const float a[5] = {1, -2, 3, 0.5f, -1};
    const float b[5] = {2, 2, -1, 4, 1};
    float out[5];
    kal_math_simd_mul_floats_floats(out, a, b, 5);
    EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{2, -4, -3, 2, -1}));
    int32_t ints[5];
    // Negative inputs keep their sign: −2 times 100 gives −200, and 0.5 gives 50.
    kal_math_simd_denorm_neg_floats_to_int32s(ints, a, 100.0f, 5);
    EXPECT_EQ(std::vector<int32_t>(ints, ints + 5), (std::vector<int32_t>{100, -200, 300, 50, -100}));
    const float re[2] = {3, 0}, im[2] = {4, -2};
    // Length of each complex number: √(3² + 4²) = 5, and √(0² + 2²) = 2 for the negative imaginary
    // part. The scaled form multiplies the result, so 5 becomes 2.5.
    kal_math_simd_complex_norm(out, re, im, 2);
    EXPECT_FLOAT_EQ(out[0], 5);
    EXPECT_FLOAT_EQ(out[1], 2);
    kal_math_simd_complex_scaled_norm(out, re, im, 0.5f, 2);
    EXPECT_FLOAT_EQ(out[0], 2.5f);
}

TEST(Paths, DataDirectoryFollowsTheEnvironment)
{
    setenv("KALEON_DATA_DIR", "/tmp/kaleon-data", 1);
    EXPECT_STREQ(kal_get_actor_data_dir("quenzel"), "/tmp/kaleon-data/actor/actor_quenzel");
    // The variable is removed between two calls for the same actor and the answer must change, so
    // the folder may not be remembered from the first call. What comes before the versioned part
    // depends on the machine, hence the search for a fragment.
    unsetenv("KALEON_DATA_DIR");
    EXPECT_NE(std::string(kal_get_actor_data_dir("quenzel")).find("kaleon-0.5/actor/actor_quenzel"),
              std::string::npos);
}

} // namespace

namespace {

TEST(ParallelBands, CoverEveryRowOnceInContiguousBandsOfTheLeastLength)
{
    struct Case {
        int count, min_band;
    };
    // Covers no rows at all, a single row, fewer rows than one band needs (63 of 64) and an exact
    // multiple (128 of 64), next to ordinary frame heights.
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{7, 1}, Case{202, 32}, Case{2160, 16},
                   Case{63, 64}, Case{128, 64}}) {
        SCOPED_TRACE(testing::Message() << c.count << " rows, bands of " << c.min_band);
        std::vector<int> seen(static_cast<std::size_t>(c.count), 0);
        std::mutex lock;
        std::vector<std::pair<int, int>> bands;
        // The function may be called from several threads. Counting needs no lock because the
        // bands touch different elements, but appending to bands changes shared state and does.
        // The results are read afterwards without the lock, which relies on parallel_bands
        // returning after the last band has finished.
        KN::parallel_bands(c.count, c.min_band, [&](int begin, int end) {
            for (int y = begin; y < end; ++y)
                ++seen[static_cast<std::size_t>(y)]; // each band writes only its own rows
            std::lock_guard guard(lock);
            bands.emplace_back(begin, end);
        });
        // A count of 0 would be a row left out, and 2 a row handled twice.
        EXPECT_EQ(seen, std::vector<int>(seen.size(), 1));
        EXPECT_LE(static_cast<int>(bands.size()), KN::parallel_band_limit());
        // A single band may be shorter than the minimum, as with 63 rows and a minimum of 64. Once
        // the work is split, no band may be.
        if (bands.size() > 1) {
            for (auto [begin, end] : bands)
                EXPECT_GE(end - begin, c.min_band);
        }
    }
}

} // namespace
