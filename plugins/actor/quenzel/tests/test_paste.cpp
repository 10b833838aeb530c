// The configuration string: abbreviations, tokens, writing and reading, and the fuzzing corpus.
#include "fixture.h"
#include "paste.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace quenzel::test {
namespace {

// Checks that settings survive the trip through a short text form and back. A record is written as
// a decimal colour followed by three slash-separated groups of tokens and Y/N flags. Reading
// changes a preset that stays in place between calls, so a field the text lacks keeps its former
// value; that is why the fixture resets the preset before each test and some tests reset it again
// for each case. The token tests work on the name lists alone, while the later ones turn whole
// records and the fuzzing files into text and read them back.
constexpr const char* start_string = "65535RMNNNB/RaMFNN/SLYNNN";

// Every field a configuration string carries, as text, for comparing records.
std::string carried(const QuenzelConfig& r)
{
    // Only what the string carries goes in, so records that differ elsewhere, in beat_sensitivity
    // for instance, compare as equal.
    std::string s = std::to_string(r.color);
    // A null name becomes "(none)", because building a std::string from a null pointer is
    // undefined.
    for (const char* t : {r.color_style, r.fade_speed, r.signal_color, r.background, r.blur_style,
                          r.transition_speed, r.blur_when, r.blur_stencil, r.signal_style,
                          r.plot_style, r.flash_style, r.overall_effect, r.floaters})
        s += std::string("|") + (t ? t : "(none)");
    for (int f : {r.contour_lines, r.hue_on_beats, r.slow_motion, r.thick_on_beats})
        s += f ? "|Y" : "|N";
    return s;
}

class PasteTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // The preset outlives a test, so without this a field left by an earlier test would show
        // through wherever a string is short or unreadable.
        paste_reset();
    }

    QuenzelConfig start{};

    std::string start_values()
    {
        // The text is copied out by carried before config_release, so the result does not depend
        // on the strings held by start.
        config_default(&start);
        std::string s = carried(start);
        config_release(&start);
        return s;
    }
};

TEST_F(PasteTest, TheStartSettingsWriteTheKnownString)
{
    EXPECT_STREQ(paste_genstring(), start_string);
}

TEST_F(PasteTest, TheStartStringReadsBackAsTheStartSettings)
{
    // A different preset first, so that every field has to be read.
    paste_parsestring("255ClFCYYW/SpiFMTY/OANFuBR");
    // A null string reads nothing and returns the preset as it stands. If it still equalled the
    // start settings here, the comparison below would pass even with a reader that did nothing.
    ASSERT_NE(carried(*paste_parsestring(nullptr)), start_values());
    PasteReport report;
    EXPECT_EQ(carried(*paste_parsestring(start_string, &report)), start_values());
    EXPECT_TRUE(report.colour);
    EXPECT_EQ(report.unreadable, -1);
}

TEST(PasteAbbreviation, DropsTheKindWordAndShortensNamesWithSpaces)
{
    // The words "stencil" and "flash" are dropped from the end, but "fade", "plot" and "effect"
    // are kept. If a space is still left, the name becomes its first letter, a dot and its last
    // word: "Red Hat stencil" loses "stencil" and turns into "R.Hat", while "No stencil" is left
    // as plain "No".
    const struct {
        const char* name;
        const char* abbreviation;
    } cases[] = {{"Medium fade", "M.fade"}, {"Red Hat stencil", "R.Hat"},
                 {"High/Low plot", "H.plot"}, {"Rainbow", "Rainbow"},
                 {"No stencil", "No"},        {"Random flash", "Random"},
                 {"Anti-fade effect", "A.effect"}};
    for (const auto& c : cases)
        EXPECT_EQ(paste_abbreviation(c.name), c.abbreviation) << c.name;
}

