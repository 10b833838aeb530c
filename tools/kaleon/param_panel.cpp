/*
 * Reads and steps an actor's parameters through the host's kal_param functions, and lays them out
 * as text for the on-screen panel. param_value_text() is the common source of the value text,
 * shortened for panel_lines() and left whole for param_values(), whose pairs are meant for saving.
 * step_param() works out the next value from type and range and reports whether the host accepted
 * it.
 */
#include "param_panel.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kaleon_cli {

namespace {

constexpr double kRangeSteps = 20.0;  // steps across a parameter's whole range
constexpr double kUnrangedStep = 0.1; // relative step of a number without a range
constexpr std::size_t kShownValueLength = 32;

} // namespace

std::string param_value_text(const KalParam* param)
{
    char text[4096] = "";
    kal_param_value_to_string(param, text, sizeof text);
    return text;
}

bool step_param(KalParam* param, int direction)
{
    double lower = 0, upper = 0;
    // A range whose ends are equal or reversed counts as none; std::clamp needs lower to be no
    // greater than upper.
    const bool ranged = kal_param_get_range(param, &lower, &upper) && upper > lower;
    const auto clamp = [&](double value) {
        return ranged ? std::clamp(value, lower, upper) : value;
    };
    switch (kal_param_get_type(param)) {
    case KAL_PARAM_TYPE_BOOL:
        return kal_param_set_value_bool(param, !kal_param_get_value_bool(param)) == KAL_OK;
    case KAL_PARAM_TYPE_INTEGER: {
        // An open-ended range (0 or more) steps by one.
        const bool finite = ranged && upper < INT_MAX && lower > INT_MIN;
        // A range of 0 to 100 gives steps of 5. For 0 to 4 the twentieth rounds to 0, and the
        // minimum of 1 keeps the key working.
        const double step = finite ? std::max(1.0, std::round((upper - lower) / kRangeSteps)) : 1.0;
        const double value = clamp(kal_param_get_value_integer(param) + direction * step);
        return kal_param_set_value_integer(param, static_cast<int>(value)) == KAL_OK;
    }
    case KAL_PARAM_TYPE_FLOAT:
    case KAL_PARAM_TYPE_DOUBLE: {
        const double current = kal_param_get_value_float(param);
        const bool finite = ranged && upper < 1e30 && lower > -1e30;
        // Without a finite range, 50 moves by 5, while 0 moves by 0.1: the minimum lets a value
        // leave zero.
        const double step = finite ? (upper - lower) / kRangeSteps
                                   : std::max(kUnrangedStep, std::abs(current) * kUnrangedStep);
        const double value = clamp(current + direction * step);
        return kal_param_set_value_float(param, static_cast<float>(value)) == KAL_OK;
    }
    default:
        return false;
    }
}

std::vector<std::pair<std::string, std::string>> param_values(KalParamList* list)
{
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < kal_param_list_count(list); ++i) {
        const KalParam* param = kal_param_list_get_nth(list, i);
        values.emplace_back(kal_param_get_name(param), param_value_text(param));
    }
    return values;
}

std::vector<std::string> panel_lines(const std::string& actor, KalParamList* list, int picked)
{
    std::vector<std::string> lines{actor + " parameters: [ ] pick, - = step, w save, e close"};
    const int count = kal_param_list_count(list);
    if (count == 0)
        lines.push_back("  (none)");
    for (int i = 0; i < count; ++i) {
        const KalParam* param = kal_param_list_get_nth(list, i);
        std::string value = param_value_text(param);
        // A cut value shows its first 32 bytes and three dots.
        if (value.size() > kShownValueLength)
            value = value.substr(0, kShownValueLength) + "...";
        lines.push_back(std::string(i == picked ? "> " : "  ") + kal_param_get_name(param) +
                        " = " + value);
    }
    return lines;
}

} // namespace kaleon_cli
