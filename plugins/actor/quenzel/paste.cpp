// Writing and reading the configuration string.
#include "paste.h"

#include "bitmap.h"
#include "blur.h"
#include "color.h"
#include "render.h"

#include <kaleon/kaleon.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quenzel {
namespace {

// The order in these four tables matters: entry 0 is what paste_entry_of falls back to, so an
// unknown fade counts as "No fade". Within each table the first letters differ, which lets
// paste_token write an entry as one letter.
const char* const fades[] = {"No fade", "Slow fade", "Medium fade", "Fast fade"};
const char* const signal_colors[] = {"Normal signal", "White signal", "Cycling signal"};
const char* const transitions[] = {"Slow switch", "Medium switch", "Fast switch"};
const char* const effects[] = {"Normal effect", "Bump effect", "Anti-fade effect",
                               "Ripple effect"};

// Null outside the table is the end mark that the loops over paste_list_name wait for; fades has
// four names, so index 4 gives null.
template <std::size_t N>
const char* pick(const char* const (&names)[N], int i)
{
    return i >= 0 && i < int(N) ? names[i] : nullptr;
}

enum class Kind { Name, Flag, Separator };

// One step of the string. The same table drives paste_parsestring and paste_genstring_of, so both
// directions agree on the order. Name uses list and text, Flag uses flag, and Separator uses
// neither.
struct Field {
    Kind kind;
    PasteList list;
    char* QuenzelConfig::*text;
    int QuenzelConfig::*flag;
};

constexpr Field name(PasteList list, char* QuenzelConfig::*text)
{
    return {Kind::Name, list, text, nullptr};
}
constexpr Field flag(int QuenzelConfig::*member)
{
    // The list is just filler here, as it is for separator; neither kind looks at it.
    return {Kind::Flag, PasteList::ColorStyle, nullptr, member};
}
constexpr Field separator{Kind::Separator, PasteList::ColorStyle, nullptr, nullptr};

// Everything after the colour, in the order of the string.
constexpr Field fields[] = {
    name(PasteList::ColorStyle, &QuenzelConfig::color_style),
    name(PasteList::Fade, &QuenzelConfig::fade_speed),
    name(PasteList::SignalColor, &QuenzelConfig::signal_color),
    flag(&QuenzelConfig::contour_lines),
    flag(&QuenzelConfig::hue_on_beats),
    name(PasteList::Background, &QuenzelConfig::background),
    separator,
    name(PasteList::BlurStyle, &QuenzelConfig::blur_style),
    name(PasteList::Transition, &QuenzelConfig::transition_speed),
    name(PasteList::BlurWhen, &QuenzelConfig::blur_when),
    name(PasteList::Stencil, &QuenzelConfig::blur_stencil),
    flag(&QuenzelConfig::slow_motion),
    separator,
    name(PasteList::SignalStyle, &QuenzelConfig::signal_style),
    name(PasteList::PlotStyle, &QuenzelConfig::plot_style),
    flag(&QuenzelConfig::thick_on_beats),
    name(PasteList::Flash, &QuenzelConfig::flash_style),
    name(PasteList::Effect, &QuenzelConfig::overall_effect),
    name(PasteList::Floaters, &QuenzelConfig::floaters),
};

// The preset record: owns copies of its texts, like the settings record, for as long as the
// library is loaded.
QuenzelConfig preset;
// False while preset is still zeroed. The first parse then calls paste_reset, so callers need no
// set-up of their own.
bool preset_ready;

// Its destructor frees the preset's texts at unload, and does nothing if no preset was ever built.
struct PresetRelease {
    ~PresetRelease()
    {
        if (preset_ready)
            config_release(&preset);
    }
} preset_release;

// The copy is needed because config_release frees the preset's texts; a pointer straight into a
// name list must not end up there. text must not be null.
void replace_text(char*& slot, const char* text)
{
    kal_mem_free(slot);
    slot = kal_strdup(text);
}

// Stops on the slash, not after it. The remaining fields of the group then see '/' and keep their
// values, and the separator step consumes it.
const char* next_group(const char* p)
{
    const char* slash = std::strchr(p, '/');
    return slash ? slash : p + std::strlen(p);
}

int find_name(PasteList list, const char* value)
{
    for (int i = 0; const char* n = paste_list_name(list, i); ++i)
        if (std::strcmp(n, value) == 0)
            return i;
    return -1;
}

// Whether token, read on its own, names entry i.
bool reads_as(PasteList list, const std::string& token, int i)
{
    const char* p = token.c_str();
    // The end test makes sure the whole token was consumed, not just a readable beginning.
    return paste_read_token(list, &p) == i && *p == '\0';
}

} // namespace

