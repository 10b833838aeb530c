// Surfaces: depth conversion, blits, mirroring, scaling and BMP loading.
#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Eight colours with channels 0 or 255: exact at every depth, and red differs from blue.
const uint32_t kColours[8] = {0x000000, 0xff0000, 0x00ff00, 0x0000ff,
                              0xffff00, 0x00ffff, 0xff00ff, 0xffffff};
// A 5×3 picture of colour numbers with no symmetry: any flip or swap shows.
const int kPicture[3][5] = {{1, 3, 0, 2, 7}, {4, 1, 1, 5, 0}, {6, 0, 2, 3, 1}};
constexpr int kW = 5, kH = 3;

// Integer luma, with weights that sum to 1000 and 500 added so the division rounds to nearest. Red
// gives (299 * 255 + 500) / 1000 = 76, white gives exactly 255.
uint8_t grey(uint32_t rgb)
{
    const uint32_t r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
    return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

KN::Palette colour_palette()
{
    // The test pictures hold indices 0 to 7, so the first eight entries are the ones that matter
    // here.
    KN::Palette p(256);
    for (int i = 0; i < 8; ++i)
        kal_color_set_from_uint32(&p[i], kColours[i]);
    return p;
}

// The bytes one pixel of colour number c has at a depth, written independently of the host:
// 8-bit holds the number itself, 16-bit RGB565, 24-bit B,G,R, 32-bit B,G,R,A with A = 255.
std::vector<uint8_t> encode(int c, KalVideoDepth depth)
{
    const uint32_t rgb = kColours[c];
    const uint8_t r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
    switch (depth) {
    case KAL_VIDEO_DEPTH_8BIT: return {static_cast<uint8_t>(c)};
    case KAL_VIDEO_DEPTH_16BIT: {
        // The low bits of each channel are dropped and the low byte goes first. Yellow 0xffff00
        // packs to 31 << 11 | 63 << 5 = 0xffe0, stored as e0 ff.
        const uint16_t v = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        return {static_cast<uint8_t>(v & 255), static_cast<uint8_t>(v >> 8)};
    }
    case KAL_VIDEO_DEPTH_24BIT: return {b, g, r};
    default: return {b, g, r, 255};
    }
}

// The picture at a depth, in a surface whose pitch has 3 spare bytes per row.
KN::VideoPtr make_picture(KalVideoDepth depth, std::vector<uint8_t>& storage)
{
    const int bpp = kal_video_depth_bytes(depth);
    // The pitches come out as 8, 13, 18 and 23 bytes, so code that assumes tightly packed rows, or
    // for 16-bit and 32-bit that rows start on a pixel-size boundary, shows up from the second row
    // on.
    const int pitch = kW * bpp + 3;
    // The surface works directly on these bytes, so the caller's vector must outlive it and must
    // not be resized meanwhile. The 0xAB fill gives the spare bytes a known value.
    storage.assign(static_cast<size_t>(pitch * kH), 0xAB);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            auto px = encode(kPicture[y][x], depth);
            std::memcpy(&storage[static_cast<size_t>(y * pitch + x * bpp)], px.data(), px.size());
        }
    KN::VideoPtr v = KN::Video::wrap(storage.data(), false, kW, kH, depth, pitch);
    if (depth == KAL_VIDEO_DEPTH_8BIT)
        v->set_palette(colour_palette());
    return v;
}

// Pitch and bpp are both in bytes here. An x equal to the width is allowed on a padded surface and
// gives the first spare byte of the row.
const uint8_t* pixel(const KN::Video& v, int x, int y)
{
    return static_cast<const uint8_t*>(v.get_pixels()) + y * v.get_pitch() + x * v.get_bpp();
}

// The bytes B, G, R, A read back as 0xAARRGGBB on a little-endian host. memcpy avoids any demand
// on the alignment of the address.
uint32_t pixel32(const KN::Video& v, int x, int y)
{
    uint32_t p;
    std::memcpy(&p, pixel(v, x, y), 4);
    return p;
}

const KalVideoDepth kDepths[] = {KAL_VIDEO_DEPTH_8BIT, KAL_VIDEO_DEPTH_16BIT,
                                 KAL_VIDEO_DEPTH_24BIT, KAL_VIDEO_DEPTH_32BIT};

using DepthPair = std::tuple<KalVideoDepth, KalVideoDepth>;
class ConvertDepth : public testing::TestWithParam<DepthPair> {};

