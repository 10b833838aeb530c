/*
 * Holds one process-wide choice of path: the first use detects it, later reads load an atomic, and
 * a switch is stored only if the processor supports it.
 */
#include "math/isa.hpp"

#include <atomic>

namespace KN {

namespace {

Isa detect()
{
#if KALEON_HAVE_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return Isa::Avx2;
#endif
    return Isa::Portable;
}

std::atomic<Isa>& current()
{
    static std::atomic<Isa> isa{detect()};
    return isa;
}

} // namespace

Isa simd_isa()
{
    return current().load(std::memory_order_relaxed);
}

bool simd_isa_supported(Isa isa)
{
    // Asks the processor again, since the stored choice may have been switched to portable.
    return isa == Isa::Portable || detect() == Isa::Avx2;
}

bool simd_set_isa(Isa isa)
{
    if (!simd_isa_supported(isa))
        return false;
    current().store(isa, std::memory_order_relaxed);
    return true;
}

} // namespace KN
