/*
 * Implements typed parameters and exposes them through a C interface, where most entry points
 * check for null before forwarding to the C++ objects. A new value, whether typed or parsed from
 * text, goes through a setter that checks the type, asks the validator, stores the value if it
 * differs and then queues the parameter on its list's event queue. A refused value leaves the old
 * one in place and queues nothing. Validators belong to their parameter and parameters to their
 * list, so the pointers that lookups return are borrowed. A parameter has to be in a list that has
 * a queue before its changes produce events.
 */
#include "param/param.hpp"

#include "event/event_queue.hpp"

#include <kaleon/kaleon.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace KN {

// Leaves the kind at its default, which is the range kind. Both bounds are inclusive, so 0 to 10
// accepts 0 and 10. The caller owns the result until a Param takes it over.
ParamValidator* ParamValidator::range(int type, double lower, double upper)
{
    auto* v = new ParamValidator();
    v->m_type = type;
    v->m_lower = lower;
    v->m_upper = upper;
    return v;
}

// The user data pointer is stored as it is and not freed here, so whatever it points to has to
// stay valid for as long as the validator can be asked.
ParamValidator* ParamValidator::function(KalParamValidateFunc func, void* user_data)
{
    auto* v = new ParamValidator();
    v->m_kind = Kind::function;
    v->m_func = func;
    v->m_user_data = user_data;
    return v;
}

ParamValidator* ParamValidator::choices(std::vector<std::string> texts)
{
    auto* v = new ParamValidator();
    v->m_kind = Kind::choices;
    v->m_choices = std::move(texts);
    return v;
}

// The type tells how the untyped pointer is read, so it must match what value really points to; a
// mismatch would read the wrong bytes. The setters guarantee this by passing their own type and a
// local of that type.
bool ParamValidator::accepts(int type, const void* value) const
{
    if (m_kind == Kind::function)
        return m_func(type, value, m_user_data) != 0;
    if (m_kind == Kind::choices) {
        // Only text has choices; a choice list on another type refuses nothing.
        if (type != KAL_PARAM_TYPE_STRING)
            return true;
        const char* text = static_cast<const char*>(value);
        // Compares whole strings, case included: with the choices "low" and "high", "Low" is
        // refused.
        return std::find(m_choices.begin(), m_choices.end(), text) != m_choices.end();
    }
    // The numeric types are widened to double so that one comparison serves them all; an int
    // converts without loss.
    double v;
    switch (type) {
    case KAL_PARAM_TYPE_BOOL:
    case KAL_PARAM_TYPE_INTEGER:
        v = *static_cast<const int*>(value);
        break;
    case KAL_PARAM_TYPE_FLOAT:
        v = *static_cast<const float*>(value);
        break;
    case KAL_PARAM_TYPE_DOUBLE:
        v = *static_cast<const double*>(value);
        break;
    default:
        return true; // a range says nothing about colours or strings
    }
    return v >= m_lower && v <= m_upper; // NaN fails both
}

Param::Param(const char* name, const char* description, int type, const void* default_value,
             ParamValidator* validator)
    : m_name(name ? name : ""), m_description(description ? description : ""), m_type(type),
      m_validator(validator)
{
    // Only the member of ParamValue that belongs to the type is filled. The others keep their zero
    // or empty initial values, and the setters preserve this because each one refuses foreign
    // types.
    switch (type) {
    case KAL_PARAM_TYPE_BOOL:
        // Bool and integer defaults travel inside the pointer itself instead of behind it: a
        // default of 5 is passed as the integer 5 cast to a pointer. Dereferencing it here would
        // be an error. The remaining types pass the address of their value, and null there means
        // zero or empty.
        m_default.integer = reinterpret_cast<intptr_t>(default_value) != 0;
        break;
    case KAL_PARAM_TYPE_INTEGER:
        m_default.integer = static_cast<int>(reinterpret_cast<intptr_t>(default_value));
        break;
    case KAL_PARAM_TYPE_FLOAT:
        m_default.number = default_value ? *static_cast<const float*>(default_value) : 0.0f;
        break;
    case KAL_PARAM_TYPE_DOUBLE:
        m_default.number = default_value ? *static_cast<const double*>(default_value) : 0.0;
        break;
    case KAL_PARAM_TYPE_COLOR:
        if (default_value)
            m_default.color = *static_cast<const KalColor*>(default_value);
        break;
    case KAL_PARAM_TYPE_STRING:
        m_default.text = default_value ? static_cast<const char*>(default_value) : "";
        break;
    default:
        break;
    }
    // The current value starts as a copy of the default, set directly and not through a setter, so
    // no event is queued.
    m_value = m_default;
}

