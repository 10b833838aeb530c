/*
 * Runs a show of actors that take turns on one picture and produces each frame on request. Names
 * from the command line are first checked against the plug-ins found, then the constructor loads
 * each distinct actor once, applies preset and parameters, and loads the transition. After that,
 * callers alternate between switching turns and drawing; the two share the current turn, the
 * outgoing turn and the transition's start time, so both must be given times from the same clock.
 * Resizing replaces the surfaces but keeps actors, turns and a running transition. Setup problems
 * surface as thrown errors, apart from optional actors, which are dropped with a warning.
 */
#include "show.hpp"

#include "errors.hpp"
#include "params.hpp"

#include <kaleon/gl_context.hpp>

#include <algorithm>

namespace kaleon_cli {
namespace {

std::string join(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty())
            text += ", ";
        text += item;
    }
    return text;
}

std::string size_text(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// Throws instead of returning null, so callers use the result unchecked.
KN::VideoPtr make_surface(int width, int height, KalVideoDepth depth = KAL_VIDEO_DEPTH_32BIT)
{
    KN::VideoPtr video = KN::Video::create(width, height, depth);
    if (!video)
        throw Error("cannot make a " + size_text(width, height) + " surface");
    return video;
}

} // namespace

struct Show::Performer {
    std::string name;
    KN::ActorPtr actor;
    KN::VideoPtr target; // 8 bits when the show keeps them and the actor draws at 8 bits
    KN::VideoPtr wide;   // an 8-bit target in 32 bits, made for transitions
    KalVideoDepth depth = KAL_VIDEO_DEPTH_NONE;
};

void paint_frame(const KN::Video& frame, void* pixels, int pitch, int width, int height)
{
    // Wraps the caller's memory as a surface, so the conversion or scaling below writes straight
    // into pixels and nothing has to be copied back.
    KN::VideoPtr dest = KN::Video::wrap(pixels, false, width, height, KAL_VIDEO_DEPTH_32BIT, pitch);
    if (!dest)
        throw Error("cannot show a " + size_text(width, height) + " frame");
    if (frame.get_width() == width && frame.get_height() == height)
        dest->convert_depth(frame);
    else
        dest->scale(frame, KAL_VIDEO_SCALE_NEAREST);
}

std::string depth_names(int depths)
{
    std::vector<std::string> names;
    if (depths & KAL_VIDEO_DEPTH_8BIT)
        names.push_back("8-bit");
    if (depths & KAL_VIDEO_DEPTH_16BIT)
        names.push_back("16-bit");
    if (depths & KAL_VIDEO_DEPTH_24BIT)
        names.push_back("24-bit");
    if (depths & KAL_VIDEO_DEPTH_32BIT)
        names.push_back("32-bit");
    if (depths & KAL_VIDEO_DEPTH_GL)
        names.push_back("OpenGL");
    return names.empty() ? "none" : join(names);
}

void require_gl(const std::string& name)
{
    std::string error;
    if (!KN::GLContext::available(&error))
        throw Error("actor '" + name + "' draws with OpenGL, but no OpenGL context can be made: " +
                    error);
}

std::vector<ActorChoice> resolve_actor_names(const std::string& given,
                                             const std::vector<std::string>& found)
{
    std::vector<ActorChoice> names;
    std::size_t begin = 0;
    // The <= lets an empty last item be seen. "a,b" (size 3) yields a, then b, and begin becomes
    // 4, which ends the loop; "a," (size 2) leaves begin at 2, so one more pass finds an empty
    // name and throws. An empty string is rejected the same way.
    while (begin <= given.size()) {
        std::size_t end = given.find(',', begin);
        if (end == std::string::npos)
            end = given.size();
        std::string name = given.substr(begin, end - begin);
        // For a name made of blanks alone, find_first_not_of gives npos and this erases
        // everything; on the next line npos + 1 wraps to 0, which is a valid position in the empty
        // string.
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        begin = end + 1;
        if (name.empty())
            throw UsageError("--actor: empty actor name in '" + given + "'");
        // "all" may also stand inside a list. Its names are appended without looking for
        // duplicates, so "a,all" gives a two turns, which the Show constructor maps to one
        // instance.
        if (name == "all") {
            if (found.empty())
                throw Error("no actors found (searched: " + join(KN::actor_paths()) + ")");
            for (const std::string& each : found)
                names.push_back({each, true});
        } else if (std::find(found.begin(), found.end(), name) != found.end()) {
            names.push_back({name, false});
        } else {
            throw Error("unknown actor '" + name + "'; " +
                        (found.empty() ? "no actors found (searched: " +
                                             join(KN::actor_paths()) + ")"
                                       : "actors found: " + join(found)));
        }
    }
    return names;
}