TEST_P(ConvertDepth, KeepsColoursAndByteOrderAndStaysInsideThePitch)
{
    const auto [from, to] = GetParam();
    std::vector<uint8_t> src_bytes, dst_bytes;
    KN::VideoPtr src = make_picture(from, src_bytes);
    KN::VideoPtr dst = make_picture(to, dst_bytes);
    // make_picture has already drawn the expected picture into dst, so without this clearing a
    // conversion that did nothing could pass.
    std::memset(dst->get_pixels(), 0, dst->get_size());
    for (int y = 0; y < kH; ++y) // refill the padding the conversion must not touch
        std::memset(static_cast<uint8_t*>(dst->get_pixels()) + y * dst->get_pitch() + kW * dst->get_bpp(), 0xAB, 3);
    ASSERT_EQ(kal_video_convert_depth(dst.get(), src.get()), KAL_OK);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int c = kPicture[y][x];
            std::vector<uint8_t> want = encode(c, to);
            // Going down to 8 bits yields a grey level, not a palette index: red becomes 76, not
            // colour number 1. From 8-bit to 8-bit the index itself must survive, as encode gives
            // it.
            if (to == KAL_VIDEO_DEPTH_8BIT && from != KAL_VIDEO_DEPTH_8BIT)
                want = {grey(kColours[c])};
            std::vector<uint8_t> got(pixel(*dst, x, y), pixel(*dst, x, y) + dst->get_bpp());
            EXPECT_EQ(got, want) << "pixel " << x << "," << y;
        }
        // Column kW is one past the last pixel, so this points at the three spare bytes of the
        // row.
        const uint8_t* pad = pixel(*dst, kW, y);
        EXPECT_EQ(pad[0] & pad[1] & pad[2], 0xAB) << "row " << y << " padding";
    }
}

// Four depths on each side make 16 cases. The same-depth ones must give the pixels back unchanged.
INSTANTIATE_TEST_SUITE_P(EveryPair, ConvertDepth,
                         testing::Combine(testing::ValuesIn(kDepths), testing::ValuesIn(kDepths)));

TEST(Video, EightBitWithoutPaletteReadsAsGrey)
{
    KN::VideoPtr src = KN::Video::create(2, 1, KAL_VIDEO_DEPTH_8BIT);
    // Pixel 0 is left as created and is expected to be 0. The value 200 is 0xc8, which must appear
    // in all three colour channels with alpha 255.
    static_cast<uint8_t*>(src->get_pixels())[1] = 200;
    KN::VideoPtr dst = KN::Video::create(2, 1, KAL_VIDEO_DEPTH_32BIT);
    ASSERT_EQ(kal_video_convert_depth(dst.get(), src.get()), KAL_OK);
    EXPECT_EQ(pixel32(*dst, 0, 0), 0xff000000u);
    EXPECT_EQ(pixel32(*dst, 1, 0), 0xffc8c8c8u);
}

TEST(Video, RefusesBadSizesAndMismatchedConversions)
{
    EXPECT_EQ(kal_video_new_with_buffer(0, 4, KAL_VIDEO_DEPTH_8BIT), nullptr);
    EXPECT_EQ(kal_video_new_with_buffer(4, -1, KAL_VIDEO_DEPTH_8BIT), nullptr);
    EXPECT_EQ(kal_video_new_with_buffer(4, 4, KAL_VIDEO_DEPTH_GL), nullptr);
    // 2^30 by 2^30 pixels of 4 bytes is 2^62 bytes, and the next line asks for 10^10 bytes. Both
    // exceed 32 bits, so a size computed in int would overflow instead of being refused.
    EXPECT_EQ(kal_video_new_with_buffer(1 << 30, 1 << 30, KAL_VIDEO_DEPTH_32BIT), nullptr);
    EXPECT_EQ(kal_video_new_with_buffer(100000, 100000, KAL_VIDEO_DEPTH_8BIT), nullptr);
    // Together with the 32768 case below this pins the limit on the width: 32768 is accepted, one
    // more is refused.
    EXPECT_EQ(kal_video_new_with_buffer(32769, 2, KAL_VIDEO_DEPTH_8BIT), nullptr);
    KalVideo* widest = kal_video_new_with_buffer(32768, 1, KAL_VIDEO_DEPTH_8BIT);
    EXPECT_NE(widest, nullptr);
    kal_video_unref(widest);
    uint8_t pixels[16];
    // Four 32-bit pixels need a pitch of 16, so 8 must be refused before the small array is used
    // as a surface.
    EXPECT_EQ(kal_video_new_wrap_buffer(pixels, 0, 4, 4, KAL_VIDEO_DEPTH_32BIT, 8), nullptr)
        << "a pitch below width × bytes would read past each row";
    KalVideo* a = kal_video_new_with_buffer(4, 4, KAL_VIDEO_DEPTH_32BIT);
    KalVideo* b = kal_video_new_with_buffer(4, 5, KAL_VIDEO_DEPTH_32BIT);
    // A row of 4 pixels takes 4 * 4 = 16 bytes with no padding, and 4 rows make 64. The pixel
    // address must also be a multiple of 32.
    EXPECT_EQ(kal_video_get_pitch(a), 16);
    EXPECT_EQ(kal_video_get_size(a), 64u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(kal_video_get_pixels(a)) % 32, 0u);
    // The heights 4 and 5 differ. Conversion and mirroring demand equal sizes, unlike
    // kal_video_scale, which the Scale tests call with different ones.
    EXPECT_EQ(kal_video_convert_depth(a, b), KAL_ERROR_INVALID);
    EXPECT_EQ(kal_video_mirror(a, b, KAL_VIDEO_MIRROR_X), KAL_ERROR_INVALID);
    kal_video_unref(a);
    kal_video_unref(b);
}

