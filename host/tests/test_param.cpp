// Parameters, validators and the events their changes queue.
#include "event/event_queue.hpp"
#include "param/param.hpp"

#include <kaleon/kaleon.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// A parameter list owned by an instance: its queue receives the change events.
class ParamFixture : public testing::Test {
protected:
    ParamFixture()
    {
        // These defaults are passed by address and vanish when the constructor ends, so the
        // parameters must take copies. Later tests read both values back.
        const float ratio = 0.25f;
        const KalColor tint{1, 2, 3, 200};
        // The argument list has no count; the closing null pointer marks its end and must stay
        // last.
        kal_param_list_add_many(
            &list,
            kal_param_new("flag", "", KAL_PARAM_TYPE_BOOL, KAL_PARAM_DEFAULT_INT(1), nullptr),
            kal_param_new("count", "", KAL_PARAM_TYPE_INTEGER, KAL_PARAM_DEFAULT_INT(5),
                          kal_param_in_range(KAL_PARAM_TYPE_INTEGER, 1, 9)),
            kal_param_new("ratio", "", KAL_PARAM_TYPE_FLOAT, &ratio,
                          kal_param_in_range(KAL_PARAM_TYPE_FLOAT, 0.0, 1.0)),
            kal_param_new("tint", "", KAL_PARAM_TYPE_COLOR, &tint, nullptr),
            kal_param_new("mode", "", KAL_PARAM_TYPE_STRING, "plain",
                          kal_param_validator_new(
                              [](int, const void* v, void*) {
                                  // A non-zero result accepts the value. Texts of up to seven
                                  // characters pass, so "fancy" is stored and "far too long", with
                                  // twelve, is refused. The validator sees a string parameter's
                                  // value as a pointer to its characters.
                                  return static_cast<int>(std::strlen(static_cast<const char*>(v)) < 8);
                              },
                              nullptr)),
            nullptr);
    }
    // Gives null for a name that is not in the list.
    KalParam* param(const char* name) { return kal_param_list_get(&list, name); }
    // Formats into a local buffer and returns a copy, so the result outlives the call. A text that
    // does not fit in 64 bytes would fail the expectation.
    std::string text(const char* name)
    {
        char out[64];
        EXPECT_EQ(kal_param_value_to_string(param(name), out, sizeof out), KAL_OK);
        return out;
    }

    // Declared before the list, which takes its address: the queue must exist first and be
    // destroyed last.
    KN::EventQueue queue;
    KN::ParamList list{&queue};
};

