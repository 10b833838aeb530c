/*
 * Makes a single timed call of a benchmark object and prints the total and the average per run.
 */
#include "benchmark.hpp"

#include <chrono>
#include <iostream>
#include <vector>

namespace KN::Tools {

void run_benchmark(Benchmark& benchmark, unsigned int runs)
{
    const auto t0 = std::chrono::system_clock::now();
    benchmark(runs);
    const auto t1 = std::chrono::system_clock::now();

    // Counting nanoseconds and dividing by 1000.0 keeps fractions of a microsecond: 1500 ns prints
    // as 1.5us.
    const double total_us =
        std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count() / 1000.0;
    std::cout << "-- " << benchmark.get_name() << " --\n"
              << "Total runs: " << runs << "\n"
              << "Total time: " << total_us << "us\n"
              << "Time / run: " << total_us / runs << "us\n\n";
}

template std::vector<float> make_random<std::vector<float>>(float, float, std::size_t);

} // namespace KN::Tools