TEST(Video, DepthHelpers)
{
    EXPECT_EQ(kal_video_depth_from_bpp(24), KAL_VIDEO_DEPTH_24BIT);
    EXPECT_EQ(kal_video_depth_from_bpp(12), KAL_VIDEO_DEPTH_NONE);
    EXPECT_EQ(kal_video_depth_bpp(KAL_VIDEO_DEPTH_GL), 0);
    // Depths are bit flags that can be combined with |. GL ranks above the pixel depths, the nogl
    // variant passes over it, and an empty set gives NONE.
    EXPECT_EQ(kal_video_depth_get_highest(KAL_VIDEO_DEPTH_8BIT | KAL_VIDEO_DEPTH_GL), KAL_VIDEO_DEPTH_GL);
    EXPECT_EQ(kal_video_depth_get_highest_nogl(KAL_VIDEO_DEPTH_8BIT | KAL_VIDEO_DEPTH_GL), KAL_VIDEO_DEPTH_8BIT);
    EXPECT_EQ(kal_video_depth_get_lowest(KAL_VIDEO_DEPTH_32BIT | KAL_VIDEO_DEPTH_16BIT), KAL_VIDEO_DEPTH_16BIT);
    EXPECT_EQ(kal_video_depth_get_highest(0), KAL_VIDEO_DEPTH_NONE);
    // kal_video_depth_bpp counts bits, kal_video_get_bpp of a surface bytes.
    for (int bits : {8, 16, 24, 32}) {
        const KalVideoDepth depth = kal_video_depth_from_bpp(bits);
        EXPECT_EQ(kal_video_depth_bpp(depth), bits);
        KalVideo* video = kal_video_new_with_buffer(3, 2, depth);
        EXPECT_EQ(kal_video_get_bpp(video), bits / 8);
        kal_video_unref(video);
    }
}

// A 3×2 32-bit source of distinct opaque pixels 0xff000001 .. 0xff000006.
KN::VideoPtr numbered_source()
{
    KN::VideoPtr src = KN::Video::create(3, 2, KAL_VIDEO_DEPTH_32BIT);
    // Filling with one running index relies on rows without padding, a pitch of 12 bytes. Pixel
    // (x, y) then holds 0xff000001 + y * 3 + x, the formula the blit and scale tests use.
    auto* p = static_cast<uint32_t*>(src->get_pixels());
    for (uint32_t i = 0; i < 6; ++i)
        p[i] = 0xff000001u + i;
    return src;
}

// Where the source's top left corner lands in the destination; either coordinate may be negative
// or beyond the far edge.
struct BlitCase {
    int x, y;
};
class BlitClips : public testing::TestWithParam<BlitCase> {};

TEST_P(BlitClips, CopiesOnlyTheOverlap)
{
    const auto [bx, by] = GetParam();
    KN::VideoPtr src = numbered_source();
    KN::VideoPtr dst = KN::Video::create(5, 4, KAL_VIDEO_DEPTH_32BIT);
    ASSERT_EQ(kal_video_blit(dst.get(), src.get(), bx, by, 0), KAL_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // Maps a destination pixel back to its source pixel. At position (-1, -1) destination
            // (0, 0) shows source (1, 1), which is 0xff000005. The subtraction is done in long
            // long because x - INT_MIN does not fit in an int.
            const long long sx = static_cast<long long>(x) - bx, sy = static_cast<long long>(y) - by;
            const bool inside = sx >= 0 && sx < 3 && sy >= 0 && sy < 2;
            EXPECT_EQ(pixel32(*dst, x, y), inside ? 0xff000001u + static_cast<uint32_t>(sy * 3 + sx) : 0u) << x << "," << y;
        }
}

