// Plug-in parameters as the command shows and sets them.
#ifndef KALEON_TOOLS_PARAMS_HPP
#define KALEON_TOOLS_PARAMS_HPP

#include <kaleon/kaleon.h>

#include <string>
#include <vector>

namespace kaleon_cli {

// "boolean", "integer", "number", "colour" or "string".
std::string param_type_name(int type);
// The default as a user would type it: floats in their shortest exact form, strings quoted.
std::string param_default_text(const KalParam* param);
// "0 to 10", "0 or more", or "" when the parameter has no range.
std::string param_range_text(const KalParam* param);
// The values a parameter with a choice validator takes, in declaration order; else empty.
std::vector<std::string> param_choices(const KalParam* param);
// Why the host refused text for param, as precisely as can be told from outside: the text is
// not of the parameter's type, or out of its range.
std::string param_refusal_reason(const KalParam* param, const std::string& text);

} // namespace kaleon_cli

#endif
