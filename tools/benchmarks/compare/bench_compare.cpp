// Our host routines side by side with well-known implementations of the same operation, on the
// data and sizes of the benchmark programs' defaults: FFTW for the transform, pixman for depth
// conversion, scaling and alpha blending, a scalar loop and a memcpy for the vector functions.
#include <kaleon/kaleon.hpp>

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A fixed seed gives the same sequence on every call, so two benchmarks that pass the same seed
// and range work on identical data.
std::vector<float> random_floats(size_t n, float lo, float hi, unsigned seed)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(engine);
    return v;
}

// Fills the whole pixel buffer byte by byte, keeping the low 8 bits of each engine draw. In 32-bit
// surfaces the alpha bytes are therefore random too.
void fill_random(KN::Video& video, unsigned seed)
{
    std::mt19937 engine(seed);
    auto* p = static_cast<uint8_t*>(video.get_pixels());
    for (size_t i = 0; i < video.get_size(); i++)
        p[i] = static_cast<uint8_t>(engine());
}

// The library expects the total over all iterations, not the bytes of one, so this must be called
// after the timing loop has finished.
void set_bytes_counter(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// ---- Transform ---------------------------------------------------------------------------

constexpr unsigned kDftSize = 1024;

// The transform object, the input and the output are made before the loop, so only perform() is
// timed.
void BM_Dft_Kaleon(benchmark::State& state)
{
    KN::DFT dft(kDftSize, kDftSize);
    auto input = random_floats(kDftSize, 0, 1, 1);
    std::vector<float> output(kDftSize);
    for (auto _ : state) {
        dft.perform(output.data(), input.data());
        // Marks the output as used, so that the compiler cannot drop work whose result nobody
        // reads.
        benchmark::DoNotOptimize(output.data());
    }
}

// The same work with a planned FFTW transform: the zero-padded real transform of the same
// length and the magnitudes of its bins.
void BM_Dft_Fftw(benchmark::State& state)
{
    // A real transform of 2048 samples yields 2048 / 2 + 1 = 1025 bins, which is the size of out.
    // The loop below reads just the first 1024, leaving out the last one.
    const int length = 2 * kDftSize;
    float* in = fftwf_alloc_real(length);
    fftwf_complex* out = fftwf_alloc_complex(length / 2 + 1);
    // FFTW_MEASURE runs trial transforms and overwrites both arrays while planning. The plan must
    // therefore come before any data is put into them; the samples are kept in a separate vector
    // and copied in later.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(length, in, out, FFTW_MEASURE);
    auto input = random_floats(kDftSize, 0, 1, 1);
    std::vector<float> output(kDftSize);
    for (auto _ : state) {
        // Copying 1024 samples and zeroing the other 1024 belongs to the timed work, as do the
        // magnitudes computed after the transform.
        std::memcpy(in, input.data(), kDftSize * sizeof(float));
        std::memset(in + kDftSize, 0, kDftSize * sizeof(float));
        fftwf_execute(plan);
        // The factor 2.0f / length is 2 / 2048, or 1 / 1024. A bin of (3, 4) has magnitude 5 and
        // is stored as 5 / 1024, about 0.0049.
        for (unsigned k = 0; k < kDftSize; k++)
            output[k] = std::sqrt(out[k][0] * out[k][0] + out[k][1] * out[k][1]) * (2.0f / length);
        benchmark::DoNotOptimize(output.data());
    }
    // Memory from the fftwf_alloc functions has to go back through fftwf_free, not free or delete.
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_Dft_Kaleon);
BENCHMARK(BM_Dft_Fftw);

// ---- Depth conversion --------------------------------------------------------------------

constexpr int kConvWidth = 640, kConvHeight = 480;

// Maps a host depth to the pixman layout used for the same pixels. Any depth without a case of its
// own, 32-bit included, becomes a8r8g8b8.
pixman_format_code_t pixman_format(KalVideoDepth depth)
{
    switch (depth) {
    case KAL_VIDEO_DEPTH_8BIT:
        return PIXMAN_c8;
    case KAL_VIDEO_DEPTH_16BIT:
        return PIXMAN_r5g6b5;
    case KAL_VIDEO_DEPTH_24BIT:
        return PIXMAN_r8g8b8;
    default:
        return PIXMAN_a8r8g8b8;
    }
}

struct ConvertCase {
    KalVideoDepth from, to;
};

// The benchmark argument is an index into this table. A row added here is not measured until the
// DenseRange calls below are widened too.
const ConvertCase kConversions[] = {{KAL_VIDEO_DEPTH_24BIT, KAL_VIDEO_DEPTH_16BIT},
                                    {KAL_VIDEO_DEPTH_8BIT, KAL_VIDEO_DEPTH_32BIT},
                                    {KAL_VIDEO_DEPTH_32BIT, KAL_VIDEO_DEPTH_24BIT}};

// The palette is installed for all three conversions, before timing, although just one of them
// starts from 8-bit pixels.
void BM_Convert_Kaleon(benchmark::State& state)
{
    const ConvertCase c = kConversions[state.range(0)];
    KN::VideoPtr src = KN::Video::create(kConvWidth, kConvHeight, c.from);
    KN::VideoPtr dst = KN::Video::create(kConvWidth, kConvHeight, c.to);
    fill_random(*src, 2);
    KN::Palette palette(256);
    // The third channel wraps at 256 through the cast: for i = 40 the entry is 40, 215 and 280 -
    // 256 = 24.
    for (int i = 0; i < 256; i++)
        kal_color_set(&palette[i], static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                      static_cast<uint8_t>(i * 7));
    src->set_palette(palette);
    for (auto _ : state) {
        dst->convert_depth(*src);
        benchmark::DoNotOptimize(dst->get_pixels());
    }
    // The label names the two depths, as in 24->16, since the benchmark's own name shows only the
    // table index.
    state.SetLabel(std::to_string(kal_video_depth_bpp(c.from)) + "->" +
                   std::to_string(kal_video_depth_bpp(c.to)));
}

// Runs pixman on host surfaces. The images are created over the existing pixel memory and do not
// copy or own it, so src and dst must outlive s and d. Seed 2 gives the same source bytes as the
// host's benchmark.
void BM_Convert_Pixman(benchmark::State& state)
{
    const ConvertCase c = kConversions[state.range(0)];
    KN::VideoPtr src = KN::Video::create(kConvWidth, kConvHeight, c.from);
    KN::VideoPtr dst = KN::Video::create(kConvWidth, kConvHeight, c.to);
    fill_random(*src, 2);
    pixman_image_t* s = pixman_image_create_bits(pixman_format(c.from), kConvWidth, kConvHeight,
                                                 static_cast<uint32_t*>(src->get_pixels()),
                                                 src->get_pitch());
    pixman_image_t* d = pixman_image_create_bits(pixman_format(c.to), kConvWidth, kConvHeight,
                                                 static_cast<uint32_t*>(dst->get_pixels()),
                                                 dst->get_pitch());
    pixman_indexed_t indexed{};
    // Packs the same colour formulas as the host's palette into opaque ARGB words. For i = 40 that
    // is 0xFF28D718; the mask with 255 does what the uint8_t cast does there.
    for (int i = 0; i < 256; i++)
        indexed.rgba[i] = 0xFF000000u | static_cast<uint32_t>(i) << 16 |
                          static_cast<uint32_t>(255 - i) << 8 | static_cast<uint32_t>((i * 7) & 255);
    // An indexed format needs its colour table before it can be read. Pixman keeps the pointer
    // rather than a copy, so the table has to live until the last composite.
    if (c.from == KAL_VIDEO_DEPTH_8BIT)
        pixman_image_set_indexed(s, &indexed);
    for (auto _ : state) {
        // The SRC operator replaces the destination without blending, and the null mask means none
        // is applied; what remains is the format conversion.
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kConvWidth,
                                 kConvHeight);
        benchmark::DoNotOptimize(dst->get_pixels());
    }
    // Releases the image objects only; the pixels still belong to the two host surfaces.
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetLabel(std::to_string(kal_video_depth_bpp(c.from)) + "->" +
                   std::to_string(kal_video_depth_bpp(c.to)));
}
// DenseRange includes both ends, so 0, 1 and 2 each select one row of kConversions.
BENCHMARK(BM_Convert_Kaleon)->DenseRange(0, 2);
BENCHMARK(BM_Convert_Pixman)->DenseRange(0, 2);

