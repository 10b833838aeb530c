// Parameter events: each declared name updates one field of the settings record by the rule of
// its type, then runs its hook. Colour settings only mark the colour map for a rebuild, which
// the event handler does once at the end of the batch. A configuration string is applied by
// setting the host parameters it covers, so its settings arrive as ordinary events.
#include "config.h"

#include "actor_quenzel.h"
#include "paste.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace quenzel {

// The live settings, one record for the whole plug-in: config_change_param writes it, while the
// image code and paste_genstring read it directly. As a global it starts zeroed, so its strings
// are null until config_default(&config) has filled them. Code such as img_resize, which reads
// cpu_speed[0], needs that call to have come first.
QuenzelConfig config;

namespace {

// The configuration string last put into the host's "config_string" by the plug-in.
std::string mirrored;

// The last complaint about a configuration string. Every event queued before a value changed
// reads the new value, so one string can arrive several times; it is complained of once.
std::string complaint;

// format takes text first and at second; a format with a single %s leaves at unused. The finished
// message is what gets compared, so the same string with a different complaint is still logged.
void complain(const char* format, const char* text, const char* at = "")
{
    char message[600];
    // snprintf cuts the message at 599 characters, so two messages that differ only beyond that
    // point count as the same.
    std::snprintf(message, sizeof message, format, text, at);
    if (complaint == message)
        return;
    complaint = message;
    // Passed through "%s" because the message holds user text; a percent sign in it would
    // otherwise be read as a format directive.
    kal_log(KAL_LOG_WARNING, "%s", message);
}

// How a host value is read and checked before it reaches its field. ConfigString stands apart:
// besides keeping the text, it fans out into other parameters.
enum class Rule { Color, Boolean, Integer, String, ConfigString };

using Validator = bool (*)(const char* text);

// A row ties a parameter name to a field by byte offset, so one loop serves fields of different
// types. The rule must match the field's C++ type: uint32_t for Color, int for Boolean and
// Integer, char* for String. The offset carries no type, so the compiler does not notice a
// mismatch. valid is consulted under the String rule only.
struct ParamEntry {
    const char* name;
    std::size_t field; // offset into QuenzelConfig
    Validator valid;   // null: every text is taken
    Rule rule;
    // Runs once the value has been handled, even if it was refused; null when there is nothing to
    // do beyond storing.
    void (*hook)(QuenzelPrivate* priv);
};

void color_genmap_hook(QuenzelPrivate* priv) { priv->genmap_pending = 1; }

// Exact, case-sensitive match against a list that ends at its first null name. For overall_effect,
// "Bump effect" passes while "bump effect" and "Bump" are refused.
bool listed(PasteList list, const char* text)
{
    for (int i = 0; const char* name = paste_list_name(list, i); ++i)
        if (std::strcmp(name, text) == 0)
            return true;
    return false;
}

// Looser test for settings told apart by their first letter: with "FMS", both "Medium switch" and
// "Medium" pass, but "medium" does not.
bool initial_of(const char* letters, const char* text)
{
    // strchr also finds the NUL that ends letters, so without the first test an empty text would
    // be accepted.
    return text[0] != '\0' && std::strchr(letters, text[0]) != nullptr;
}

#define QZ_FIELD(f) offsetof(QuenzelConfig, f)

// Searched in this order; the first name that matches wins.
const ParamEntry params[] = {
    {"color", QZ_FIELD(color), nullptr, Rule::Color, color_genmap_hook},
    {"color_style", QZ_FIELD(color_style),
     [](const char* t) { return listed(PasteList::ColorStyle, t); }, Rule::String,
     color_genmap_hook},
    {"signal_color", QZ_FIELD(signal_color), [](const char* t) { return initial_of("CNW", t); },
     Rule::String, nullptr},
    {"contour_lines", QZ_FIELD(contour_lines), nullptr, Rule::Boolean, nullptr},
    {"hue_on_beats", QZ_FIELD(hue_on_beats), nullptr, Rule::Boolean, nullptr},
    {"slow_motion", QZ_FIELD(slow_motion), nullptr, Rule::Boolean, nullptr},
    {"thick_on_beats", QZ_FIELD(thick_on_beats), nullptr, Rule::Boolean, nullptr},
    {"background", QZ_FIELD(background), [](const char* t) { return initial_of("BCDFRSW", t); },
     Rule::String, nullptr},
    {"blur_style", QZ_FIELD(blur_style),
     [](const char* t) { return listed(PasteList::BlurStyle, t); }, Rule::String, nullptr},
    {"transition_speed", QZ_FIELD(transition_speed),
     [](const char* t) { return initial_of("FMS", t); }, Rule::String, nullptr},
    {"blur_when", QZ_FIELD(blur_when),
     [](const char* t) { return listed(PasteList::BlurWhen, t); }, Rule::String, nullptr},
    {"blur_stencil", QZ_FIELD(blur_stencil), nullptr, Rule::String, nullptr},
    {"fade_speed", QZ_FIELD(fade_speed), [](const char* t) { return initial_of("FMNS", t); },
     Rule::String, nullptr},
    {"signal_style", QZ_FIELD(signal_style),
     [](const char* t) { return initial_of("FHMOPRS", t); }, Rule::String, nullptr},
    {"plot_style", QZ_FIELD(plot_style),
     [](const char* t) { return initial_of("ADEFILMNPRS", t); }, Rule::String, nullptr},
    {"flash_style", QZ_FIELD(flash_style),
     [](const char* t) { return listed(PasteList::Flash, t); }, Rule::String, nullptr},
    {"overall_effect", QZ_FIELD(overall_effect),
     [](const char* t) { return listed(PasteList::Effect, t); }, Rule::String, nullptr},
    {"floaters", QZ_FIELD(floaters), [](const char* t) { return listed(PasteList::Floaters, t); },
     Rule::String, nullptr},
    {"cpu_speed", QZ_FIELD(cpu_speed), [](const char* t) { return initial_of("FMS", t); },
     Rule::String, nullptr},
    {"beat_sensitivity", QZ_FIELD(beat_sensitivity), nullptr, Rule::Integer, nullptr},
    {"config_string", QZ_FIELD(config_string), nullptr, Rule::ConfigString, nullptr},
    {"show_info", QZ_FIELD(show_info), [](const char* t) { return initial_of("ANT", t); },
     Rule::String, nullptr},
    {"info_timeout", QZ_FIELD(info_timeout), nullptr, Rule::Integer, nullptr},
    {"show_timestamp", QZ_FIELD(show_timestamp), nullptr, Rule::Boolean, nullptr},
};

#undef QZ_FIELD

// T must be the field's real type and offset must come from offsetof. The result is a reference
// into the record, so assigning to it, or handing it to replace_string, changes the setting
// itself.
template <typename T>
T& field_of(QuenzelConfig& record, std::size_t offset)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(&record) + offset);
}

