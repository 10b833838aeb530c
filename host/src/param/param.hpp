// Typed plug-in parameters, their validators and the per-instance parameter list.
#ifndef KALEON_HOST_PARAM_HPP
#define KALEON_HOST_PARAM_HPP

#include <kaleon/kaleon.h>

#include <memory>
#include <string>
#include <vector>

namespace KN {

class ParamValidator {
public:
    static ParamValidator* range(int type, double lower, double upper);
    static ParamValidator* function(KalParamValidateFunc func, void* user_data);
    static ParamValidator* choices(std::vector<std::string> texts);
    // value: int* (bool, integer), float*, double*, KalColor* or const char*.
    bool accepts(int type, const void* value) const;
    bool is_range() const { return m_kind == Kind::range; }
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    // The allowed texts of a choice validator, in declaration order; empty for other kinds.
    const std::vector<std::string>& choice_texts() const { return m_choices; }

private:
    enum class Kind { range, function, choices };
    ParamValidator() = default;
    Kind m_kind = Kind::range;
    int m_type = KAL_PARAM_TYPE_NONE;
    double m_lower = 0.0;
    double m_upper = 0.0;
    KalParamValidateFunc m_func = nullptr;
    void* m_user_data = nullptr;
    std::vector<std::string> m_choices;
};

// One value of any parameter type.
struct ParamValue {
    int integer = 0; // bool and integer
    double number = 0.0; // float and double
    KalColor color{0, 0, 0, 0};
    std::string text;
};

class Param {
public:
    Param(const char* name, const char* description, int type, const void* default_value,
          ParamValidator* validator);
    ~Param();
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    const std::string& name() const { return m_name; }
    const std::string& description() const { return m_description; }
    int type() const { return m_type; }
    const ParamValue& value() const { return m_value; }
    const ParamValue& default_value() const { return m_default; }
    const ParamValidator* validator() const { return m_validator.get(); }
    void set_list(ParamList* list) { m_list = list; }

    // Checks the candidate against the validator, stores it and queues an event when changed.
    int set_integer(int value);  // bool and integer
    int set_number(double value); // float and double
    int set_color(const KalColor& value);
    int set_text(const char* value);

private:
    void changed();
    std::string m_name;
    std::string m_description;
    int m_type;
    ParamValue m_value;
    ParamValue m_default;
    std::unique_ptr<ParamValidator> m_validator;
    ParamList* m_list = nullptr;
};

class ParamList {
public:
    explicit ParamList(EventQueue* queue = nullptr) : m_queue(queue) {}
    ParamList(const ParamList&) = delete;
    ParamList& operator=(const ParamList&) = delete;

    // Takes ownership. A second parameter of an existing name is kept (the plug-in may hold it)
    // but lookups by name find the first.
    void add(Param* param);
    Param* get(const char* name) const;
    Param* nth(int index) const;
    int count() const { return static_cast<int>(m_params.size()); }
    EventQueue* queue() const { return m_queue; }
    void set_queue(EventQueue* queue) { m_queue = queue; }

private:
    std::vector<std::unique_ptr<Param>> m_params;
    EventQueue* m_queue;
};

} // namespace KN

#endif
