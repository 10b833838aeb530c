// The delta-field pass, plain and with AVX2.
//
// Eight pixels are gathered at once from their sources' old values. That is the defined result
// unless a source lies among the group's own earlier pixels (then the new value was meant); such
// a group, and one whose 32-bit gather would reach past the area's end, is done one pixel at a
// time.
#include "delta_field.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SORVANE_HAVE_AVX2 1
#endif

namespace {

inline void apply_one(unsigned char* area, const uint32_t* sources, std::size_t k)
{
    const int mean = (area[sources[k]] + area[k]) / 2;
    area[k] = static_cast<unsigned char>(mean > 0 ? mean - 1 : 0);
}

#ifdef SORVANE_HAVE_AVX2
__attribute__((target("avx2"))) void apply_avx2(unsigned char* area, const uint32_t* sources,
                                                std::size_t pixels,
                                                std::size_t begin, std::size_t end)
{
    // Unsigned comparisons through the signed one, with both sides' top bit flipped.
    const __m256i bias = _mm256_set1_epi32(INT32_MIN);
    const __m256i lanes = _mm256_xor_si256(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), bias);
    const __m256i last_whole_word = _mm256_set1_epi32(static_cast<int>(pixels) - 4);
    const __m256i low_byte = _mm256_set1_epi32(0xff);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i to_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                              -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1,
                                              -1, -1, -1, -1);
    const int* words = reinterpret_cast<const int*>(area);
    std::size_t k = begin;
    for (; k + 8 <= end; k += 8) {
        const __m256i offsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sources + k));
        // Lane j conflicts when its source is group pixel i < j: 0 <= offset - k < j.
        const __m256i ahead = _mm256_sub_epi32(offsets, _mm256_set1_epi32(static_cast<int>(k)));
        const __m256i conflict =
            _mm256_or_si256(_mm256_cmpgt_epi32(lanes, _mm256_xor_si256(ahead, bias)),
                            _mm256_cmpgt_epi32(offsets, last_whole_word));
        if (!_mm256_testz_si256(conflict, conflict)) {
            for (std::size_t j = k; j < k + 8; ++j)
                apply_one(area, sources, j);
            continue;
        }
        const __m256i source = _mm256_and_si256(_mm256_i32gather_epi32(words, offsets, 1), low_byte);
        const __m256i own =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(area + k)));
        const __m256i mean = _mm256_srli_epi32(_mm256_add_epi32(source, own), 1);
        const __m256i faded = _mm256_max_epi32(_mm256_sub_epi32(mean, one), _mm256_setzero_si256());
        const __m256i bytes = _mm256_shuffle_epi8(faded, to_bytes);
        const uint32_t first = static_cast<uint32_t>(_mm256_cvtsi256_si32(bytes));
        const uint32_t second = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
        std::memcpy(area + k, &first, 4);
        std::memcpy(area + k + 4, &second, 4);
    }
    for (; k < end; ++k)
        apply_one(area, sources, k);
}
#endif

} // namespace

void sorvane_delta_apply_reference(unsigned char* area, const uint32_t* sources,
                                   std::size_t /*pixels*/, std::size_t begin, std::size_t end)
{
    for (std::size_t k = begin; k < end; ++k)
        apply_one(area, sources, k);
}

SorvaneDeltaKernel sorvane_delta_apply_avx2()
{
#ifdef SORVANE_HAVE_AVX2
    static const bool available = __builtin_cpu_supports("avx2");
    return available ? apply_avx2 : nullptr;
#else
    return nullptr;
#endif
}

SorvaneDeltaKernel sorvane_delta_apply_kernel()
{
    const SorvaneDeltaKernel fast = sorvane_delta_apply_avx2();
    return fast ? fast : sorvane_delta_apply_reference;
}