// The positions cover a full fit, clipping at the top left and bottom right, a single visible
// column, and sources just outside the left edge and the far corner. A blit with no overlap still
// returns KAL_OK and changes nothing, even at the extremes of int.
INSTANTIATE_TEST_SUITE_P(Positions, BlitClips,
                         testing::Values(BlitCase{0, 0}, BlitCase{-1, -1}, BlitCase{3, 3},
                                         BlitCase{4, 0}, BlitCase{-3, 0}, BlitCase{5, 4},
                                         BlitCase{INT_MIN, INT_MAX}));

TEST(Blit, AlphaBlendsBySourcePixelAlphaWithRounding)
{
    KN::VideoPtr src = KN::Video::create(3, 1, KAL_VIDEO_DEPTH_32BIT);
    KN::VideoPtr dst = KN::Video::create(3, 1, KAL_VIDEO_DEPTH_32BIT);
    auto* s = static_cast<uint32_t*>(src->get_pixels());
    auto* d = static_cast<uint32_t*>(dst->get_pixels());
    // The destination is blue with alpha 0x11. That alpha must come through all three blends
    // unchanged, whatever the source alpha is.
    s[0] = 0x00ff0000; // alpha 0: destination kept
    s[1] = 0x80ff0000; // alpha 128
    s[2] = 0xffff0000; // alpha 255: source
    for (int i = 0; i < 3; ++i)
        d[i] = 0x110000ff;
    ASSERT_EQ(kal_video_blit(dst.get(), src.get(), 0, 0, 1), KAL_OK);
    EXPECT_EQ(d[0], 0x110000ffu);
    // red (255·128 + 0·127 + 127) / 255 = 128, blue (0·128 + 255·127 + 127) / 255 = 127
    EXPECT_EQ(d[1], 0x1180007fu);
    EXPECT_EQ(d[2], 0x11ff0000u);
    // Without the alpha flag compose type NONE copies.
    ASSERT_EQ(kal_video_blit(dst.get(), src.get(), 0, 0, 0), KAL_OK);
    // A plain copy takes the source's alpha byte along, so 0x80 replaces the 0x11 that blending
    // had kept.
    EXPECT_EQ(d[1], 0x80ff0000u);
}

TEST(Blit, SurfaceAlphaAndEightBitSourceThroughPalette)
{
    KN::VideoPtr src = KN::Video::create(2, 1, KAL_VIDEO_DEPTH_8BIT);
    src->set_palette(colour_palette());
    static_cast<uint8_t*>(src->get_pixels())[0] = 1; // red
    static_cast<uint8_t*>(src->get_pixels())[1] = 3; // blue
    KN::VideoPtr dst = KN::Video::create(2, 1, KAL_VIDEO_DEPTH_24BIT);
    // The palette colours count as opaque: with alpha blending on, red and blue must arrive at
    // full strength, as B, G, R bytes 0, 0, 255 and 255, 0, 0.
    ASSERT_EQ(kal_video_blit(dst.get(), src.get(), 0, 0, 1), KAL_OK);
    EXPECT_EQ(std::vector<uint8_t>(pixel(*dst, 0, 0), pixel(*dst, 0, 0) + 6),
              (std::vector<uint8_t>{0, 0, 255, 255, 0, 0}));
    kal_video_set_compose_type(src.get(), KAL_VIDEO_COMPOSE_TYPE_SURFACE_ALPHA);
    // Over the cleared target a channel of 255 becomes 255 * 51 / 255 = 51. The checks read red in
    // byte 2 of the first pixel and blue in byte 0 of the second. Surface alpha takes effect even
    // though the blit's alpha flag is 0.
    kal_video_set_compose_surface(src.get(), 51); // a fifth
    std::memset(dst->get_pixels(), 0, dst->get_size());
    ASSERT_EQ(kal_video_blit(dst.get(), src.get(), 0, 0, 0), KAL_OK);
    EXPECT_EQ(pixel(*dst, 0, 0)[2], 51);
    EXPECT_EQ(pixel(*dst, 1, 0)[0], 51);
}