// The old text is freed before the new one is copied, so text must not point into the string that
// slot holds. A null text is stored as an empty string.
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

// Each string goes through replace_string, which frees what the field held, so the record must be
// zeroed or already filled; leftover garbage would be freed as a pointer. The texts bypass the
// validators in params and therefore have to be spelled as the name lists spell them.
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
    // img_resize looks at the first letter: 'F' keeps the working image at surface size. On a 256
    // x 128 surface 'M' would give 128 x 128, and 'S' 128 x 64.
    replace_string(record->cpu_speed, "Fast CPU");
    replace_string(record->show_info, "Never show info");
    record->info_timeout = 4;
    record->show_timestamp = 0;
    record->beat_sensitivity = 4;
}

// A new string field must be added to string_fields, or its text leaks here. Afterwards the
// strings are null, so the record needs config_default before its settings are read again.
void config_release(QuenzelConfig* record)
{
    for (auto member : string_fields)
        kal_mem_free(record->*member);
    // Freed separately because string_fields leaves it out.
    kal_mem_free(record->config_string);
    // Has to come last, since it wipes the pointers the frees above depend on. It also lets
    // config_default refill the record without freeing the old texts twice.
    kal_mem_set(record, 0, sizeof *record);
}

// Finds the row for the parameter, lets its rule store or refuse the value, then runs the hook.
// The breaks below leave just the switch, so the hook is still reached after a refusal.
void config_change_param(QuenzelPrivate* priv, KalParam* param)
{
    for (const ParamEntry& entry : params) {
        if (!kal_param_has_name(param, entry.name))
            continue;
        switch (entry.rule) {
        case Rule::Color: {
            const KalColor* c = kal_param_get_value_color(param);
            // Without a colour from the host the old one stays. Otherwise the channels are packed
            // as 0xRRGGBB: red 0, green 255, blue 255 gives 65280 + 255 = 65535, which is
            // 0x00FFFF.
            if (c)
                field_of<uint32_t>(config, entry.field) =
                    uint32_t(c->r) * 65536u + uint32_t(c->g) * 256u + c->b;
            break;
        }
        case Rule::Boolean: {
            int& stored = field_of<int>(config, entry.field);
            int value = kal_param_get_value_bool(param);
            // Anything but 0 or 1 is refused, and the host gets the stored value back.
            if (value == 0 || value == 1)
                stored = value;
            else
                kal_param_set_value_bool(param, stored);
            break;
        }
        case Rule::Integer:
            field_of<int>(config, entry.field) = kal_param_get_value_integer(param);
            break;
        case Rule::String: {
            char*& stored = field_of<char*>(config, entry.field);
            const char* text = kal_param_get_value_string(param);
            // Null is treated as empty text, so the validators and the log call get a real string.
            if (!text)
                text = "";
            // A refused text goes back to the host, so it shows the value still in force.
            if (entry.valid && !entry.valid(text)) {
                kal_log(KAL_LOG_WARNING, "%s '%s' is not one of its choices; it stays '%s'",
                        entry.name, text, stored ? stored : "");
                kal_param_set_value_string(param, stored ? stored : "");
            } else {
                replace_string(stored, text);
            }
            break;
        }
        case Rule::ConfigString: {
            // The text is kept even if it turns out to be unreadable. Null from the host becomes
            // an empty string, which the comparison and the parser below can take.
            replace_string(config.config_string, kal_param_get_value_string(param));
            const char* text = config.config_string;
            // The string the plug-in last mirrored comes back as an event of its own; the
            // settings it shows are in force already. It is not read at all: applying it would
            // undo changes made since, and reading it would make it the preset that a short
            // string returns to.
            if (mirrored == text)
                break;
            PasteReport report;
            const QuenzelConfig* preset = paste_parsestring(text, &report);
            if (!report.colour) {
                // A string of nothing but white space is passed over without a warning.
                if (text[std::strspn(text, " \t\n\r")] != '\0')
                    complain("Config string '%s' does not begin with a colour number; nothing "
                             "applied",
                             text);
                break;
            }
            // A partly readable string is still applied. The message quotes up to 16 characters
            // from the first place that could not be read.
            if (report.unreadable >= 0)
                complain("Config string '%s': cannot read '%.16s'; the rest of that group is "
                         "left as it was",
                         text, text + report.unreadable);
            else
                complaint.clear();
            // This changes host parameters, not config; the settings come into force through later
            // calls of config_change_param.
            _config_load_preset(priv, preset);
            break;
        }
        }
        if (entry.hook)
            entry.hook(priv);
        // Leaving here means that the message below is reached only when no row matched.
        return;
    }
    // The place named is the one this message has always carried, not this build's path.
    _kn_log(KAL_LOG_WARNING, "plugins/actor/quenzel/config", 698, "config_change_param",
            "Unknown param '%s'", kal_param_get_name(param));
}