// ---- Scaling -----------------------------------------------------------------------------

void BM_Scale_Kaleon(benchmark::State& state)
{
    // The benchmark argument is the scale method's enumerator, passed as an integer by the Arg
    // calls below.
    const auto method = static_cast<KalVideoScaleMethod>(state.range(0));
    KN::VideoPtr src = KN::Video::create(800, 600, KAL_VIDEO_DEPTH_32BIT);
    KN::VideoPtr dst = KN::Video::create(320, 240, KAL_VIDEO_DEPTH_32BIT);
    fill_random(*src, 3);
    for (auto _ : state) {
        dst->scale(*src, method);
        benchmark::DoNotOptimize(dst->get_pixels());
    }
    state.SetLabel(method == KAL_VIDEO_SCALE_BILINEAR ? "bilinear" : "nearest");
}

// Pixman has no separate scaling call here: the scale is a transform on the source image, applied
// when it is composited onto the smaller destination.
void BM_Scale_Pixman(benchmark::State& state)
{
    const auto method = static_cast<KalVideoScaleMethod>(state.range(0));
    KN::VideoPtr src = KN::Video::create(800, 600, KAL_VIDEO_DEPTH_32BIT);
    KN::VideoPtr dst = KN::Video::create(320, 240, KAL_VIDEO_DEPTH_32BIT);
    fill_random(*src, 3);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 800, 600,
                                                 static_cast<uint32_t*>(src->get_pixels()),
                                                 src->get_pitch());
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 320, 240,
                                                 static_cast<uint32_t*>(dst->get_pixels()),
                                                 dst->get_pitch());
    pixman_transform_t transform;
    // The transform maps destination coordinates back to source ones, so shrinking takes a factor
    // above 1: 800 / 320 = 2.5 and 600 / 240 = 2.5. Both are exact in pixman's 16.16 fixed point.
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(800.0 / 320.0),
                                pixman_double_to_fixed(600.0 / 240.0));
    pixman_image_set_transform(s, &transform);
    pixman_image_set_filter(s, method == KAL_VIDEO_SCALE_BILINEAR ? PIXMAN_FILTER_BILINEAR
                                                                  : PIXMAN_FILTER_NEAREST,
                            nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 320, 240);
        benchmark::DoNotOptimize(dst->get_pixels());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetLabel(method == KAL_VIDEO_SCALE_BILINEAR ? "bilinear" : "nearest");
}
// Both sides are registered with the same two methods, so their results can be compared label by
// label.
BENCHMARK(BM_Scale_Kaleon)->Arg(KAL_VIDEO_SCALE_BILINEAR)->Arg(KAL_VIDEO_SCALE_NEAREST);
BENCHMARK(BM_Scale_Pixman)->Arg(KAL_VIDEO_SCALE_BILINEAR)->Arg(KAL_VIDEO_SCALE_NEAREST);

