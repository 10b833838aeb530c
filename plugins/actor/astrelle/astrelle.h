// Astrelle: nine textured OpenGL scenes, switched at random on musical beats or after a long
// time without a switch.
//
// Private to this folder. The glue and the per-frame sound analysis (actor_astrelle.cpp,
// sound.cpp), the dispatcher, textures, view helpers and shared drawing (draw_gl.cpp), one file
// per scene, and the two generated models (face_data, child_data, written by models/). The
// engine state is module-level, so one instance runs per process; a second init is refused.
#ifndef ASTRELLE_ASTRELLE_H
#define ASTRELLE_ASTRELLE_H

#include <kaleon/kaleon.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdint>

// The two exported symbols.
extern "C" const int __kn_plugin_kaleon_api_version;
extern "C" const KalPluginInfo* get_plugin_info(void);

// Callbacks.
int kn_astrelle_init(KalPluginData* plugin);
void kn_astrelle_cleanup(KalPluginData* plugin);
int kn_astrelle_events(KalPluginData* plugin, KalEventQueue* events);
void kn_astrelle_requisition(KalPluginData* plugin, int* width, int* height);
KalPalette* kn_astrelle_palette(KalPluginData* plugin);
void kn_astrelle_render(KalPluginData* plugin, KalVideo* video, KalAudio* audio);

namespace astrelle {

struct AstrellePrivate {
    KalBuffer* pcm_buffer; // 1024 floats: each frame's mixed audio
};

struct General {
    int width;
    int height;
    int effect;
    int beats_per_change;
    float level;
    int effect_ready;
    int changed;
};

extern General general;
extern General* const point_general;

inline constexpr int kSceneCount = 9;

struct Effect {
    const char* name;
    int weight;
};
extern const Effect my_effect[kSceneCount];

// The host's spectrum reads 1.0 for a full-scale sine (docs/spectrum.md); the analysis's
// thresholds (a loudness above 2000, bars from 128 up) expect magnitudes on the scale of 16-bit
// samples, so every bin is multiplied by this as it arrives.
inline constexpr float kSpectrumScale = 32768.0f;

// Sound analysis (sound.cpp).
extern int16_t pcm_data[512];
extern float heights[16][16];
extern float scale;
extern int loudness;
extern int aged;
extern int elapsed;
extern int prevbeat;
extern int beatbase;
extern int beathistory[100];
extern int beat;
extern unsigned beat_compteur;
extern int too_long;
extern const int band_edges[17];

void astrelle_sound(AstrellePrivate* priv, KalAudio* audio);
// The analysis of one frame from its 512 mixed samples and 256 host spectrum bins (unscaled).
void astrelle_analyse(const float* samples, const float* spectrum);
int random_effect();
// Back to the state at load: used before a new instance starts.
void astrelle_sound_reset();

// Set-up, dispatcher, textures and shared drawing (draw_gl.cpp).
extern KalVideo* child_image;
extern KalVideo* energy_image;
extern KalVideo* tentacle_image;
extern KalVideo* tunnel_image;
extern KalVideo* twist_image;
extern KalVideo* background_image;
extern GLint maxtexsize;
extern float framerate;
// The copy pass's luminance is kept as RGB read through a swizzle (where the GL has one).
extern bool copy_as_rgb;
bool has_texture_swizzle();

float reduce_vsync(float x);
float reduce_vsync_inv(float x);
void recalc_perspective();
void viewortho();
void viewperspective();
void use_gl_texture(GLuint name);
void upload_gl_texture(KalVideo* video);
void prepare_image(KalVideo* image);
void use_twist_texture();
void use_child_texture();
void use_energy_texture();
void use_background_texture();
void load_images();
void release_images();
void init_gl();
void init_effect();
void draw_scene();
// The small pass of the blurred scenes (spectrum, face): begin_copy_pass clears and shows only
// the 128 × 128 corner the copy reads, as the full-size clear after it covers the rest of the
// frame (clearing the whole frame twice cost a full pass over the colour and depth buffers);
// end_copy_pass copies that corner into the current texture as luminance (its red channel).
void begin_copy_pass();
void end_copy_pass();
void drawblur(float times, float inc, float spost);
void draw_background(int mode);

// Scenes (one file each).
void draw_knot();
void draw_spectrum();
void draw_face();
void draw_glthreads();
void draw_tunnel();
void draw_tentacles();
void draw_twist();
void draw_child();
void draw_energy();

// Clocks shared by several scenes (knot.cpp).
extern float old_speed_bg, speed_bg, elapsed_time, last_time;
extern float y_old_speed, y_speed, y_angle, x_angle, z_angle;

// Scene helpers and state the tests look at.
void drawbars();
void draw_rectangle(float x1, float y1, float z1, float x2, float y2, float z2);
void drawface();
void drawobject();
void setvertex(int i, int j);
void precalculate_tunnel();
void fill_ring(int r, float phase);
void tunnel_advance(float factor);

inline constexpr int kRings = 60;
inline constexpr int kRingPoints = 50;
extern float ring[kRings][kRingPoints];
extern int start_ring;
extern float itime;
extern float total_time;
extern float tunnel_time;
extern float tunnel_speed;
extern float old_tunnel_speed;
extern int tunnel_first;

extern float energy_time;
extern float twist_time;
extern double xpos[64], sinpos[64], rad[64];
extern float threads[50][100][3];

// Display lists: each scene builds its own on its first turn; cleanup deletes the built ones.
extern GLuint facedl, cubedl, childdl;
extern int face_first, tentacles_first, child_first;
void delete_lists();

// Every scene's clocks and state back to their values at load (the quadric is kept): each new
// instance starts from there, so the same seed and sound give the same frames.
void astrelle_reset();
void reset_knot();
void reset_face();
void reset_glthreads();
void reset_tunnel();
void reset_tentacles();
void reset_twist();
void reset_child();
void reset_energy();

// The generated models (face_data.cpp, child_data.cpp).
extern const int numVertices;
extern const int numNormals;
extern const int numTriangles;
extern const float vertices[][3];
extern const float normals[][3];
extern const float face[][6];
extern const int childNormals;
extern const float child_vertices[][3];
extern const float child_normals[][3];

} // namespace astrelle

#endif