TEST(PasteToken, IsTheShortestPrefixNoEarlierEntryShares)
{
    // Tokens depend on list order. Rainbow comes before Random in the colour styles and takes "R";
    // Random shares "R" and "Ra" with it and so needs "Ran". Names with spaces are cut from their
    // abbreviation, so "C.layers" takes "C." and "C.standoff" needs "C.s". Adding an entry ahead
    // of others can therefore change the tokens of those behind it, and with them the meaning of
    // strings already saved.
    const struct {
        PasteList list;
        const char* value;
        const char* token;
    } cases[] = {{PasteList::ColorStyle, "Rainbow", "R"},
                 {PasteList::ColorStyle, "Random", "Ran"},
                 {PasteList::ColorStyle, "Color layers", "C."},
                 {PasteList::ColorStyle, "Color standoff", "C.s"},
                 {PasteList::ColorStyle, "Metal", "Me"},
                 {PasteList::BlurStyle, "Random", "Ra"},
                 {PasteList::BlurStyle, "Wobble back", "W."},
                 {PasteList::BlurStyle, "Random slow", "R."},
                 {PasteList::Stencil, "Question stencil", "Ques"},
                 {PasteList::Stencil, "Notes stencil", "Not"},
                 {PasteList::Flash, "Full flash", "Fu"},
                 {PasteList::Fade, "Medium fade", "M"}};
    for (const auto& c : cases)
        EXPECT_EQ(paste_token(c.list, paste_entry_of(c.list, c.value)), c.token) << c.value;
}

TEST(PasteToken, EveryEntryOfEveryListReadsBackAsItself)
{
    for (int l = 0; l < paste_list_count; ++l) {
        const auto list = static_cast<PasteList>(l);
        ASSERT_GT(paste_list_size(list), 2) << "list " << l;
        for (int i = 0; i < paste_list_size(list); ++i) {
            const std::string token = paste_token(list, i);
            // Followed by the next field's token, as in a real string.
            const std::string text = token + "N";
            // The reader moves p past the token it took, so afterwards p must point at exactly the
            // "N" that was added.
            const char* p = text.c_str();
            const int read = paste_read_token(list, &p);
            ASSERT_GE(read, 0) << paste_list_name(list, i) << " as " << token;
            EXPECT_EQ(paste_abbreviation(paste_list_name(list, read)),
                      paste_abbreviation(paste_list_name(list, i)));
            // The index is compared as well as the abbreviation, because two entries of one list
            // can share an abbreviation, as the next test shows.
            EXPECT_EQ(read, i) << paste_list_name(list, i) << " as " << token;
            EXPECT_STREQ(p, "N");
        }
    }
}

TEST(PasteToken, RandomBlurIsNotReadBackAsReducedBlur)
{
    // Both abbreviate to "R.blur"; "R" stays the token of the first of them.
    const int reduced = paste_entry_of(PasteList::BlurWhen, "Reduced blur");
    const int random = paste_entry_of(PasteList::BlurWhen, "Random blur");
    ASSERT_EQ(paste_abbreviation("Reduced blur"), paste_abbreviation("Random blur"));
    EXPECT_EQ(paste_token(PasteList::BlurWhen, reduced), "R");
    // No prefix of "R.blur" could tell the second entry from the first, so its token comes from
    // the full name: "Ra" starts "Random blur" but not "Reduced blur".
    EXPECT_EQ(paste_token(PasteList::BlurWhen, random), "Ra");
    const char* p = "Ra";
    EXPECT_EQ(paste_read_token(PasteList::BlurWhen, &p), random);
}

TEST_F(PasteTest, ShortStringsReadTheColourAndKeepTheRest)
{
    // A bracketed label and spaces before the colour are skipped. Without a readable colour
    // nothing after it is read either: "Mi" alone leaves the style at Rainbow, and so does a label
    // that is never closed. Neither counts as unreadable, only as a missing colour. A number is
    // cut to its low 24 bits, so -1 gives 0xFFFFFF.
    const struct {
        const char* text;
        bool colour_read;
        uint32_t colour;
        const char* color_style;
    } cases[] = {
        {"[Deep red]16711680", true, 0xFF0000, "Rainbow"},
        {"  [Deep red] 16711680", true, 0xFF0000, "Rainbow"},
        {"16711680R", true, 0xFF0000, "Rainbow"},
        {"16711680Mi", true, 0xFF0000, "Milky"},
        {"[no end 16711680Mi", false, 0x00FFFF, "Rainbow"},
        {"Mi", false, 0x00FFFF, "Rainbow"},
        {"", false, 0x00FFFF, "Rainbow"},
        {"-1Fl", true, 0xFFFFFF, "Flame"},
    };
    for (const auto& c : cases) {
        paste_reset();
        PasteReport report;
        QuenzelConfig* preset = paste_parsestring(c.text, &report);
        EXPECT_EQ(report.colour, c.colour_read) << c.text;
        EXPECT_EQ(report.unreadable, -1) << c.text;
        EXPECT_EQ(preset->color, c.colour) << c.text;
        EXPECT_STREQ(preset->color_style, c.color_style) << c.text;
        // Everything after the colour style keeps its start value.
        const std::string rest = carried(*preset).substr(carried(*preset).find('|', 10));
        // The search starts at position 10 to pass the bar after the colour, at index 5 for
        // "65535" or 8 for "16711680", and finds the one after the style. What is left starts with
        // the fade speed in both strings.
        const std::string want = start_values();
        EXPECT_EQ(rest, want.substr(want.find('|', 10))) << c.text;
    }
}