Param::~Param() = default;

// Called by the setters after the new value is stored. A parameter without a list, or whose list
// has no queue, still changes its value but nobody is notified.
void Param::changed()
{
    if (m_list && m_list->queue())
        m_list->queue()->add_param(this);
}

int Param::set_integer(int value)
{
    if (m_type != KAL_PARAM_TYPE_BOOL && m_type != KAL_PARAM_TYPE_INTEGER)
        return KAL_ERROR_INVALID;
    // Normalised before validation and comparison, so a bool is stored as 0 or 1. Setting 7 on a
    // bool that holds 1 becomes 1 and counts as no change.
    if (m_type == KAL_PARAM_TYPE_BOOL)
        value = value != 0;
    // The validator runs before the store, so a callback that reads the parameter still sees the
    // old value.
    if (m_validator && !m_validator->accepts(m_type, &value))
        return KAL_ERROR_INVALID;
    if (value != m_value.integer) {
        m_value.integer = value;
        changed();
    }
    return KAL_OK;
}

int Param::set_number(double value)
{
    // A number beyond a float (1e39 read from text) or NaN would reach the plug-in and spoil
    // every value it derives from it.
    if (m_type == KAL_PARAM_TYPE_FLOAT) {
        float f = static_cast<float>(value);
        if (!std::isfinite(f))
            return KAL_ERROR_INVALID;
        if (m_validator && !m_validator->accepts(m_type, &f))
            return KAL_ERROR_INVALID;
        // Stores the value rounded to float precision, so the comparison below is made against
        // what was stored last time. Setting 0.1 twice gives 0.10000000149 both times and queues
        // one event, not two.
        value = f;
    } else if (m_type == KAL_PARAM_TYPE_DOUBLE) {
        if (!std::isfinite(value))
            return KAL_ERROR_INVALID;
        if (m_validator && !m_validator->accepts(m_type, &value))
            return KAL_ERROR_INVALID;
    } else {
        return KAL_ERROR_INVALID;
    }
    // Bitwise comparison so that -0 → +0 counts as a change.
    if (std::memcmp(&value, &m_value.number, sizeof value) != 0) {
        m_value.number = value;
        changed();
    }
    return KAL_OK;
}

// The comparison covers all bytes of the colour, so a change of alpha alone also queues an event.
int Param::set_color(const KalColor& value)
{
    if (m_type != KAL_PARAM_TYPE_COLOR)
        return KAL_ERROR_INVALID;
    KalColor c = value;
    if (m_validator && !m_validator->accepts(m_type, &c))
        return KAL_ERROR_INVALID;
    if (std::memcmp(&c, &m_value.color, sizeof c) != 0) {
        m_value.color = c;
        changed();
    }
    return KAL_OK;
}

int Param::set_text(const char* value)
{
    if (m_type != KAL_PARAM_TYPE_STRING)
        return KAL_ERROR_INVALID;
    // Null is treated as empty text before the validator sees it, so a choice list that lacks ""
    // refuses null as well.
    if (!value)
        value = "";
    if (m_validator && !m_validator->accepts(m_type, value))
        return KAL_ERROR_INVALID;
    if (m_value.text != value) {
        m_value.text = value;
        changed();
    }
    return KAL_OK;
}

// A duplicate name only causes a warning; the parameter is still appended, so it counts in count()
// and can be reached through nth().
void ParamList::add(Param* param)
{
    if (!param)
        return;
    if (get(param->name().c_str()))
        kal_log(KAL_LOG_WARNING, "parameter '%s' is declared twice; the first one is used",
                param->name().c_str());
    // Links the parameter back to this list, through which changed() finds the queue. Values set
    // before this point queue nothing.
    param->set_list(this);
    m_params.emplace_back(param);
}

// Walks the list in declaration order and returns the first match, or null if there is none. The
// list keeps ownership of the result.
Param* ParamList::get(const char* name) const
{
    if (!name)
        return nullptr;
    for (const auto& p : m_params)
        if (p->name() == name)
            return p.get();
    return nullptr;
}