TEST_F(ParamFixture, KeepsDeclarationOrderAndDefaults)
{
    ASSERT_EQ(kal_param_list_count(&list), 5);
    const char* names[] = {"flag", "count", "ratio", "tint", "mode"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(kal_param_get_name(kal_param_list_get_nth(&list, i)), names[i]);
    // An index one past the end and an unknown name both answer with null, so a caller can tell
    // them from a real parameter.
    EXPECT_EQ(kal_param_list_get_nth(&list, 5), nullptr);
    EXPECT_EQ(kal_param_list_get(&list, "missing"), nullptr);
    EXPECT_EQ(kal_param_get_value_bool(param("flag")), 1);
    EXPECT_EQ(kal_param_get_value_integer(param("count")), 5);
    EXPECT_FLOAT_EQ(kal_param_get_value_float(param("ratio")), 0.25f);
    EXPECT_EQ(kal_param_get_value_color(param("tint"))->a, 200);
    EXPECT_STREQ(kal_param_get_value_string(param("mode")), "plain");
    EXPECT_TRUE(kal_param_has_name(param("mode"), "mode"));
    // The whole name must match; a leading part of it is not enough.
    EXPECT_FALSE(kal_param_has_name(param("mode"), "mod"));
    EXPECT_EQ(queue.count(), 0) << "initial values queue nothing";
}

// One assignment from text and its outcome. The result is filled in for refused values as well,
// where it is the value from before.
struct SetCase {
    const char* name;
    const char* text;
    int status;
    int events;         // queued by this set
    const char* result; // value afterwards, as text
};

// The fixture is built anew for each case, so every case starts from the defaults and an empty
// queue.
class ParamSetFromString : public ParamFixture, public testing::WithParamInterface<SetCase> {};

TEST_P(ParamSetFromString, StoresAcceptedValuesAndQueuesOneEventPerChange)
{
    const SetCase& c = GetParam();
    EXPECT_EQ(kal_param_set_from_string(param(c.name), c.text), c.status);
    EXPECT_EQ(queue.count(), c.events);
    // Checked after refusals too: a rejected text must leave the stored value as it was.
    EXPECT_EQ(text(c.name), c.result);
    if (c.events) {
        KalEvent e;
        // The event must refer to the parameter held by the list itself, so that its receiver can
        // read the current value there.
        ASSERT_TRUE(queue.poll(e));
        EXPECT_EQ(e.type, KAL_EVENT_PARAM);
        EXPECT_EQ(e.event.param.param, param(c.name));
    }
}

// Success and an event are separate results: setting count to "5" again succeeds but queues
// nothing. Numbers must use up the whole text, which rules out "3x" and the empty text, and
// 99999999999 does not fit 32 bits. Colours are accepted as six hexadecimal digits or three
// decimal parts up to 255: "10, 20,30" reads back as #0a141e, while five digits or a part of 256
// are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamSetFromString,
    testing::Values(SetCase{"flag", "off", KAL_OK, 1, "false"},
                    SetCase{"flag", "YES", KAL_OK, 0, "true"}, // unchanged: no event
                    SetCase{"flag", "maybe", KAL_ERROR_INVALID, 0, "true"},
                    SetCase{"count", "9", KAL_OK, 1, "9"},
                    SetCase{"count", "5", KAL_OK, 0, "5"},
                    SetCase{"count", "10", KAL_ERROR_INVALID, 0, "5"},
                    SetCase{"count", "3x", KAL_ERROR_INVALID, 0, "5"},
                    SetCase{"count", "", KAL_ERROR_INVALID, 0, "5"},
                    SetCase{"count", "99999999999", KAL_ERROR_INVALID, 0, "5"},
                    SetCase{"ratio", "0.75", KAL_OK, 1, "0.75"},
                    SetCase{"ratio", "1.5", KAL_ERROR_INVALID, 0, "0.25"},
                    SetCase{"ratio", "nan", KAL_ERROR_INVALID, 0, "0.25"},
                    SetCase{"tint", "#ff8000", KAL_OK, 1, "#ff8000"},
                    SetCase{"tint", "10, 20,30", KAL_OK, 1, "#0a141e"},
                    SetCase{"tint", "#01020", KAL_ERROR_INVALID, 0, "#010203"},
                    SetCase{"tint", "1,2,256", KAL_ERROR_INVALID, 0, "#010203"},
                    SetCase{"mode", "fancy", KAL_OK, 1, "fancy"},
                    SetCase{"mode", "far too long", KAL_ERROR_INVALID, 0, "plain"}));

// Numbers without a range are still numbers: nothing that is not finite reaches the plug-in.
TEST(ParamNumbers, RefuseValuesThatAreNotFiniteOrBeyondAFloat)
{
    KN::EventQueue queue;
    KN::ParamList list{&queue};
    const float speed = 0.5f;
    kal_param_list_add(&list, kal_param_new("speed", "", KAL_PARAM_TYPE_FLOAT, &speed, nullptr));
    KalParam* param = kal_param_list_get(&list, "speed");
    // 1e39 is an ordinary number as a double but exceeds the largest float, about 3.4e38, and
    // would become infinite when narrowed. 1e400 is too large even for a double.
    for (const char* text : {"1e39", "-1e39", "nan", "inf", "-infinity", "1e400"})
        EXPECT_EQ(kal_param_set_from_string(param, text), KAL_ERROR_INVALID) << text;
    // The typed setter takes its value without any parsing, so it needs the same check as the text
    // route.
    for (float value : {std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()})
        EXPECT_EQ(kal_param_set_value_float(param, value), KAL_ERROR_INVALID) << value;
    EXPECT_EQ(kal_param_get_value_float(param), 0.5f);
    EXPECT_EQ(queue.count(), 0);
    // The largest float and the smallest subnormal are numbers like any other.
    EXPECT_EQ(kal_param_set_from_string(param, "3.4e38"), KAL_OK);
    // The literal rounds to the smallest subnormal float, which is tiny but not zero, so it counts
    // as a change and queues an event.
    EXPECT_EQ(kal_param_set_value_float(param, 1e-45f), KAL_OK);
    EXPECT_EQ(queue.count(), 2);
}

