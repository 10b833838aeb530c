// The vector helpers and KN::DFT against their plain definitions, on every instruction set.
#include "kernel_test_support.hpp"
#include "math/vector.hpp"

#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using kernel_test::kIsas;
using KN::Isa;

// The bound the header gives for the AVX2 root, with one more rounding for the scale.
constexpr double kRootTolerance = 1.0 / (1 << 21);

std::vector<float> random_floats(std::size_t n, float lo, float hi, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(engine);
    return v;
}

void expect_close(const std::vector<float>& got, const std::vector<float>& want, double tolerance)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tolerance * std::fabs(want[i])) << "element " << i;
}

using LengthCase = std::tuple<Isa, std::size_t>;
class VectorHelpers : public testing::TestWithParam<LengthCase> {};

// Inputs start one float past an aligned address, so no load of a whole vector is aligned, and
// results are written in place as well as out of place.
TEST_P(VectorHelpers, MatchTheReferenceAtAnyLengthAndAlignment)
{
    const auto [isa, n] = GetParam();
    KALEON_USE_ISA(isa);
    std::vector<float> a_store = random_floats(n + 1, -2, 2, 1), b_store = random_floats(n + 1, -2, 2, 2);
    const float* a = a_store.data() + 1;
    const float* b = b_store.data() + 1;
    std::vector<float> want(n), got(n + 1);

    KN::math_mul_floats_reference(want.data(), a, b, n);
    kal_math_simd_mul_floats_floats(got.data() + 1, a, b, n);
    EXPECT_EQ(std::vector<float>(got.begin() + 1, got.end()), want);

    std::vector<int32_t> want_int(n), got_int(n + 1);
    KN::math_denorm_reference(want_int.data(), a, 100.0f, n);
    kal_math_simd_denorm_neg_floats_to_int32s(got_int.data() + 1, a, 100.0f, n);
    EXPECT_EQ(std::vector<int32_t>(got_int.begin() + 1, got_int.end()), want_int);

    KN::math_complex_norm_reference(want.data(), a, b, 1.0f, n);
    kal_math_simd_complex_norm(got.data() + 1, a, b, n);
    expect_close(std::vector<float>(got.begin() + 1, got.end()), want, kRootTolerance);

    KN::math_complex_norm_reference(want.data(), a, b, 100.0f, n);
    kal_math_simd_complex_scaled_norm(got.data() + 1, a, b, 100.0f, n);
    expect_close(std::vector<float>(got.begin() + 1, got.end()), want, kRootTolerance);

    std::vector<float> in_place(a, a + n);
    kal_math_simd_mul_floats_floats(in_place.data(), in_place.data(), b, n);
    KN::math_mul_floats_reference(want.data(), a, b, n);
    EXPECT_EQ(in_place, want);
}