// What the compose callback saw, copied out so that the test can check it after the blit.
// dest_pixels is kept as an address to compare, not to read through.
struct ComposeSeen {
    int calls = 0;
    int dest_w = 0, dest_h = 0, dest_pitch = 0, src_depth = 0;
    const void* dest_pixels = nullptr;
    uint32_t src_first = 0;
};
// The callback receives just the two surfaces, so its findings travel through this global. A test
// that uses record_compose must reset it first, or the call count carries over.
ComposeSeen g_seen;

void record_compose(KalVideo* dest, KalVideo* src)
{
    ++g_seen.calls;
    g_seen.dest_w = kal_video_get_width(dest);
    g_seen.dest_h = kal_video_get_height(dest);
    g_seen.dest_pitch = kal_video_get_pitch(dest);
    g_seen.dest_pixels = kal_video_get_pixels(dest);
    g_seen.src_depth = kal_video_get_depth(src);
    // Reading a whole uint32_t needs a 32-bit source. The tests rely on the blit converting an
    // 8-bit source before the callback runs.
    g_seen.src_first = *static_cast<uint32_t*>(kal_video_get_pixels(src));
    EXPECT_EQ(kal_video_get_width(src), g_seen.dest_w);
    EXPECT_EQ(kal_video_get_height(src), g_seen.dest_h);
    // Writes 0x11 into byte 0 of every destination pixel of the region.
    for (int y = 0; y < g_seen.dest_h; ++y)
        for (int x = 0; x < g_seen.dest_w; ++x)
            static_cast<uint8_t*>(kal_video_get_pixels(dest))[y * g_seen.dest_pitch + 4 * x] = 0x11;
}

TEST(Blit, CustomComposeSeesTheClippedRegionAndAConvertedSource)
{
    g_seen = {};
    KN::VideoPtr src = KN::Video::create(3, 2, KAL_VIDEO_DEPTH_8BIT);
    src->set_palette(colour_palette());
    std::memset(src->get_pixels(), 1, src->get_size());
    static_cast<uint8_t*>(src->get_pixels())[1] = 3; // (1, 0) blue, the first visible pixel
    kal_video_set_compose_type(src.get(), KAL_VIDEO_COMPOSE_TYPE_CUSTOM);
    kal_video_set_compose_function(src.get(), record_compose);
    KN::VideoPtr dst = KN::Video::create(5, 4, KAL_VIDEO_DEPTH_32BIT);
    // At (-1, 3) the source's column 0 falls off the left and its row 1 off the bottom. Columns 1
    // and 2 of row 0 remain, a 2 by 1 region at destination (0, 3).
    ASSERT_EQ(kal_video_blit(dst.get(), src.get(), -1, 3, 1), KAL_OK);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.dest_w, 2);
    EXPECT_EQ(g_seen.dest_h, 1);
    // The full pitch and the address of pixel (0, 3) show that the callback works directly in the
    // destination's memory, not on a copy.
    EXPECT_EQ(g_seen.dest_pitch, dst->get_pitch());
    EXPECT_EQ(g_seen.dest_pixels, pixel(*dst, 0, 3));
    EXPECT_EQ(g_seen.src_depth, KAL_VIDEO_DEPTH_32BIT);
    EXPECT_EQ(g_seen.src_first, 0xff0000ffu);
    // The callback wrote byte 0 of a zeroed pixel. The neighbours to the right and above lie
    // outside the region and must stay 0.
    EXPECT_EQ(pixel32(*dst, 1, 3), 0x11u);
    EXPECT_EQ(pixel32(*dst, 2, 3), 0u);
    EXPECT_EQ(pixel32(*dst, 0, 2), 0u);
}

TEST(Blit, CustomComposeOntoAn8BitTargetWorksOnA32BitCopy)
{
    g_seen = {};
    KN::VideoPtr src = KN::Video::create(2, 2, KAL_VIDEO_DEPTH_32BIT);
    kal_video_set_compose_type(src.get(), KAL_VIDEO_COMPOSE_TYPE_CUSTOM);
    kal_video_set_compose_function(src.get(), record_compose);
    KN::VideoPtr dst = KN::Video::create(4, 4, KAL_VIDEO_DEPTH_8BIT);
    ASSERT_EQ(kal_video_blit(dst.get(), src.get(), 1, 1, 0), KAL_OK);
    // Two pixels of 4 bytes make the pitch 8, where the 8-bit target's own rows hold 4 pixels of
    // one byte.
    EXPECT_EQ(g_seen.dest_pitch, 8) << "a 32-bit region, not the 8-bit rows";
    // Blue 0x11 over black reads back as its grey level.
    EXPECT_EQ(pixel(*dst, 1, 1)[0], grey(0x11));
    EXPECT_EQ(pixel(*dst, 0, 0)[0], 0);
}