Param* ParamList::nth(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return m_params[static_cast<size_t>(index)].get();
}

} // namespace KN

namespace {

// Accepts a whole decimal number with optional blanks around it: "42 " gives 42, while "42px" and
// "" are refused. out is written only on success.
bool parse_int(const char* text, int& out)
{
    // strtol reports overflow through errno but does not clear it on success, so an older error
    // would otherwise look like a failure of this call.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Where long has 64 bits, 3000000000 parses without an error yet does not fit an int, hence
    // the explicit limits.
    if (end == text || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    out = static_cast<int>(v);
    return true;
}

// Follows the same scheme as parse_int. The finite check is needed because strtod itself accepts
// words such as "inf" and "nan".
bool parse_double(const char* text, double& out)
{
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || errno == ERANGE || !std::isfinite(v))
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    out = v;
    return true;
}

// Matches the whole text without regard to case and trims nothing: "YES" gives 1, but " yes" and
// "2" are refused.
bool parse_bool(const char* text, int& out)
{
    static const char* const truths[] = {"true", "yes", "on", "1"};
    static const char* const lies[] = {"false", "no", "off", "0"};
    for (const char* t : truths)
        if (strcasecmp(text, t) == 0) {
            out = 1;
            return true;
        }
    for (const char* f : lies)
        if (strcasecmp(text, f) == 0) {
            out = 0;
            return true;
        }
    return false;
}

// Returns 0 to 15, or -1 for any other character, which lets the caller test for failure by sign.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "#rrggbb" or "r,g,b" (each 0..255).
bool parse_color(const char* text, KalColor& out)
{
    if (text[0] == '#') {
        // The exact length is checked first, so the loop's indices 1 to 6 all lie inside the text.
        // For "#1a2b3c" the first pair gives 1 * 16 + 10 = 26.
        if (std::strlen(text) != 7)
            return false;
        uint8_t bytes[3];
        for (int i = 0; i < 3; ++i) {
            int hi = hex_digit(text[1 + 2 * i]);
            int lo = hex_digit(text[2 + 2 * i]);
            if (hi < 0 || lo < 0)
                return false;
            bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
        }
        out = KalColor{bytes[0], bytes[1], bytes[2], 0};
        return true;
    }
    int v[3];
    const char* p = text;
    for (int i = 0; i < 3; ++i) {
        while (*p == ' ')
            ++p;
        // Insists on a digit because strtol would also take a sign or skip other white space.
        // "+5,0,0" is refused here.
        if (*p < '0' || *p > '9')
            return false;
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (n < 0 || n > 255)
            return false;
        v[i] = static_cast<int>(n);
        p = end;
        while (*p == ' ')
            ++p;
        // Only the first two numbers need a comma after them, so "1,2" fails on the missing comma
        // and "1,2,3,4" fails on the end check after the loop.
        if (i < 2) {
            if (*p != ',')
                return false;
            ++p;
        }
    }
    if (*p != '\0')
        return false;
    out = KalColor{static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                   static_cast<uint8_t>(v[2]), 0};
    return true;
}

int format_value(const KN::Param* param, const KN::ParamValue& v, char* out, size_t size)
{
    if (!param || !out || size == 0)
        return KAL_ERROR_NULL;
    int n = 0;
    switch (param->type()) {
    case KAL_PARAM_TYPE_BOOL:
        n = std::snprintf(out, size, "%s", v.integer ? "true" : "false");
        break;
    case KAL_PARAM_TYPE_INTEGER:
        n = std::snprintf(out, size, "%d", v.integer);
        break;
    case KAL_PARAM_TYPE_FLOAT:
        // Nine significant digits are enough for a float to survive the trip to text and back, and
        // seventeen are enough for a double. The float nearest 0.1 is written as 0.100000001.
        n = std::snprintf(out, size, "%.9g", v.number);
        break;
    case KAL_PARAM_TYPE_DOUBLE:
        n = std::snprintf(out, size, "%.17g", v.number);
        break;
    case KAL_PARAM_TYPE_COLOR:
        n = std::snprintf(out, size, "#%02x%02x%02x", v.color.r, v.color.g, v.color.b);
        break;
    case KAL_PARAM_TYPE_STRING:
        n = std::snprintf(out, size, "%s", v.text.c_str());
        break;
    default:
        out[0] = '\0';
        return KAL_ERROR_INVALID;
    }
    // A truncated text is still terminated, but the caller learns it is incomplete.
    return n >= 0 && static_cast<size_t>(n) < size ? KAL_OK : KAL_ERROR_INVALID;
}

} // namespace

