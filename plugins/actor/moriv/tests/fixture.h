// A Moriv record with its own random context, palette and a surface of exactly pitch × height
// bytes (so AddressSanitizer sees any write past it), on the media clock.
#ifndef KALEON_ACTOR_MORIV_TESTS_FIXTURE_H
#define KALEON_ACTOR_MORIV_TESTS_FIXTURE_H

#include "moriv.h"

#include <kaleon/kaleon.h>

#include <cstdint>
#include <vector>

// Sets the host clock (media mode) to `ms` milliseconds.
inline void set_clock_ms(int64_t ms)
{
    kal_time_set_mode(KAL_TIME_MEDIA);
    kal_time_set_media_usecs(ms * 1000);
}

class TestRecord {
public:
    // pitch 0: width × bytes per pixel.
    TestRecord(int width, int height, int bits = 8, int pitch = 0, uint32_t seed = 1)
    {
        set_clock_ms(0);
        priv = static_cast<MorivPrivate*>(kal_mem_malloc0(sizeof(MorivPrivate)));
        priv->randomContext = kal_random_context_new(seed);
        moriv_set_defaults(priv);
        priv->palette = kal_palette_new(256);
        for (int c = 0; c < 2; c++)
            priv->sampleBuffers[c] =
                kal_buffer_new_wrap_data(priv->pcm[c], sizeof priv->pcm[c], 0);
        start_ticks(priv);
        priv->bitsPerPixel = bits;
        moriv_resize(priv, width, height);
        const int bytes = bits == 8 ? 1 : 4;
        priv->pitch = pitch > 0 ? pitch : width * bytes;
        surface.assign(static_cast<size_t>(priv->pitch) * static_cast<size_t>(height), 0);
        priv->pixels = surface.empty() ? nullptr : surface.data();
    }

    ~TestRecord()
    {
        moriv_release(priv);
        for (KalBuffer* buffer : priv->sampleBuffers)
            kal_buffer_unref(buffer);
        kal_palette_free(priv->palette);
        kal_random_context_free(priv->randomContext);
        kal_mem_free(priv);
    }

    TestRecord(const TestRecord&) = delete;
    TestRecord& operator=(const TestRecord&) = delete;

    MorivPrivate* operator->() const { return priv; }
    MorivPrivate* get() const { return priv; }

    // Byte `byte` of the pixel at centred coordinates (x, y).
    uint8_t& at(int x, int y, int byte = 0)
    {
        const int bytes = priv->bitsPerPixel == 8 ? 1 : 4;
        return surface[static_cast<size_t>(priv->halfHeight - y) * priv->pitch +
                       static_cast<size_t>(priv->halfWidth + x) * bytes + byte];
    }

    void clear() { surface.assign(surface.size(), 0); }

    int count_nonzero() const
    {
        int n = 0;
        for (uint8_t b : surface)
            n += b != 0;
        return n;
    }

    MorivPrivate* priv = nullptr;
    std::vector<uint8_t> surface;
};

#endif // KALEON_ACTOR_MORIV_TESTS_FIXTURE_H
