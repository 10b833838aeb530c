// What a frame of the engine can cost after an effect file is read, so the fuzzer and the
// corpus replay draw frames only where they stay quick.
#pragma once

#include "etoile.h"

#include <algorithm>

namespace swarmel {

// Repulsion passes in one frame (particles × agnumparts, which may exceed the particles and
// wrap around them), for the effect in force and every effect a frame may switch to.
inline long long heaviest_frame()
{
    long long worst = (long long)ptsNum * std::max(p.agnumparts, 1);
    for (const EffectRecord& effect : ps)
        worst = std::max(worst,
                         (long long)particles_for(effect) * std::max(repulsions_for(effect), 1));
    return worst;
}

} // namespace swarmel
