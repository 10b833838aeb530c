// PCG32 (XSH-RR): 64-bit LCG state, 32-bit output. Every context uses one fixed stream,
// increment (0xda3e39cb94b95bdb << 1) | 1, so a context is fully described by its 32-bit seed.
#include "random/random_internal.hpp"

#include <kaleon/kaleon.hpp>

#include <atomic>
#include <mutex>

namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ULL;
constexpr uint64_t kStream = 0xda3e39cb94b95bdbULL;

std::mutex g_seed_mutex;
uint32_t g_host_seed = 1;
uint32_t g_instance_count = 0;

KN::RandomContext& host_context()
{
    static KN::RandomContext context(1);
    return context;
}

// splitmix64 finaliser: neighbouring (seed, k) pairs give unrelated seeds.
uint64_t mix64(uint64_t z)
{
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

} // namespace

namespace KN {

RandomContext::RandomContext(uint32_t seed)
{
    set_seed(seed);
}

void RandomContext::set_seed(uint32_t seed)
{
    // The reference pcg32_srandom(initstate = seed, initseq = kStream).
    m_seed = seed;
    m_inc = (kStream << 1u) | 1u;
    m_state = 0;
    get_int();
    m_state += seed;
    get_int();
}

uint32_t RandomContext::get_seed() const
{
    return m_seed;
}

uint32_t RandomContext::get_int()
{
    uint64_t old = m_state;
    m_state = old * kMultiplier + m_inc;
    auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    auto rot = static_cast<uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

// One draw scaled by a 32×32→64-bit multiply (Lemire): deterministic, a single draw per call,
// and a bias below range / 2³², which no caller can notice.
int RandomContext::get_int_range(int lower, int upper)
{
    if (upper < lower) {
        int t = lower;
        lower = upper;
        upper = t;
    }
    uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(upper) - lower) + 1;
    uint64_t offset = (static_cast<uint64_t>(get_int()) * range) >> 32;
    return static_cast<int>(static_cast<int64_t>(lower) + static_cast<int64_t>(offset));
}

float RandomContext::get_float()
{
    return static_cast<float>(get_int()) / 4294967295.0f;
}

double RandomContext::get_double()
{
    return static_cast<double>(get_int()) / 4294967295.0;
}

uint32_t random_instance_seed(uint32_t seed, uint32_t k)
{
    return static_cast<uint32_t>(mix64((static_cast<uint64_t>(seed) << 32) | k));
}

uint32_t random_next_instance_seed()
{
    std::lock_guard lock(g_seed_mutex);
    return random_instance_seed(g_host_seed, g_instance_count++);
}

} // namespace KN

extern "C" {

KalRandomContext* kal_random_context_new(uint32_t seed)
{
    return new KN::RandomContext(seed);
}

void kal_random_context_free(KalRandomContext* context)
{
    delete context;
}

void kal_random_context_set_seed(KalRandomContext* context, uint32_t seed)
{
    if (context)
        context->set_seed(seed);
}

uint32_t kal_random_context_int(KalRandomContext* context)
{
    return context ? context->get_int() : 0;
}

int kal_random_context_int_range(KalRandomContext* context, int lower, int upper)
{
    return context ? context->get_int_range(lower, upper) : lower;
}

float kal_random_context_float(KalRandomContext* context)
{
    return context ? context->get_float() : 0.0f;
}

double kal_random_context_double(KalRandomContext* context)
{
    return context ? context->get_double() : 0.0;
}

KalRandomContext* kal_get_rng(void)
{
    return &host_context();
}

void kal_set_seed(uint32_t seed)
{
    std::lock_guard lock(g_seed_mutex);
    g_host_seed = seed;
    g_instance_count = 0;
    host_context().set_seed(seed);
}

uint32_t kal_get_seed(void)
{
    std::lock_guard lock(g_seed_mutex);
    return g_host_seed;
}

} // extern "C"
