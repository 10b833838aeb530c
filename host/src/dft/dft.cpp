// KN::DFT: magnitudes of a real transform without a window, for callers that run the same size
// many times. The plan is measured once here, where start-up cost is accepted.
#include "audio/spectrum.hpp"
#include "math/vector.hpp"

#include <kaleon/kaleon.hpp>

#include <fftw3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace KN {

struct DFT::Impl {
    unsigned int samples_out = 0;
    unsigned int samples_in = 0;
    std::size_t length = 0;
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
    int alignment = 0;
    float scale = 0.0f;

    ~Impl()
    {
        if (plan) {
            std::lock_guard lock(fftw_planner_mutex());
            fftwf_destroy_plan(plan);
        }
        fftwf_free(in);
        fftwf_free(out);
    }
};

// Transform length max(in, 2·out). The scale is 2 / samples_in, the sum of the rectangular
// window over the real samples: a full-scale sine centred in a bin reads 1.0 whether or not the
// input was zero-padded.
DFT::DFT(unsigned int samples_out, unsigned int samples_in) : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.samples_out = samples_out;
    d.samples_in = samples_in;
    d.length = std::max<std::size_t>({samples_in, 2 * static_cast<std::size_t>(samples_out), 2});
    if (d.length > INT_MAX)
        throw std::length_error("KN::DFT: transform length " + std::to_string(d.length) +
                                " is beyond FFTW's limit");
    d.in = fftwf_alloc_real(d.length);
    d.out = fftwf_alloc_complex(d.length / 2 + 1);
    if (!d.in || !d.out)
        throw std::bad_alloc();
    {
        std::lock_guard lock(fftw_planner_mutex());
        d.plan = fftwf_plan_dft_r2c_1d(static_cast<int>(d.length), d.in, d.out, FFTW_MEASURE);
    }
    if (!d.plan)
        throw std::runtime_error("KN::DFT: FFTW made no plan for length " +
                                 std::to_string(d.length));
    // Measuring scribbles over the arrays; the padding past samples_in must read zero.
    std::memset(d.in, 0, d.length * sizeof(float));
    d.alignment = fftwf_alignment_of(d.in);
    d.scale = samples_in ? 2.0f / static_cast<float>(samples_in) : 0.0f;
}

DFT::~DFT() = default;

void DFT::perform(float* output, const float* input)
{
    Impl& d = *m_impl;
    if (!output)
        return;
    const std::size_t bins = std::min<std::size_t>(d.samples_out, d.length / 2 + 1);
    if (!input || d.samples_in == 0) {
        std::fill(output, output + d.samples_out, 0.0f);
        return;
    }
    // Without padding the caller's array is transformed where it lies when its alignment
    // allows (an out-of-place real transform leaves its input alone); else it is copied in.
    if (d.samples_in == d.length && fftwf_alignment_of(const_cast<float*>(input)) == d.alignment) {
        fftwf_execute_dft_r2c(d.plan, const_cast<float*>(input), d.out);
    } else {
        std::memcpy(d.in, input, d.samples_in * sizeof(float));
        fftwf_execute(d.plan);
    }
    math_interleaved_norm(output, &d.out[0][0], d.scale, bins);
    std::fill(output + bins, output + d.samples_out, 0.0f);
}

unsigned int DFT::get_samples_out() const
{
    return m_impl->samples_out;
}

unsigned int DFT::get_samples_in() const
{
    return m_impl->samples_in;
}

} // namespace KN
