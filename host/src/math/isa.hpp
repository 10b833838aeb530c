// Which instruction set the host's fast routines run on. Each routine has a portable path and,
// on x86, an AVX2 path; the choice is made once from the processor and can be changed by tests
// so that both paths are checked against the plain reference implementations.
#ifndef KALEON_HOST_MATH_ISA_HPP
#define KALEON_HOST_MATH_ISA_HPP

#if defined(__x86_64__) || defined(__i386__)
#define KALEON_HAVE_AVX2 1
#define KALEON_TARGET_AVX2 __attribute__((target("avx2,fma")))
#else
#define KALEON_HAVE_AVX2 0
#define KALEON_TARGET_AVX2
#endif

namespace KN {

enum class Isa { Portable, Avx2 };

// The path in use: AVX2 when the processor has AVX2 and FMA, else portable.
Isa simd_isa();
bool simd_isa_supported(Isa isa);
// Switches every routine to another path; false (and no change) when the processor lacks it.
bool simd_set_isa(Isa isa);

} // namespace KN

#endif