TEST(Blit, OntoItselfReadsTheOriginalPixels)
{
    KN::VideoPtr v = numbered_source();
    // Source and destination overlap, shifted by one pixel. A forward pixel-by-pixel copy would
    // write pixel 0 into p[1] and then read it back for p[2], so both would hold 0xff000001.
    ASSERT_EQ(kal_video_blit(v.get(), v.get(), 1, 0, 0), KAL_OK);
    const auto* p = static_cast<const uint32_t*>(v->get_pixels());
    EXPECT_EQ(p[1], 0xff000001u);
    EXPECT_EQ(p[2], 0xff000002u);
}

class Mirror : public testing::TestWithParam<KalVideoDepth> {};

TEST_P(Mirror, FlipsLeftRightAndTopBottom)
{
    const KalVideoDepth depth = GetParam();
    std::vector<uint8_t> storage;
    KN::VideoPtr src = make_picture(depth, storage);
    for (auto orient : {KAL_VIDEO_MIRROR_X, KAL_VIDEO_MIRROR_Y}) {
        KN::VideoPtr dst = KN::Video::create(kW, kH, depth);
        ASSERT_EQ(kal_video_mirror(dst.get(), src.get(), orient), KAL_OK);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // X reverses the columns and Y the rows. Under X the first row 1, 3, 0, 2, 7 must
                // read 7, 2, 0, 3, 1.
                const int sx = orient == KAL_VIDEO_MIRROR_X ? kW - 1 - x : x;
                const int sy = orient == KAL_VIDEO_MIRROR_Y ? kH - 1 - y : y;
                auto want = encode(kPicture[sy][sx], depth);
                EXPECT_EQ(std::vector<uint8_t>(pixel(*dst, x, y), pixel(*dst, x, y) + dst->get_bpp()), want);
            }
    }
    // In place: mirroring twice gives the picture back.
    std::vector<uint8_t> before(storage);
    kal_video_mirror(src.get(), src.get(), KAL_VIDEO_MIRROR_X);
    // Without this check a mirror that did nothing would pass the comparison below. storage is the
    // surface's own memory, so both comparisons include the padding.
    EXPECT_NE(storage, before);
    kal_video_mirror(src.get(), src.get(), KAL_VIDEO_MIRROR_X);
    EXPECT_EQ(storage, before);
}

INSTANTIATE_TEST_SUITE_P(Depths, Mirror, testing::ValuesIn(kDepths));

TEST(Scale, NearestRepeatsPixelsOnExactEnlargement)
{
    KN::VideoPtr src = numbered_source(); // 3×2
    KN::VideoPtr dst = KN::Video::create(6, 4, KAL_VIDEO_DEPTH_32BIT);
    ASSERT_EQ(kal_video_scale(dst.get(), src.get(), KAL_VIDEO_SCALE_NEAREST), KAL_OK);
    // The factor is exactly 2, so a source pixel fills a 2 by 2 block. Destination (3, 2) takes
    // source (1, 1), which is 0xff000005.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixel32(*dst, x, y), 0xff000001u + (y / 2) * 3 + x / 2) << x << "," << y;
}

// Two source pixels 0 and 200 spread over four: centres at −0.25, 0.25, 0.75, 1.25 source
// pixels, clamped at the ends, give 0, 50, 150, 200 in every channel.
class ScaleBilinear : public testing::TestWithParam<KalVideoDepth> {};

TEST_P(ScaleBilinear, InterpolatesBetweenPixelCentres)
{
    const KalVideoDepth depth = GetParam();
    KN::VideoPtr src = KN::Video::create(2, 1, depth);
    KN::VideoPtr dst = KN::Video::create(4, 1, depth);
    const int bpp = kal_video_depth_bytes(depth);
    // All bytes of the second pixel are set, alpha included at 32 bits, so alpha must be
    // interpolated like the colours. The first pixel is expected to be 0 from creation.
    std::memset(static_cast<uint8_t*>(src->get_pixels()) + bpp, 200, static_cast<size_t>(bpp));
    ASSERT_EQ(kal_video_scale(dst.get(), src.get(), KAL_VIDEO_SCALE_BILINEAR), KAL_OK);
    const uint8_t want[4] = {0, 50, 150, 200};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < bpp; ++c)
            EXPECT_EQ(pixel(*dst, x, 0)[c], want[x]) << x << " byte " << c;
}

INSTANTIATE_TEST_SUITE_P(ByteDepths, ScaleBilinear,
                         testing::Values(KAL_VIDEO_DEPTH_24BIT, KAL_VIDEO_DEPTH_32BIT));

