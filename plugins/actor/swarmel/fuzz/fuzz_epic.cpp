// libFuzzer target: any text as a shape file. Reading it must stay within the text and the
// point store, and the resampling must stay within the target list for any particle count.
#include "epic.h"
#include "etoile.h"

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
    parse_epic(reinterpret_cast<const char*>(data), size);
    if (numCenters2 < 0 || numCenters2 >= particle_capacity())
        std::abort();
    // The particle count comes from the first byte, so short and long lists are both tried.
    ptsNum = size ? 1 + data[0] * 2000 / 256 : 2000;
    numCenters = 0;
    resample_epic();
    if (numCenters > ptsNum)
        std::abort();
    return 0;
}
