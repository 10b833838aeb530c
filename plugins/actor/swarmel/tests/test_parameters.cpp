// The effect-parameter file: what it reads, why it refuses a file, and the switch between
// effects on beats and on time.
#include "fixture.h"

#include <algorithm>
#include <climits>

namespace swarmel::test {
namespace {

using Parameters = EngineTest;

TEST_F(Parameters, ReadsGoodFilesAndRefusesBadOnesNamingTheReason)
{
    // Some rows turn on small differences. A carriage return stays part of the word, so "Effect\r"
    // is not "Effect". "colour =red" is two words and taken as an assignment, hence refused, while
    // the three words "colour is red" have no equals sign and are skipped. Words after "Begin
    // Effect" are read as an assignment too. A stray "End Effect" and a second "Begin Effect"
    // inside a block are tolerated, and an empty file is a good file with no effects.
    const struct {
        const char* text;
        int effects; // -1: the file is refused
        const char* reason;
    } cases[] = {
        {"Begin Effect\nname = a\nmode = 2\nEnd Effect\n", 1, nullptr},
        {"# comment\n\n   \t\nBegin Effect\nname = a\nEnd Effect\nBegin Effect\nname = b\nEnd Effect", 2, nullptr},
        {"Begin Effect\r\nname = a\nEnd Effect\n", -1, "unknown Begin"},
        {"Begin Efect\nname = a\nEnd Effect\n", -1, "unknown Begin"},
        {"Begin\n", -1, "unknown Begin"},
        {"Begin Effect\nmode = 3\nEnd Effect\n", -1, "no name for this effect"},
        {"Begin Effect\nname = a\ncolour = 3\nEnd Effect\n", -1, "unknown parameter"},
        {"colour =red\n", -1, "unknown parameter"},
        {"colour is red\nBegin Effect\nname = a\nEnd Effect\n", 1, nullptr},
        {"Begin Effect\nname = a\n", -1, " missing End Effect"},
        {"Begin Effect\nname = a\nEnd\nEnd Something\n", -1, " missing End Effect"},
        {"End Effect\nBegin Effect\nname = a\nBegin Effect\nEnd Effect\n", 1, nullptr},
        {"Begin Effect colour = 1\nname = a\nEnd Effect\n", -1, "unknown parameter"},
        {"", 0, nullptr},
    };
    for (const auto& c : cases) {
        LogCapture log;
        const bool ok = load(c.text);
        EXPECT_EQ(ok, c.effects >= 0) << c.text;
        if (c.effects >= 0) {
            EXPECT_EQ(int(ps.size()), c.effects) << c.text;
            EXPECT_TRUE(log.lines.empty()) << c.text;
        } else {
            // A refusal logs a single critical line and stops there. The reason for a missing end
            // starts with a space of its own, so that message has two spaces after the colon.
            ASSERT_EQ(log.lines.size(), 1u) << c.text;
            EXPECT_EQ(log.lines[0].severity, KAL_LOG_CRITICAL);
            EXPECT_EQ(log.lines[0].text,
                      std::string("Failed to load parameters from file: ") + c.reason);
        }
    }
}

TEST_F(Parameters, ReadsEveryFieldWithItsType)
{
    ASSERT_TRUE(load("MaxParticles = 1500\nIKnowAboutConfigFile = 7\n"
                     "Begin Effect\nname = every\nkey = xyz\nmode = 4\nk = 0.25\nd0min = 3.5\n"
                     "d1 = 150\nag = 2\nantigorder = 2\nagnumparts = 9\nmaxantig = 0.75\n"
                     "noagexplosion = 1\nswarmpart = 0.5\nswarmpartk = 7\nvelocity = 1.5\n"
                     "numfrq = 32\nvisc = 1.1\nrotspeed1 = 0.01\nrotspeed2 = -0.02\n"
                     "strombo = 4\nnumpart = 1200\nsize = 0.125\nsizeloudness = 0.002\n"
                     "chance = 3\nduration_f = 600\nduration_b = 16\nEnd Effect\n"));
    ASSERT_EQ(ps.size(), 1u);
    const EffectRecord& r = ps[0];
    EXPECT_STREQ(r.name, "every");
    // Only the first character of the value "xyz" is kept.
    EXPECT_EQ(r.key, 'x');
    EXPECT_EQ(r.mode, 4);
    EXPECT_FLOAT_EQ(r.k, 0.25f);
    EXPECT_FLOAT_EQ(r.d0min, 3.5f);
    EXPECT_FLOAT_EQ(r.d1, 150);
    EXPECT_FLOAT_EQ(r.ag, 2);
    EXPECT_EQ(r.antigorder, 2);
    EXPECT_EQ(r.agnumparts, 9);
    EXPECT_FLOAT_EQ(r.maxantig, 0.75f);
    EXPECT_EQ(r.noagexplosion, 1);
    EXPECT_FLOAT_EQ(r.swarmpart, 0.5f);
    EXPECT_EQ(r.swarmpartk, 7);
    EXPECT_FLOAT_EQ(r.velocity, 1.5f);
    EXPECT_EQ(r.numfrq, 32);
    EXPECT_FLOAT_EQ(r.visc, 1.1f);
    EXPECT_FLOAT_EQ(r.rotspeed1, 0.01f);
    EXPECT_FLOAT_EQ(r.rotspeed2, -0.02f);
    EXPECT_FLOAT_EQ(r.strombo, 4);
    EXPECT_EQ(r.numpart, 1200);
    EXPECT_FLOAT_EQ(r.size, 0.125f);
    EXPECT_FLOAT_EQ(r.sizeloudness, 0.002f);
    EXPECT_EQ(r.chance, 3);
    EXPECT_EQ(r.duration_f, 600);
    EXPECT_EQ(r.duration_b, 16);
    // These two stand outside the block and are settings of the whole file, not of an effect.
    EXPECT_EQ(ptsNumMax, 1500);
    EXPECT_EQ(IKnowAboutConfigFile, 7);
    // The load also switches to the effect. Its 1200 particles are below the 1500 of MaxParticles
    // and so are taken as they are.
    EXPECT_EQ(ptsNum, 1200);
}

TEST_F(Parameters, AnInheritingBlockCopiesEverythingButWhatItSets)
{
    // The "mode = 0" between the blocks changes the value in force, but inheriting then copies
    // mode 2 back over it. The third block sets no mode and finds the 2 left by the second.
    ASSERT_TRUE(load("Begin Effect\nname = first\nmode = 2\nk = 0.5\nnumpart = 800\nchance = 4\n"
                     "End Effect\nmode = 0\nBegin Effect inherits first\nname = second\nEnd Effect\n"
                     "Begin Effect inherits nobody\nname = third\nEnd Effect\n"));
    ASSERT_EQ(ps.size(), 3u);
    EXPECT_STREQ(ps[1].name, "second");
    EXPECT_EQ(ps[1].mode, 2);
    EXPECT_FLOAT_EQ(ps[1].k, 0.5f);
    EXPECT_EQ(ps[1].numpart, 800);
    // An unknown name copies nothing: the block starts from the values in force.
    EXPECT_EQ(ps[2].mode, 2);
    // This compares addresses, not text: the inheriting record must have storage of its own for
    // its name instead of sharing the first one's.
    EXPECT_NE(ps[0].name, ps[1].name);
}

TEST_F(Parameters, TwoWordAssignmentsReadAnEmptyValue)
{
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 3\nk = 0.5\nkey = q\n"
                     "mode 5\nk 0.7\nkey q\nEnd Effect\n"
                     "Begin Effect\nname = b\nname b\nEnd Effect\n"));
    // What an empty value does depends on the field: mode keeps its 3, whereas k falls to 0, key
    // to the null character and name to the empty string. The words 5, 0.7 and q are not used.
    EXPECT_EQ(ps[0].mode, 3);
    EXPECT_FLOAT_EQ(ps[0].k, 0);
    EXPECT_EQ(ps[0].key, '\0');
    EXPECT_STREQ(ps[1].name, "");
}

