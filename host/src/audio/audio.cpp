// The audio the plug-ins see: a ring of the most recent samples per channel, fed by the front
// end as the media clock advances.
#include "audio/spectrum.hpp"

#include <kaleon/kaleon.hpp>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>

namespace KN {

// Both channels share one write index, so push has to store the same number of frames in each,
// silence included. Nothing here takes a lock; callers must not let push, clear and the readers
// overlap.
struct Audio::Impl {
    // ring[c][(write + i) % size] is the i-th oldest sample; zeros until audio arrives.
    std::array<std::vector<float>, 2> ring{std::vector<float>(KAL_AUDIO_RING_SIZE, 0.0f),
                                           std::vector<float>(KAL_AUDIO_RING_SIZE, 0.0f)};
    // The slot that the next sample goes into, which is also the oldest sample.
    std::size_t write = 0;
    int rate = 44100;

    // Copies the most recent count samples of channel c into dest, most recent last.
    void latest(int c, float* dest, std::size_t count) const
    {
        const std::size_t size = KAL_AUDIO_RING_SIZE;
        // A request longer than the ring is padded with zeros in front, which keeps the newest
        // sample at the end.
        std::size_t zeros = count > size ? count - size : 0;
        std::fill(dest, dest + zeros, 0.0f);
        dest += zeros;
        count -= zeros;
        // Adding size first keeps the unsigned subtraction from wrapping below zero. In a ring of
        // 8 with write 2 and count 5, start is 5 and first is 3: slots 5 to 7 are copied, then
        // slots 0 and 1.
        std::size_t start = (write + size - count) % size;
        std::size_t first = std::min(count, size - start);
        std::memcpy(dest, ring[c].data() + start, first * sizeof(float));
        std::memcpy(dest + first, ring[c].data(), (count - first) * sizeof(float));
    }
};

namespace {

int channel_index(std::string_view name)
{
    if (name == KAL_AUDIO_CHANNEL_LEFT)
        return 0;
    if (name == KAL_AUDIO_CHANNEL_RIGHT)
        return 1;
    return -1;
}

float* float_data(Buffer& buffer, std::size_t& count)
{
    // Rounds down, so leftover bytes too few for a float are not touched.
    count = buffer.get_size() / sizeof(float);
    return static_cast<float*>(buffer.get_data());
}

} // namespace

Audio::Audio() : m_impl(std::make_unique<Impl>()) {}
Audio::~Audio() = default;

// Fails only for an unknown channel name. A buffer without room for one float counts as success
// and stays unchanged.
bool Audio::get_sample(Buffer& buffer, std::string_view channel) const
{
    int c = channel_index(channel);
    if (c < 0)
        return false;
    std::size_t count;
    float* dest = float_data(buffer, count);
    if (count && dest)
        m_impl->latest(c, dest, count);
    return true;
}

bool Audio::get_sample_mixed_simple(Buffer& buffer, const std::vector<std::string>& channels) const
{
    if (channels.empty())
        return false;
    // All names are resolved before the buffer is written, so an unknown one leaves it untouched.
    // A name given twice counts twice: left, left, right weighs left by two thirds.
    std::vector<int> indices;
    for (const auto& name : channels) {
        int c = channel_index(name);
        if (c < 0)
            return false;
        indices.push_back(c);
    }
    std::size_t count;
    float* dest = float_data(buffer, count);
    if (!count || !dest)
        return true;
    // latest overwrites its destination, so each channel needs a scratch copy before it is added
    // to the sum.
    std::vector<float> one(count);
    std::fill(dest, dest + count, 0.0f);
    for (int c : indices) {
        m_impl->latest(c, one.data(), count);
        for (std::size_t i = 0; i < count; ++i)
            dest[i] += one[i];
    }
    const float inv = 1.0f / static_cast<float>(indices.size());
    for (std::size_t i = 0; i < count; ++i)
        dest[i] *= inv;
    return true;
}

bool Audio::get_spectrum(Buffer& out, std::size_t bins, std::string_view channel,
                         bool normalised) const
{
    // bins only sets how many recent samples are analysed, two per bin up to the ring size. The
    // number of values written follows from the size of out.
    const std::size_t sample_count = std::min<std::size_t>(2 * bins, KAL_AUDIO_RING_SIZE);
    int c = channel_index(channel);
    if (c < 0)
        return false;
    std::size_t m;
    float* dest = float_data(out, m);
    if (!m || !dest)
        return true;
    std::vector<float> samples(sample_count);
    m_impl->latest(c, samples.data(), sample_count);
    spectrum_compute(dest, m, samples.data(), sample_count, normalised);
    return true;
}

bool Audio::get_spectrum_for_sample(Buffer& out, const Buffer& samples, bool normalised)
{
    std::size_t m = out.get_size() / sizeof(float);
    auto* dest = static_cast<float*>(out.get_data());
    if (!m || !dest)
        return true;
    const auto* in = static_cast<const float*>(samples.get_data());
    // Samples without data are passed on as a length of 0, and out is still handed to
    // spectrum_compute.
    std::size_t n = in ? samples.get_size() / sizeof(float) : 0;
    spectrum_compute(dest, m, in, n, normalised);
    return true;
}

// Appends frames to both rings; a null channel pointer stores silence, so the two stay in step.
void Audio::push(const float* left, const float* right, std::size_t frames)
{
    const std::size_t size = KAL_AUDIO_RING_SIZE;
    // Only the newest `size` frames can survive in the ring.
    if (frames > size) {
        std::size_t skip = frames - size;
        if (left)
            left += skip;
        if (right)
            right += skip;
        frames = size;
    }
    const float* src[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        std::size_t pos = m_impl->write;
        // The part that fits before the end of the ring; the rest goes to its start. With size 8,
        // write 6 and 5 frames, slots 6 and 7 are filled, then 0 to 2, and write becomes 3.
        std::size_t first = std::min(frames, size - pos);
        float* ring = m_impl->ring[c].data();
        if (src[c]) {
            std::memcpy(ring + pos, src[c], first * sizeof(float));
            std::memcpy(ring, src[c] + first, (frames - first) * sizeof(float));
        } else {
            std::fill(ring + pos, ring + pos + first, 0.0f);
            std::fill(ring, ring + (frames - first), 0.0f);
        }
    }
    // Moved only after both channels are stored, since each starts from the old position.
    m_impl->write = (m_impl->write + frames) % size;
}

void Audio::set_rate(int rate)
{
    // Zero and negative rates are ignored and the previous one stays.
    if (rate > 0)
        m_impl->rate = rate;
}

int Audio::get_rate() const
{
    return m_impl->rate;
}

// Returns to silence but keeps the rate.
void Audio::clear()
{
    for (auto& r : m_impl->ring)
        std::fill(r.begin(), r.end(), 0.0f);
    m_impl->write = 0;
}

} // namespace KN

