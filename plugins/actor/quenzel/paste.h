// The configuration string: a whole look in one line of printable text, such as
// "65535RMNNNB/RaMFNN/SLYNNN" for the start settings. It holds the colour in decimal, then one
// short token per choice and Y/N per switch, in three groups separated by '/':
//   colour, colour style, fade, signal colour, contour lines, hue on beats, background /
//   blur style, transition speed, blur loop, stencil, slow motion /
//   signal style, plot style, thick on beats, flash, overall effect, floaters.
// A token is the shortest prefix of the choice's abbreviation ("Medium fade" → "M.fade",
// "Rainbow" → "Rainbow") that no earlier choice of its list shares. A label in brackets may
// come first: "[Cyan rain]65535R..." reads like "65535R...".
#pragma once

#include "config.h"

#include <string>

namespace quenzel {

// The lists the string's choices are read from, in the order their fields appear.
enum class PasteList {
    ColorStyle,
    Fade,
    SignalColor,
    Background,
    BlurStyle,
    Transition,
    BlurWhen,
    Stencil,
    SignalStyle,
    PlotStyle,
    Flash,
    Effect,
    Floaters,
};
constexpr int paste_list_count = 13;

int paste_list_size(PasteList list);
const char* paste_list_name(PasteList list, int i); // null outside 0 .. size - 1

// A choice's abbreviation: a trailing " stencil" or " flash" dropped, then a name with a space
// shortened to its first letter, '.', and its last word.
std::string paste_abbreviation(const char* name);
// The entry of list a setting's value stands for: the entry of that name, else the entry that
// behaves the same (the same first letter for settings read by their first letter, "Random
// stencil" or "Random flash" for other texts beginning "Random ", else the first entry).
int paste_entry_of(PasteList list, const char* value);
// The token written for entry i of list; it always reads back as that entry.
std::string paste_token(PasteList list, int i);
// Reads one token at *text: the entry it names (text moves past the token), or -1 when there
// is no token ('/' or the end; text unchanged) or no entry matches (text moves to the next '/'
// or the end).
int paste_read_token(PasteList list, const char** text);

// What reading a configuration string found.
struct PasteReport {
    bool colour = false; // a colour was read; without one the text is not read at all
    long unreadable = -1; // offset of the first field that could not be read, else -1
};

// Reads a configuration string into the preset record and returns it. Fields the text does not
// carry keep the values of the previous preset (the start values before the first one); an
// unreadable field leaves the rest of its group so. A text without a colour number returns the
// preset unchanged, and nothing should be applied.
QuenzelConfig* paste_parsestring(const char* text, PasteReport* report = nullptr);
// Puts the preset record back to the start values, as before the first string was read.
void paste_reset();
// The configuration string of the current settings, in a buffer the next call overwrites.
const char* paste_genstring();
// The configuration string of any settings record.
std::string paste_genstring_of(const QuenzelConfig& record);

} // namespace quenzel
