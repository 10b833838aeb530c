// The pictures: their names and sizes, choosing one by name, fitting one to the working image,
// and the flash.
#include "bitmap.h"
#include "blur.h"
#include "fixture.h"

#include <algorithm>

namespace quenzel::test {
namespace {

// Checks the picture tables, the choice of a picture by name, its fit to the working image, and
// the flash stamp. Tests of random choices reseed the host generator, record its raw draws, reseed
// it again and compare each bitmap_index() result with the matching draw. Fit tests build buffers
// with resize(), then call bitmap_test() before reading the offsets and scale ratios it leaves in
// module variables.
TEST(Bitmaps, EachPictureHasItsNamesSizeAndASubstantialShape)
{
    const struct {
        const char* name;
        int width, height;
    } pictures[] = {{"Red Hat", 140, 138}, {"SuSE", 178, 132},   {"Quenzel", 196, 82},
                    {"Tux", 144, 160},     {"Holvex", 312, 78},  {"X", 160, 160},
                    {"Gnome", 144, 190},   {"Notes", 72, 80},    {"Clef", 64, 132},
                    {"Flower", 128, 128},  {"Peace", 128, 128},  {"Question", 91, 162},
                    {"Vilko", 138, 198}};
    // The expected rows are matched by position, so adding or reordering pictures means changing
    // this table too.
    for (int i = 0; i < bitmap_count; ++i) {
        const Bitmap& b = bitmaps[i];
        SCOPED_TRACE(pictures[i].name);
        EXPECT_EQ(std::string(b.flash_name), std::string(pictures[i].name) + " flash");
        EXPECT_EQ(std::string(b.stencil_name), std::string(pictures[i].name) + " stencil");
        EXPECT_EQ(b.width, pictures[i].width);
        EXPECT_EQ(b.height, pictures[i].height);
        long ink = 0;
        int left = b.width, right = -1, top = b.height, bottom = -1;
        // Rows are padded to whole bytes, with the lowest bit leftmost: a picture 91 wide takes 12
        // bytes a row, and x = 10 is bit 2 of byte 1.
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                if (b.bits[y * ((b.width + 7) / 8) + x / 8] >> (x % 8) & 1) {
                    ++ink;
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // A drawing that fills most of its frame without being a solid block.
        const long area = long(b.width) * b.height;
        EXPECT_GT(ink, area / 10);
        EXPECT_LT(ink, area * 8 / 10);
        EXPECT_GT(right - left, b.width * 3 / 4);
        EXPECT_GT(bottom - top, b.height * 3 / 4);
    }
}

TEST(Bitmaps, NameListsHoldTheFixedChoicesAroundThePictures)
{
    // Entry 0 means no picture, so list positions are one above picture indices: Tux is picture 3
    // but name 4.
    EXPECT_STREQ(bitmap_flash_name(0), "No flash");
    EXPECT_STREQ(bitmap_flash_name(1), "Red Hat flash");
    EXPECT_STREQ(bitmap_flash_name(13), "Vilko flash");
    EXPECT_STREQ(bitmap_flash_name(14), "Random flash");
    EXPECT_STREQ(bitmap_flash_name(15), "Full flash");
    EXPECT_STREQ(bitmap_flash_name(16), "Invert flash");
    EXPECT_STREQ(bitmap_stencil_name(0), "No stencil");
    EXPECT_STREQ(bitmap_stencil_name(4), "Tux stencil");
    EXPECT_STREQ(bitmap_stencil_name(14), "Random stencil");
    EXPECT_STREQ(bitmap_stencil_name(15), "Maybe stencil");
    for (int i : {-1, 17, 1000})
        EXPECT_EQ(bitmap_flash_name(i), nullptr) << i;
    // The stencil list is one entry shorter than the flash list, so 16 is already past its end.
    for (int i : {-1, 16, 1000})
        EXPECT_EQ(bitmap_stencil_name(i), nullptr) << i;
}

class BitmapTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // Module state outlives a test, and a stencil left by an earlier one would change what
        // "Random flash" returns.
        blur_stencil = -1;
    }