TEST_F(ParamFixture, TypedSettersRefuseTheWrongTypeAndValidatedValues)
{
    // 0 lies outside the range 1 to 9. The three calls after it fail on the type alone: even an
    // integer for a bool parameter is refused, although the bool's default was given as an
    // integer.
    EXPECT_EQ(kal_param_set_value_integer(param("count"), 0), KAL_ERROR_INVALID);
    EXPECT_EQ(kal_param_set_value_integer(param("flag"), 0), KAL_ERROR_INVALID);
    EXPECT_EQ(kal_param_set_value_float(param("count"), 2.0f), KAL_ERROR_INVALID);
    EXPECT_EQ(kal_param_set_value_string(param("count"), "2"), KAL_ERROR_INVALID);
    EXPECT_EQ(queue.count(), 0);
    EXPECT_EQ(kal_param_set_value_integer(param("count"), 2), KAL_OK);
    EXPECT_EQ(kal_param_set_value_bool(param("flag"), 0), KAL_OK);
    const KalColor c{9, 8, 7, 200};
    EXPECT_EQ(kal_param_set_value_color(param("tint"), &c), KAL_OK);
    // Three accepted changes give three events; the refused calls before them left the queue
    // empty.
    EXPECT_EQ(queue.count(), 3);
}

TEST_F(ParamFixture, ColourTextKeepsTheAlphaAndRangeIsReported)
{
    ASSERT_EQ(kal_param_set_from_string(param("tint"), "#102030"), KAL_OK);
    // The text form has no place for alpha, so the 200 from the default has to survive the
    // assignment.
    EXPECT_EQ(kal_param_get_value_color(param("tint"))->a, 200);
    double lo = 0, hi = 0;
    EXPECT_TRUE(kal_param_get_range(param("count"), &lo, &hi));
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 9.0);
    // This parameter has a validator, but one that is a plain function without bounds, so there is
    // no range to report.
    EXPECT_FALSE(kal_param_get_range(param("mode"), &lo, &hi));
    char out[16];
    EXPECT_EQ(kal_param_default_to_string(param("ratio"), out, sizeof out), KAL_OK);
    EXPECT_STREQ(out, "0.25");
    // Three bytes hold two characters and the terminator. The call reports an error, yet leaves
    // the shortened text "pl" properly terminated, so the buffer can still be printed.
    EXPECT_EQ(kal_param_value_to_string(param("mode"), out, 3), KAL_ERROR_INVALID);
    EXPECT_STREQ(out, "pl");
}