TEST_F(Parameters, NumbersAreReadTheSameInAnyLocaleAndOutOfRangeIntegersAreHeld)
{
    ASSERT_TRUE(load("Begin Effect\nname = a\nk = 0.5\nnumpart = 99999999999\nchance = x12\n"
                     "End Effect\n"));
    EXPECT_FLOAT_EQ(ps[0].k, 0.5f);
    // The record keeps the number held to the largest int; the limit of the arrays is applied
    // later, when the effect is put in force.
    EXPECT_EQ(ps[0].numpart, 2147483647);
    // Text that does not start with a number reads as 0, even with digits further on.
    EXPECT_EQ(ps[0].chance, 0);
}

TEST_F(Parameters, ParticleCountsAreHeldToTheArraysAndTheEffect)
{
    ASSERT_TRUE(load("MaxParticles = 2000\nBegin Effect\nname = a\nnumpart = 3000\nagnumparts = 9\n"
                     "End Effect\n"));
    // The particle count is held between 0 and the smaller of MaxParticles and the allocated
    // arrays: 3000 becomes 2000 here, and -5 becomes 0 at the end. agnumparts is then held to that
    // count, so 500 becomes 100 for an effect of 100 particles.
    EXPECT_EQ(ptsNum, 2000);
    ASSERT_TRUE(load("Begin Effect\nname = a\nnumpart = 100\nagnumparts = 500\nEnd Effect\n"));
    EXPECT_EQ(ptsNum, 100);
    EXPECT_EQ(p.agnumparts, 100);
    // Drawn again, the effect goes on with a fresh copy, still held.
    changep();
    EXPECT_EQ(p.agnumparts, 100);
    // More than were allocated: held to the arrays.
    ASSERT_TRUE(load("MaxParticles = 5000\nBegin Effect\nname = a\nnumpart = 4000\nEnd Effect\n"));
    EXPECT_EQ(ptsNum, particle_capacity());
    ASSERT_TRUE(load("Begin Effect\nname = a\nnumpart = -5\nEnd Effect\n"));
    EXPECT_EQ(ptsNum, 0);
}