    // The raw draws bitmap_index will see next, taken from a reseeded host generator.
    std::vector<uint32_t> next_draws(uint32_t seed, int n)
    {
        kal_set_seed(seed);
        std::vector<uint32_t> draws;
        for (int i = 0; i < n; ++i)
            draws.push_back(kal_random_context_int(kal_get_rng()));
        // Seeding again rewinds the generator, so the code under test receives the draws just
        // recorded.
        kal_set_seed(seed);
        return draws;
    }
};

// A name must match whole and in the same case, so "Tux" and "tux flash" find nothing. "Full
// flash" and "Invert flash" are valid settings but have no picture.
TEST_F(BitmapTest, NamesGiveTheirPictureOrNone)
{
    const struct {
        const char* name;
        int index;
    } cases[] = {{"Red Hat flash", 0}, {"Tux flash", 3},     {"Tux stencil", 3},
                 {"Vilko stencil", 12}, {"Full flash", -1},  {"Invert flash", -1},
                 {"No flash", -1},     {"No stencil", -1},   {"Tux", -1},
                 {"tux flash", -1},    {"", -1},             {nullptr, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(bitmap_index(c.name), c.index) << (c.name ? c.name : "null");
}

TEST_F(BitmapTest, MaybeStencilGivesAPictureForRemaindersUpTo12)
{
    const std::vector<uint32_t> draws = next_draws(99, 400);
    int pictures = 0;
    for (uint32_t r : draws) {
        // Of 65 remainders, 13 name a picture, which is one in five, or about 80 of the 400 draws.
        // Each call must use exactly one draw, or the comparison slips out of step.
        const int want = r % 65 <= 12 ? int(r % 65) : -1;
        ASSERT_EQ(bitmap_index("Maybe stencil"), want);
        pictures += want >= 0;
    }
    // About one time in five.
    EXPECT_GT(pictures, 40);
    EXPECT_LT(pictures, 120);
}

TEST_F(BitmapTest, RandomFlashShowsTheRandomStencilInUse)
{
    set_string(config.blur_stencil, "Random stencil");
    blur_stencil = 4;
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(bitmap_index("Random flash"), 4);

    // The stencil setting itself still draws a new picture.
    const std::vector<uint32_t> draws = next_draws(5, 20);
    for (uint32_t r : draws)
        ASSERT_EQ(bitmap_index("Random stencil"), int(r % 13));

    // The stencil in use is reused only when the setting is "Random stencil" and a picture is
    // showing. A fixed stencil, an absent one or a stale index of 4 all lead to a new draw.
    const struct {
        const char* setting;
        int stencil;
    } drawing[] = {{"No stencil", 4}, {"Tux stencil", 3}, {"Maybe stencil", -1},
                   {"Random stencil", -1}};
    for (const auto& c : drawing) {
        set_string(config.blur_stencil, c.setting);
        blur_stencil = c.stencil;
        // The range expression is evaluated once, before the first pass, so the reseeding is
        // complete when bitmap_index() starts drawing.
        for (uint32_t r : next_draws(11, 20))
            ASSERT_EQ(bitmap_index("Random flash"), int(r % 13)) << c.setting;
    }
}

// The ratios are picture pixels over working pixels. Holvex, 312 by 78, is limited by the width:
// at 256 columns it needs 78 * 256 / 312 = 64 rows, which leaves 32 above it.
TEST_F(BitmapTest, PicturesFitTheLargestCentredSizeKeepingTheirShapeOnScreen)
{
    const int flower = 9, holvex = 4;
    const struct {
        const char* cpu;
        int surface_w, surface_h, picture;
        int xtrans, ytrans, xnum, xdenom, ynum, ydenom;
    } cases[] = {
        {"Fast CPU", 256, 128, flower, 64, 0, 128, 128, 128, 128},
        // Working pixels twice as wide as tall: 64 working columns still make a square.
        {"Medium CPU", 256, 128, flower, 32, 0, 256, 128, 128, 128},
        {"Slow CPU", 256, 128, flower, 32, 0, 128, 64, 128, 64},
        {"Fast CPU", 256, 128, holvex, 0, 32, 312, 256, 312, 256},
        {"Medium CPU", 256, 128, holvex, 0, 32, 312, 128, 312, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cpu) + " " + bitmaps[c.picture].flash_name);
        resize(c.surface_w, c.surface_h, c.cpu);
        // Called for its side effect of working out the fit; the pixel result is not needed.
        bitmap_test(c.picture, 0, 0);
        EXPECT_EQ(xtrans, c.xtrans);
        EXPECT_EQ(ytrans, c.ytrans);
        EXPECT_EQ(xnum, c.xnum);
        EXPECT_EQ(xdenom, c.xdenom);
        EXPECT_EQ(ynum, c.ynum);
        EXPECT_EQ(ydenom, c.ydenom);
        img_cleanup();
    }
}

TEST_F(BitmapTest, AtMediumCpuASquarePictureCoversTheMiddle64Columns)
{
    resize(256, 128, "Medium CPU");
    ASSERT_EQ(img_width, 128);
    const int flower = 9;
    int left = img_width, right = -1;
    for (int y = 0; y < img_height; ++y)
        for (int x = 0; x < img_width; ++x)
            if (bitmap_test(flower, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // The fitted square covers columns 32 to 95. The drawing must also come within 8 columns of
    // either edge, so a picture shrunk too far fails as well.
    EXPECT_GE(left, 32);
    EXPECT_LE(right, 95);
    EXPECT_LT(left, 40);
    EXPECT_GT(right, 87);
}

TEST_F(BitmapTest, TheFitFollowsTheSpeedEvenAtTheSameWorkingSize)
{
    const int flower = 9;
    resize(256, 128, "Fast CPU");
    bitmap_test(flower, 0, 0);
    EXPECT_EQ(xtrans, 64);
    // A new setting alone changes nothing until the buffers are rebuilt for it.
    set_string(config.cpu_speed, "Medium CPU");
    bitmap_test(flower, 0, 0);
    EXPECT_EQ(xtrans, 64);
    img_cleanup();
    // 512 × 128 at "Medium CPU" works at 256 × 128 too, with pixels twice as wide.
    resize(512, 128, "Medium CPU");
    // The working size equals that of the first case, so a fit remembered by size alone would keep
    // the offset 64. The picture now takes 64 columns, giving (256 - 64) / 2 = 96.
    ASSERT_EQ(img_width, 256);
    bitmap_test(flower, 0, 0);
    EXPECT_EQ(xtrans, 96);
}

TEST_F(BitmapTest, AFlashStampsThePictureAt160AndNothingElse)
{
    resize(90, 58);
    const int tux = 3;
    // A background of 7 differs from the stamp's 160, so both missed and stray pixels show up.
    std::fill(img_buf, img_buf + long(img_width) * img_height, 7);
    // Copies the two rows in front of the image, to show later that the stamp did not write above
    // the first row.
    const std::vector<unsigned char> margins_before(img_buf - 2 * img_bpl, img_buf);
    bitmap_flash(tux);
    long stamped = 0;
    for (int y = 0; y < img_height; ++y)
        for (int x = 0; x < img_width; ++x) {
            ASSERT_EQ(at(x, y), bitmap_test(tux, x, y) ? 160 : 7) << x << "," << y;
            stamped += at(x, y) == 160;
        }
    EXPECT_GT(stamped, long(img_width) * img_height / 10);
    EXPECT_EQ(std::vector<unsigned char>(img_buf - 2 * img_bpl, img_buf), margins_before);
    EXPECT_EQ(img_buf[long(img_width) * img_height], 0);

    // An index that names no picture stamps nothing and tests outside.
    const auto before = working_image();
    // 13 is the first index past the last picture, 12.
    for (int index : {-1, 13, 1000}) {
        bitmap_flash(index);
        EXPECT_EQ(bitmap_test(index, 45, 29), 0);
    }
    EXPECT_EQ(working_image(), before);
}

} // namespace
} // namespace quenzel::test
