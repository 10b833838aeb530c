// Parameter events: each declared name updates one field of the settings record by the rule of
// its type, then runs its hook. Colour settings only mark the colour map for a rebuild, which
// the event handler does once at the end of the batch.
#include "config.h"

#include "actor_quenzel.h"

#include <cstddef>
#include <cstring>

namespace quenzel {

QuenzelConfig config;

namespace {

enum class Rule { Color, Boolean, Integer, String };

struct ParamEntry {
    const char* name;
    std::size_t field; // offset into QuenzelConfig
    Rule rule;
    void (*hook)(QuenzelPrivate* priv);
};

void color_genmap_hook(QuenzelPrivate* priv) { priv->genmap_pending = 1; }

#define QZ_FIELD(f) offsetof(QuenzelConfig, f)

// Searched in this order; the first name that matches wins.
const ParamEntry params[] = {
    {"color", QZ_FIELD(color), Rule::Color, color_genmap_hook},
    {"color_style", QZ_FIELD(color_style), Rule::String, color_genmap_hook},
    {"signal_color", QZ_FIELD(signal_color), Rule::String, nullptr},
    {"contour_lines", QZ_FIELD(contour_lines), Rule::Boolean, nullptr},
    {"hue_on_beats", QZ_FIELD(hue_on_beats), Rule::Boolean, nullptr},
    {"slow_motion", QZ_FIELD(slow_motion), Rule::Boolean, nullptr},
    {"thick_on_beats", QZ_FIELD(thick_on_beats), Rule::Boolean, nullptr},
    {"background", QZ_FIELD(background), Rule::String, nullptr},
    {"blur_style", QZ_FIELD(blur_style), Rule::String, nullptr},
    {"transition_speed", QZ_FIELD(transition_speed), Rule::String, nullptr},
    {"blur_when", QZ_FIELD(blur_when), Rule::String, nullptr},
    {"blur_stencil", QZ_FIELD(blur_stencil), Rule::String, nullptr},
    {"fade_speed", QZ_FIELD(fade_speed), Rule::String, nullptr},
    {"signal_style", QZ_FIELD(signal_style), Rule::String, nullptr},
    {"plot_style", QZ_FIELD(plot_style), Rule::String, nullptr},
    {"flash_style", QZ_FIELD(flash_style), Rule::String, nullptr},
    {"overall_effect", QZ_FIELD(overall_effect), Rule::String, nullptr},
    {"floaters", QZ_FIELD(floaters), Rule::String, nullptr},
    {"cpu_speed", QZ_FIELD(cpu_speed), Rule::String, nullptr},
    {"beat_sensitivity", QZ_FIELD(beat_sensitivity), Rule::Integer, nullptr},
    {"config_string", QZ_FIELD(config_string), Rule::String, nullptr},
    {"show_info", QZ_FIELD(show_info), Rule::String, nullptr},
    {"info_timeout", QZ_FIELD(info_timeout), Rule::Integer, nullptr},
    {"show_timestamp", QZ_FIELD(show_timestamp), Rule::Boolean, nullptr},
};

#undef QZ_FIELD

template <typename T>
T& field_of(QuenzelConfig& record, std::size_t offset)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&record) + offset);
}

void replace_string(char*& slot, const char* text)
{
    kal_mem_free(slot);
    slot = kal_strdup(text ? text : "");
}

// Every owned string field, for freeing them all at once.
char* QuenzelConfig::*const string_fields[] = {
    &QuenzelConfig::color_style,  &QuenzelConfig::fade_speed,     &QuenzelConfig::signal_color,
    &QuenzelConfig::background,   &QuenzelConfig::blur_style,     &QuenzelConfig::transition_speed,
    &QuenzelConfig::blur_when,    &QuenzelConfig::blur_stencil,   &QuenzelConfig::signal_style,
    &QuenzelConfig::plot_style,   &QuenzelConfig::flash_style,    &QuenzelConfig::overall_effect,
    &QuenzelConfig::floaters,     &QuenzelConfig::cpu_speed,      &QuenzelConfig::show_info,
};

} // namespace

void config_default(QuenzelConfig* record)
{
    record->width = 256;
    record->height = 128;
    record->color = 0x00FFFF;
    replace_string(record->color_style, "Rainbow");
    replace_string(record->fade_speed, "Medium fade");
    replace_string(record->signal_color, "Normal signal");
    record->contour_lines = 0;
    record->hue_on_beats = 0;
    replace_string(record->background, "Black bkgnd");
    replace_string(record->blur_style, "Random");
    replace_string(record->transition_speed, "Medium switch");
    replace_string(record->blur_when, "Full blur");
    replace_string(record->blur_stencil, "No stencil");
    record->slow_motion = 0;
    replace_string(record->signal_style, "Stereo spectrum");
    replace_string(record->plot_style, "Line");
    record->thick_on_beats = 1;
    replace_string(record->flash_style, "No flash");
    replace_string(record->overall_effect, "Normal effect");
    replace_string(record->floaters, "No floaters");
    replace_string(record->cpu_speed, "Fast CPU");
    replace_string(record->show_info, "Never show info");
    record->info_timeout = 4;
    record->show_timestamp = 0;
    record->beat_sensitivity = 4;
}

void config_release(QuenzelConfig* record)
{
    for (auto member : string_fields)
        kal_mem_free(record->*member);
    kal_mem_free(record->config_string);
    kal_mem_set(record, 0, sizeof *record);
}

void config_change_param(QuenzelPrivate* priv, KalParam* param)
{
    for (const ParamEntry& entry : params) {
        if (!kal_param_has_name(param, entry.name))
            continue;
        switch (entry.rule) {
        case Rule::Color: {
            const KalColor* c = kal_param_get_value_color(param);
            if (c)
                field_of<uint32_t>(config, entry.field) =
                    uint32_t(c->r) * 65536u + uint32_t(c->g) * 256u + c->b;
            break;
        }
        case Rule::Boolean: {
            int& stored = field_of<int>(config, entry.field);
            int value = kal_param_get_value_bool(param);
            if (value == 0 || value == 1)
                stored = value;
            else
                kal_param_set_value_bool(param, stored);
            break;
        }
        case Rule::Integer:
            field_of<int>(config, entry.field) = kal_param_get_value_integer(param);
            break;
        case Rule::String:
            replace_string(field_of<char*>(config, entry.field), kal_param_get_value_string(param));
            break;
        }
        if (entry.hook)
            entry.hook(priv);
        return;
    }
    kal_log(KAL_LOG_WARNING, "Unknown param '%s'", kal_param_get_name(param));
}

} // namespace quenzel