TEST(ParamChoices, AcceptOnlyTheirOwnTextsAndListThemInOrder)
{
    KN::EventQueue queue;
    KN::ParamList list{&queue};
    // Declared outside the block so that it outlives the texts and the pointer array it was made
    // from. The checks below would read released memory if it had kept those pointers.
    KalParamValidator* validator;
    {
        // The host keeps its own copies of the texts.
        const std::vector<std::string> texts{"Line", "Dots", "Red Hat stencil"};
        std::vector<const char*> pointers;
        for (const std::string& t : texts)
            pointers.push_back(t.c_str());
        validator = kal_param_in_choices(pointers.data(), 3);
    }
    ASSERT_NE(validator, nullptr);
    KalParam* style = kal_param_new("style", "", KAL_PARAM_TYPE_STRING, "Line", validator);
    KalParam* free_text = kal_param_new("title", "", KAL_PARAM_TYPE_STRING, "", nullptr);
    // The list keeps these very objects, so style and free_text can still be used directly after
    // this call.
    kal_param_list_add_many(&list, style, free_text, nullptr);

    ASSERT_EQ(kal_param_get_choice_count(style), 3);
    EXPECT_STREQ(kal_param_get_choice(style, 0), "Line");
    EXPECT_STREQ(kal_param_get_choice(style, 2), "Red Hat stencil");
    // Indexes outside 0 to 2 give null on both sides, including negative ones.
    EXPECT_EQ(kal_param_get_choice(style, 3), nullptr);
    EXPECT_EQ(kal_param_get_choice(style, -1), nullptr);
    EXPECT_EQ(kal_param_get_choice_count(free_text), 0);
    // A list of choices is not a range. The output pointers may be null here, since there is
    // nothing to store.
    EXPECT_FALSE(kal_param_get_range(style, nullptr, nullptr));

    // Comparison is exact: a different case, a leading part, a trailing blank and an empty text
    // are each refused. A null text is refused too, without a crash.
    for (const char* refused : {"line", "Red Hat", "Dots ", ""})
        EXPECT_EQ(kal_param_set_from_string(style, refused), KAL_ERROR_INVALID) << refused;
    EXPECT_EQ(kal_param_set_value_string(style, nullptr), KAL_ERROR_INVALID);
    EXPECT_EQ(queue.count(), 0);
    EXPECT_STREQ(kal_param_get_value_string(style), "Line");
    EXPECT_EQ(kal_param_set_from_string(style, "Red Hat stencil"), KAL_OK);
    EXPECT_EQ(kal_param_set_value_string(style, "Dots"), KAL_OK);
    EXPECT_EQ(queue.count(), 2);
    EXPECT_EQ(kal_param_set_value_string(free_text, "anything"), KAL_OK);
}

TEST(ParamChoices, NoValidatorFromAMissingOrEmptyList)
{
    // The count of 2 includes the null entry. One missing text makes the whole list invalid; it is
    // not shortened to the entries before the gap.
    const char* const with_hole[] = {"a", nullptr};
    const char* const one[] = {"a"};
    EXPECT_EQ(kal_param_in_choices(nullptr, 2), nullptr);
    EXPECT_EQ(kal_param_in_choices(one, 0), nullptr);
    EXPECT_EQ(kal_param_in_choices(with_hole, 2), nullptr);
}

TEST(ParamList, WithoutAnInstanceQueuesNothing)
{
    KN::ParamList list;
    kal_param_list_add(&list, kal_param_new("n", "", KAL_PARAM_TYPE_INTEGER, nullptr, nullptr));
    // Without a queue the value is still stored and the call succeeds. Asking explicitly to queue
    // everything is an error instead, because there is nowhere to send the events.
    EXPECT_EQ(kal_param_set_value_integer(kal_param_list_get(&list, "n"), 4), KAL_OK);
    EXPECT_EQ(kal_param_list_queue_all(&list), KAL_ERROR_INVALID);
    // An unknown type number yields no parameter at all.
    EXPECT_EQ(kal_param_new("bad", "", 99, nullptr, nullptr), nullptr);
}

TEST(EventQueue, HandsOutEventsInOrderAndThenReportsEmpty)
{
    KalEventQueue* q = kal_event_queue_new();
    kal_event_queue_add_resize(q, 640, 400);
    KalEvent generic{};
    generic.type = KAL_EVENT_GENERIC;
    generic.event.value = 42;
    // Goes in after the resize, so it must also come out after it.
    kal_event_queue_add(q, &generic);
    EXPECT_EQ(kal_event_queue_count(q), 2);
    KalEvent e;
    ASSERT_TRUE(kal_event_queue_poll(q, &e));
    EXPECT_EQ(e.type, KAL_EVENT_RESIZE);
    EXPECT_EQ(e.event.resize.width, 640);
    EXPECT_EQ(e.event.resize.height, 400);
    ASSERT_TRUE(kal_event_queue_poll(q, &e));
    EXPECT_EQ(e.event.value, 42);
    // An empty queue answers false and does not wait, which lets a caller drain it with a simple
    // loop.
    EXPECT_FALSE(kal_event_queue_poll(q, &e));
    kal_event_queue_free(q);
}

} // namespace
