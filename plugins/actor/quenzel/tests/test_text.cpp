// The outline font and drawing text with it.
#include "fixture.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>

namespace quenzel::test {
namespace {

TEST(Font, Has54OutlinedGlyphsOfTheirStatedSizes)
{
    std::map<char, std::pair<int, int>> sizes;
    for (char c : std::string("0123456789acefhkostvxz"))
        sizes[c] = {9, 10};
    for (char c : std::string("bdnu#"))
        sizes[c] = {10, 10};
    sizes['g'] = sizes['y'] = {9, 12};
    sizes['p'] = sizes['q'] = {10, 12};
    for (auto [c, w] : std::map<char, int>{{'i', 4}, {'l', 6}, {'m', 14}, {'r', 8}, {'w', 13},
                                           {'.', 4}, {':', 4}, {'[', 6}, {']', 6}, {'(', 6},
                                           {')', 6}, {',', 6}, {'%', 8}})
        sizes[c] = {w, 10};
    sizes['_'] = {4, 1};
    sizes[' '] = {9, 1};
    sizes['j'] = {6, 11};
    sizes['!'] = {4, 11};
    sizes['-'] = {8, 6};
    sizes['~'] = {7, 7};
    sizes['\''] = {5, 5};
    sizes['/'] = {8, 9};
    sizes['>'] = {8, 8};
    sizes['<'] = {8, 8};

    std::string order;
    for (const char* const* p = shapes; *p;) {
        const char c = (*p)[0];
        order += c;
        std::vector<std::string> rows;
        for (++p; *p && (*p)[1] != '\0'; ++p)
            rows.emplace_back(*p);
        SCOPED_TRACE(std::string("glyph '") + c + "'");
        ASSERT_EQ(sizes.count(c), 1u);
        ASSERT_EQ(int(rows.size()), sizes[c].second);
        const int w = sizes[c].first, h = int(rows.size());
        for (const std::string& row : rows) {
            ASSERT_EQ(int(row.size()), w);
            ASSERT_EQ(row.find_first_not_of("x. "), std::string::npos);
        }
        // Every letter pixel is outlined: all its neighbours lie inside the glyph and are
        // letter or outline.
        int ink = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (rows[size_t(y)][size_t(x)] != 'x')
                    continue;
                ++ink;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        ASSERT_TRUE(y + dy >= 0 && y + dy < h && x + dx >= 0 && x + dx < w);
                        EXPECT_NE(rows[size_t(y + dy)][size_t(x + dx)], ' ');
                    }
            }
        EXPECT_EQ(ink > 0, c != '_' && c != ' ');
    }
    EXPECT_EQ(order, "_ 0123456789abcdefghijklmnopqrstuvwxyz-~.!:#[]()',%/><");
    // The line height, one more than the tallest glyph, is known once the font is in use.
    textdraw(nullptr, 0, 0, "Left", nullptr);
    EXPECT_EQ(textheight, 13);
}

// A picture with a guard row above and below and a plain background level, so that drawing
// and any stray write show.
class TextTest : public ModuleTest {
protected:
    static constexpr unsigned char background = 50;
    static constexpr unsigned char guard = 0xEE;
    int width = 0, height = 0;
    std::vector<unsigned char> block;

    unsigned char* image() { return block.data() + width; }

    void draw(int w, int h, const char* text, const char* align = "Center")
    {
        width = w;
        height = h;
        block.assign(size_t(w) * size_t(h + 2), guard);
        std::fill(image(), image() + long(w) * h, background);
        textdraw(image(), h, w, align, text);
    }

    bool guards_intact() const
    {
        const long n = long(width) * (height + 2);
        for (long i = 0; i < width; ++i)
            if (block[size_t(i)] != guard || block[size_t(n - 1 - i)] != guard)
                return false;
        return true;
    }

    unsigned char pixel(int x, int y) { return image()[long(y) * width + x]; }

