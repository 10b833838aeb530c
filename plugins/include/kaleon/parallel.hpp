// parallel.hpp — work over the cores, for the host and the plug-ins: a pass over the rows of
// a picture split into bands that run side by side.
#ifndef KALEON_PARALLEL_HPP
#define KALEON_PARALLEL_HPP

#include <functional>

namespace KN {

// Calls fn(begin, end) for contiguous bands that together cover [0, count), each band at least
// min_band long, one band per core (KALEON_THREADS=N in the environment sets the count; 1 runs
// everything on the caller). The caller's thread takes the first band; returns when all are
// done. Bands that write only their own rows, and read nothing another band writes, give the
// same bytes as one pass over [0, count).
void parallel_bands(int count, int min_band, const std::function<void(int begin, int end)>& fn);
// The number of bands parallel_bands makes at most.
int parallel_band_limit();

} // namespace KN

#endif
