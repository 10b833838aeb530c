// libFuzzer target: any text as an effect-parameter file. Reading it must stay within the text
// and end, and whatever it accepts must switch effects and run frames of the engine without
// undefined behaviour or a step outside the particle arrays.
#include "etoile.h"
#include "fuzz/frame_cost.h"

#include <kaleon/kaleon.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace swarmel;
    static bool ready = [] {
        kal_log_set_verbosity(5);
        build_fast_sqrt_table();
        allocParts();
        return true;
    }();
    (void)ready;
    reset_engine();
    if (!load_parameters_text(reinterpret_cast<const char*>(data), size))
        return 0;
    if (ptsNum < 0 || ptsNum > particle_capacity() || numCenters > particle_capacity())
        std::abort();
    // A few frames, where the file keeps them cheap enough to fuzz quickly.
    if (heaviest_frame() <= 20000) {
        for (int f = 0; f < 3; ++f) {
            if (p.size < 1e-6f)
                p.size = 1;
            etoileLoop();
        }
    }
    return 0;
}
