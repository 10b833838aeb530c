// Laying out and drawing text with the outline font.
#include "text.h"

#include "config.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>

namespace quenzel {

int textheight;
int frame;
unsigned char textbg;

namespace {

struct Glyph {
    const char* const* rows; // null: no glyph
    int width;
    int height;
};

Glyph chmap[127];
bool chmap_built;

void build_chmap()
{
    int tallest = 0;
    for (const char* const* p = shapes; *p;) {
        const unsigned char c = static_cast<unsigned char>((*p)[0]);
        const char* const* rows = ++p;
        int n = 0;
        // Rows are wider than one character; a one-character entry starts the next glyph.
        for (; *p && (*p)[1] != '\0'; ++p)
            ++n;
        if (c < 127)
            chmap[c] = {rows, n ? int(std::strlen(rows[0])) : 0, n};
        tallest = std::max(tallest, n);
    }
    textheight = tallest + 1;
    chmap_built = true;
}

const Glyph* glyph_of(char ch)
{
    // Upper-case letters share the lower-case glyphs; bytes past ASCII have none.
    const unsigned char c = static_cast<unsigned char>(ch);
    const unsigned char lower = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
    return lower < 127 && chmap[lower].rows ? &chmap[lower] : nullptr;
}

struct Line {
    std::size_t end; // one past its last character
    int width;
};

// Where the line starting at pos ends, for a usable width e.
Line measure(const char* text, std::size_t pos, int e)
{
    int l = 0, s = 1, m = 0, t = 0;
    std::size_t n = 0; // the last space, counted from pos; 0 for none
    for (std::size_t i = pos;; ++i) {
        const char c = text[i];
        if (c == '\0')
            return {i, l};
        if (l >= e - m) {
            if (n != 0)
                return {pos + n, t};
            // No space to break at: the last character goes to the next line, but a line
            // always keeps its first character, so the text moves on however narrow the
            // picture.
            return {i > pos + 1 ? i - 1 : pos + 1, e};
        }
        if (c == '{') {
            s = 2;
        } else if (c == '}') {
            s = 1;
        } else if (c == '\n') {
            return {i, l};
        } else if (const Glyph* glyph = glyph_of(c)) {
            if (c == ' ') {
                m = 0;
                t = l;
                n = i - pos;
            } else {
                // Keep an opening mark with what follows it rather than at a line's end.
                m = std::strchr("-([,", c) ? 100 : 0;
            }
            l += s * glyph->width;
        }
    }
}

void draw_glyph(unsigned char* image, int height, int bpl, const Glyph& glyph, int x0, int y0,
                int scale, unsigned char colour)
{
    for (int r = 0; r < glyph.height; ++r) {
        const char* row = glyph.rows[r];
        for (int c = 0; c < glyph.width; ++c) {
            if (row[c] != 'x' && row[c] != '.')
                continue;
            const unsigned char v = row[c] == 'x' ? colour : textbg;
            for (int dy = 0; dy < scale; ++dy) {
                const int y = y0 + r * scale + dy;
                if (y < 0 || y >= height)
                    continue;
                for (int dx = 0; dx < scale; ++dx) {
                    const int x = x0 + c * scale + dx;
                    if (x >= 0 && x < bpl)
                        image[long(y) * bpl + x] = v;
                }
            }
        }
    }
}

} // namespace

void textdraw(unsigned char* image, int height, int bytes_per_row, const char* align,
              const char* text)
{
    if (!chmap_built)
        build_chmap();
    ++frame;
    // The bump effect's flat level is 128: outlines in it vanish into the flat areas.
    textbg = config.overall_effect && config.overall_effect[0] == 'B' ? 128 : 0;
    if (!text || !image)
        return;

    const char a = align ? align[0] : 'C';
    const int e = bytes_per_row - 3;
    int g = 0;
    std::size_t pos = 0;
    while (text[pos] != '\0') {
        const Line line = measure(text, pos, e);
        const bool big = std::memchr(text + pos, '{', line.end - pos) != nullptr;
        const int line_height = big ? 2 * textheight : textheight;
        if (g + line_height < height) {
            int x = a == 'L' ? 1 : a == 'R' ? e - line.width : (e - line.width) / 2;
            // Letters cycle through the upper half of the map, along the line and in time.
            unsigned q = 3u * unsigned(frame);
            int s = 1;
            for (std::size_t i = pos; i < line.end; ++i, q -= 3) {
                const char c = text[i];
                if (c == '{') {
                    s = 2;
                } else if (c == '}') {
                    s = 1;
                } else if (const Glyph* glyph = glyph_of(c)) {
                    const unsigned v = q & 255u;
                    const unsigned char colour = static_cast<unsigned char>(v >= 128 ? v : 255 - v);
                    const int top = big && s == 1 ? g + textheight / 2 : g;
                    draw_glyph(image, height, bytes_per_row, *glyph, x, top, s, colour);
                    x += s * glyph->width;
                }
            }
            g += line_height;
        }
        pos = line.end;
        while (text[pos] != '\0' && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
    }
}

} // namespace quenzel
