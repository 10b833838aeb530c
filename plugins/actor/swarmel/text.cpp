// The FreeType rasteriser behind the text targets.
#include "etoile.h"
#include "text.h"

#include <kaleon/kaleon.h>

#include FT_GLYPH_H

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace swarmel {

// Turns a string into particle targets. initFontRasterizer fills the two globals here, and
// loadString does nothing until both are set. loadString cuts the text to what the particles can
// show, rasteriseText lays the glyphs out and draws them into one 8-bit bitmap, and
// generateTextParticles spreads the targets over its lit pixels into Centers. The bitmap belongs
// to whoever called rasteriseText and must be unreferenced by it.
FT_Library ftLibrary;
// Belongs to ftLibrary and goes with it, so it must not be used after destroyFontRasterizer.
FT_Face ftFace;

namespace {

const int kPixelSize = 25;

// A glyph taken out of the face, to be freed with FT_Done_Glyph, and its pen position in whole
// pixels from the start of the text.
struct PlacedGlyph {
    FT_Glyph glyph;
    int pen_x;
};

} // namespace

bool initFontRasterizer()
{
    // FreeType returns 0 for success, so a non-zero result is the failure.
    if (FT_Init_FreeType(&ftLibrary)) {
        ftLibrary = nullptr;
        kal_log(KAL_LOG_WARNING, "Unable to initialize FreeType2.");
        return false;
    }
    const std::string fontPath = std::string(kal_get_actor_data_dir("swarmel")) + "/font.pfb";
    if (FT_New_Face(ftLibrary, fontPath.c_str(), 0, &ftFace)) {
        ftFace = nullptr;
        kal_log(KAL_LOG_WARNING, "Unable to load font (%s).", fontPath.c_str());
        return false;
    }
    // A width of 0 means the same as the height.
    if (FT_Set_Pixel_Sizes(ftFace, 0, kPixelSize)) {
        kal_log(KAL_LOG_WARNING, "Unable to load font at size (%d px).", kPixelSize);
        return false;
    }
    return true;
}

void destroyFontRasterizer()
{
    // This frees the faces of the library too, so ftFace needs no call of its own. With both
    // pointers cleared, a second call does nothing.
    if (ftLibrary)
        FT_Done_FreeType(ftLibrary);
    ftLibrary = nullptr;
    ftFace = nullptr;
}

// Works in two passes: the first places the glyphs and measures their common box, the second draws
// them into a bitmap of just that size. Returns null for an empty text or when no glyph could be
// loaded.
KalVideo* rasteriseText(FT_Face face, const std::string& text)
{
    if (text.empty())
        return nullptr;
    const bool kerning = FT_HAS_KERNING(face);
    std::vector<PlacedGlyph> glyphs;
    int pen_x = 0;
    FT_UInt previous = 0;
    for (char ch : text) {
        // The cast gives the same code whether plain char is signed or not: bytes from 0x80 up
        // turn negative and then into huge codes. A code the font lacks yields index 0, its
        // missing-glyph shape.
        const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(long(static_cast<signed char>(ch))));
        // A character that fails to load is left out and takes no room, since the pen has not
        // moved.
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT))
            continue;
        FT_Glyph glyph;
        // The face has one glyph slot, which the next FT_Load_Glyph overwrites, so the glyph is
        // copied out.
        if (FT_Get_Glyph(face->glyph, &glyph))
            continue;
        // Index 0 is the missing glyph, which has no kerning pair.
        if (kerning && previous && index) {
            FT_Vector delta;
            FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta);
            pen_x += int(delta.x >> 6);
        }
        glyphs.push_back({glyph, pen_x});
        previous = index;
        // Advances are in 1/64 pixel, so 832 moves the pen by 13.
        pen_x += int(face->glyph->advance.x >> 6);
    }

    // Starting inside out lets the first glyph set all four limits.
    int xmin = INT_MAX, ymin = INT_MAX, xmax = INT_MIN, ymax = INT_MIN;
    for (const PlacedGlyph& g : glyphs) {
        FT_BBox box;
        FT_Glyph_Get_CBox(g.glyph, FT_GLYPH_BBOX_PIXELS, &box);
        xmin = std::min(xmin, g.pen_x + int(box.xMin));
        xmax = std::max(xmax, g.pen_x + int(box.xMax));
        ymin = std::min(ymin, int(box.yMin));
        ymax = std::max(ymax, int(box.yMax));
    }
    KalVideo* bitmap = nullptr;
    if (!glyphs.empty() && xmax >= xmin)
        bitmap = kal_video_new_with_buffer(xmax - xmin, ymax - ymin, KAL_VIDEO_DEPTH_8BIT);
    for (const PlacedGlyph& g : glyphs) {
        if (bitmap) {
            FT_Glyph image = g.glyph;
            // The origin, again in 1/64 pixel, moves the box's lower left corner to (0, 0). Parts
            // below the baseline have negative y, and subtracting ymin lifts them into the bitmap.
            FT_Vector origin{FT_Pos(g.pen_x - xmin) * 64, FT_Pos(0 - ymin) * 64};
            // The last argument 0 keeps g.glyph alive and puts a new glyph into image, so both are
            // freed, each once. On failure no new glyph was made and only g.glyph is left to free.
            if (FT_Glyph_To_Bitmap(&image, FT_RENDER_MODE_NORMAL, &origin, 0) == 0) {
                auto* bm = reinterpret_cast<FT_BitmapGlyph>(image);
                // A space has an empty bitmap and nothing to copy.
                if (bm->bitmap.width > 0 && bm->bitmap.rows > 0) {
                    KalVideo* glyph_video = kal_video_new_wrap_buffer(
                        bm->bitmap.buffer, 0, int(bm->bitmap.width), int(bm->bitmap.rows),
                        KAL_VIDEO_DEPTH_8BIT, bm->bitmap.pitch);
                    // top counts upwards from the baseline and video rows count downwards, so a
                    // glyph whose top equals the height lands in row 0.
                    kal_video_blit(bitmap, glyph_video, bm->left, (ymax - ymin) - bm->top, 255);
                    // The video only wraps the glyph's buffer, so it has to go before
                    // FT_Done_Glyph frees that buffer.
                    kal_video_unref(glyph_video);
                }
                FT_Done_Glyph(image);
            }
        }
        // Runs without a bitmap too, since the glyphs are owned here either way.
        FT_Done_Glyph(g.glyph);
    }
    return bitmap;
}