TEST_F(Parameters, AFailedLoadKeepsTheBlocksBeforeTheFaultAndSwitchesNothing)
{
    ASSERT_TRUE(load("Begin Effect\nname = keep\nmode = 1\nEnd Effect\n"));
    const int before = lasti;
    LogCapture log;
    // The second block has no name, which is the fault. By then the old list is gone and block "a"
    // is stored, but the switch to a new effect comes only after a complete read, so mode 1 stays
    // in force.
    EXPECT_FALSE(load("Begin Effect\nname = a\nmode = 2\nEnd Effect\nBegin Effect\nEnd Effect\n"));
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_STREQ(ps[0].name, "a");
    EXPECT_EQ(p.mode, 1);
    EXPECT_EQ(lasti, before);
    EXPECT_FALSE(load_parameters("/nonexistent/swarmel.conf"));
}

TEST_F(Parameters, SwitchesOnlyAmongEffectsWithAChanceAndSurvivesListsWithoutOne)
{
    // Chances act as weights, and one of 0 or below counts for nothing. The -9 must not eat into
    // the 5 either, or the draw would have no valid total.
    ASSERT_TRUE(load("Begin Effect\nname = never\nchance = 0\nEnd Effect\n"
                     "Begin Effect\nname = always\nchance = 5\nEnd Effect\n"
                     "Begin Effect\nname = negative\nchance = -9\nEnd Effect\n"));
    for (int k = 0; k < 50; ++k) {
        changep();
        EXPECT_STREQ(p.name, "always");
    }
    // With no weight at all the draw falls back on the whole list, and either effect may come up.
    ASSERT_TRUE(load("Begin Effect\nname = a\nchance = 0\nEnd Effect\n"
                     "Begin Effect\nname = b\nchance = 0\nEnd Effect\n"));
    bool seen[2] = {};
    for (int k = 0; k < 50; ++k) {
        changep();
        ASSERT_GE(lasti, 0);
        ASSERT_LT(lasti, 2);
        seen[lasti] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
    // A file without effects keeps the effect in force.
    const int last = lasti;
    // The load succeeds but leaves the list empty, so changep() has nothing to draw from and must
    // not index it.
    ASSERT_TRUE(load("mode = 3\n"));
    changep();
    EXPECT_EQ(lasti, last);
}

TEST_F(Parameters, TheSameEffectAgainRebuildsItsTargetsOnlyAfterALoad)
{
    ASSERT_TRUE(load("Begin Effect\nname = cross\nmode = 2\nnumpart = 800\nchance = 1\nEnd Effect\n"));
    // In this mode the 800 particles get 400 targets.
    ASSERT_EQ(numCenters, 400);
    // A value the builder would not produce: it survives as long as the targets are kept and gives
    // way to -400 once they are rebuilt.
    Centers[0].x = 12345;
    changep();
    EXPECT_EQ(Centers[0].x, 12345);
    ASSERT_TRUE(load("Begin Effect\nname = cross\nmode = 2\nnumpart = 800\nchance = 1\nEnd Effect\n"));
    EXPECT_EQ(Centers[0].x, -400);
}

TEST_F(Parameters, SwitchesOnBeatsAndOnFrames)
{
    // The size of 1 keeps etoileLoop() from reading the installed file in place of this effect.
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 0\nsize = 1\nnumpart = 10\nd1 = 10\nvisc = 1\n"
                     "duration_f = 5\nduration_b = 3\nchance = 1\nEnd Effect\n"));
    // The first frame switches once more, since frames (1) exceeds nextframes (0).
    etoileLoop();
    // Each switch sets both limits anew: the frame number plus duration_f, 1 + 5, and the beat
    // count plus duration_b, 0 + 3.
    EXPECT_EQ(nextframes, 6);
    EXPECT_EQ(nextbeat, 3);
    // Frame 6 only equals the limit and does not switch; frame 7 exceeds it and moves it to 7 + 5
    // = 12.
    for (int f = 2; f <= 6; ++f)
        etoileLoop();
    EXPECT_EQ(nextframes, 6);
    etoileLoop();
    EXPECT_EQ(nextframes, 12);
    // Sixteen beats are past the limit of 3, so frame 8 switches long before frame 12. Both limits
    // move again, to 8 + 5 = 13 and 16 + 3 = 19.
    beatcnt = 16;
    etoileLoop();
    EXPECT_EQ(nextframes, 13);
    EXPECT_EQ(nextbeat, 19);
}