KN::MorphPtr load_transition(const std::string& name)
{
    // Looking the name up first separates a misspelt name, answered with the list of choices, from
    // a plug-in that exists but fails to load.
    const std::vector<std::string> found = KN::Morph::list();
    if (std::find(found.begin(), found.end(), name) == found.end())
        throw Error("unknown transition '" + name + "'; " +
                    (found.empty() ? "no transitions found (searched: " +
                                         join(KN::morph_paths()) + ")"
                                   : "transitions found: " + join(found) + ", or " +
                                         kNoTransition));
    std::string error;
    KN::MorphPtr morph = KN::Morph::load(name, &error);
    if (!morph)
        throw Error("cannot load transition '" + name + "': " + error);
    if (!morph->realize())
        throw Error("transition '" + name + "' failed to start");
    return morph;
}

// An 8-bit target of the actor's own depth takes its drawing as it is: the host then neither
// keeps a second surface for it nor converts every frame into 32 bits that nobody reads.
void Show::make_target(Performer& performer, const ShowSettings& settings)
{
    const bool keep = settings.keep_8bit && performer.depth == KAL_VIDEO_DEPTH_8BIT;
    performer.target = make_surface(settings.width, settings.height,
                                    keep ? KAL_VIDEO_DEPTH_8BIT : KAL_VIDEO_DEPTH_32BIT);
    // The cached 32-bit copy may have the old size after a resize; in_32_bits() makes a new one
    // when a transition next needs it.
    performer.wide.reset();
}

// A 32-bit target is returned itself, without a copy. An 8-bit one is converted again on each
// call, so call this after the actor has run for the frame; the copy's surface is reused between
// calls.
KN::VideoPtr Show::in_32_bits(Performer& performer)
{
    const KN::Video& target = *performer.target;
    if (target.get_depth() == KAL_VIDEO_DEPTH_32BIT)
        return performer.target;
    if (!performer.wide)
        performer.wide = make_surface(target.get_width(), target.get_height());
    performer.wide->convert_depth(target);
    return performer.wide;
}

// Takes an actor from its name to ready to draw: load, choose a depth, realize, attach a surface,
// negotiate, queue the parameters. It throws at the first step that fails, and the constructor
// decides whether that ends the show or merely skips the actor.
void Show::start_actor(Performer& performer, const ShowSettings& settings)
{
    const std::string& name = performer.name;
    std::string error;
    performer.actor = KN::Actor::load(name, &error);
    if (!performer.actor)
        throw Error("cannot load actor '" + name + "': " + error);

    const int supported = performer.actor->get_supported_depths();
    // Used when no depth was asked for. An actor offering 8 and 32 bits gets 32 here, while a
    // requested depth of 8 replaces it below.
    KalVideoDepth depth = kal_video_depth_get_highest(supported);
    if (settings.depth != 0) {
        depth = kal_video_depth_from_bpp(settings.depth);
        if (!(supported & depth))
            throw Error("actor '" + name + "' cannot render at depth " +
                        std::to_string(settings.depth) + " (it offers: " +
                        depth_names(supported) + ")" +
                        (supported == KAL_VIDEO_DEPTH_GL ? "; leave --depth out for it" : ""));
    }
    if (depth == KAL_VIDEO_DEPTH_NONE)
        throw Error("actor '" + name + "' offers no depth to render at");
    if (depth == KAL_VIDEO_DEPTH_GL)
        require_gl(name);
    if (!performer.actor->realize())
        throw Error("actor '" + name + "' failed to start");
    // Must be set before make_target(), which reads it to decide between an 8-bit and a 32-bit
    // surface.
    performer.depth = depth;
    make_target(performer, settings);
    performer.actor->set_video(performer.target);
    if (!performer.actor->video_negotiate(depth, false, false))
        throw Error("actor '" + name + "' cannot render at " +
                    size_text(settings.width, settings.height) + ", depth " +
                    depth_names(depth));
    // Plug-ins learn values only from parameter events, and declaring a parameter sends none.
    kal_param_list_queue_all(performer.actor->get_params());
}