// Shares n targets out by running sum: after each lit pixel, as many targets are placed as its
// share of the light so far. Rounding errors do not add up this way, and a dim pixel may receive
// none.
bool generateTextParticles(KalVideo* bitmap)
{
    const int w = kal_video_get_width(bitmap), h = kal_video_get_height(bitmap);
    const int pitch = kal_video_get_pitch(bitmap);
    const auto* pixels = static_cast<const unsigned char*>(kal_video_get_pixels(bitmap));
    double S = 0;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x)
            S += pixels[long(r) * pitch + x];
    const int n = std::min(ptsNum, int(Centers.size()));
    // Leaving before numCenters changes keeps the old targets, and S = 0 never reaches the
    // division.
    if (S == 0 || n <= 0)
        return false;
    numCenters = numCenters2 = n;
    int j = 0;
    double running = 0;
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; ++x) {
            const unsigned char v = pixels[long(r) * pitch + x];
            if (!v)
                continue;
            running += v;
            // At the last lit pixel running equals S, both being exact sums of whole numbers, so t
            // is n and each target is filled.
            const int t = std::min(int(running / S * n), n);
            // j runs on across pixels while m starts again, stacking a pixel's targets 4 units
            // apart.
            for (int m = 0; j < t; ++m, ++j)
                Centers[size_t(j)] = {float(4 * x - 2 * w), float(8 * h - 16 * r + 4 * m), 0};
        }
    }
    return true;
}

void loadString(const char* text)
{
    if (!ftLibrary || !ftFace)
        return;
    // One character per 50 particles: 349 particles show 6. A negative ptsNum counts as 0.
    const size_t count = std::min(std::string(text).size(), size_t(std::max(ptsNum, 0) / 50));
    KalVideo* bitmap = rasteriseText(ftFace, std::string(text, count));
    if (!bitmap)
        return;
    generateTextParticles(bitmap);
    kal_video_unref(bitmap);
}

} // namespace swarmel