TEST_F(Parameters, TheLongestDurationsNeverSwitchInsteadOfWrapping)
{
    ASSERT_TRUE(load("Begin Effect\nname = a\nmode = 0\nsize = 1\nnumpart = 10\nd1 = 10\nvisc = 1\n"
                     "duration_f = 99999999999\nduration_b = 2147483647\nchance = 1\nEnd Effect\n"));
    // One beat added to the longest duration would overflow an int, as would the first frame. A
    // sum wrapped to a negative limit would be exceeded at once and switch on each frame, so both
    // are held at INT_MAX.
    beatcnt = 1;
    etoileLoop();
    EXPECT_EQ(nextframes, INT_MAX);
    EXPECT_EQ(nextbeat, INT_MAX);
    etoileLoop();
    EXPECT_EQ(nextframes, INT_MAX);
}

TEST_F(Parameters, TheFirstFrameReadsTheInstalledFileAndEveryModeIsInIt)
{
    LogCapture log;
    etoileLoop();
    // No effect has been loaded yet, so the size is still too small; that is what makes the first
    // frame report it and read the installed file.
    EXPECT_TRUE(log.has("Size is too small, possible bug with strtof()"));
    ASSERT_GT(ps.size(), 0u);
    std::vector<int> modes;
    for (const EffectRecord& r : ps) {
        modes.push_back(r.mode);
        // An installed effect with a size this small would set off the same report again, and one
        // without a chance would not be drawn among the others.
        EXPECT_GT(r.size, 1e-6f) << r.name;
        EXPECT_GT(r.chance, 0) << r.name;
    }
    for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 50})
        EXPECT_NE(std::find(modes.begin(), modes.end(), mode), modes.end()) << mode;
    EXPECT_GT(p.size, 1e-6f);
}

} // namespace
} // namespace swarmel::test
