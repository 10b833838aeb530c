/* A renderer of a chosen size over a seeded random context, without a host plug-in handle. */
#ifndef KALEON_ACTOR_TUNDRAL_TESTS_FIXTURE_H
#define KALEON_ACTOR_TUNDRAL_TESTS_FIXTURE_H

#include "tundral.h"

#include <cstddef>
#include <cstdint>

/* Builds a zeroed private record by hand, gives it a random context, a palette and a size, and
   only then runs _tund_init_renderer; the destructor takes it all down in the reverse order. Tests
   read and write the 8-bit image through the accessors or reach the record through the public
   pointer. */
class TundralRenderer {
public:
    TundralRenderer(int width, int height, uint32_t seed = 1)
    {
        priv = static_cast<TundralPrivate*>(kal_mem_malloc0(sizeof(TundralPrivate)));
        priv->random_context = kal_random_context_new(seed);
        priv->palette = kal_palette_new(256);
        priv->width = width;
        priv->height = height;
        _tund_init_renderer(priv);
    }
    ~TundralRenderer()
    {
        _tund_close_renderer(priv);
        kal_palette_free(priv->palette);
        kal_random_context_free(priv->random_context);
        kal_mem_free(priv);
    }
    /* The object owns its raw record, so a copy would free the record, palette and random context
       twice. */
    TundralRenderer(const TundralRenderer&) = delete;
    TundralRenderer& operator=(const TundralRenderer&) = delete;

    int width() const { return priv->width; }
    int height() const { return priv->height; }
    std::size_t pixels() const
    {
        return static_cast<std::size_t>(priv->width) * static_cast<std::size_t>(priv->height);
    }
    uint8_t& at(int x, int y)
    {
        /* Rows are packed without padding: at width 36, (2, 1) is index 38. Both coordinates must
           lie inside the picture. */
        return priv->image[static_cast<std::size_t>(y) * static_cast<std::size_t>(priv->width)
                           + static_cast<std::size_t>(x)];
    }
    void clear()
    {
        for (std::size_t k = 0; k < pixels(); k++)
            priv->image[k] = 0;
    }
    int lit_count()
    {
        int count = 0;
        for (std::size_t k = 0; k < pixels(); k++)
            count += priv->image[k] != 0;
        return count;
    }
    /* Valid until another field is asked for. */
    const TundralFieldEntry* field(int f) { return _tund_field(priv, f); }

    TundralPrivate* priv;
};

#endif