// Works in an order that matters: actors first, since preset and parameters are looked up in the
// loaded instances; then the preset; then the general parameters, which overwrite the preset's
// values; and the transition last, because the mix surface depends on how many distinct actors
// remain.
Show::Show(const std::vector<ActorChoice>& sequence, const ShowSettings& settings,
           std::ostream& warnings)
    : m_settings(settings)
{
    std::vector<std::string> skipped;
    for (const ActorChoice& choice : sequence) {
        // A name that was already skipped is not loaded, or warned about, a second time.
        if (std::find(skipped.begin(), skipped.end(), choice.name) != skipped.end())
            continue;
        // Reuses the instance of a repeated name: the sequence a, b, a gives two performers and
        // the turns 0, 1, 0.
        auto it = std::find_if(m_performers.begin(), m_performers.end(),
                               [&](const Performer& p) { return p.name == choice.name; });
        if (it == m_performers.end()) {
            // Built as a local and added after it has started, so a failed actor leaves no
            // half-made entry among the performers.
            Performer performer;
            performer.name = choice.name;
            try {
                start_actor(performer, m_settings);
            } catch (const Error& e) {
                if (!choice.optional)
                    throw;
                warnings << "kaleon: warning: " << e.what() << "; skipped\n";
                skipped.push_back(choice.name);
                continue;
            }
            m_performers.push_back(std::move(performer));
            // push_back may move the vector's storage and invalidate iterators, so the position is
            // taken anew. Turns store indices for the same reason.
            it = m_performers.end() - 1;
        }
        m_turns.push_back(static_cast<std::size_t>(it - m_performers.begin()));
    }
    // Reached when every choice was skipped or the sequence was empty. Past this point there is at
    // least one turn, which switch_to() relies on for its modulo and draw() for its current turn.
    if (m_turns.empty())
        throw Error("none of the actors could be rendered");

    if (!m_settings.preset.empty()) {
        auto it = std::find_if(m_performers.begin(), m_performers.end(), [&](const Performer& p) {
            return p.name == m_settings.preset_actor;
        });
        // Also happens when the preset's actor was chosen through "all" but skipped above.
        if (it == m_performers.end())
            throw Error("the preset '" + m_settings.preset + "' is a look of '" +
                        m_settings.preset_actor + "', which is not among the actors chosen");
        for (const auto& [name, value] : m_settings.preset_params) {
            KalParam* param = kal_param_list_get(it->actor->get_params(), name.c_str());
            if (!param)
                throw Error("the preset '" + m_settings.preset + "' sets '" + name + "', which '" +
                            it->name + "' does not have");
            if (kal_param_set_from_string(param, value.c_str()) != KAL_OK)
                throw Error("the preset '" + m_settings.preset + "' gives '" + name +
                            "' the value '" + value + "': " + param_refusal_reason(param, value));
        }
    }
    // A parameter is set on each actor that has it, and it is enough that one does; if none does,
    // the error lists what every loaded actor offers.
    for (const auto& [name, value] : m_settings.params) {
        bool found = false;
        for (Performer& p : m_performers) {
            KalParam* param = kal_param_list_get(p.actor->get_params(), name.c_str());
            if (!param)
                continue;
            found = true;
            if (kal_param_set_from_string(param, value.c_str()) != KAL_OK)
                throw Error("invalid value '" + value + "' for parameter '" + name +
                            "' of actor '" + p.name + "': " + param_refusal_reason(param, value));
        }
        if (found)
            continue;
        std::string known;
        for (Performer& p : m_performers) {
            KalParamList* list = p.actor->get_params();
            std::vector<std::string> names;
            for (int i = 0; i < kal_param_list_count(list); ++i)
                names.push_back(kal_param_get_name(kal_param_list_get_nth(list, i)));
            known += "; " + p.name + " has " + (names.empty() ? "none" : join(names));
        }
        throw Error("unknown parameter '" + name + "'" + known);
    }

    // A duration of zero or less loads no transition, so switch_to() cuts and draw() never divides
    // by that duration.
    if (m_settings.transition != kNoTransition && m_settings.transition_seconds > 0) {
        m_morph = load_transition(m_settings.transition);
        make_mix();
    }
}