// Gives the lists one shared interface: names are numbered from 0 without gaps, and null marks the
// end. Validation, reading and writing all go through it.
const char* paste_list_name(PasteList list, int i)
{
    switch (list) {
    case PasteList::ColorStyle: return color_name(i);
    case PasteList::Fade: return pick(fades, i);
    case PasteList::SignalColor: return pick(signal_colors, i);
    case PasteList::Background: return color_background_name(i);
    case PasteList::BlurStyle: return blur_name(i);
    case PasteList::Transition: return pick(transitions, i);
    case PasteList::BlurWhen: return blur_when_name(i);
    case PasteList::Stencil: return bitmap_stencil_name(i);
    // A negative index has to be caught before the conversion, which would turn -1 into a huge
    // number.
    case PasteList::SignalStyle: return i >= 0 ? signal_style_name(unsigned(i)) : nullptr;
    case PasteList::PlotStyle: return i >= 0 ? render_plotname(unsigned(i)) : nullptr;
    case PasteList::Flash: return bitmap_flash_name(i);
    case PasteList::Effect: return pick(effects, i);
    case PasteList::Floaters: return floaters_name(i);
    }
    return nullptr;
}

int paste_list_size(PasteList list)
{
    int n = 0;
    while (paste_list_name(list, n))
        ++n;
    return n;
}

// Drops a closing " stencil" or " flash", then shortens what has several words to its first
// letter, a dot and the last word. "Medium fade" becomes "M.fade", "No flash" becomes "No", and
// "Rainbow" stays whole.
std::string paste_abbreviation(const char* name)
{
    std::string s = name;
    for (const char* word : {" stencil", " flash"}) {
        const std::size_t n = std::strlen(word);
        if (s.size() >= n && s.compare(s.size() - n, n, word) == 0) {
            s.erase(s.size() - n);
            break;
        }
    }
    const std::size_t space = s.rfind(' ');
    if (space == std::string::npos)
        return s;
    return s.substr(0, 1) + "." + s.substr(space + 1);
}

// Maps a stored text to a list index, even if the text is null or not in the list, so that the
// writer has an entry to write.
int paste_entry_of(PasteList list, const char* value)
{
    if (!value)
        value = "";
    // An exact match goes first, because several names may share the first letter that the default
    // case below goes by.
    const int exact = find_name(list, value);
    if (exact >= 0)
        return exact;
    switch (list) {
    case PasteList::Stencil:
        // A picture named by its flash name acts as that picture's stencil.
        for (int i = 1; i <= bitmap_count; ++i)
            if (std::strcmp(bitmap_flash_name(i), value) == 0)
                return i;
        // "Random flash" held as a stencil thus counts as "Random stencil"; other unknown texts
        // give entry 0.
        return std::strncmp(value, "Random ", 7) == 0 ? find_name(list, "Random stencil") : 0;
    case PasteList::Flash:
        return std::strncmp(value, "Random ", 7) == 0 ? find_name(list, "Random flash") : 0;
    case PasteList::ColorStyle:
    case PasteList::BlurStyle:
    case PasteList::Effect:
        // An unknown colour style dims, an unknown motion is "Simple", an unknown effect is
        // the normal one: all the first entry.
        return 0;
    // "Fast" as a fade gives index 3 through its 'F'. An empty text matches no first letter and
    // gives 0.
    default:
        // The other settings are read by their first letter.
        for (int i = 0; const char* n = paste_list_name(list, i); ++i)
            if (n[0] == value[0])
                return i;
        return 0;
    }
}

// Finds a short text that paste_read_token turns back into entry i. The result depends on the
// entries before i, so reordering a list can change the strings written.
std::string paste_token(PasteList list, int i)
{
    const char* name = paste_list_name(list, i);
    if (!name)
        return "";
    const std::string own = paste_abbreviation(name);
    // Long enough to differ from every abbreviation before the first one equal to this one.
    std::size_t length = 1;
    // Earlier entries are enough, since the reader takes the first match. If "Wind" came before
    // "Wave", they would share one letter, d would be 1 and the token "Wa".
    for (int j = 0; j < i; ++j) {
        const std::string other = paste_abbreviation(paste_list_name(list, j));
        if (other == own)
            break;
        std::size_t d = 0;
        while (d < own.size() && d < other.size() && own[d] == other[d])
            ++d;
        length = std::max(length, d + 1);
    }
    std::string token = own.substr(0, length);
    if (reads_as(list, token, i))
        return token;
    // Two entries share an abbreviation ("Reduced blur" and "Random blur" are both "R.blur"):
    // the later one is written as a prefix of its full name that no abbreviation begins with.
    for (std::size_t n = 1; n <= std::strlen(name); ++n) {
        // The reader ends a token at the first character that is not a lower-case letter, so a
        // longer prefix could not be read back whole.
        if (n > 1 && !std::islower(static_cast<unsigned char>(name[n - 1])))
            break;
        const std::string prefix(name, n);
        if (reads_as(list, prefix, i))
            return prefix;
    }
    return token;
}

