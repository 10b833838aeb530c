/* pimbly_config.cpp — the random choices of scope, blur and background. */
#include "pimbly.h"

// Each function stores one draw from the engine's shared random context, so the order of these
// calls decides which number every later random choice receives.
void _pimb_config_random_scopemode(PimblyEngine* engine)
{
    engine->scopemode = kal_random_context_int_range(engine->random_context, 0, 8);
}

void _pimb_config_random_blurmode(PimblyEngine* engine)
{
    engine->blurmode = kal_random_context_int_range(engine->random_context, 0, 2);
}

void _pimb_config_random_backgroundmode(PimblyEngine* engine)
{
    engine->backgroundmode = kal_random_context_int_range(engine->random_context, 0, 6);
}
