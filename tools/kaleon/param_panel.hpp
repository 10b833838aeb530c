// The player's parameter panel: the current actor's parameters with their values, one picked,
// stepped by keys. A step sets the parameter through the host, which queues the parameter event
// that hands the plug-in its new value at once.
#ifndef KALEON_TOOLS_PARAM_PANEL_HPP
#define KALEON_TOOLS_PARAM_PANEL_HPP

#include <kaleon/kaleon.h>

#include <string>
#include <utility>
#include <vector>

namespace kaleon_cli {

// The current value as text (the form -p and presets take).
std::string param_value_text(const KalParam* param);

// Moves param one step in direction (+1 or -1): a boolean toggles, an integer moves by 1 (or a
// twentieth of its range when that is larger), a number by a twentieth of its range (a tenth of
// its size without one), kept inside the range. Colours and strings have no steps: false.
bool step_param(KalParam* param, int direction);

// Every parameter of list with its current value, in declaration order: a look to save.
std::vector<std::pair<std::string, std::string>> param_values(KalParamList* list);

// The panel's lines: a heading with the keys, then "name = value" per parameter, the picked one
// marked with '>'.
std::vector<std::string> panel_lines(const std::string& actor, KalParamList* list, int picked);

} // namespace kaleon_cli

#endif