TEST_F(PasteTest, FieldsMissingFromAStringKeepThePreviousPreset)
{
    // There is no reset between the two calls; the second string gives just a colour, so Cloud and
    // the Retro floaters must come from the first.
    paste_parsestring("255ClFCYYW/SpiFMTY/OANFuBR");
    const QuenzelConfig* preset = paste_parsestring("[only red]16711680");
    EXPECT_EQ(preset->color, 0xFF0000u);
    EXPECT_STREQ(preset->color_style, "Cloud");
    EXPECT_STREQ(preset->floaters, "Retro floaters");
}

TEST_F(PasteTest, AnUnreadableFieldCostsOnlyTheRestOfItsGroup)
{
    const std::string before = carried(*paste_parsestring(start_string));
    PasteReport report;
    const QuenzelConfig* preset = paste_parsestring("255ZzSFYYW/SpiFMTY/OANFuBR", &report);
    EXPECT_EQ(preset->color, 255u);
    // The position counts from the start of the text: "255" fills 0 to 2, so the unknown "Zz" is
    // at 3.
    EXPECT_EQ(report.unreadable, 3);
    // The first group after the colour stays as it was.
    QuenzelConfig expect{};
    config_default(&expect);
    EXPECT_STREQ(preset->color_style, expect.color_style);
    EXPECT_STREQ(preset->fade_speed, expect.fade_speed);
    EXPECT_STREQ(preset->signal_color, expect.signal_color);
    // The text has Y for both flags, so a 1 here would mean that reading had gone on inside the
    // group after the bad token.
    EXPECT_EQ(preset->contour_lines, 0);
    EXPECT_EQ(preset->hue_on_beats, 0);
    EXPECT_STREQ(preset->background, expect.background);
    config_release(&expect);
    // The second and third are read.
    EXPECT_STREQ(preset->blur_style, "Spin");
    EXPECT_STREQ(preset->transition_speed, "Fast switch");
    EXPECT_STREQ(preset->blur_when, "Melt");
    EXPECT_STREQ(preset->blur_stencil, "Tux stencil");
    // The start string has N for slow motion and Y for thick_on_beats, so this 1 and the 0 below
    // can only come from the text.
    EXPECT_EQ(preset->slow_motion, 1);
    EXPECT_STREQ(preset->signal_style, "Oscilloscope");
    EXPECT_STREQ(preset->plot_style, "Airbrush");
    EXPECT_EQ(preset->thick_on_beats, 0);
    EXPECT_STREQ(preset->flash_style, "Full flash");
    EXPECT_STREQ(preset->overall_effect, "Bump effect");
    EXPECT_STREQ(preset->floaters, "Retro floaters");
}

TEST_F(PasteTest, BadFlagsAndSeparatorsSkipToTheNextGroup)
{
    // Fields read before the fault keep their new value, as Spin does when the flag at 15 fails.
    // For a token the position is that of its first character: "Wxx" is reported at 7, where the W
    // stands, and not at the junk. Where a group is empty or absent, the start values Random and
    // Stereo spectrum remain.
    const struct {
        const char* text;
        const char* blur_style;
        const char* signal_style;
        long unreadable;
    } cases[] = {
        {"1ClFCYxW/SpiFMTY/OANFuBR", "Spin", "Oscilloscope", 6},   // bad flag in group one
        {"1ClFCYYW#/SpiFMTY/OANFuBR", "Spin", "Oscilloscope", 8},  // junk before a separator
        {"1ClFCYYWxx", "Random", "Stereo spectrum", 7},            // a token run into junk
        {"1ClFCYYW/SpiFMT#/OANFuBR", "Spin", "Oscilloscope", 15},  // bad slow-motion flag
        {"1ClFCYYW//OANFuBR", "Random", "Oscilloscope", -1},       // an empty group
    };
    for (const auto& c : cases) {
        paste_reset();
        PasteReport report;
        const QuenzelConfig* preset = paste_parsestring(c.text, &report);
        EXPECT_STREQ(preset->blur_style, c.blur_style) << c.text;
        EXPECT_STREQ(preset->signal_style, c.signal_style) << c.text;
        EXPECT_EQ(report.unreadable, c.unreadable) << c.text;
    }
}

