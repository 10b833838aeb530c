// Actors taking turns on one picture, joined by a transition plug-in: what both the offline
// render and the live player draw.
//
// Every distinct actor is loaded once and draws into its own 32-bit surface of the show's size.
// During a transition the outgoing and the incoming actor both keep running, and the transition
// plug-in draws the mix into a third surface.
#ifndef KALEON_TOOLS_SHOW_HPP
#define KALEON_TOOLS_SHOW_HPP

#include <kaleon/kaleon.hpp>

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kaleon_cli {

inline constexpr const char* kNoTransition = "none";

struct ShowSettings {
    int width = 640;
    int height = 400;
    int depth = 0; // 8 or 32; 0: the highest depth each actor offers
    std::vector<std::pair<std::string, std::string>> params; // applied to every actor having it
    // A saved look: its parameters go to its actor alone, before params (which win).
    std::string preset;       // the preset's name, for messages; empty: none
    std::string preset_actor;
    std::vector<std::pair<std::string, std::string>> preset_params;
    std::string transition = "slide_up";                      // or kNoTransition
    double transition_seconds = 1.0;
    // An actor drawing at 8 bits hands over its own surface (indices and palette) instead of a
    // 32-bit copy, for a caller that converts the frame straight into where it is shown.
    bool keep_8bit = false;
};

struct ActorChoice {
    std::string name;
    // Chosen through "all": when it cannot run it is skipped with a warning, not an error.
    bool optional = false;

    friend bool operator==(const ActorChoice&, const ActorChoice&) = default;
};

// "all", a name or a comma-separated list → registered names, checked against found. Throws
// Error naming an unknown actor and listing the actors found.
std::vector<ActorChoice> resolve_actor_names(const std::string& given,
                                             const std::vector<std::string>& found);

// Loads a transition plug-in by name; throws Error naming it and listing those found.
KN::MorphPtr load_transition(const std::string& name);

// Throws Error naming what is missing when no OpenGL context can be made for actor name. Asked
// before an OpenGL actor starts, so a machine without EGL gets this one message, not the
// host's log as well.
void require_gl(const std::string& name);

// "8-bit, 32-bit" for a set of KalVideoDepth flags; "none" for none.
std::string depth_names(int depths);

// Puts a frame (8 bits with its palette, or 32) into 32-bit pixels 0xAARRGGBB of width ×
// height rows pitch bytes apart: converted in row bands over the cores, and scaled (nearest)
// when the sizes differ. The same bytes as a 32-bit show surface holds for the frame.
void paint_frame(const KN::Video& frame, void* pixels, int pitch, int width, int height);

class Show {
public:
    // Loads the actors of sequence in order and the transition, and applies the parameters.
    // An actor chosen through "all" that cannot run is skipped with a warning on warnings;
    // everything else that fails throws Error naming it, before any frame is drawn.
    Show(const std::vector<ActorChoice>& sequence, const ShowSettings& settings,
         std::ostream& warnings);
    ~Show();
    Show(const Show&) = delete;
    Show& operator=(const Show&) = delete;

    // Turns in order (a name given twice takes two turns with one instance).
    std::size_t turns() const { return m_turns.size(); }
    const std::string& name(std::size_t turn) const;
    // The parameters of the actor of turn, to read and change while the show runs.
    KalParamList* params(std::size_t turn);
    std::size_t current() const { return m_current; }
    bool in_transition() const { return m_previous != kNone; }

    // Moves to turn at time now (seconds on any steady clock, the same one draw() gets):
    // through the transition when there is one, else at once.
    void switch_to(std::size_t turn, double now);
    // Queues a new-song event on every actor (each keeps its own copy).
    void new_song(KalSongInfo* info);
    // Gives every actor a surface of the new size (it hears of it as a resize event).
    void resize(int width, int height);
    // True when an actor of the show draws with OpenGL: its context stays on one thread.
    bool uses_gl() const;
    int width() const { return m_settings.width; }
    int height() const { return m_settings.height; }

    // Draws the frame at time now; the surface stays valid until the next call. 32 bits, or
    // with keep_8bit an 8-bit surface with its palette when one actor drew it at 8 bits.
    const KN::Video& draw(KN::Audio& audio, double now);

private:
    struct Performer;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    Performer& performer(std::size_t turn);
    static void start_actor(Performer& performer, const ShowSettings& settings);
    static void make_target(Performer& performer, const ShowSettings& settings);
    // The performer's frame in 32 bits, as a transition takes it.
    static KN::VideoPtr in_32_bits(Performer& performer);
    void make_mix();

    ShowSettings m_settings;
    std::vector<Performer> m_performers;
    std::vector<std::size_t> m_turns; // turn → index into m_performers
    KN::MorphPtr m_morph;
    KN::VideoPtr m_mix;
    std::size_t m_current = 0;
    std::size_t m_previous = kNone;
    double m_transition_start = 0.0;
};

} // namespace kaleon_cli

#endif
