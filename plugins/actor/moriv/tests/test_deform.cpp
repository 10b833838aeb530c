// Deformation tables, warp, blur, fade and the frame order on both depths.
#include "fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Checks the path of a picture from one frame to the next: copy_and_fade() takes the surface
// through a fade table into the buffer, render_deformation() reads the buffer back through a table
// onto the surface, and render_blur() then sums neighbours in place. Table entries are pixel
// indices, y × width + x, so 32-bit code multiplies them by 4. Buffer rows are packed, while
// surface rows lie pitch bytes apart. Expected results come from formulas or plain loops written
// out here, and from comparing two records built with the same seed.
uint32_t entry(const TestRecord& rec, int table, int x, int y)
{
    return rec->tables[table][y * rec->width + x];
}

void fill_pattern(std::vector<uint8_t>& bytes, uint32_t seed)
{
    for (uint8_t& b : bytes) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes on each run. The top byte is
        // used because the low bits of such a generator repeat after a few steps.
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
}

// The noise table draws two numbers per pixel: the frames after a resize depend on that.
TEST(Tables, BuildingThemDrawsTwoRandomNumbersPerPixel)
{
    TestRecord rec(40, 30, 8, 0, 77);
    KalRandomContext* fresh = kal_random_context_new(77);
    // Skips the 2 × 40 × 30 = 2400 numbers that building the record should have used. One draw
    // more or less, anywhere in the setup, would put the two sequences out of step.
    for (int i = 0; i < 2 * 40 * 30; i++)
        kal_random_context_int(fresh);
    EXPECT_EQ(moriv_random(rec.get()), kal_random_context_int(fresh));
    kal_random_context_free(fresh);
}

TEST(Tables, Table4ScrollsFiveRowsAndTopRowsReadPixel0)
{
    TestRecord rec(320, 200);
    for (int x = 0; x < 320; x++) {
        // Row y reads row y - 5, so row 10 reads row 5. Rows 0 to 4 would read above the picture
        // and get index 0 instead.
        EXPECT_EQ(entry(rec, 3, x, 10), 5u * 320u + static_cast<uint32_t>(x));
        EXPECT_EQ(entry(rec, 3, x, 199), 194u * 320u + static_cast<uint32_t>(x));
        for (int y = 0; y < 5; y++)
            ASSERT_EQ(entry(rec, 3, x, y), 0u) << x << "," << y;
    }
}

TEST(Tables, Table1SwirlsAroundCentresScaledToPicture)
{
    TestRecord rec(640, 480);
    for (int y = 0; y < 480; y += 7) {
        for (int x = 0; x < 640; x += 5) {
            float fx = static_cast<float>(x - 320);
            float fy = static_cast<float>(y - 240);
            // Each call moves fx and fy in place and the next starts from the moved point, so the
            // four calls cannot be swapped. At 640 × 480 the centres apply as written, without
            // scaling.
            rot_hyperbolic_radial(fx, fy, -0.62832f, 0.001f, 0.0f, 80.0f);
            rot_hyperbolic_radial(fx, fy, 1.5708f, 0.004f, 200.0f, -48.0f);
            rot_hyperbolic_radial(fx, fy, 0.62832f, 0.001f, -150.0f, -48.0f);
            rot_hyperbolic_radial(fx, fy, 0.10472f, 0.0001f, 0.0f, 0.0f);
            const int sx = static_cast<int>(fx + 320.0f);
            const int sy = static_cast<int>(fy + 240.0f);
            // A source outside the picture becomes index 0. The casts above cut towards zero, so a
            // coordinate of -0.5 turns into 0 and still counts as inside.
            const uint32_t want = sx >= 0 && sx < 640 && sy >= 0 && sy < 480
                                      ? static_cast<uint32_t>(sy * 640 + sx)
                                      : 0u;
            ASSERT_EQ(entry(rec, 0, x, y), want) << x << "," << y;
        }
    }
}

