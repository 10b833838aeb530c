/*
 * Checks how a key row turns into 256 colours and how the cycler fades from one such gradient to
 * another. A row holds a key count followed by position and colour pairs, and expandRow builds the
 * reference gradient that the cycler's output is compared with. The cycler tests share a seeded
 * random source and a zeroed level, then drive update frame by frame, watching progress, indices
 * and colours. Quiet or lively behaviour depends on the time since the last beat, so tests set
 * only the level's two clocks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "palette.h"

namespace {

std::vector<ColorRGB> expandRow(const int row[paletteTableColumns])
{
    // expand fills 256 entries whatever the row holds, so the buffer must have that size before
    // the call.
    std::vector<ColorRGB> out(256);
    CompressedPalette(row).expand(out.data());
    return out;
}

bool sameColours(const ColorRGB* a, const ColorRGB* b)
{
    // Both pointers must reach 256 entries. The comparison covers whole objects, so it holds only
    // while ColorRGB has no padding bytes.
    return std::memcmp(a, b, 256 * sizeof(ColorRGB)) == 0;
}

struct EntryCase {
    int row;
    int entry;
    ColorRGB colour;
};

class GradientExpansion : public ::testing::TestWithParam<EntryCase> {};

TEST_P(GradientExpansion, InterpolatesFromBlackThroughKeys)
{
    const EntryCase c = GetParam();
    const ColorRGB got = expandRow(paletteTable[c.row])[c.entry];
    EXPECT_EQ(got.r, c.colour.r);
    EXPECT_EQ(got.g, c.colour.g);
    EXPECT_EQ(got.b, c.colour.b);
}

// Neighbouring entries pin the slope and the jumps: in row 0 red rises 3 per entry, 84 * 3 = 252
// and 85 * 3 = 255, then green does the same, (128 - 85) * 3 = 129. Entries 240 and 255 agree
// because the last colour is held to the end. Row 17 starts white, so a key at position 0 replaces
// the initial black.
INSTANTIATE_TEST_SUITE_P(
    Table, GradientExpansion,
    ::testing::Values(EntryCase{2, 0, {0, 0, 0}}, EntryCase{2, 128, {127, 127, 127}},
                      EntryCase{2, 255, {254, 254, 254}}, EntryCase{0, 84, {252, 0, 0}},
                      EntryCase{0, 85, {255, 0, 0}}, EntryCase{0, 128, {255, 129, 0}},
                      EntryCase{0, 224, {255, 255, 255}}, EntryCase{0, 240, {248, 248, 224}},
                      EntryCase{0, 255, {248, 248, 224}}, EntryCase{15, 0, {0, 0, 32}},
                      EntryCase{15, 127, {0, 0, 63}}, EntryCase{20, 127, {223, 0, 15}},
                      EntryCase{20, 128, {255, 0, 0}}, EntryCase{20, 255, {0, 0, 254}},
                      EntryCase{17, 0, {255, 255, 255}}));

TEST(CompressedPaletteTest, TrailingKeysAtPositionZeroChangeNothing)
{
    // Cutting these rows to their first six keys must give the same 256 colours, so the keys after
    // the sixth have no effect.
    for (int row : {13, 14}) {
        int trimmed[paletteTableColumns];
        std::memcpy(trimmed, paletteTable[row], sizeof trimmed);
        trimmed[0] = 6;
        EXPECT_TRUE(sameColours(expandRow(paletteTable[row]).data(), expandRow(trimmed).data()))
            << "row " << row;
    }
}

TEST(CompressedPaletteTest, NoKeysIsAllBlack)
{
    // The buffer starts as grey 9, not black, so an expand that writes nothing would fail here.
    std::vector<ColorRGB> out(256, ColorRGB{9, 9, 9});
    CompressedPalette().expand(out.data());
    const std::vector<ColorRGB> black(256, ColorRGB{0, 0, 0});
    EXPECT_TRUE(sameColours(out.data(), black.data()));
}

TEST(CompressedPaletteTest, KeyCountBeyondRowReadsOnlyTheRow)
{
    // Row 0 claims 20 keys; the keys of row 1 must not be taken for its 12th and later.
    int table[2][paletteTableColumns] = {};
    // The count says 20 but only 11 pairs are filled, at positions 20, 40 up to 220. Row 1 lies
    // directly behind in memory and holds real keys, so reading on past the row would alter the
    // colours. The same row with an honest count of 11 is the reference.
    table[0][0] = 20;
    for (int j = 0; j < 11; ++j) {
        table[0][1 + 2 * j] = 20 * (j + 1);
        table[0][2 + 2 * j] = 0x101010 * (j + 1);
    }
    std::memcpy(table[1], paletteTable[0], sizeof table[1]);
    int eleven[paletteTableColumns];
    std::memcpy(eleven, table[0], sizeof eleven);
    eleven[0] = 11;

    PaletteCollection collection(table, 2);
    std::vector<ColorRGB> out(256);
    collection.expandPalette(0, out.data());
    EXPECT_TRUE(sameColours(out.data(), expandRow(eleven).data()));
}

TEST(CompressedPaletteTest, KeyBeyondLastEntryShapesSlopeWithoutWritingPastEnd)
{
    // The slope is 255 / 512 per entry: entry 255 gets 127.002 and entry 128 gets 63.75, both cut
    // down to whole numbers. Clamping the key to position 255 instead would make the last entry
    // white.
    const int row[paletteTableColumns] = {1, 512, 0xFFFFFF};
    const std::vector<ColorRGB> out = expandRow(row);
    EXPECT_EQ(out[255].r, 127);
    EXPECT_EQ(out[128].g, 63);
}

TEST(PaletteCollectionTest, NegativeRowCountIsRejected)
{
    EXPECT_THROW(PaletteCollection(paletteTable, -1), std::bad_array_new_length);
}

struct CyclerTest : ::testing::Test {
    KN::RandomContext rng{77};
    TimedLevel level{};
};

TEST_F(CyclerTest, ShowsRandomGradientAtOnce)
{
    PaletteCycler cycler(paletteTable, paletteTableRows, rng);
    EXPECT_FALSE(cycler.isInTransition());
    EXPECT_EQ(cycler.getFromIndex(), cycler.getToIndex());
    ASSERT_GE(cycler.getToIndex(), 0);
    ASSERT_LT(cycler.getToIndex(), paletteTableRows);
    // The temporary vector from expandRow lives until the end of the full expression, so its data
    // pointer stays valid during the comparison. The asserts above keep the table index in range.
    EXPECT_TRUE(sameColours(cycler.getCurrentColours(),
                            expandRow(paletteTable[cycler.getToIndex()]).data()));
}

TEST_F(CyclerTest, EmptyCollectionStaysBlack)
{
    // With no rows there is no index to pick, so 2000 updates must neither start a transition nor
    // touch the black colours.
    PaletteCycler cycler(paletteTable, 0, rng);
    for (int i = 0; i < 2000; ++i)
        cycler.update(&level);
    EXPECT_FALSE(cycler.isInTransition());
    const std::vector<ColorRGB> black(256, ColorRGB{0, 0, 0});
    EXPECT_TRUE(sameColours(cycler.getCurrentColours(), black.data()));
}

struct CurveCase {
    double progress;
    double weight;
};

class TransitionCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(TransitionCurve, EasesSteeplyAtEndsAndFlatAtMiddle)
{
    EXPECT_NEAR(PaletteCycler::transitionWeight(GetParam().progress), GetParam().weight, 1e-12);
}

// Up to the middle the weight is 2p(1 - p), for example 2 * 0.25 * 0.75 = 0.375; beyond it the
// weight is one minus that, so 0.75 gives 0.625. Both halves meet at 0.5.
INSTANTIATE_TEST_SUITE_P(Points, TransitionCurve,
                         ::testing::Values(CurveCase{0.0, 0.0}, CurveCase{0.005, 0.00995},
                                           CurveCase{0.25, 0.375}, CurveCase{0.5, 0.5},
                                           CurveCase{0.75, 0.625}, CurveCase{0.995, 0.99005},
                                           CurveCase{1.0, 1.0}));

struct RunCase {
    const char* name;
    uint32_t timeMs;
    uint32_t lastBeatMs;
    int frames; // from the frame that starts a transition to the one that ends it
};

class TransitionRun : public CyclerTest, public ::testing::WithParamInterface<RunCase> {};

// Follows transitions over many frames; one started at random restarts the count from the
// half-blended colours on screen.
TEST_P(TransitionRun, BlendsFromFirstFrameAndReachesTargetExactly)
{
    const RunCase c = GetParam();
    level.timeMs = c.timeMs;
    level.lastBeatMs = c.lastBeatMs;
    const double step = 1.0 / c.frames;
    PaletteCycler cycler(paletteTable, paletteTableRows, rng);
    cycler.startPaletteTransition();

    int frames = 0;
    int completed = 0;
    for (int i = 0; i < 20000 && completed < 3; ++i) {
        const bool wasRunning = cycler.isInTransition();
        cycler.update(&level);
        ++frames;
        // Progress equals exactly one step only on a transition's first frame, which also catches
        // one that restarts a running fade. The count then begins again at 1, and the colours must
        // already be blended with the curve's lower half, cut to whole bytes.
        if (cycler.isInTransition() && cycler.getProgress() == step) {
            frames = 1;
            for (int e = 0; e < 256; ++e) {
                const ColorRGB& from = cycler.getFromColours()[e];
                const ColorRGB& to = cycler.getToColours()[e];
                const ColorRGB& now = cycler.getCurrentColours()[e];
                const double f = 2 * step * (1 - step);
                ASSERT_EQ(now.r, static_cast<uint8_t>(to.r * f + from.r * (1 - f)));
                ASSERT_EQ(now.g, static_cast<uint8_t>(to.g * f + from.g * (1 - f)));
                ASSERT_EQ(now.b, static_cast<uint8_t>(to.b * f + from.b * (1 - f)));
            }
        } else if (wasRunning && !cycler.isInTransition()) {
            // On the last frame the colours must equal the target byte for byte, leaving no
            // rounding residue from the blend, and the from index catches up with the to index.
            EXPECT_EQ(frames, c.frames);
            EXPECT_EQ(cycler.getProgress(), 1.0);
            EXPECT_EQ(cycler.getFromIndex(), cycler.getToIndex());
            EXPECT_TRUE(sameColours(cycler.getCurrentColours(), cycler.getToColours()));
            EXPECT_TRUE(sameColours(cycler.getCurrentColours(),
                                    expandRow(paletteTable[cycler.getToIndex()]).data()));
            ++completed;
        }
    }
    EXPECT_EQ(completed, 3);
}

// More than 10000000 ms since the beat halves the run to 100 frames; exactly that many does not.
// In the wrap case unsigned subtraction gives 5 - 0xFFFFFF00 = 261 ms, so the run stays at 200.
INSTANTIATE_TEST_SUITE_P(
    Moods, TransitionRun,
    ::testing::Values(RunCase{"Lively", 20000, 0, 200}, RunCase{"JustNotQuiet", 10000000, 0, 200},
                      RunCase{"Quiet", 10000001, 0, 100},
                      RunCase{"BeatJustBeforeClockWrap", 5, 0xFFFFFF00u, 200}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(CyclerTest, QuietMusicChangesPalettesFourTimesAsOften)
{
    auto starts = [&](uint32_t sinceBeat) {
        KN::RandomContext local(5);
        PaletteCycler cycler(paletteTable, paletteTableRows, local);
        TimedLevel l{};
        l.timeMs = sinceBeat;
        int count = 0;
        for (int i = 0; i < 40000; ++i) {
            // A drop in progress marks a start, including one that interrupts a running fade,
            // which isInTransition alone would miss.
            const double before = cycler.getProgress();
            cycler.update(&l);
            count += cycler.isInTransition() && cycler.getProgress() < before;
        }
        return count;
    };
    const int lively = starts(1000);
    const int quiet = starts(20000000);
    EXPECT_GT(lively, 60);
    EXPECT_LT(lively, 140);
    EXPECT_GT(quiet, 3 * lively);
    EXPECT_LT(quiet, 5 * lively);
}

TEST_F(CyclerTest, HostPaletteGetsColoursAndKeepsAlpha)
{
    PaletteCycler cycler(paletteTable, paletteTableRows, rng);
    KN::Palette palette(256);
    for (KalColor& c : palette.colors)
        c = KalColor{1, 2, 3, 77};
    cycler.updateKalPalette(&palette);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(palette[i].r, cycler.getCurrentColours()[i].r);
        EXPECT_EQ(palette[i].g, cycler.getCurrentColours()[i].g);
        EXPECT_EQ(palette[i].b, cycler.getCurrentColours()[i].b);
        EXPECT_EQ(palette[i].a, 77);
    }

    // A host palette may have fewer than 256 entries; its last one must still be filled.
    KN::Palette small(16);
    cycler.updateKalPalette(&small);
    EXPECT_EQ(small[15].r, cycler.getCurrentColours()[15].r);
}

} // namespace