    // 'x' for a letter pixel, '.' for an outline pixel, ' ' for untouched, per row.
    std::vector<std::string> mask()
    {
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x) {
                const unsigned char v = pixel(x, y);
                row += v == background ? ' ' : v == textbg ? '.' : 'x';
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Columns and rows that anything was drawn in: left, right, top, bottom (inclusive).
    std::array<int, 4> extent()
    {
        std::array<int, 4> box{width, -1, height, -1};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (pixel(x, y) != background) {
                    box[0] = std::min(box[0], x);
                    box[1] = std::max(box[1], x);
                    box[2] = std::min(box[2], y);
                    box[3] = std::max(box[3], y);
                }
        return box;
    }
};

TEST_F(TextTest, LinesAreAlignedLeftRightOrCentred)
{
    // "ab" is 19 pixels wide; the usable width is the row length less 3.
    const struct {
        const char* align;
        int left, right;
    } cases[] = {{"Left", 1, 19}, {"Right", 78, 96}, {"Center", 39, 57}, {"x", 39, 57}};
    for (const auto& c : cases) {
        draw(100, 20, "ab", c.align);
        const auto box = extent();
        EXPECT_EQ(box[0], c.left) << c.align;
        EXPECT_EQ(box[1], c.right) << c.align;
        EXPECT_EQ(box[2], 0);
        EXPECT_TRUE(guards_intact());
    }
}

TEST_F(TextTest, LettersCycleThroughTheUpperHalfAlongTheLineAndInTime)
{
    for (int call = 0; call < 3; ++call) {
        draw(100, 20, "oooooo", "Left");
        // Each 'o' is 9 wide; its first letter pixel is in its row 3, column 2.
        for (int k = 0; k < 6; ++k) {
            const unsigned v = (3u * unsigned(frame) - 3u * unsigned(k)) & 255u;
            const unsigned want = v >= 128 ? v : 255 - v;
            EXPECT_EQ(pixel(1 + 9 * k + 2, 3), want) << "glyph " << k << ", frame " << frame;
            EXPECT_GE(pixel(1 + 9 * k + 2, 3), 128);
        }
        EXPECT_EQ(pixel(1, 3), 0) << "outline in the background level";
    }
}

TEST_F(TextTest, UpperCaseIsDrawnWithTheLowerCaseGlyphs)
{
    draw(120, 16, "Quenzel 42");
    const auto upper = mask();
    draw(120, 16, "quenzel 42");
    EXPECT_EQ(mask(), upper);
}

TEST_F(TextTest, BracesMakeABigLineWithDoubledGlyphs)
{
    draw(100, 30, "a", "Left");
    const auto small = extent();
    draw(100, 30, "{a}a", "Left");
    const auto rows = mask();
    // The doubled 'a' spans columns 1..18, twice the height; the plain one sits 6 rows lower.
    int top_big = height, bottom_big = -1, top_small = height;
    for (int y = 0; y < height; ++y) {
        if (rows[size_t(y)].substr(1, 18).find_first_not_of(' ') != std::string::npos) {
            top_big = std::min(top_big, y);
            bottom_big = y;
        }
        if (rows[size_t(y)].substr(19, 9).find_first_not_of(' ') != std::string::npos)
            top_small = std::min(top_small, y);
    }
    EXPECT_EQ(top_big, 2 * small[2]);
    EXPECT_EQ(bottom_big - top_big + 1, 2 * (small[3] - small[2] + 1));
    EXPECT_EQ(top_small, small[2] + textheight / 2);
    for (int y = top_big; y <= bottom_big; y += 2)
        EXPECT_EQ(rows[size_t(y)].substr(1, 18), rows[size_t(y + 1)].substr(1, 18));

    // A big line needs 26 rows.
    draw(100, 26, "{a}");
    EXPECT_EQ(extent()[1], -1);
    draw(100, 27, "{a}");
    EXPECT_NE(extent()[1], -1);
}

TEST_F(TextTest, LongLinesBreakAtSpacesAndLinesThatDoNotFitAreLeftOut)
{
    // 40 bytes per row: "ab", "cd" and "ef" each need their own line.
    draw(40, 40, "ab cd\nef", "Left");
    const auto three = mask();
    for (const char* word : {"ab", "cd", "ef"}) {
        const int line = word[0] == 'a' ? 0 : word[0] == 'c' ? 1 : 2;
        const auto all = three;
        draw(40, 14, word, "Left");
        const auto alone = mask();
        for (int y = 0; y < 13; ++y)
            EXPECT_EQ(all[size_t(line * textheight + y)], alone[size_t(y)]) << word << " row " << y;
    }
    // One row short of the third line.
    draw(40, 39, "ab cd\nef", "Left");
    const auto two = mask();
    for (int y = 26; y < 39; ++y)
        EXPECT_EQ(two[size_t(y)].find_first_not_of(' '), std::string::npos);
    EXPECT_NE(two[14].find_first_not_of(' '), std::string::npos);

    // A line too tall for what is left is skipped, a later shorter one still drawn.
    draw(60, 40, "a {b} c", "Left");
    EXPECT_TRUE(guards_intact());
}

TEST_F(TextTest, AnyTextOnAnyWidthMovesOnAndStaysInsideThePicture)
{
    std::mt19937 rng(3);
    std::vector<std::string> texts = {"((((((((", "mmmmmmmmmm", "-abc -abc", "{wwwwww}",
                                      "a\n\n\nb", " leading", "{{{{", "}}}}", "x",
                                      "\xc3\xa9t\xc3\xa9 \xff\x80"};
    for (int i = 0; i < 20; ++i) {
        std::string s;
        for (int k = 0; k < 60; ++k)
            s += char(rng() % 128 == 0 ? 1 : 32 + rng() % 95);
        texts.push_back(s);
    }
    for (int w : {1, 2, 3, 4, 5, 8, 12, 13, 20, 41, 100}) {
        for (int h : {1, 12, 13, 14, 27, 200}) {
            for (const std::string& t : texts) {
                draw(w, h, t.c_str());
                ASSERT_TRUE(guards_intact()) << w << "x" << h << " '" << t << "'";
            }
        }
    }
}

TEST_F(TextTest, EveryCallCountsAFrameAndNoTextDrawsNothing)
{
    const int before = frame;
    draw(50, 20, nullptr);
    EXPECT_EQ(frame, before + 1);
    EXPECT_EQ(extent()[1], -1);
}

TEST_F(TextTest, UnderTheBumpEffectOutlinesAreAtItsFlatLevel)
{
    set_string(config.overall_effect, "Bump effect");
    draw(60, 20, "o", "Left");
    EXPECT_EQ(textbg, 128);
    EXPECT_EQ(pixel(1, 3), 128);
    set_string(config.overall_effect, "Normal effect");
    draw(60, 20, "o", "Left");
    EXPECT_EQ(pixel(1, 3), 0);
}

} // namespace
} // namespace quenzel::test
