// Shared by the tests of the fast routines: run a test once per instruction set the processor
// has, and seeded random data.
#ifndef KALEON_HOST_TESTS_KERNEL_TEST_SUPPORT_HPP
#define KALEON_HOST_TESTS_KERNEL_TEST_SUPPORT_HPP

#include "math/isa.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kernel_test {

inline const KN::Isa kIsas[] = {KN::Isa::Portable, KN::Isa::Avx2};

inline std::string isa_name(KN::Isa isa)
{
    return isa == KN::Isa::Avx2 ? "Avx2" : "Portable";
}

// Switches every host routine to one instruction set for the scope; skips the test when the
// processor lacks it.
class UseIsa {
public:
    explicit UseIsa(KN::Isa isa) : m_previous(KN::simd_isa()), m_ok(KN::simd_set_isa(isa)) {}
    ~UseIsa() { KN::simd_set_isa(m_previous); }
    UseIsa(const UseIsa&) = delete;
    UseIsa& operator=(const UseIsa&) = delete;
    bool ok() const { return m_ok; }

private:
    KN::Isa m_previous;
    bool m_ok;
};

#define KALEON_USE_ISA(isa)                                                                   \
    kernel_test::UseIsa use_isa_guard(isa);                                                   \
    if (!use_isa_guard.ok())                                                                  \
    GTEST_SKIP() << kernel_test::isa_name(isa) << " is not available on this processor"

inline std::vector<uint8_t> random_bytes(std::size_t n, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(engine());
    return bytes;
}

} // namespace kernel_test

#endif
