/* engine_fixture.h — one engine over its own zeroed picture, with a seeded random context. */
#ifndef PIMBLY_TESTS_ENGINE_FIXTURE_H
#define PIMBLY_TESTS_ENGINE_FIXTURE_H

#include "pimbly.h"

#include <kaleon/kaleon.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

/* The engine draws into pixels, which this object owns, through the drawbuf pointer the
   constructor takes once. Assigning another vector to pixels can move the storage, so tests pass
   buf(), which asks for the address afresh. */
struct TestEngine {
    std::unique_ptr<PimblyEngine> engine = std::make_unique<PimblyEngine>();
    std::vector<uint8_t> pixels;

    /* The palettes and random context are attached before the init calls, which receive just the
       engine. _pimb_table_init() refills the shared tables with the same values, so many fixtures
       can coexist. */
    explicit TestEngine(int width = 16, int height = 12, uint32_t seed = 7)
    {
        PimblyEngine* e = engine.get();
        e->random_context = kal_random_context_new(seed);
        e->pal_cur = kal_palette_new(256);
        e->pal_old = kal_palette_new(256);
        _pimb_table_init();
        _pimb_screen_init(e, width, height);
        _pimb_gfx_palette_init(e);
        pixels.assign(static_cast<size_t>(width) * height, 0);
        e->drawbuf = pixels.data();
    }

    /* Frees what the constructor made; the engine goes afterwards, when the unique_ptr member is
       destroyed. */
    ~TestEngine()
    {
        kal_palette_free(engine->pal_cur);
        kal_palette_free(engine->pal_old);
        kal_random_context_free(engine->random_context);
    }

    /* The destructor frees raw pointers, so two objects must not hold the same ones. */
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    PimblyEngine* operator->() { return engine.get(); }
    PimblyEngine* get() { return engine.get(); }
    uint8_t* buf() { return pixels.data(); }
    int width() const { return engine->width; }
    int height() const { return engine->height; }
    /* Rows are packed without padding, and x and y are not checked. */
    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * engine->width + x]; }

    /* The coordinates of every pixel holding colour, row by row. */
    std::vector<std::pair<int, int>> lit(uint8_t colour) const
    {
        std::vector<std::pair<int, int>> points;
        for (int y = 0; y < engine->height; y++)
            for (int x = 0; x < engine->width; x++)
                if (at(x, y) == colour)
                    points.emplace_back(x, y);
        return points;
    }

    int count(uint8_t colour) const { return static_cast<int>(lit(colour).size()); }
};

#endif /* PIMBLY_TESTS_ENGINE_FIXTURE_H */