// Only two different instances are ever blended: with one, a surface of the show's size (33 MB
// at 3840x2160) would be made and cleared for nothing.
void Show::make_mix()
{
    // Whenever switch_to() starts a blend, its two turns have different performers, so there are
    // at least two and the mix surface exists.
    if (!m_morph || m_performers.size() < 2)
        return;
    m_mix = make_surface(m_settings.width, m_settings.height);
    m_morph->set_video(m_mix);
}

// Defined here because destroying the vector needs the complete Performer, which the header merely
// declares.
Show::~Show() = default;

bool Show::uses_gl() const
{
    // Goes by the depth chosen at start, not by what the actor could offer.
    return std::any_of(m_performers.begin(), m_performers.end(),
                       [](const Performer& p) { return p.depth == KAL_VIDEO_DEPTH_GL; });
}

Show::Performer& Show::performer(std::size_t turn)
{
    // No range check: turn must be below turns(). switch_to() wraps its argument before storing
    // it, so the stored turns meet this.
    return m_performers[m_turns[turn]];
}

KalParamList* Show::params(std::size_t turn)
{
    return performer(turn).actor->get_params();
}

const std::string& Show::name(std::size_t turn) const
{
    return m_performers[m_turns[turn]].name;
}

void Show::switch_to(std::size_t turn, double now)
{
    // Wraps around, so a caller may pass current() + 1: with 3 turns, 3 becomes 0.
    turn %= m_turns.size();
    // Asking for the current turn changes nothing, and a transition already leading to it goes on.
    if (turn == m_current)
        return;
    // The same instance on both sides would run twice a frame: cut instead.
    const bool blend = m_morph && m_turns[turn] != m_turns[m_current];
    // A switch during a transition drops the older actor: halfway from turn 0 to 1, switching to 2
    // blends 1 into 2 from the start. A cut ends a running transition as well.
    m_previous = blend ? m_current : kNone;
    m_current = turn;
    m_transition_start = now;
}

void Show::new_song(KalSongInfo* info)
{
    for (Performer& p : m_performers)
        kal_event_queue_add_newsong(p.actor->get_event_queue(), info);
}

void Show::resize(int width, int height)
{
    // Leaves early to avoid new surfaces and a renegotiation when nothing changed.
    if (width == m_settings.width && height == m_settings.height)
        return;
    m_settings.width = width;
    m_settings.height = height;
    for (Performer& p : m_performers) {
        // The order is the same as at start: new surface, attach, negotiate. The depth chosen at
        // start is kept, so a resize never changes how an actor draws.
        make_target(p, m_settings);
        p.actor->set_video(p.target);
        if (!p.actor->video_negotiate(p.depth, false, false))
            throw Error("actor '" + p.name + "' cannot render at " + size_text(width, height));
    }
    // The mix must match the new size too, as a transition in progress continues into it on the
    // next draw.
    make_mix();
}

const KN::Video& Show::draw(KN::Audio& audio, double now)
{
    Performer& incoming = performer(m_current);
    if (m_previous != kNone) {
        // With a start at 10.0 and a duration of 2 seconds, a frame at 10.5 has progress 0.25; at
        // 12.0 it reaches 1 and the transition is over.
        const double progress = (now - m_transition_start) / m_settings.transition_seconds;
        // A negative value means now lies before the start of the transition, which is then ended
        // as if complete. Either way control falls through to draw the incoming actor alone in
        // this same call.
        if (progress >= 1.0 || progress < 0.0) {
            m_previous = kNone;
        } else {
            Performer& outgoing = performer(m_previous);
            // Both actors must run before the blend, since in_32_bits() hands over whatever their
            // targets hold at that moment.
            outgoing.actor->run(audio);
            incoming.actor->run(audio);
            m_morph->set_progress(static_cast<float>(progress));
            m_morph->run(audio, in_32_bits(outgoing), in_32_bits(incoming));
            // make_mix() attached this surface to the transition, so run() has just drawn into it.
            // It has 32 bits even when both actors keep 8-bit targets.
            return *m_mix;
        }
    }
    incoming.actor->run(audio);
    return *incoming.target;
}

} // namespace kaleon_cli
