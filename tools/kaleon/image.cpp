/*
 * Encodes an RgbImage as PNG through libpng and turns 32-bit pixels into packed RGB. write_png()
 * refuses an empty picture, lets encode_png() fill an AtomicFile's stream and commits after that
 * has succeeded, so a failed encode leaves the target as it was. An error inside libpng jumps back
 * into encode_png() with its text kept in PngFailure, and write_png() turns it into an Error.
 */
#include "image.hpp"

#include "errors.hpp"
#include "output_file.hpp"

#include <csetjmp>
#include <cstring>
#include <png.h>
#include <string>

namespace kaleon_cli {
namespace {

struct PngFailure {
    std::jmp_buf jump;
    char message[256] = "";
};

void on_png_error(png_structp png, png_const_charp message)
{
    // libpng requires that an error handler does not return, hence the jump to the setjmp in
    // encode_png(). At most 255 characters are copied into the zeroed buffer, so the text stays
    // terminated.
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::strncpy(failure->message, message, sizeof failure->message - 1);
    std::longjmp(failure->jump, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Only plain pointers live in this frame, so libpng's longjmp skips no destructor.
bool encode_png(std::FILE* file, const RgbImage& image, PngFailure& failure)
{
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    if (!png) {
        std::strcpy(failure.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // png and info have their final values before the jump point is set, so both are still valid
    // here when an error jumps back.
    if (!info || setjmp(failure.jump)) {
        if (!info)
            std::strcpy(failure.message, "out of memory");
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    // Frames are written by the hundred: one cheap filter and fast compression write them about
    // twice as fast as the defaults, for files a tenth larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void write_png(const std::filesystem::path& path, const RgbImage& image)
{
    if (image.width <= 0 || image.height <= 0)
        throw Error("cannot write '" + path.string() + "': the picture is empty");
    AtomicFile file(path);
    PngFailure failure;
    if (!encode_png(file.stream(), image, failure))
        throw Error("cannot write '" + path.string() + "': " + failure.message);
    file.commit();
}

void rgb_from_bgra(const uint8_t* pixels, int pitch, RgbImage& out)
{
    for (int y = 0; y < out.height; ++y) {
        // Rows start pitch bytes apart, which may be more than width × 4: with pitch 1024, row 2
        // starts at byte 2048.
        const uint8_t* src = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        uint8_t* dst = out.row(y);
        for (int x = 0; x < out.width; ++x, src += 4, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
}

} // namespace kaleon_cli