extern "C" {

// Takes ownership of the validator even when it refuses, so the caller must not use or free it
// after the call. The type check relies on the type constants lying between bool and string.
KalParam* kal_param_new(const char* name, const char* description, int type,
                        const void* default_value, KalParamValidator* validator)
{
    if (!name || !*name || type < KAL_PARAM_TYPE_BOOL || type > KAL_PARAM_TYPE_STRING) {
        kal_log(KAL_LOG_WARNING, "refusing parameter '%s' of type %d", name ? name : "(null)",
                type);
        delete validator;
        return nullptr;
    }
    return new KN::Param(name, description, type, default_value, validator);
}

KalParamValidator* kal_param_in_range(int type, double lower, double upper)
{
    return KN::ParamValidator::range(type, lower, upper);
}

// Copies the texts, so the caller's array may go away afterwards. A single null entry rejects the
// whole list instead of being skipped.
KalParamValidator* kal_param_in_choices(const char* const* choices, int count)
{
    if (!choices || count < 1)
        return nullptr;
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        if (!choices[i]) {
            kal_log(KAL_LOG_WARNING, "choice %d of %d is NULL; no choice validator made", i, count);
            return nullptr;
        }
        texts.emplace_back(choices[i]);
    }
    return KN::ParamValidator::choices(std::move(texts));
}

KalParamValidator* kal_param_validator_new(KalParamValidateFunc func, void* user_data)
{
    if (!func)
        return nullptr;
    return KN::ParamValidator::function(func, user_data);
}

// The arguments must end with a null pointer, since that is the only thing that stops the loop;
// the first null ends it, and whatever follows is not read.
int kal_param_list_add_many(KalParamList* list, ...)
{
    if (!list)
        return KAL_ERROR_NULL;
    va_list args;
    va_start(args, list);
    while (KalParam* param = va_arg(args, KalParam*))
        list->add(param);
    va_end(args);
    return KAL_OK;
}

int kal_param_list_add(KalParamList* list, KalParam* param)
{
    if (!list || !param)
        return KAL_ERROR_NULL;
    list->add(param);
    return KAL_OK;
}

KalParam* kal_param_list_get(KalParamList* list, const char* name)
{
    return list ? list->get(name) : nullptr;
}

int kal_param_list_count(const KalParamList* list)
{
    return list ? list->count() : 0;
}

KalParam* kal_param_list_get_nth(KalParamList* list, int index)
{
    return list ? list->nth(index) : nullptr;
}

// Lets the front end hand every declared value to a plug-in once after realize: initial values
// produce no events by themselves.
int kal_param_list_queue_all(KalParamList* list)
{
    if (!list)
        return KAL_ERROR_NULL;
    if (!list->queue())
        return KAL_ERROR_INVALID;
    // Goes through the queue directly instead of a setter, because a setter would drop a value
    // that has not changed. Events are added in declaration order.
    for (int i = 0; i < list->count(); ++i)
        list->queue()->add_param(list->nth(i));
    return KAL_OK;
}

int kal_param_has_name(const KalParam* param, const char* name)
{
    return param && name && param->name() == name;
}

const char* kal_param_get_name(const KalParam* param)
{
    return param ? param->name().c_str() : nullptr;
}

const char* kal_param_get_description(const KalParam* param)
{
    return param ? param->description().c_str() : nullptr;
}

int kal_param_get_type(const KalParam* param)
{
    return param ? param->type() : KAL_PARAM_TYPE_NONE;
}

// Also works on an integer parameter, where nonzero reads as 1. The value getters do not check the
// type: another type's parameter yields the untouched zero or empty member.
int kal_param_get_value_bool(const KalParam* param)
{
    return param ? param->value().integer != 0 : 0;
}

int kal_param_get_value_integer(const KalParam* param)
{
    return param ? param->value().integer : 0;
}

float kal_param_get_value_float(const KalParam* param)
{
    return param ? static_cast<float>(param->value().number) : 0.0f;
}