extern "C" {

int kal_audio_get_sample(KalAudio* audio, KalBuffer* buffer, const char* channel)
{
    if (!audio || !buffer || !channel)
        return KAL_ERROR_NULL;
    return audio->get_sample(*buffer, channel) ? KAL_OK : KAL_ERROR_NOT_FOUND;
}

// channels must match the number of const char* arguments that follow, since va_arg cannot detect
// the end. A count of 0 yields KAL_ERROR_NOT_FOUND.
int kal_audio_get_sample_mixed_simple(KalAudio* audio, KalBuffer* buffer, unsigned int channels,
                                      ...)
{
    if (!audio || !buffer)
        return KAL_ERROR_NULL;
    std::vector<std::string> names;
    va_list args;
    va_start(args, channels);
    for (unsigned int i = 0; i < channels; ++i) {
        const char* name = va_arg(args, const char*);
        // A std::string cannot be built from a null pointer, hence the substitute.
        names.emplace_back(name ? name : "");
    }
    va_end(args);
    return audio->get_sample_mixed_simple(*buffer, names) ? KAL_OK : KAL_ERROR_NOT_FOUND;
}

int kal_audio_get_spectrum_for_sample(KalBuffer* out, KalBuffer* samples, int normalised)
{
    if (!out || !samples)
        return KAL_ERROR_NULL;
    // The result is dropped because this method returns true on every path.
    KN::Audio::get_spectrum_for_sample(*out, *samples, normalised != 0);
    return KAL_OK;
}

// The caller owns the object and releases it with kal_audio_free, which accepts null.
KalAudio* kal_audio_new(void)
{
    return new KN::Audio();
}

void kal_audio_free(KalAudio* audio)
{
    delete audio;
}

void kal_audio_push(KalAudio* audio, const float* left, const float* right, size_t frames)
{
    if (audio)
        audio->push(left, right, frames);
}

void kal_audio_set_rate(KalAudio* audio, int rate)
{
    if (audio)
        audio->set_rate(rate);
}

int kal_audio_get_rate(const KalAudio* audio)
{
    // 0 cannot be mistaken for a real rate, as set_rate accepts only positive ones.
    return audio ? audio->get_rate() : 0;
}

} // extern "C"