// Takes one character, an optional dot and the lower-case letters after it, so tokens need no
// separator: in "MNNN" the first token is "M". At a slash or the end it returns -1 without moving.
// An unknown token also returns -1, but skips to the next group, and the caller tells the two
// apart by that.
int paste_read_token(PasteList list, const char** text)
{
    const char* p = *text;
    if (*p == '\0' || *p == '/')
        return -1;
    const char* q = p + 1;
    if (*q == '.')
        ++q;
    while (*q >= 'a' && *q <= 'z')
        ++q;
    const std::size_t length = std::size_t(q - p);
    int found = -1;
    for (int i = 0; const char* n = paste_list_name(list, i); ++i) {
        const std::string abbreviation = paste_abbreviation(n);
        if (abbreviation.compare(0, length, p, length) == 0 && abbreviation.size() >= length) {
            found = i;
            break;
        }
    }
    // Tokens written for entries whose abbreviation an earlier entry shares.
    for (int i = 0; found < 0 && paste_list_name(list, i); ++i)
        if (std::strncmp(paste_list_name(list, i), p, length) == 0)
            found = i;
    *text = found >= 0 ? q : next_group(p);
    return found;
}

// Puts the preset back to the defaults, so that the next string does not build on earlier ones.
void paste_reset()
{
    if (preset_ready)
        config_release(&preset);
    config_default(&preset);
    preset_ready = true;
}

// Reads onto the preset left by the previous call: fields that are absent or unreadable keep their
// values. "255" alone changes just the colour. The returned record belongs to this code and
// changes with the next call.
QuenzelConfig* paste_parsestring(const char* text, PasteReport* report)
{
    PasteReport ignored;
    if (!report)
        report = &ignored;
    *report = PasteReport();
    if (!preset_ready)
        paste_reset();
    if (!text)
        return &preset;

    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // A leading part in square brackets is skipped; without the closing bracket nothing is read.
    if (*p == '[') {
        const char* close = std::strchr(p, ']');
        if (!close)
            return &preset;
        p = close + 1;
    }
    char* end = nullptr;
    // strtol stops at the first character that is no digit, which is where the colour style
    // begins. With no number at all, the preset is left alone and report->colour stays false.
    const long colour = std::strtol(p, &end, 10);
    if (end == p)
        return &preset;
    // Only 24 bits name a colour; anything above them would never match a host colour.
    preset.color = uint32_t(colour) & 0xFFFFFFu;
    report->colour = true;
    p = end;
    // Keeps the first trouble spot only, as an offset into text that the caller can quote from.
    auto unreadable = [&](const char* at) {
        if (report->unreadable < 0)
            report->unreadable = long(at - text);
    };

    for (const Field& f : fields) {
        switch (f.kind) {
        case Kind::Name: {
            const char* at = p;
            const int i = paste_read_token(f.list, &p);
            if (i >= 0)
                replace_text(preset.*f.text, paste_list_name(f.list, i));
            else if (p != at)
                unreadable(at);
            break;
        }
        case Kind::Flag:
            if (*p == 'Y' || *p == 'N') {
                preset.*f.flag = *p++ == 'Y';
            } else if (*p != '/' && *p != '\0') {
                unreadable(p);
                p = next_group(p);
            }
            break;
        case Kind::Separator:
            if (*p == '/')
                ++p;
            else if (*p != '\0') {
                unreadable(p);
                p = next_group(p);
                if (*p == '/')
                    ++p;
            }
            break;
        }
    }
    return &preset;
}

// Writes the colour in decimal, then the fields in table order. "Medium fade", "Normal signal" and
// two flags that are off come out as "MNNN".
std::string paste_genstring_of(const QuenzelConfig& record)
{
    std::string s = std::to_string(record.color);
    for (const Field& f : fields) {
        switch (f.kind) {
        case Kind::Name: s += paste_token(f.list, paste_entry_of(f.list, record.*f.text)); break;
        case Kind::Flag: s += record.*f.flag ? 'Y' : 'N'; break;
        case Kind::Separator: s += '/'; break;
        }
    }
    return s;
}

// The buffer is shared between calls, so the result must be copied before the next one;
// config_string_genstring does so.
const char* paste_genstring()
{
    static char buffer[128];
    const std::string s = paste_genstring_of(config);
    std::snprintf(buffer, sizeof buffer, "%s", s.c_str());
    return buffer;
}

} // namespace quenzel