// Tables 2 and 3 worked out from their formulas: a rotation by 2π/75 × cos(r / 100) and a
// squeeze by 1 / (0.0005 r + 1), about the centre, at points all over a 320 × 200 picture.
TEST(Tables, Table2TurnsByTheCosineOfTheRadiusAndTable3Squeezes)
{
    TestRecord rec(320, 200);
    const auto index = [](float fx, float fy) {
        const int sx = static_cast<int>(fx + 160.0f), sy = static_cast<int>(fy + 100.0f);
        return sx >= 0 && sx < 320 && sy >= 0 && sy < 200 ? static_cast<uint32_t>(sy * 320 + sx) : 0u;
    };
    int turned = 0, squeezed = 0;
    for (int y = 0; y < 200; y += 9) {
        for (int x = 0; x < 320; x += 11) {
            const float dx = static_cast<float>(x - 160), dy = static_cast<float>(y - 100);
            const float r = std::sqrt(dx * dx + dy * dy);
            // The arithmetic stays in float throughout. A sum close to a whole number could be cut
            // to the neighbouring pixel in another precision, and the test compares exact indices.
            const float a = static_cast<float>(std::cos(r * 0.01f) * 0.083776f);
            const float s = static_cast<float>(std::sin(a)), c = static_cast<float>(std::cos(a));
            const uint32_t turn = index(dx * c - dy * s, dx * s + dy * c);
            ASSERT_EQ(entry(rec, 1, x, y), turn) << "table 2 at " << x << "," << y;
            const float q = 0.0005f * r + 1;
            const uint32_t squeeze = index(dx / q, dy / q);
            ASSERT_EQ(entry(rec, 2, x, y), squeeze) << "table 3 at " << x << "," << y;
            // Counts the points that read from somewhere other than themselves. Of the 23 × 30 =
            // 690 sampled points more than 400 must move, so a formula that left the picture in
            // place could not pass.
            turned += turn != static_cast<uint32_t>(y * 320 + x);
            squeezed += squeeze != static_cast<uint32_t>(y * 320 + x);
        }
    }
    EXPECT_GT(turned, 400);
    EXPECT_GT(squeezed, 400);
    // The centre stays; a point 100 pixels right of it turns by 2π/75 × cos 1 ≈ 2.6° downwards.
    EXPECT_EQ(entry(rec, 1, 160, 100), 100u * 320u + 160u);
    // The turned point is (99.90, 4.52) from the centre: 160 + 99.90 is cut to 259 and 100 + 4.52
    // to 104.
    EXPECT_EQ(entry(rec, 1, 260, 100), 104u * 320u + 259u);
    // and squeezes 100 pixels to 100 / 1.05 = 95.2.
    EXPECT_EQ(entry(rec, 2, 260, 100), 100u * 320u + 255u);
}

TEST(Tables, EveryEntryStaysInsideThePicture)
{
    // The warp uses entries as indices into the buffer without padding, so an entry of w × h or
    // more would read past its end. Wide and tall shapes show up a mix-up of width and height that
    // a square would hide.
    for (auto [w, h] : {std::pair{32, 32}, std::pair{100, 36}, std::pair{36, 100}}) {
        TestRecord rec(w, h);
        for (int t = 0; t < 4; t++)
            for (int i = 0; i < w * h; i++)
                ASSERT_LT(rec->tables[t][i], static_cast<uint32_t>(w * h)) << "table " << t + 1;
    }
}

TEST(Tables, ZeroSizedPictureBuildsNoTableAndCompositesNothing)
{
    TestRecord rec(0, 0);
    EXPECT_FALSE(moriv_has_picture(rec.get()));
    for (uint32_t* table : rec->tables)
        EXPECT_EQ(table, nullptr);
    EXPECT_EQ(rec->buffer, nullptr);
    // With a picture, a beat would launch a rocket and set rocketLife[0] to 5.
    rec->beat = 1;
    renderer(rec.get());
    EXPECT_EQ(rec->rocketLife[0], 0.0f) << "no rocket without a picture";
}

TEST(Tables, NoPictureBeforeTheFirstResize)
{
    MorivPrivate priv{};
    moriv_set_defaults(&priv);
    // A buffer alone must not count as a picture: no resize has run, so there are no tables to
    // read it through.
    priv.buffer = static_cast<uint8_t*>(kal_mem_malloc0(320 * 200)); // as after a depth change
    EXPECT_FALSE(moriv_has_picture(&priv));
    kal_mem_free(priv.buffer);
}

TEST(Fade, TableIsZeroAtZeroSlopeAndTopsAt62)
{
    uint8_t table[256];
    fade(0.0f, table);
    for (uint8_t v : table)
        ASSERT_EQ(v, 0);
    // The sign of the slope does not matter, and large slopes stop at the same ceiling. The factor
    // is then about 0.24: 255 gives 62 and 100 gives 24.
    for (float factor : {1e6f, -1e6f, INFINITY}) {
        fade(factor, table);
        EXPECT_EQ(table[255], 62) << factor;
        EXPECT_EQ(table[100], 24) << factor;
    }
    // A comparison with NaN is false, so a simple upper limit would let it through; the table has
    // to come out as zero.
    fade(NAN, table);
    EXPECT_EQ(table[255], 0);
}