TEST_F(PasteTest, ValuesOutsideTheListsAreWrittenAsTheChoiceThatBehavesTheSame)
{
    // Names that no list contains are still written as a token of some entry. "Tux flash" shares
    // its first word with "Tux stencil" and ends up there, while "Elsewhere" resembles nothing and
    // becomes "No stencil".
    set_string(config.fade_speed, "Mellow");
    set_string(config.plot_style, "Fuzz");
    set_string(config.blur_stencil, "Random things");
    set_string(config.flash_style, "Something");
    const QuenzelConfig* preset = paste_parsestring(paste_genstring());
    EXPECT_STREQ(preset->fade_speed, "Medium fade");
    EXPECT_STREQ(preset->plot_style, "Fuzzy dots");
    EXPECT_STREQ(preset->blur_stencil, "Random stencil");
    EXPECT_STREQ(preset->flash_style, "No flash");
    set_string(config.blur_stencil, "Tux flash");
    EXPECT_STREQ(paste_parsestring(paste_genstring())->blur_stencil, "Tux stencil");
    set_string(config.blur_stencil, "Elsewhere");
    EXPECT_STREQ(paste_parsestring(paste_genstring())->blur_stencil, "No stencil");
}

TEST_F(PasteTest, AnySettingsReadBackFromTheirString)
{
    // The fixed seed gives the same settings on every run, so a failure can be repeated.
    std::mt19937 rng(17);
    auto choose = [&](PasteList list) {
        return paste_list_name(list, int(rng() % unsigned(paste_list_size(list))));
    };
    for (int round = 0; round < 200; ++round) {
        // The mask keeps the colour within the 24 bits that reading preserves; a larger number
        // would not come back the same.
        config.color = rng() & 0xFFFFFF;
        set_string(config.color_style, choose(PasteList::ColorStyle));
        set_string(config.fade_speed, choose(PasteList::Fade));
        set_string(config.signal_color, choose(PasteList::SignalColor));
        set_string(config.background, choose(PasteList::Background));
        set_string(config.blur_style, choose(PasteList::BlurStyle));
        set_string(config.transition_speed, choose(PasteList::Transition));
        set_string(config.blur_when, choose(PasteList::BlurWhen));
        set_string(config.blur_stencil, choose(PasteList::Stencil));
        set_string(config.signal_style, choose(PasteList::SignalStyle));
        set_string(config.plot_style, choose(PasteList::PlotStyle));
        set_string(config.flash_style, choose(PasteList::Flash));
        set_string(config.overall_effect, choose(PasteList::Effect));
        set_string(config.floaters, choose(PasteList::Floaters));
        config.contour_lines = rng() & 1;
        config.hue_on_beats = rng() & 1;
        config.slow_motion = rng() & 1;
        config.thick_on_beats = rng() & 1;
        const std::string text = paste_genstring();
        // The preset is not reset between rounds, so a field missing from the string would show up
        // as the value of the round before.
        ASSERT_EQ(carried(*paste_parsestring(text.c_str())), carried(config)) << text;
    }
}

// Every committed fuzzing input reads without fault, and what it reads writes a string that
// reads back the same.
TEST_F(PasteTest, TheFuzzingCorpusReadsCleanly)
{
    namespace fs = std::filesystem;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(QUENZEL_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The file is opened as binary so its bytes arrive unchanged, but c_str() below ends the
        // input at the first zero byte.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        paste_reset();
        // Keeping the result as a std::string gives the test its own copy, which the second parse
        // cannot change.
        const std::string read = paste_genstring_of(*paste_parsestring(text.c_str()));
        ASSERT_LT(read.size(), 128u) << entry.path();
        EXPECT_EQ(paste_genstring_of(*paste_parsestring(read.c_str())), read) << entry.path();
        ++files;
    }
    // An empty corpus directory would let the loop pass without testing anything.
    EXPECT_GT(files, 10);
}

} // namespace
} // namespace quenzel::test
