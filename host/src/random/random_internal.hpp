// Seeds for plug-in instances, derived from the host seed and the instance's creation order.
#ifndef KALEON_HOST_RANDOM_INTERNAL_HPP
#define KALEON_HOST_RANDOM_INTERNAL_HPP

#include <cstdint>

namespace KN {

// The seed of the next instance: hash(host seed, k) for the k-th instance since kal_set_seed.
uint32_t random_next_instance_seed();
// The seed of instance k under host seed `seed` (exposed for tests).
uint32_t random_instance_seed(uint32_t seed, uint32_t k);

} // namespace KN

#endif