// Covers exactly the settings in the fields table of paste.cpp, plus the colour. cpu_speed,
// show_info and beat_sensitivity, among others, are not in the string and stay untouched. A
// setting added to the string needs a line here and a row in params. Parameters the host lacks are
// skipped.
void _config_load_preset(QuenzelPrivate* priv, const QuenzelConfig* preset)
{
    if (!priv->plugin)
        return;
    KalParamList* list = kal_plugin_get_params(priv->plugin);
    auto lookup = [list](const char* name) { return kal_param_list_get(list, name); };

    if (KalParam* p = lookup("color")) {
        const KalColor* c = kal_param_get_value_color(p);
        const uint32_t now = c ? uint32_t(c->r) * 65536u + uint32_t(c->g) * 256u + c->b : 0;
        // now is 0 when the host has no colour, which equals black, so the null test is needed for
        // a black preset to be set.
        if (!c || now != preset->color) {
            KalColor colour;
            // Undoes the packing: the casts keep the low 8 bits, so 0x00FFFF splits into 0, 255
            // and 255.
            kal_color_set(&colour, uint8_t(preset->color >> 16), uint8_t(preset->color >> 8),
                          uint8_t(preset->color));
            kal_param_set_value_color(p, &colour);
        }
    }
    // Sets the parameter only if the text differs, which avoids needless change events. A null
    // preset text is skipped; a host parameter without text is set.
    auto text = [&](const char* name, const char* value) {
        KalParam* p = lookup(name);
        const char* now = p ? kal_param_get_value_string(p) : nullptr;
        if (p && value && (!now || std::strcmp(now, value) != 0))
            kal_param_set_value_string(p, value);
    };
    auto boolean = [&](const char* name, int value) {
        KalParam* p = lookup(name);
        if (p && kal_param_get_value_bool(p) != value)
            kal_param_set_value_bool(p, value);
    };
    text("color_style", preset->color_style);
    text("fade_speed", preset->fade_speed);
    text("signal_color", preset->signal_color);
    boolean("contour_lines", preset->contour_lines);
    boolean("hue_on_beats", preset->hue_on_beats);
    text("background", preset->background);
    text("blur_style", preset->blur_style);
    text("transition_speed", preset->transition_speed);
    text("blur_when", preset->blur_when);
    text("blur_stencil", preset->blur_stencil);
    boolean("slow_motion", preset->slow_motion);
    text("signal_style", preset->signal_style);
    text("plot_style", preset->plot_style);
    boolean("thick_on_beats", preset->thick_on_beats);
    text("flash_style", preset->flash_style);
    text("overall_effect", preset->overall_effect);
    text("floaters", preset->floaters);
}

// Called after settings have changed, it keeps the shown string in step with config.
void config_string_genstring(QuenzelPrivate* priv)
{
    if (!priv->plugin)
        return;
    KalParam* p = kal_param_list_get(kal_plugin_get_params(priv->plugin), "config_string");
    if (!p)
        return;
    const char* now = kal_param_get_value_string(p);
    // Recorded before the parameter is set, so that config_change_param recognises the resulting
    // event and drops it. The assignment also copies the text out of paste_genstring's shared
    // buffer.
    mirrored = paste_genstring();
    if (!now || mirrored != now)
        kal_param_set_value_string(p, mirrored.c_str());
}

} // namespace quenzel
