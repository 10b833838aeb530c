// Times the four vector-arithmetic routines of the host.
#include "bench_args.hpp"
#include "benchmark.hpp"

#include <kaleon/kaleon.hpp>

#include <cstdint>
#include <iostream>
#include <vector>

namespace {

using FloatVector = std::vector<float>;

// Both inputs are drawn in the constructor, so the cost of the random numbers stays outside the
// timed call.
class MulFloatsFloatsBench : public KN::Tools::Benchmark {
public:
    explicit MulFloatsFloatsBench(std::size_t size)
        : Benchmark("MulFloatsFloats"),
          m_a(KN::Tools::make_random<FloatVector>(-2, 2, size)),
          m_b(KN::Tools::make_random<FloatVector>(-2, 2, size)),
          m_dest(size, 0.0f)
    {
    }

    void operator()(unsigned int runs) override
    {
        // The three vectors are built with the same size, so the length of m_dest is valid for
        // both inputs as well. Each run overwrites the same output.
        for (unsigned int i = 0; i < runs; i++)
            kal_math_simd_mul_floats_floats(m_dest.data(), m_a.data(), m_b.data(), m_dest.size());
    }

private:
    FloatVector m_a, m_b, m_dest;
};

// The inputs lie in [-2, 2) and the factor is 100, so scaled values stay within 200 of zero, far
// inside the int32_t range.
class DenormNegBench : public KN::Tools::Benchmark {
public:
    explicit DenormNegBench(std::size_t size)
        : Benchmark("DenormNegBench"),
          m_src(KN::Tools::make_random<FloatVector>(-2, 2, size)),
          m_dest(size, 0)
    {
    }

    void operator()(unsigned int runs) override
    {
        for (unsigned int i = 0; i < runs; i++)
            kal_math_simd_denorm_neg_floats_to_int32s(m_dest.data(), m_src.data(), 100.0f,
                                                      m_dest.size());
    }

private:
    FloatVector m_src;
    std::vector<int32_t> m_dest;
};

// The name is a parameter and the vectors are protected so that the scaled variant can reuse the
// same set-up under its own title.
class ComplexNormBench : public KN::Tools::Benchmark {
public:
    explicit ComplexNormBench(std::size_t size, std::string_view name = "ComplexNormBench")
        : Benchmark(name),
          m_real(KN::Tools::make_random<FloatVector>(0, 1, size)),
          m_imag(KN::Tools::make_random<FloatVector>(0, 1, size)),
          m_dest(size, 0.0f)
    {
    }

    void operator()(unsigned int runs) override
    {
        for (unsigned int i = 0; i < runs; i++)
            kal_math_simd_complex_norm(m_dest.data(), m_real.data(), m_imag.data(),
                                       m_dest.size());
    }

protected:
    FloatVector m_real, m_imag, m_dest;
};

// Replaces only the timed call; inputs and output come from the base class.
class ComplexScaledNormBench : public ComplexNormBench {
public:
    explicit ComplexScaledNormBench(std::size_t size)
        : ComplexNormBench(size, "ComplexScaledNormBench")
    {
    }

    void operator()(unsigned int runs) override
    {
        for (unsigned int i = 0; i < runs; i++)
            kal_math_simd_complex_scaled_norm(m_dest.data(), m_real.data(), m_imag.data(), 100.0f,
                                              m_dest.size());
    }
};

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);

    int size = 100000;
    int runs = 10000;
    KN::Tools::Args args(argc, argv);
    args.read_pair(size, runs);
    // The two numbers are not validated as such, but a negative one would mean an impossible
    // allocation or billions of runs, and no runs a report of infinite time per run.
    if (size < 0 || runs < 1) {
        std::cerr << "Size must not be negative and the number of runs must be positive\n";
        return 1;
    }
    // The check above has ruled out negative values, so neither cast can wrap round to a huge
    // number. A size of 0 is let through and gives empty vectors.
    const auto n = static_cast<std::size_t>(size);
    const auto r = static_cast<unsigned int>(runs);

    {
        // Each benchmark has its own block, so its vectors are freed before the next ones are
        // allocated. The tests expect the four reports in this order.
        MulFloatsFloatsBench bench(n);
        KN::Tools::run_benchmark(bench, r);
    }
    {
        DenormNegBench bench(n);
        KN::Tools::run_benchmark(bench, r);
    }
    {
        ComplexNormBench bench(n);
        KN::Tools::run_benchmark(bench, r);
    }
    {
        ComplexScaledNormBench bench(n);
        KN::Tools::run_benchmark(bench, r);
    }
    return 0;
}
