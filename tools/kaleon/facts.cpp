/*
 * Builds JSON documents from actor descriptors and parameters. list_json and info_json share
 * descriptor(), so an actor has the same basic fields in both; info_json then adds the longer
 * texts and one object per parameter. The json type keeps its keys sorted, so the printed order is
 * alphabetical whatever the order of the assignments here.
 */
#include "facts.hpp"

#include "params.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace kaleon_cli {
namespace {

using nlohmann::json;

// A null pointer must not reach the json string constructor, which would read through it; it
// becomes JSON null, so the key stays present.
json text_or_null(const char* text)
{
    return text ? json(text) : json(nullptr);
}

json depth_list(int depths)
{
    // Starts as an array, so that no matching flag gives [] and not null. The entries are strings
    // because "gl" is no number: the flags for 8 and 32 bits give ["8", "32"].
    json list = json::array();
    for (const auto& [flag, bits] : {std::pair{KAL_VIDEO_DEPTH_8BIT, "8"},
                                     std::pair{KAL_VIDEO_DEPTH_16BIT, "16"},
                                     std::pair{KAL_VIDEO_DEPTH_24BIT, "24"},
                                     std::pair{KAL_VIDEO_DEPTH_32BIT, "32"},
                                     std::pair{KAL_VIDEO_DEPTH_GL, "gl"}})
        if (depths & flag)
            list.push_back(bits);
    return list;
}

// The descriptor's facts shared by list and info.
json descriptor(const std::string& name, KN::Actor& actor)
{
    const KalPluginInfo& info = actor.get_info();
    return {{"name", name},
            {"display_name", text_or_null(info.display_name)},
            {"version", text_or_null(info.version)},
            {"short_description", text_or_null(info.short_description)},
            {"path", actor.get_path()},
            // The loader accepts no other interface version.
            {"api_version", KAL_PLUGIN_API_VERSION},
            {"depths", depth_list(actor.get_supported_depths())}};
}

// The default in its own JSON type: booleans, numbers, "#rrggbb" colours, strings.
json default_value(const KalParam* param)
{
    // The default is fetched as text for every type and parsed back by type below, so "true"
    // becomes true and "12" becomes the number 12.
    char text[512] = "";
    kal_param_default_to_string(param, text, sizeof text);
    switch (kal_param_get_type(param)) {
    case KAL_PARAM_TYPE_BOOL:
        return std::string(text) == "true";
    case KAL_PARAM_TYPE_INTEGER:
        return std::strtoll(text, nullptr, 10);
    case KAL_PARAM_TYPE_FLOAT:
        return std::strtof(text, nullptr);
    case KAL_PARAM_TYPE_DOUBLE:
        return std::strtod(text, nullptr);
    default:
        return text;
    }
}

json parameter(const KalParam* param)
{
    // A braced list whose elements are all pairs starting with a string becomes a JSON object; one
    // element of another form would turn the whole into an array.
    json p = {{"name", text_or_null(kal_param_get_name(param))},
              {"type", param_type_name(kal_param_get_type(param))},
              {"description", text_or_null(kal_param_get_description(param))},
              {"default", default_value(param)}};
    double lower = 0, upper = 0;
    // The range and choices keys are left out when there is nothing to tell, so a reader must test
    // for them.
    if (kal_param_get_range(param, &lower, &upper))
        p["range"] = {{"lower", lower}, {"upper", upper}};
    if (const std::vector<std::string> choices = param_choices(param); !choices.empty())
        p["choices"] = choices;
    return p;
}

} // namespace

std::string list_json(const std::vector<ListedActor>& actors,
                      const std::vector<std::string>& transitions)
{
    json list = json::array();
    // An actor that could not be loaded stays in the list with just its name and error, and the
    // others are still described.
    for (const ListedActor& listed : actors)
        list.push_back(listed.actor ? descriptor(listed.name, *listed.actor)
                                    : json{{"name", listed.name}, {"error", listed.error}});
    const json result = {{"actors", list},
                         {"transitions", transitions},
                         {"actor_paths", KN::actor_paths()},
                         {"morph_paths", KN::morph_paths()}};
    // Texts from actors may hold invalid UTF-8, on which dump() throws by default; with replace,
    // the bad bytes become U+FFFD.
    return result.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string info_json(const std::string& name, KN::Actor& actor)
{
    const KalPluginInfo& info = actor.get_info();
    json result = descriptor(name, actor);
    result["author"] = text_or_null(info.author);
    result["license"] = text_or_null(info.license);
    result["long_description"] = text_or_null(info.long_description);
    json params = json::array();
    KalParamList* list = actor.get_params();
    for (int i = 0; i < kal_param_list_count(list); ++i)
        params.push_back(parameter(kal_param_list_get_nth(list, i)));
    result["parameters"] = params;
    return result.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace kaleon_cli
