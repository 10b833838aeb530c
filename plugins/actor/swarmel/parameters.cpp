// The effect-parameter file: its reader, the effect list and the random switch between effects.
#include "epic.h"
#include "etoile.h"
#include "text.h"

#include <kaleon/kaleon.h>
#include <kaleon/kaleon.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <locale.h>

namespace swarmel {

std::vector<EffectRecord> ps;
EffectRecord p_parsed;
EffectRecord p;
int lasti = -1;
int newconfig = 1;
int IKnowAboutConfigFile;

namespace {

// The names of the list are released when the library unloads (or the program ends).
struct ReleaseAtUnload {
    ~ReleaseAtUnload()
    {
        free_parameters();
        kal_mem_free(p_parsed.name);
        p_parsed.name = nullptr;
    }
} release_at_unload;

const char* const curtitle = "Revedod";

enum ParamType { INT = 0, STRING = 1, FLOAT = 2, CHAR = 3 };

struct ParamEntry {
    const char* key;
    int type;
    void* destination;
};

const ParamEntry pp[] = {
    {"name", STRING, &p_parsed.name},
    {"key", CHAR, &p_parsed.key},
    {"mode", INT, &p_parsed.mode},
    {"k", FLOAT, &p_parsed.k},
    {"d0min", FLOAT, &p_parsed.d0min},
    {"d1", FLOAT, &p_parsed.d1},
    {"ag", FLOAT, &p_parsed.ag},
    {"agnumparts", INT, &p_parsed.agnumparts},
    {"antigorder", INT, &p_parsed.antigorder},
    {"maxantig", FLOAT, &p_parsed.maxantig},
    {"noagexplosion", INT, &p_parsed.noagexplosion},
    {"swarmpart", FLOAT, &p_parsed.swarmpart},
    {"swarmpartk", INT, &p_parsed.swarmpartk},
    {"velocity", FLOAT, &p_parsed.velocity},
    {"numfrq", INT, &p_parsed.numfrq},
    {"visc", FLOAT, &p_parsed.visc},
    {"rotspeed1", FLOAT, &p_parsed.rotspeed1},
    {"rotspeed2", FLOAT, &p_parsed.rotspeed2},
    {"strombo", FLOAT, &p_parsed.strombo},
    {"numpart", INT, &p_parsed.numpart},
    {"size", FLOAT, &p_parsed.size},
    {"sizeloudness", FLOAT, &p_parsed.sizeloudness},
    {"chance", INT, &p_parsed.chance},
    {"duration_f", INT, &p_parsed.duration_f},
    {"duration_b", INT, &p_parsed.duration_b},
    {"MaxParticles", INT, &ptsNumMax},
    {"IKnowAboutConfigFile", INT, &IKnowAboutConfigFile},
};
const int numpp = int(sizeof pp / sizeof pp[0]);

// Words end at a blank, a tab, a newline or the end of the line.
bool ends_word(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\0'; }

// Splits one line into its words; a line holds at most 1023 characters, so at most 512 words.
std::vector<std::string> split_words(const char* line)
{
    std::vector<std::string> words;
    const char* s = line;
    while (*s) {
        while (*s == ' ' || *s == '\t')
            ++s;
        if (!*s)
            break;
        const char* start = s;
        while (!ends_word(*s))
            ++s;
        words.emplace_back(start, s);
        if (*s == '\n')
            ++s;
    }
    return words;
}

void set_name(char*& field, const char* value)
{
    char* copy = value ? kal_strdup(value) : nullptr;
    kal_mem_free(field);
    field = copy;
}

// Reads "key word value" starting at words[first]; false: an unknown key followed by "=".
bool assign(const std::vector<std::string>& words, size_t first)
{
    if (first >= words.size())
        return true;
    const std::string& key = words[first];
    const std::string second = first + 1 < words.size() ? words[first + 1] : std::string();
    const std::string value = first + 2 < words.size() ? words[first + 2] : std::string();
    for (int e = 0; e < numpp; ++e) {
        if (key != pp[e].key)
            continue;
        switch (pp[e].type) {
        case INT: {
            errno = 0;
            char* end = nullptr;
            const long v = std::strtol(value.c_str(), &end, 10);
            // An unreadable value leaves the field as it was; one beyond an int is held to it.
            if (end != value.c_str())
                *static_cast<int*>(pp[e].destination) =
                    int(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
            break;
        }
        case STRING:
            set_name(*static_cast<char**>(pp[e].destination), value.c_str());
            break;
        case FLOAT:
            *static_cast<float*>(pp[e].destination) = std::strtof(value.c_str(), nullptr);
            break;
        case CHAR:
            *static_cast<char*>(pp[e].destination) = value.empty() ? '\0' : value[0];
            break;
        }
        return true;
    }
    return second.empty() || second[0] != '=';
}

EffectRecord copy_record(const EffectRecord& r)
{
    EffectRecord copy = r;
    copy.name = r.name ? kal_strdup(r.name) : nullptr;
    return copy;
}

// One line as fgets with a 1024-byte buffer gives it: up to and including the newline, at most
// 1023 characters; the text ends at a NUL byte read into it, as a C string does.
size_t next_line(const char* text, size_t size, size_t pos, std::string& line)
{
    size_t end = pos;
    while (end < size && end - pos < 1023 && text[end] != '\n')
        ++end;
    if (end < size && end - pos < 1023 && text[end] == '\n')
        ++end;
    line.assign(text + pos, end - pos);
    line.resize(std::strlen(line.c_str()));
    return end;
}

locale_t c_numeric_locale()
{
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return c;
}

} // namespace

void free_parameters()
{
    for (EffectRecord& r : ps)
        kal_mem_free(r.name);
    ps.clear();
    // The current effect borrowed its name from the list.
    p.name = nullptr;
}

int parse_parameters(const char* text, size_t size, const char** reason)
{
    // Numbers are read in the "C" locale whatever the user's is; the previous one comes back.
    const locale_t previous = uselocale(c_numeric_locale());
    free_parameters();
    set_name(p_parsed.name, nullptr);
    bool in_block = false;
    *reason = nullptr;
    std::string line;
    for (size_t pos = 0; pos < size && !*reason;) {
        pos = next_line(text, size, pos, line);
        const std::vector<std::string> words = split_words(line.c_str());
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string second = words.size() > 1 ? words[1] : std::string();
        if (!in_block && words[0] == "Begin") {
            if (second != "Effect") {
                *reason = "unknown Begin";
                break;
            }
            in_block = true;
            set_name(p_parsed.name, nullptr);
            size_t key = 2;
            if (words.size() > 3 && words[2] == "inherits") {
                for (const EffectRecord& r : ps) {
                    if (r.name && words[3] == r.name) {
                        char* old = p_parsed.name;
                        p_parsed = copy_record(r);
                        kal_mem_free(old);
                        break;
                    }
                }
                key = 3;
            }
            if (!assign(words, key))
                *reason = "unknown parameter";
        } else if (words[0] == "End") {
            if (second == "Effect" && in_block) {
                if (!p_parsed.name) {
                    *reason = "no name for this effect";
                    break;
                }
                ps.push_back(copy_record(p_parsed));
                in_block = false;
            }
        } else if (!assign(words, 0)) {
            *reason = "unknown parameter";
        }
    }
    if (!*reason && in_block)
        *reason = " missing End Effect";
    uselocale(previous);
    return *reason ? 0 : 1;
}

int load_parameters_text(const char* text, size_t size)
{
    const char* reason = nullptr;
    if (!parse_parameters(text, size, &reason)) {
        kal_log(KAL_LOG_CRITICAL, "Failed to load parameters from file: %s", reason);
        return 0;
    }
    newconfig = 1;
    if (!hasallocated)
        allocParts();
    changep();
    return 1;
}

int load_parameters(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return 0;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return 0;
    return load_parameters_text(text.data(), text.size());
}

void init_parameters()
{
    if (!load_parameters(std::string(kal_get_actor_data_dir("swarmel")) + "/swarmel.conf"))
        kal_log(KAL_LOG_CRITICAL, "Failed to load config file");
}

namespace {

// The entry the random walk lands on. Negative chances count as 0. A draw that passes the
// last entry (the spare slot of the total, or a list whose chances are all 0) takes the last
// entry with a chance, or any entry at random when none has one.
int choose_effect()
{
    const int nump = int(ps.size());
    long long total = 1;
    int last_with_chance = -1;
    for (int i = 0; i < nump; ++i) {
        if (ps[i].chance > 0) {
            total += ps[i].chance;
            last_with_chance = i;
        }
    }
    KN::RandomContext& rng = KN::System::get_rng();
    long long r = (long long)(rng.get_int() % (unsigned long long)total);
    for (int i = 0; i < nump; ++i) {
        r -= ps[i].chance > 0 ? ps[i].chance : 0;
        if (r < 0)
            return i;
    }
    if (last_with_chance >= 0)
        return last_with_chance;
    return int(rng.get_int() % unsigned(nump));
}

} // namespace

int particles_for(const EffectRecord& effect)
{
    return std::max(0, std::min({ptsNumMax, effect.numpart, particle_capacity()}));
}

int repulsions_for(const EffectRecord& effect) { return std::min(effect.agnumparts, effect.numpart); }

void changep()
{
    // An empty list (nothing read yet, or a file without effects) keeps the current effect.
    if (ps.empty())
        return;
    const int i = choose_effect();
    p = ps[size_t(i)];
    // The fresh copy keeps the hold on repulsions too: unheld, a file's agnumparts of millions
    // would stall every frame once the same effect is drawn again.
    p.agnumparts = repulsions_for(p);
    if (newconfig == 0 && i == lasti)
        return;
    lasti = i;
    newconfig = 0;
    ptsNum = particles_for(p);
    const std::string dir = kal_get_actor_data_dir("swarmel");
    switch (p.mode) {
    case 2:
        build_cross();
        break;
    case 3:
        loadepic(dir + "/dance.epic");
        break;
    case 4:
        loadepic(dir + "/holvex.epic");
        break;
    case 5:
        loadString(curtitle);
        break;
    default:
        break;
    }
}

const char* current_effect_name() { return p.name ? p.name : ""; }

} // namespace swarmel
