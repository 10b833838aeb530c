/*
 * Puts plug-in parameters into words: type, default, range, choices, and the reason a value was
 * refused. The texts are built from what the host's kal_param functions report.
 * param_refusal_reason() does not set anything; it is given a text that was already refused and
 * tests it from the general to the particular: choices, form, size of the type, then range.
 */
#include "params.hpp"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace kaleon_cli {
namespace {

// Whole numbers in full, others in the shortest form that reads back the same.
std::string number_text(double value)
{
    char text[64];
    // 3.0 gives "3" and 0.25 gives "0.25". The 1e15 bound keeps the cast to long long in range.
    // to_chars adds no terminator, so the length comes from result.ptr.
    const auto result = std::abs(value) < 1e15 && value == std::floor(value)
                            ? std::to_chars(text, text + sizeof text, static_cast<long long>(value))
                            : std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

bool read_number(const std::string& text, double& value)
{
    std::istringstream in(text);
    in >> value;
    // The whole text has to be a number: reading "12x" stops at the x, before the end, and is
    // refused.
    return !in.fail() && in.eof() && std::isfinite(value);
}

} // namespace

std::string param_type_name(int type)
{
    switch (type) {
    case KAL_PARAM_TYPE_BOOL:
        return "boolean";
    case KAL_PARAM_TYPE_INTEGER:
        return "integer";
    case KAL_PARAM_TYPE_FLOAT:
    case KAL_PARAM_TYPE_DOUBLE:
        return "number";
    case KAL_PARAM_TYPE_COLOR:
        return "colour";
    case KAL_PARAM_TYPE_STRING:
        return "string";
    default:
        return "value";
    }
}

std::string param_default_text(const KalParam* param)
{
    char text[512] = "";
    kal_param_default_to_string(param, text, sizeof text);
    switch (kal_param_get_type(param)) {
    case KAL_PARAM_TYPE_FLOAT: {
        // Read back as a float, not a double, so that to_chars finds the shortest text for a
        // float: 0.100000001 becomes "0.1".
        const float value = std::strtof(text, nullptr);
        char shortest[64];
        const auto result = std::to_chars(shortest, shortest + sizeof shortest, value);
        return std::string(shortest, result.ptr);
    }
    case KAL_PARAM_TYPE_STRING: {
        // Appended rather than "\"" + std::string: GCC 12 at -O3 warns falsely (-Wrestrict).
        std::string quoted(1, '"');
        quoted += text;
        quoted += '"';
        return quoted;
    }
    default:
        return text;
    }
}

std::string param_range_text(const KalParam* param)
{
    double lower = 0, upper = 0;
    if (!kal_param_get_range(param, &lower, &upper))
        return "";
    // An upper limit of INT_MAX or beyond stands for an open end, so 0 to INT_MAX reads "0 or
    // more".
    if (upper >= INT_MAX)
        return number_text(lower) + " or more";
    if (lower <= INT_MIN)
        return number_text(upper) + " or less";
    return number_text(lower) + " to " + number_text(upper);
}

std::vector<std::string> param_choices(const KalParam* param)
{
    std::vector<std::string> choices;
    for (int i = 0; i < kal_param_get_choice_count(param); ++i)
        choices.emplace_back(kal_param_get_choice(param, i));
    return choices;
}

std::string param_refusal_reason(const KalParam* param, const std::string& text)
{
    const int type = kal_param_get_type(param);
    double number = 0;
    // Choices come before the type, since listing them tells the user more than the expected form
    // would.
    if (const std::vector<std::string> choices = param_choices(param); !choices.empty()) {
        std::string list;
        for (const std::string& choice : choices)
            list += (list.empty() ? "" : ", ") + choice;
        return "not one of its choices: " + list;
    }
    switch (type) {
    case KAL_PARAM_TYPE_BOOL:
        return "expected true or false (also yes/no, on/off, 1/0)";
    case KAL_PARAM_TYPE_COLOR:
        return "expected a colour as #rrggbb or r,g,b";
    case KAL_PARAM_TYPE_INTEGER:
        // Integers are read as double so that 3.5 and 99999999999 get different answers: the first
        // is "not an integer", the second passes here and is found too large below.
        if (!read_number(text, number) || number != std::floor(number))
            return "not an integer";
        break;
    case KAL_PARAM_TYPE_FLOAT:
    case KAL_PARAM_TYPE_DOUBLE:
        if (!read_number(text, number))
            return "not a number";
        break;
    default:
        return "refused by the actor";
    }
    if (type == KAL_PARAM_TYPE_INTEGER && (number < INT_MIN || number > INT_MAX))
        return "too large for an integer";
    if (type == KAL_PARAM_TYPE_FLOAT && std::abs(number) > std::numeric_limits<float>::max())
        return "too large for a number";
    double lower = 0, upper = 0;
    if (kal_param_get_range(param, &lower, &upper) && (number < lower || number > upper))
        return "out of range (" + param_range_text(param) + ")";
    // Reached when the text has the right form and fits the type and range, yet the host said no.
    return "refused by the actor";
}

} // namespace kaleon_cli