INSTANTIATE_TEST_SUITE_P(Lengths, VectorHelpers,
                         testing::Combine(testing::ValuesIn(kIsas),
                                          testing::Values(0, 1, 7, 33, 1001)),
                         [](const auto& info) {
                             return kernel_test::isa_name(std::get<0>(info.param)) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

class VectorEdges : public testing::TestWithParam<Isa> {};

// Each special value sits both inside the vector part of the array and in its tail.
template <typename T>
std::vector<T> at_both_ends(const std::vector<T>& values, T filler)
{
    std::vector<T> v(40, filler);
    for (std::size_t i = 0; i < values.size(); ++i) {
        v[i] = values[i];
        v[v.size() - 1 - i] = values[i];
    }
    return v;
}

TEST_P(VectorEdges, DenormTruncatesTowardsZeroAndSaturates)
{
    KALEON_USE_ISA(GetParam());
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> in = {0.999f, -0.999f, 2147483520.0f, -2147483648.0f, 2147483648.0f,
                                   -2147483904.0f, 1e30f, -1e30f, inf, -inf, nan};
    const std::vector<int32_t> want = {0, 0, 2147483520, INT32_MIN, INT32_MAX,
                                       INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, 0};
    const std::vector<float> src = at_both_ends(in, 0.5f);
    std::vector<int32_t> got(src.size());
    kal_math_simd_denorm_neg_floats_to_int32s(got.data(), src.data(), 1.0f, src.size());
    EXPECT_EQ(got, at_both_ends(want, 0));
}

// Where the root's estimate does not apply (a sum of squares that is zero, subnormal, infinite
// or NaN) the result is the exact one.
TEST_P(VectorEdges, NormOfZeroSubnormalInfiniteAndNanSumsIsExact)
{
    KALEON_USE_ISA(GetParam());
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 1e-23² underflows to 0, 3e-20² is subnormal, 1e20² overflows.
    const std::vector<float> re = {0.0f, -0.0f, 1e-23f, 3e-20f, 1e20f, inf, -inf, nan};
    const std::vector<float> im = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, nan, 1.0f};
    const std::vector<float> real = at_both_ends(re, 0.0f), imag = at_both_ends(im, 0.0f);
    std::vector<float> got(real.size()), want(real.size());
    kal_math_simd_complex_norm(got.data(), real.data(), imag.data(), real.size());
    KN::math_complex_norm_reference(want.data(), real.data(), imag.data(), 1.0f, real.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "element " << i;
        else
            EXPECT_EQ(got[i], want[i]) << "element " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Isas, VectorEdges, testing::ValuesIn(kIsas),
                         [](const auto& info) { return kernel_test::isa_name(info.param); });

// ---- KN::DFT ----

// |X[k]| · 2 / samples_in of the input zero-padded to max(in, 2·out), summed in double.
std::vector<double> plain_dft(const std::vector<float>& in, std::size_t out_bins)
{
    const std::size_t length = std::max({in.size(), 2 * out_bins, std::size_t{2}});
    std::vector<double> mag(out_bins, 0.0);
    for (std::size_t k = 0; k < out_bins && k <= length / 2; ++k) {
        std::complex<double> sum = 0;
        for (std::size_t t = 0; t < in.size(); ++t)
            sum += static_cast<double>(in[t]) * std::polar(1.0, -2 * M_PI * static_cast<double>(k * t % length) /
                                                                    static_cast<double>(length));
        mag[k] = std::abs(sum) * 2.0 / static_cast<double>(in.size());
    }
    return mag;
}

struct DftCase {
    unsigned out, in;
    std::size_t misalign; // floats the input starts past an FFTW-aligned address
};
using DftParam = std::tuple<Isa, DftCase>;
class DftAgainstPlainTransform : public testing::TestWithParam<DftParam> {};

// Cases: zero-padded (in < 2·out), odd lengths, and in = 2·out where the caller's own array is
// transformed when aligned and copied when not. The input must come back untouched.
TEST_P(DftAgainstPlainTransform, MagnitudesMatchAndInputIsLeftAlone)
{
    const auto [isa, c] = GetParam();
    KALEON_USE_ISA(isa);
    KN::DFT dft(c.out, c.in);
    const std::vector<float> samples = random_floats(c.in, -1, 1, 7);
    auto* storage = static_cast<float*>(std::aligned_alloc(64, 4 * ((c.in + c.misalign) / 16 + 1) * 16));
    float* input = storage + c.misalign;
    std::copy(samples.begin(), samples.end(), input);
    std::vector<float> out(c.out, -1.0f);
    for (int run = 0; run < 2; ++run) { // a second run sees no state left by the first
        dft.perform(out.data(), input);
        const std::vector<double> want = plain_dft(samples, c.out);
        double peak = 1e-6;
        for (double m : want)
            peak = std::max(peak, m);
        for (std::size_t k = 0; k < c.out; ++k)
            EXPECT_NEAR(out[k], want[k], 1e-5 * peak) << "bin " << k << " run " << run;
    }
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), input));
    std::free(storage);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DftAgainstPlainTransform,
                         testing::Combine(testing::ValuesIn(kIsas),
                                          testing::Values(DftCase{1, 1, 0}, DftCase{7, 33, 0},
                                                          DftCase{33, 7, 1}, DftCase{512, 1024, 0},
                                                          DftCase{512, 1024, 1}, DftCase{1024, 1024, 0},
                                                          DftCase{600, 1001, 3})),
                         [](const auto& info) {
                             const DftCase& c = std::get<1>(info.param);
                             return kernel_test::isa_name(std::get<0>(info.param)) + "_" +
                                    std::to_string(c.out) + "_from_" + std::to_string(c.in) +
                                    (c.misalign ? "_unaligned" : "");
                         });

TEST(Dft, NoInputOrNoSamplesGiveZeros)
{
    KN::DFT dft(8, 16);
    const std::vector<float> samples = random_floats(16, -1, 1, 3);
    std::vector<float> out(8, -1.0f);
    dft.perform(out.data(), samples.data());
    dft.perform(out.data(), nullptr);
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    KN::DFT empty(4, 0);
    std::vector<float> four(4, -1.0f);
    empty.perform(four.data(), samples.data());
    EXPECT_EQ(four, std::vector<float>(4, 0.0f));
    empty.perform(nullptr, samples.data()); // nothing to write into: nothing happens
}

TEST(Dft, LengthBeyondFftwIsRefusedAtConstruction)
{
    EXPECT_THROW(KN::DFT(16, 3000000000u), std::length_error);
}

} // namespace
