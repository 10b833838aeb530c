// Quenzel's settings record and how parameter events update it.
#pragma once

#include <kaleon/kaleon.h>

#include <cstdint>

namespace quenzel {

struct QuenzelPrivate;

/** Every setting the pipeline reads. String fields are private copies the record owns. */
struct QuenzelConfig {
    int width;              // surface size from the last resize event
    int height;
    uint32_t color;         // 0xRRGGBB, base colour of the colour map
    char* color_style;
    char* fade_speed;
    char* signal_color;
    int contour_lines;
    int hue_on_beats;
    char* background;
    char* blur_style;
    char* transition_speed;
    char* blur_when;
    char* blur_stencil;
    int slow_motion;
    char* signal_style;
    char* plot_style;
    int thick_on_beats;
    char* flash_style;
    char* overall_effect;
    char* floaters;
    char* cpu_speed;
    char* show_info;
    int info_timeout;       // seconds
    int show_timestamp;
    int beat_sensitivity;   // 0..10
    char* config_string;    // last configuration string received, or null
};

extern QuenzelConfig config;

// Fills record with the start values; strings it already held are freed first. config_string
// is left as it is.
void config_default(QuenzelConfig* record);
// Frees every string the record owns (config_string included) and zeroes the record.
void config_release(QuenzelConfig* record);
// Applies one parameter event to config; names it does not know are logged and ignored. A
// value a setting refuses is pushed back to the host parameter.
void config_change_param(QuenzelPrivate* priv, KalParam* param);
// Sets the host parameters of every setting a configuration string carries to the preset's
// values where they differ; config follows when their events arrive.
void _config_load_preset(QuenzelPrivate* priv, const QuenzelConfig* preset);
// Puts the configuration string of the current settings into the host's "config_string"
// parameter when it shows another.
void config_string_genstring(QuenzelPrivate* priv);

} // namespace quenzel