// ---- Alpha blending ----------------------------------------------------------------------

void BM_AlphaBlend_Kaleon(benchmark::State& state)
{
    // The destination is input as well as output. It is filled once, so from the second iteration
    // on each blend works on the result of the one before.
    KN::VideoPtr src = KN::Video::create(1024, 768, KAL_VIDEO_DEPTH_32BIT);
    KN::VideoPtr dst = KN::Video::create(1024, 768, KAL_VIDEO_DEPTH_32BIT);
    fill_random(*src, 4);
    fill_random(*dst, 5);
    for (auto _ : state) {
        dst->blit(*src, 0, 0, true);
        benchmark::DoNotOptimize(dst->get_pixels());
    }
}

void BM_AlphaBlend_Pixman(benchmark::State& state)
{
    KN::VideoPtr src = KN::Video::create(1024, 768, KAL_VIDEO_DEPTH_32BIT);
    KN::VideoPtr dst = KN::Video::create(1024, 768, KAL_VIDEO_DEPTH_32BIT);
    // Seeds 4 and 5 repeat those of the host's benchmark, so both start from the same two
    // pictures.
    fill_random(*src, 4);
    fill_random(*dst, 5);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 768,
                                                 static_cast<uint32_t*>(src->get_pixels()),
                                                 src->get_pitch());
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 768,
                                                 static_cast<uint32_t*>(dst->get_pixels()),
                                                 dst->get_pitch());
    for (auto _ : state) {
        // OVER combines source and destination by the source's alpha, unlike the SRC operator used
        // for conversion and scaling.
        pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, 1024, 768);
        benchmark::DoNotOptimize(dst->get_pixels());
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
}
BENCHMARK(BM_AlphaBlend_Kaleon);
BENCHMARK(BM_AlphaBlend_Pixman);

// ---- Vector functions --------------------------------------------------------------------

constexpr size_t kVectorSize = 100000;

// The plain loops the vector functions are measured against, kept scalar on purpose.
#define KALEON_SCALAR __attribute__((noinline, optimize("no-tree-vectorize")))

