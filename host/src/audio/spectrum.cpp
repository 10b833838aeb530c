#include "audio/spectrum.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace {

// One plan per transform length, kept for the life of the process.
class PlanCache {
public:
    // Constructing the lock first makes it outlive the cache at exit.
    PlanCache() { KN::fftw_planner_mutex(); }
    ~PlanCache()
    {
        std::lock_guard lock(KN::fftw_planner_mutex());
        for (auto& [length, plan] : m_plans)
            fftwf_destroy_plan(plan);
    }

    fftwf_plan get(std::size_t length)
    {
        std::lock_guard lock(KN::fftw_planner_mutex());
        auto it = m_plans.find(length);
        if (it != m_plans.end())
            return it->second;
        // FFTW_ESTIMATE: FFTW_MEASURE would cost seconds at start-up for a few percent per call.
        float* in = fftwf_alloc_real(length);
        fftwf_complex* out = fftwf_alloc_complex(length / 2 + 1);
        fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(length), in, out, FFTW_ESTIMATE);
        fftwf_free(in);
        fftwf_free(out);
        m_plans.emplace(length, plan);
        return plan;
    }

private:
    std::map<std::size_t, fftwf_plan> m_plans;
};

fftwf_plan plan_for(std::size_t length)
{
    static PlanCache cache;
    return cache.get(length);
}

// Per-thread work arrays, allocated by FFTW so that they share the plans' alignment.
struct Scratch {
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    std::size_t capacity = 0;
    std::vector<float> window;
    float window_sum = 0.0f;
    std::vector<float> magnitudes;

    ~Scratch()
    {
        fftwf_free(in);
        fftwf_free(out);
    }

    void reserve(std::size_t length)
    {
        if (length <= capacity)
            return;
        fftwf_free(in);
        fftwf_free(out);
        in = fftwf_alloc_real(length);
        out = fftwf_alloc_complex(length / 2 + 1);
        capacity = length;
    }

    // Periodic Hann window over the n real samples (not the padding). One sample has no
    // Hann shape (its only weight is 0), so it is taken as it is.
    void make_window(std::size_t n)
    {
        if (window.size() == n)
            return;
        window.resize(n);
        double sum = 0.0;
        if (n == 1) {
            window[0] = 1.0f;
            sum = 1.0;
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) /
                                                static_cast<double>(n));
                window[i] = static_cast<float>(w);
                sum += w;
            }
        }
        window_sum = static_cast<float>(sum);
    }
};

} // namespace

namespace KN {

std::mutex& fftw_planner_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::size_t spectrum_length(std::size_t n, std::size_t m)
{
    std::size_t need = std::max<std::size_t>({n, 2 * m, 2});
    std::size_t length = 2;
    while (length < need)
        length <<= 1;
    return length;
}

float spectrum_normalise(float magnitude)
{
    if (!(magnitude > 0.0f))
        return 0.0f;
    float v = (20.0f * std::log10(magnitude) + 70.0f) / 70.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

void spectrum_compute(float* out, std::size_t m, const float* in, std::size_t n, bool normalised)
{
    if (m == 0)
        return;
    if (n == 0 || !in) {
        std::fill(out, out + m, 0.0f);
        return;
    }
    const std::size_t length = spectrum_length(n, m);
    const std::size_t half = length / 2;
    fftwf_plan plan = plan_for(length);

    thread_local Scratch s;
    s.reserve(length);
    s.make_window(n);
    for (std::size_t i = 0; i < n; ++i)
        s.in[i] = in[i] * s.window[i];
    std::fill(s.in + n, s.in + length, 0.0f);
    fftwf_execute_dft_r2c(plan, s.in, s.out);

    // Coherent-gain correction: a full-scale sine centred in bin k gives |X[k]| = sum(w) / 2.
    const float scale = 2.0f / s.window_sum;
    s.magnitudes.resize(half);
    for (std::size_t k = 0; k < half; ++k)
        s.magnitudes[k] = std::sqrt(s.out[k][0] * s.out[k][0] + s.out[k][1] * s.out[k][1]) * scale;

    if (m >= half) {
        std::copy(s.magnitudes.begin(), s.magnitudes.end(), out);
        std::fill(out + half, out + m, 0.0f);
    } else {
        // Group g covers bins [g·half/m, (g+1)·half/m) and reports its loudest bin.
        for (std::size_t g = 0; g < m; ++g) {
            std::size_t k0 = g * half / m;
            std::size_t k1 = (g + 1) * half / m;
            out[g] = *std::max_element(s.magnitudes.begin() + static_cast<std::ptrdiff_t>(k0),
                                       s.magnitudes.begin() + static_cast<std::ptrdiff_t>(k1));
        }
    }
    if (normalised)
        for (std::size_t i = 0; i < m; ++i)
            out[i] = spectrum_normalise(out[i]);
}

} // namespace KN
