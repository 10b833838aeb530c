// Swarmel's particle engine: the effect list, the particle arrays, the per-frame physics and
// the motion of the centre and of the target list. Everything is module level: one live
// instance per process (actor_swarmel.cpp refuses a second one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swarmel {

struct FloatPoint {
    float x, y, z;
};

/** The settings of one effect, as read from the effect-parameter file. */
struct EffectRecord {
    char* name; // owned (kal_strdup / kal_mem_free); a record without one is rejected
    char key;
    int mode;
    float k;
    float d0min;
    float d1;
    float ag;
    int antigorder;
    int agnumparts;
    float maxantig;
    int noagexplosion;
    float swarmpart;
    int swarmpartk;
    float velocity;
    int numfrq;
    float visc;
    float rotspeed1;
    float rotspeed2;
    float strombo;
    int numpart;
    float size;
    float sizeloudness;
    int chance;
    int duration_f;
    int duration_b;
};

// ---- The table square root ---------------------------------------------------------------

extern uint32_t fast_sqrt_table[2 * 32768];
void build_fast_sqrt_table();
// Square root of x >= 0 through the table: within a relative 2^-15 of sqrtf(x).
float fast_sqrt(float x);

// ---- The effect list ---------------------------------------------------------------------

extern std::vector<EffectRecord> ps; // the list read from the file; nump is ps.size()
extern EffectRecord p_parsed;        // the record the reader is building
extern EffectRecord p;               // the current effect (its name is borrowed from ps)
extern int lasti;
extern int newconfig;
extern int IKnowAboutConfigFile;

// Reads an effect-parameter file: 1 when read, 0 when it could not be opened or was rejected
// (the reason is logged). The reader never reads past the text it is given.
int load_parameters(const std::string& path);
// Reads the effects from text, as load_parameters does from a file; *reason says why not.
int parse_parameters(const char* text, size_t size, const char** reason);
// Everything load_parameters does once the file is read: parse, then switch to an effect.
int load_parameters_text(const char* text, size_t size);
void init_parameters();
// Frees every record of the list and empties it.
void free_parameters();
void changep();
// The particles an effect runs with (MaxParticles, its numpart and the arrays, whichever is
// least) and the other particles that repel each of them (agnumparts held to numpart).
int particles_for(const EffectRecord& effect);
int repulsions_for(const EffectRecord& effect);

// ---- Particles and motion ----------------------------------------------------------------

extern std::vector<FloatPoint> pts, speed, Centers, Centers2;
extern std::vector<int> newline2;
extern int numCenters, numCenters2;
extern int ptsNum;
extern int ptsNumMax;   // MaxParticles
extern int hasallocated;
extern FloatPoint Center;
extern double rot[3][3];
extern int frames, nextframes, nextbeat;

// Spectrum analysis results (beatdetector.cpp).
extern int beatcnt;
extern float heights[256];

// The number of particles the arrays were allocated for; a file's MaxParticles above it is
// held to it.
int particle_capacity();

void allocParts();
void etoileinit();
void etoileLoop();
FloatPoint eSetCenter(int t);
void Elastantig(int16_t i, FloatPoint& target);
void Tourne(int i);
// The axis rotation of the engine (not quite a pure rotation, on purpose) into r.
void axis_rotation(float kx, float ky, float kz, float theta, double r[3][3]);
// q turned about pivot o by r: differences in single precision, products in double.
FloatPoint turn_point(const double r[3][3], FloatPoint q, FloatPoint o);
// The cross of mode 2 for the current ptsNum.
void build_cross();

// Back to the state of a fresh process, apart from the allocation (for tests and fuzzing).
void reset_engine();

// The name of the effect last applied, or "" (for logs and tests).
const char* current_effect_name();

} // namespace swarmel