// The pointer refers to the stored string, so it is good only until the text changes or the
// parameter is destroyed. Copy it to keep it longer.
const char* kal_param_get_value_string(const KalParam* param)
{
    return param ? param->value().text.c_str() : nullptr;
}

const KalColor* kal_param_get_value_color(const KalParam* param)
{
    return param ? &param->value().color : nullptr;
}

int kal_param_set_value_bool(KalParam* param, int value)
{
    if (!param)
        return KAL_ERROR_NULL;
    // The type is checked here because set_integer takes both bools and integers and would
    // otherwise turn an integer parameter's value into whatever was passed.
    return param->type() == KAL_PARAM_TYPE_BOOL ? param->set_integer(value) : KAL_ERROR_INVALID;
}

int kal_param_set_value_integer(KalParam* param, int value)
{
    if (!param)
        return KAL_ERROR_NULL;
    return param->type() == KAL_PARAM_TYPE_INTEGER ? param->set_integer(value)
                                                   : KAL_ERROR_INVALID;
}

// Accepts double parameters too, since set_number handles both types; the value then has only
// float precision.
int kal_param_set_value_float(KalParam* param, float value)
{
    if (!param)
        return KAL_ERROR_NULL;
    return param->set_number(value);
}

int kal_param_set_value_string(KalParam* param, const char* value)
{
    if (!param)
        return KAL_ERROR_NULL;
    return param->set_text(value);
}

int kal_param_set_value_color(KalParam* param, const KalColor* value)
{
    if (!param || !value)
        return KAL_ERROR_NULL;
    return param->set_color(*value);
}

// Parses according to the parameter's type and then uses the ordinary setters, so validators and
// change events apply as for typed values. Text that does not parse leaves the value alone.
int kal_param_set_from_string(KalParam* param, const char* text)
{
    if (!param || !text)
        return KAL_ERROR_NULL;
    switch (param->type()) {
    case KAL_PARAM_TYPE_BOOL: {
        int v;
        return parse_bool(text, v) ? param->set_integer(v) : KAL_ERROR_INVALID;
    }
    case KAL_PARAM_TYPE_INTEGER: {
        int v;
        return parse_int(text, v) ? param->set_integer(v) : KAL_ERROR_INVALID;
    }
    case KAL_PARAM_TYPE_FLOAT:
    case KAL_PARAM_TYPE_DOUBLE: {
        double v;
        return parse_double(text, v) ? param->set_number(v) : KAL_ERROR_INVALID;
    }
    case KAL_PARAM_TYPE_COLOR: {
        KalColor c;
        if (!parse_color(text, c))
            return KAL_ERROR_INVALID;
        c.a = param->value().color.a; // the text gives no alpha; keep the current one
        return param->set_color(c);
    }
    case KAL_PARAM_TYPE_STRING:
        return param->set_text(text);
    default:
        return KAL_ERROR_INVALID;
    }
}

int kal_param_value_to_string(const KalParam* param, char* out, size_t size)
{
    // The conditional yields a temporary ParamValue that lives until format_value returns. For a
    // null parameter it is just a filler, and format_value reports the null itself.
    return format_value(param, param ? param->value() : KN::ParamValue{}, out, size);
}

int kal_param_default_to_string(const KalParam* param, char* out, size_t size)
{
    return format_value(param, param ? param->default_value() : KN::ParamValue{}, out, size);
}

int kal_param_get_choice_count(const KalParam* param)
{
    if (!param || !param->validator())
        return 0;
    return static_cast<int>(param->validator()->choice_texts().size());
}

const char* kal_param_get_choice(const KalParam* param, int index)
{
    // A null parameter or one without choices has a count of 0, so every index is refused and the
    // validator below is never reached through null.
    if (index < 0 || index >= kal_param_get_choice_count(param))
        return nullptr;
    return param->validator()->choice_texts()[static_cast<size_t>(index)].c_str();
}

// Returns 1 only for a range validator; otherwise returns 0 and leaves both outputs untouched.
// Either output may be null if the caller wants just one bound.
int kal_param_get_range(const KalParam* param, double* lower, double* upper)
{
    if (!param || !param->validator() || !param->validator()->is_range())
        return 0;
    if (lower)
        *lower = param->validator()->lower();
    if (upper)
        *upper = param->validator()->upper();
    return 1;
}

} // extern "C"