TEST(Scale, BilinearOn16BitAnd8Bit)
{
    // 16-bit: red channel 0 and 31 → 0, 8 (7.75 rounded), 23 (23.25), 31.
    KN::VideoPtr src = KN::Video::create(2, 1, KAL_VIDEO_DEPTH_16BIT);
    // Red at its 5-bit maximum with green and blue 0. Shifting a result right by 11 leaves the red
    // field alone.
    static_cast<uint16_t*>(src->get_pixels())[1] = 31 << 11;
    KN::VideoPtr dst = KN::Video::create(4, 1, KAL_VIDEO_DEPTH_16BIT);
    ASSERT_EQ(kal_video_scale(dst.get(), src.get(), KAL_VIDEO_SCALE_BILINEAR), KAL_OK);
    const auto* d = static_cast<const uint16_t*>(dst->get_pixels());
    EXPECT_EQ(d[0] >> 11, 0);
    EXPECT_EQ(d[1] >> 11, 8);
    EXPECT_EQ(d[2] >> 11, 23);
    EXPECT_EQ(d[3] >> 11, 31);
    // 8-bit indices are never blended.
    KN::VideoPtr idx = KN::Video::create(2, 1, KAL_VIDEO_DEPTH_8BIT);
    // Blending indices 0 and 200 into 50 would name an unrelated palette entry, so the bilinear
    // mode must pick the nearest pixel and repeat each index twice.
    static_cast<uint8_t*>(idx->get_pixels())[1] = 200;
    KN::VideoPtr out = KN::Video::create(4, 1, KAL_VIDEO_DEPTH_8BIT);
    ASSERT_EQ(kal_video_scale(out.get(), idx.get(), KAL_VIDEO_SCALE_BILINEAR), KAL_OK);
    EXPECT_EQ(std::vector<uint8_t>(pixel(*out, 0, 0), pixel(*out, 0, 0) + 4),
              (std::vector<uint8_t>{0, 0, 200, 200}));
}

// ---- BMP -------------------------------------------------------------------------------------

void put16(std::vector<uint8_t>& f, size_t at, uint16_t v)
{
    f[at] = v & 255;
    f[at + 1] = v >> 8;
}

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP of the 5×3 picture: 8-bit with the colour table, or 24/32-bit; rows padded to 4 bytes.
std::vector<uint8_t> make_bmp(int bits, bool top_down)
{
    const int bpp = bits / 8;
    // Rounds the row up to whole 32-bit words. Five pixels take 8 bytes at 8 bits, 16 at 24 bits
    // (15 used) and 20 at 32 bits.
    const int stride = (kW * bits + 31) / 32 * 4;
    const int table = bits == 8 ? 256 * 4 : 0;
    // A 14-byte file header, a 40-byte info header and the table: pixels start at 1078 for 8-bit
    // files and at 54 for the others.
    const int offset = 14 + 40 + table;
    std::vector<uint8_t> f(static_cast<size_t>(offset + stride * kH), 0);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, static_cast<uint32_t>(f.size()));
    put32(f, 10, static_cast<uint32_t>(offset));
    put32(f, 14, 40);
    put32(f, 18, kW);
    // A negative height marks a file whose first stored row is the top one; with a positive height
    // the bottom row comes first.
    put32(f, 22, static_cast<uint32_t>(top_down ? -kH : kH));
    put16(f, 26, 1);
    put16(f, 28, static_cast<uint16_t>(bits));
    // The depth test in the loop condition keeps this from running for 24 and 32 bits, where
    // offset 54 is already pixel data. The colour count at offset 46 stays 0, which stands for the
    // full 256 entries.
    for (int i = 0; bits == 8 && i < 8; ++i)
        put32(f, 54 + 4 * static_cast<size_t>(i), kColours[i]); // B, G, R, 0
    for (int y = 0; y < kH; ++y) {
        // The picture's row y sits at this row of the file: bottom-up, y = 0 goes to stored row 2.
        const int row = top_down ? y : kH - 1 - y;
        for (int x = 0; x < kW; ++x) {
            const int c = kPicture[y][x];
            const size_t at = static_cast<size_t>(offset + row * stride + x * bpp);
            if (bits == 8)
                f[at] = static_cast<uint8_t>(c);
            else
                for (int b = 0; b < 3; ++b)
                    f[at + static_cast<size_t>(b)] = static_cast<uint8_t>(kColours[c] >> (8 * b));
        }
    }
    return f;
}