TEST(Fade, SteadyEnergyErasesThe8BitPicture)
{
    TestRecord rec(40, 30);
    fill_pattern(rec.surface, 3);
    copy_and_fade(rec.get(), 0.0f);
    for (int i = 0; i < 40 * 30; i++)
        ASSERT_EQ(rec->buffer[i], 0);

    copy_and_fade(rec.get(), 1e6f);
    // Rows are 40 bytes without padding here, so one index serves both surface and buffer.
    for (int i = 0; i < 40 * 30; i++)
        ASSERT_EQ(rec->buffer[i], rec->fadeTable[rec.surface[i]]);
}

TEST(Fade, ThirtyTwoBitFadeLeavesFourthByteOfBuffer)
{
    TestRecord rec(40, 30, 32);
    fill_pattern(rec.surface, 5);
    // A marker in the buffer's fourth bytes. The surface holds pattern bytes there, so copying
    // whole pixels would overwrite it.
    for (int i = 0; i < 40 * 30; i++)
        rec->buffer[4 * i + 3] = 0xAB;
    copy_and_fade(rec.get(), 0.0f);
    for (int k = 0; k < 3; k++)
        for (int v = 0; v < 256; v++)
            ASSERT_EQ(rec->fadeTableRGB[k][v], 0);
    for (int i = 0; i < 40 * 30; i++) {
        ASSERT_EQ(rec->buffer[4 * i], 0);
        ASSERT_EQ(rec->buffer[4 * i + 2], 0);
        ASSERT_EQ(rec->buffer[4 * i + 3], 0xAB);
    }

    // Each colour byte fades by its own factor.
    copy_and_fade(rec.get(), 3.0f);
    // Without this check, one factor shared by the colour bytes would also pass the loop below.
    EXPECT_NE(std::memcmp(rec->fadeTableRGB[0], rec->fadeTableRGB[2], 256), 0);
    for (int i = 0; i < 40 * 30; i++)
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(rec->buffer[4 * i + k], rec->fadeTableRGB[k][rec.surface[4 * i + k]]);
}

TEST(Warp, ThirtyTwoBitWarpMovesColourBytesOnly)
{
    TestRecord rec(64, 40, 32);
    std::vector<uint8_t> picture(64 * 40 * 4);
    fill_pattern(picture, 9);
    std::memcpy(rec->buffer, picture.data(), picture.size());
    for (int mode = 1; mode <= 4; mode++) {
        // Marked again before each mode, to show that the warp leaves the surface's fourth byte
        // alone.
        for (int i = 0; i < 64 * 40; i++)
            rec.surface[4 * i + 3] = 0x77;
        render_deformation(rec.get(), mode);
        for (int i = 0; i < 64 * 40; i++) {
            // Mode m uses tables[m - 1]. The source is read from the buffer, which stays the same
            // from mode to mode.
            const uint32_t src = rec->tables[mode - 1][i];
            for (int k = 0; k < 3; k++)
                ASSERT_EQ(rec.surface[4 * i + k], picture[4 * src + k]);
            ASSERT_EQ(rec.surface[4 * i + 3], 0x77) << "mode " << mode;
        }
    }
    // Mode 0 uses no table and copies whole pixels, so here the fourth byte does come from the
    // buffer and replaces the marker.
    render_deformation(rec.get(), 0);
    EXPECT_EQ(rec.surface, picture);
}

// The blur as one linear pass over a picture without padding.
std::vector<uint8_t> linear_blur(std::vector<uint8_t> p, int w, int h, int bytes)
{
    const int pitch = w * bytes;
    const int channels = bytes == 1 ? 1 : 3;
    // Each pixel adds its right, lower and lower right neighbours, which come later in memory and
    // are still unblurred. The sum is not divided and wraps at 256. At a row's end the right
    // neighbour is the first pixel of the next row. For 7 × 5 bytes the loop ends at offset 26,
    // whose last read is byte 34, the final one; offset 27 would read past the end. The last row
    // stays unchanged.
    for (int o = 0; o < (h - 1) * pitch - bytes; o += bytes)
        for (int k = 0; k < channels; k++)
            p[o + k] = static_cast<uint8_t>(p[o + k] + p[o + k + bytes] + p[o + k + pitch] +
                                            p[o + k + pitch + bytes]);
    return p;
}

TEST(Blur, SumsFourNeighboursModulo256InAddressOrder)
{
    for (int bits : {8, 32}) {
        TestRecord rec(7, 5, bits);
        fill_pattern(rec.surface, 11);
        const auto want = linear_blur(rec.surface, 7, 5, bits / 8);
        render_blur(rec.get());
        EXPECT_EQ(rec.surface, want) << bits << " bits";
    }
}

