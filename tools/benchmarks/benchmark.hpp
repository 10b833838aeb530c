// The timing harness shared by the benchmark programs: a benchmark object runs its workload a
// given number of times; run_benchmark times one call of it and prints a four-line report.
// It knows nothing of the host library.
#ifndef KALEON_TOOLS_BENCHMARK_HPP
#define KALEON_TOOLS_BENCHMARK_HPP

#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace KN::Tools {

// The call operator is declared first, so it takes the first slot of the virtual table.
class Benchmark {
public:
    // Performs the workload runs times; the only thing inside the timed region.
    virtual void operator()(unsigned int runs) = 0;
    virtual ~Benchmark() = default;

    Benchmark(const Benchmark&) = delete;
    Benchmark& operator=(const Benchmark&) = delete;

    std::string get_name() const { return m_name; }

protected:
    explicit Benchmark(std::string_view name) : m_name(name) {}

private:
    std::string m_name;
};

// Times benchmark(runs) with the system clock and prints the report to standard output.
void run_benchmark(Benchmark& benchmark, unsigned int runs);

// A new container of size elements drawn uniformly from [min, max), freshly seeded every call.
template <typename Container>
Container make_random(typename Container::value_type min, typename Container::value_type max,
                      typename Container::size_type size)
{
    using Value = typename Container::value_type;
    std::random_device device("default");
    std::mt19937_64 engine(device());
    constexpr long double range = static_cast<long double>(std::mt19937_64::max()) + 1.0L;
    Container result(size);
    for (auto& element : result) {
        // One engine draw per canonical value; a draw that rounds up to 1 is discarded.
        Value canonical;
        do {
            canonical = static_cast<Value>(static_cast<long double>(engine()) / range);
        } while (canonical >= Value(1));
        element = canonical * (max - min) + min;
    }
    return result;
}

} // namespace KN::Tools

#endif
