/*
 * Creates and frees rectangles for C callers and maps fractional positions to pixel coordinates
 * inside one. Each axis is handled separately by the same helper, and the results go into arrays
 * supplied by the caller, which must hold size entries.
 */
#include "rectangle/rectangle.hpp"

#include <kaleon/kaleon.h>

extern "C" {

KalRectangle* kal_rectangle_new(int x, int y, int width, int height)
{
    return new KN::Rectangle(x, y, width, height);
}

void kal_rectangle_free(KalRectangle* rect)
{
    delete rect;
}

// Truncation towards zero, then clamped to the last pixel inside, so fx = 1.0 lands on the last
// column rather than one past it.
void kal_rectangle_denormalize_points(const KalRectangle* rect, const float* fxlist,
                                      const float* fylist, int32_t* xlist, int32_t* ylist,
                                      unsigned int size)
{
    if (!rect || !fxlist || !fylist || !xlist || !ylist)
        return;
    // An extent of zero or less makes the last pixel equal the origin, so every point then lands
    // on the origin.
    const int xmax = rect->x + (rect->width > 0 ? rect->width - 1 : 0);
    const int ymax = rect->y + (rect->height > 0 ? rect->height - 1 : 0);
    auto place = [](float f, int origin, int extent, int last) {
        double v = static_cast<double>(f) * extent;
        int offset;
        // NaN is the only value unequal to itself. It and out-of-range products are handled first
        // because converting them to int is undefined.
        if (!(v == v))
            offset = 0;
        else if (v >= 2147483647.0)
            offset = 2147483647;
        else if (v <= -2147483648.0)
            offset = -2147483647 - 1;
        else
            offset = static_cast<int>(v);
        // The sum is widened so that a saturated offset cannot overflow. With origin 10 and extent
        // 100, 0.255 gives 35, while -0.5 gives -40 and is raised to 10.
        long long p = static_cast<long long>(origin) + offset;
        if (p < origin)
            p = origin;
        if (p > last)
            p = last;
        return static_cast<int32_t>(p);
    };
    for (unsigned int i = 0; i < size; ++i) {
        xlist[i] = place(fxlist[i], rect->x, rect->width, xmax);
        ylist[i] = place(fylist[i], rect->y, rect->height, ymax);
    }
}

} // extern "C"