// The warp and blur band by band, the later bands first (so that an earlier band finds the rows
// after it already blurred), against the two whole-picture passes: every mode, both depths, a
// padded surface, and splits that leave bands of one and two rows.
TEST(Blur, BandsAfterTheWarpGiveTheWholePicturePasses)
{
    constexpr int W = 37, H = 23;
    // Each list holds row borders: {0, 7, 8, 10, H} makes bands of 7, 1, 2 and 13 rows.
    const std::vector<std::vector<int>> splits = {
        {0, H}, {0, 1, H}, {0, H - 1, H}, {0, H - 2, H}, {0, 7, 8, 10, H}, {0, 11, 12, H}};
    for (int bits : {8, 32}) {
        const int pitch = W * bits / 8 + 8;
        // Both records use seed 5, so their noise tables are identical and a difference can come
        // only from the drawing.
        TestRecord want(W, H, bits, pitch, 5);
        TestRecord got(W, H, bits, pitch, 5);
        std::vector<uint8_t> previous(static_cast<size_t>(W) * H * bits / 8);
        fill_pattern(previous, 3);
        std::memcpy(want->buffer, previous.data(), previous.size());
        std::memcpy(got->buffer, previous.data(), previous.size());
        for (int mode = 0; mode <= 4; mode++) {
            for (const auto& split : splits) {
                fill_pattern(want.surface, 7 + mode);
                // Both surfaces start with the same bytes, padding included. Comparing the whole
                // vectors therefore also shows a padding byte changed on one side only.
                got.surface = want.surface;
                render_deformation(want.get(), mode);
                render_blur(want.get());
                // The decrement inside the condition lets an unsigned index count down to 0
                // without wrapping. With three borders it visits band 1, then band 0. The last row
                // of band 0 then cannot take its lower neighbours from the surface, where they are
                // already blurred.
                for (size_t band = split.size() - 1; band-- > 0;)
                    warp_and_blur_band(got.get(), mode, split[band], split[band + 1]);
                ASSERT_EQ(got.surface, want.surface)
                    << bits << " bits, mode " << mode << ", first split at " << split[1];
            }
            fill_pattern(want.surface, 9);
            got.surface = want.surface;
            render_deformation(want.get(), mode);
            render_blur(want.get());
            // Here the function chooses how to divide the rows itself; the result must still equal
            // the two whole passes.
            render_deformation_and_blur(got.get(), mode);
            ASSERT_EQ(got.surface, want.surface) << bits << " bits, mode " << mode;
        }
    }
}

// The same frames on a surface with padded rows and one without: same picture, nothing written
// past either surface.
TEST(Frame, PaddedRowsGiveTheSamePicture)
{
    for (int bits : {8, 32}) {
        const int bytes = bits / 8;
        TestRecord plain(48, 36, bits, 0, 21);
        TestRecord padded(48, 36, bits, 48 * bytes + 12, 21);
        for (int frame = 1; frame <= 40; frame++) {
            // Set once for both records, so they measure the same frame time.
            set_clock_ms(frame * 33);
            for (TestRecord* rec : {&plain, &padded}) {
                // The state is forced before each frame: frame / 6 walks through scenes 0 to 6 and
                // frame % 5 through modes 0 to 4. Every fourth frame gets ten times the average
                // energy and every third a falling slope, so frame 4 has a jump on rising energy
                // and frame 12 one on falling energy.
                for (int i = 0; i < MORIV_PCM_SIZE; i++)
                    (*rec)->pcm[0][i] = (*rec)->pcm[1][i] =
                        0.8f * std::sin(0.05f * static_cast<float>(i * frame));
                (*rec)->drawMode = frame / 6;
                (*rec)->deformMode = frame % 5;
                (*rec)->energySlopeAvg = frame % 3 ? 1e-4f : -1e-4f;
                (*rec)->energy = frame % 4 ? 0.0f : 1.0f;
                (*rec)->energyAvg = 0.1f;
                renderer(rec->get());
            }
            // Compared row by row because the rows start at different offsets; the 12 padding
            // bytes are left out.
            for (int y = 0; y < 36; y++)
                ASSERT_EQ(std::memcmp(&plain.surface[y * 48 * bytes],
                                      &padded.surface[y * (48 * bytes + 12)], 48 * bytes),
                          0)
                    << bits << " bits, frame " << frame << ", row " << y;
        }
    }
}

} // namespace
