// What `kaleon list --json` and `kaleon info NAME --json` print: the facts of the text output
// in a form editors, launchers and tests can read.
#ifndef KALEON_TOOLS_FACTS_HPP
#define KALEON_TOOLS_FACTS_HPP

#include <kaleon/kaleon.hpp>

#include <string>
#include <vector>

namespace kaleon_cli {

// One actor found by list: its descriptor, or why it cannot be loaded.
struct ListedActor {
    std::string name;
    KN::ActorPtr actor; // null when it cannot be loaded
    std::string error;
};

// {"actors": [...], "transitions": [...], "actor_paths": [...], "morph_paths": [...]}
std::string list_json(const std::vector<ListedActor>& actors,
                      const std::vector<std::string>& transitions);
// The descriptor, file, API version, depths and, for a realized actor, its parameters with
// type, default, range and choices.
std::string info_json(const std::string& name, KN::Actor& actor);

} // namespace kaleon_cli

#endif