// Holds one temporary file per test. A further write replaces the contents under the same path,
// and TearDown removes the file.
class BmpFile : public testing::Test {
protected:
    std::string write(const std::vector<uint8_t>& bytes)
    {
        // The process id keeps test programs running at the same time from overwriting each
        // other's file.
        path = testing::TempDir() + "kaleon_test_" + std::to_string(getpid()) + ".bmp";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closing flushes the data, so the loader that opens the returned path sees the whole
        // file.
        std::fclose(f);
        return path;
    }
    void TearDown() override { std::remove(path.c_str()); }
    std::string path;
};

struct BmpCase {
    int bits;
    bool top_down;
};
// BmpFile is a plain fixture without a parameter, so the interface that TEST_P needs is added
// here.
class BmpLoads : public BmpFile, public testing::WithParamInterface<BmpCase> {};

TEST_P(BmpLoads, ThePictureTheRightWayUp)
{
    const auto [bits, top_down] = GetParam();
    KN::VideoPtr v = KN::Video::load_from_file(write(make_bmp(bits, top_down)));
    ASSERT_TRUE(v);
    const KalVideoDepth depth = kal_video_depth_from_bpp(bits);
    EXPECT_EQ(v->get_depth(), depth);
    EXPECT_EQ(v->get_width(), kW);
    EXPECT_EQ(v->get_height(), kH);
    if (bits == 8) {
        ASSERT_NE(v->get_palette(), nullptr);
        // The mask drops the alpha byte, as kColours holds plain RGB.
        EXPECT_EQ(kal_color_to_uint32(&(*v->get_palette())[1]) & 0xffffff, kColours[1]);
    }
    // encode expects alpha 255 at 32 bits while make_bmp leaves the fourth byte 0, so the loader
    // must make the pixels opaque itself. The same expectation for both row orders proves that the
    // picture is not upside down.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            EXPECT_EQ(std::vector<uint8_t>(pixel(*v, x, y), pixel(*v, x, y) + v->get_bpp()),
                      encode(kPicture[y][x], depth))
                << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Formats, BmpLoads,
                         testing::Values(BmpCase{8, false}, BmpCase{8, true}, BmpCase{24, false},
                                         BmpCase{24, true}, BmpCase{32, false}));

TEST_F(BmpFile, RefusesTruncatedCorruptAndUnsupportedFiles)
{
    auto refused = [&](std::vector<uint8_t> bytes) {
        KalVideo* v = kal_video_load_from_file(write(bytes).c_str());
        // Runs for refused files too, so kal_video_unref has to accept null. Afterwards the
        // pointer is compared but not followed.
        kal_video_unref(v);
        return v == nullptr;
    };
    std::vector<uint8_t> good = make_bmp(24, false);
    // The unmodified file has to load, or the refusals below would prove nothing about the one
    // field that each of them changes.
    EXPECT_FALSE(refused(good));
    // The file is 54 + 3 * 16 = 102 bytes, and the byte cut off is row padding, not a pixel. Even
    // that counts as truncated.
    EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.end() - 1))) << "truncated";
    EXPECT_TRUE(refused(std::vector<uint8_t>(good.begin(), good.begin() + 20))) << "header only";
    auto bad = good;
    bad[0] = 'X';
    EXPECT_TRUE(refused(bad)) << "magic";
    bad = good;
    // Offset 30 is the compression field, and 0 there means uncompressed pixels.
    put32(bad, 30, 1);
    EXPECT_TRUE(refused(bad)) << "RLE";
    bad = good;
    // The offset is chosen so that a 32-bit sum wraps: 0xfffffff0 + 48 bytes of pixels gives 32,
    // which would look well inside the file.
    put32(bad, 10, 0xfffffff0u);
    EXPECT_TRUE(refused(bad)) << "pixel offset past the end";
    bad = good;
    // At 24 bits per pixel this width overflows 32-bit arithmetic when the row size is computed.
    put32(bad, 18, 0x7fffffff);
    EXPECT_TRUE(refused(bad)) << "huge width";
    bad = make_bmp(8, false);
    // Offset 46 is the number of colours used. An 8-bit index reaches 256 entries at most, so 257
    // cannot be valid.
    put32(bad, 46, 257);
    EXPECT_TRUE(refused(bad)) << "colour table larger than 256";
    bad = make_bmp(8, false);
    put16(bad, 28, 4);
    EXPECT_TRUE(refused(bad)) << "4-bit";
    EXPECT_EQ(kal_video_load_from_file("/nonexistent/picture.bmp"), nullptr);
}

} // namespace