KALEON_SCALAR void scalar_mul(float* d, const float* a, const float* b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        d[i] = a[i] * b[i];
}
// The cast truncates toward zero: -0.019 times 100 is -1.9 and gives -1. A product outside the
// int32_t range would be undefined behaviour; the inputs used here keep it within 200 of zero.
KALEON_SCALAR void scalar_denorm(int32_t* d, const float* s, float m, size_t n)
{
    for (size_t i = 0; i < n; i++)
        d[i] = static_cast<int32_t>(s[i] * m);
}
// Length of the vector (r, im) for each element, so 3 and 4 give 5.
KALEON_SCALAR void scalar_norm(float* d, const float* r, const float* im, size_t n)
{
    for (size_t i = 0; i < n; i++)
        d[i] = std::sqrt(r[i] * r[i] + im[i] * im[i]);
}
// Scales after taking the root: 3 and 4 with s = 100 give 500.
KALEON_SCALAR void scalar_scaled_norm(float* d, const float* r, const float* im, float s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        d[i] = std::sqrt(r[i] * r[i] + im[i] * im[i]) * s;
}

// The values serve as benchmark arguments and as indices into kVectorNames. The enumerators, the
// names and the DenseRange bounds must therefore change together.
enum VectorFunction { kMul, kDenorm, kNorm, kScaledNorm };
const char* const kVectorNames[] = {"mul_floats_floats", "denorm_neg_floats_to_int32s",
                                    "complex_norm", "complex_scaled_norm"};

// One body serves both sides, so data, loop and overhead match. Scalar is a compile-time constant,
// which lets the compiler settle each conditional below without a run-time test.
template <bool Scalar>
void BM_Vector(benchmark::State& state)
{
    const auto which = static_cast<VectorFunction>(state.range(0));
    auto a = random_floats(kVectorSize, -2, 2, 6);
    auto b = random_floats(kVectorSize, -2, 2, 7);
    std::vector<float> out(kVectorSize);
    std::vector<int32_t> out_int(kVectorSize);
    for (auto _ : state) {
        // The switch sits inside the timed loop, but it runs once per 100000 elements and is the
        // same for both sides.
        switch (which) {
        case kMul:
            // The conditional is used as a statement, which works because both arms have type
            // void. A replacement routine that returned a value would not compile here.
            Scalar ? scalar_mul(out.data(), a.data(), b.data(), kVectorSize)
                   : kal_math_simd_mul_floats_floats(out.data(), a.data(), b.data(), kVectorSize);
            break;
        case kDenorm:
            Scalar ? scalar_denorm(out_int.data(), a.data(), 100.0f, kVectorSize)
                   : kal_math_simd_denorm_neg_floats_to_int32s(out_int.data(), a.data(), 100.0f,
                                                               kVectorSize);
            break;
        case kNorm:
            Scalar ? scalar_norm(out.data(), a.data(), b.data(), kVectorSize)
                   : kal_math_simd_complex_norm(out.data(), a.data(), b.data(), kVectorSize);
            break;
        case kScaledNorm:
            Scalar ? scalar_scaled_norm(out.data(), a.data(), b.data(), 100.0f, kVectorSize)
                   : kal_math_simd_complex_scaled_norm(out.data(), a.data(), b.data(), 100.0f,
                                                       kVectorSize);
            break;
        }
        // Each case writes only one of the two outputs. Marking both as used covers every case
        // without a second switch.
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(out_int.data());
    }
    state.SetLabel(kVectorNames[which]);
}
// The false instances measure the host and the true ones the scalar loops, over all four
// functions.
BENCHMARK_TEMPLATE(BM_Vector, false)->DenseRange(0, 3);
BENCHMARK_TEMPLATE(BM_Vector, true)->DenseRange(0, 3);

// Copying the output's bytes: the floor any of the vector functions could reach.
void BM_Vector_Copy(benchmark::State& state)
{
    // Same seed and range as the first input of BM_Vector.
    auto a = random_floats(kVectorSize, -2, 2, 6);
    std::vector<float> out(kVectorSize);
    for (auto _ : state) {
        std::memcpy(out.data(), a.data(), kVectorSize * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat memory as read and changed here, so the copy's writes have to
        // be carried out in every iteration.
        benchmark::ClobberMemory();
    }
    // One iteration copies 100000 * 4 = 400000 bytes, which the library turns into a throughput
    // figure.
    set_bytes_counter(state, kVectorSize * sizeof(float));
}
BENCHMARK(BM_Vector_Copy);

} // namespace

// Defines the program's main function, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
