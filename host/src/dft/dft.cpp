// KN::DFT: magnitudes of a real transform without a window, for callers that run the same size
// many times. The plan is measured once here, where start-up cost is accepted.
#include "audio/spectrum.hpp"

#include <kaleon/kaleon.hpp>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace KN {

struct DFT::Impl {
    unsigned int samples_out = 0;
    unsigned int samples_in = 0;
    std::size_t length = 0;
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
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
    m_impl->samples_out = samples_out;
    m_impl->samples_in = samples_in;
    m_impl->length = std::max<std::size_t>({samples_in, 2 * static_cast<std::size_t>(samples_out), 2});
    m_impl->in = fftwf_alloc_real(m_impl->length);
    m_impl->out = fftwf_alloc_complex(m_impl->length / 2 + 1);
    std::memset(m_impl->in, 0, m_impl->length * sizeof(float));
    {
        std::lock_guard lock(fftw_planner_mutex());
        m_impl->plan = fftwf_plan_dft_r2c_1d(static_cast<int>(m_impl->length), m_impl->in,
                                             m_impl->out, FFTW_MEASURE);
    }
    std::memset(m_impl->in, 0, m_impl->length * sizeof(float));
    m_impl->scale = samples_in ? 2.0f / static_cast<float>(samples_in) : 0.0f;
}

DFT::~DFT() = default;

void DFT::perform(float* output, const float* input)
{
    Impl& d = *m_impl;
    if (!output)
        return;
    if (input && d.samples_in)
        std::memcpy(d.in, input, d.samples_in * sizeof(float));
    else
        std::memset(d.in, 0, d.samples_in * sizeof(float));
    fftwf_execute(d.plan);
    const std::size_t bins = std::min<std::size_t>(d.samples_out, d.length / 2 + 1);
    for (std::size_t k = 0; k < bins; ++k)
        output[k] = std::sqrt(d.out[k][0] * d.out[k][0] + d.out[k][1] * d.out[k][1]) * d.scale;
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
