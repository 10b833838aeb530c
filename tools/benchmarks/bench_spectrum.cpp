// Times the host's discrete Fourier transform.
#include "bench_args.hpp"
#include "benchmark.hpp"

#include <kaleon/kaleon.hpp>

#include <iostream>
#include <vector>

namespace {

class DFTBench : public KN::Tools::Benchmark {
public:
    explicit DFTBench(unsigned int size)
        : Benchmark("DFTTest"),
          m_dft(size, size),
          m_input(KN::Tools::make_random<std::vector<float>>(0, 1, size)),
          m_output(size, 0.0f)
    {
    }

    void operator()(unsigned int runs) override
    {
        for (unsigned int i = 0; i < runs; i++)
            m_dft.perform(m_output.data(), m_input.data());
    }

private:
    KN::DFT m_dft;
    std::vector<float> m_input;
    std::vector<float> m_output;
};

} // namespace

int main(int argc, char** argv)
{
    KN::System::init(argc, argv);

    int size = 1024;
    int runs = 1000;
    KN::Tools::Args args(argc, argv);
    args.read_pair(size, runs);
    // Unvalidated numbers must still not crash or report nonsense: a transform needs at least
    // one sample, and no runs would give an infinite time per run.
    if (size < 1 || runs < 1) {
        std::cerr << "Size and number of runs must be positive\n";
        return 1;
    }

    DFTBench bench(static_cast<unsigned int>(size));
    KN::Tools::run_benchmark(bench, static_cast<unsigned int>(runs));
    return 0;
}
