// The descriptor, size negotiation, parameters and events.
#include "zembra_fixture.hpp"

#include <climits>
#include <cstring>
#include <string>

// Exercises the plugin's outward face: the descriptor the host reads, the size rounding, and how
// queued events change the private record. Descriptor and size checks need no instance, while the
// parameter and event cases start from an actor the fixture has loaded and realized. Events are
// queued first and handled in one delivery, after which the record's fields are read directly.
// Only the unusable sizes are also judged by what gets drawn, which must be nothing.
extern "C" const int __kn_plugin_kaleon_api_version;
extern "C" const KalPluginInfo* get_plugin_info(void);

namespace zembra::test {
namespace {

TEST(ZembraDescriptor, DescribesAnEightBitActorNamedZembra)
{
    const KalPluginInfo* info = get_plugin_info();
    // Both calls must return the same pointer, so the descriptor is one lasting object and not
    // built afresh for each caller.
    ASSERT_EQ(info, get_plugin_info());
    EXPECT_EQ(__kn_plugin_kaleon_api_version, 3005);
    EXPECT_EQ(info->kind, KAL_PLUGIN_KIND_ACTOR);
    EXPECT_STREQ(info->plugin_name, "zembra");
    EXPECT_STREQ(info->version, "0.5");
    EXPECT_STREQ(info->license, "GPLv2");
    EXPECT_EQ(info->init, &act_zembra_init);
    EXPECT_EQ(info->cleanup, &act_zembra_cleanup);
    EXPECT_EQ(info->events, &act_zembra_events);
    ASSERT_NE(info->actor, nullptr);
    EXPECT_EQ(info->actor->requisition, &act_zembra_requisition);
    EXPECT_EQ(info->actor->palette, &act_zembra_palette);
    EXPECT_EQ(info->actor->render, &act_zembra_render);
    EXPECT_EQ(info->actor->video_options.depth, KAL_VIDEO_DEPTH_8BIT);
    for (const KalGLAttrEntry& entry : info->actor->video_options.gl_attrs)
        EXPECT_EQ(entry.attribute, KAL_GL_ATTRIBUTE_NONE);
}

struct SizeCase {
    int width, height, want_width, want_height;
};

class ZembraRequisition : public ::testing::TestWithParam<SizeCase> {};

// Rounding comes first and the minimum second: 31 becomes 28 and is then raised to 32, while 641
// becomes 640. Each dimension is handled on its own, so -5 by 641 gives 32 by 640. INT_MAX leaves
// a remainder of 3, hence INT_MAX - 3, and INT_MIN must end at 32 without wrapping round.
TEST_P(ZembraRequisition, RoundsDownToMultipleOf4AndRaisesTo32)
{
    const SizeCase c = GetParam();
    int width = c.width, height = c.height;
    // No instance: negotiation happens before init too.
    act_zembra_requisition(nullptr, &width, &height);
    EXPECT_EQ(width, c.want_width);
    EXPECT_EQ(height, c.want_height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZembraRequisition,
                         ::testing::Values(SizeCase{35, 31, 32, 32}, SizeCase{36, 36, 36, 36},
                                           SizeCase{20, 0, 32, 32}, SizeCase{-5, 641, 32, 640},
                                           SizeCase{1921, 1083, 1920, 1080},
                                           SizeCase{INT_MIN, INT_MAX, 32, INT_MAX - 3}));

// Declared defaults don't reach the record by themselves: plasma_effect is declared as 1 yet its
// field reads 0 here, until an event for it is delivered.
TEST_F(ZembraTest, InitStartsTheClockAndLeavesEveryParameterFieldZero)
{
    EXPECT_EQ(priv->clock, 1368);
    EXPECT_EQ(priv->previous_clock, 1368);
    EXPECT_EQ(priv->bar_colour_base, 36);
    EXPECT_EQ(priv->bar_mask, 127);
    EXPECT_NE(priv->palette, nullptr);
    EXPECT_EQ(act_zembra_palette(plugin()), priv->palette);
    EXPECT_EQ(priv->bass_sensitivity, 0);
    // The OR is zero only when all five flags are zero.
    EXPECT_EQ(priv->plasma_effect | priv->effect_3d_option | priv->lines | priv->show_spectrum |
                  priv->effect_3d,
              0);
    EXPECT_EQ(priv->rotation_speed, 0.0f);
    EXPECT_EQ(priv->table1, nullptr);
    EXPECT_EQ(priv->table2, nullptr);
}

TEST_F(ZembraTest, DeclaresSevenParametersInOrderWithTheirDefaults)
{
    // The integer and float rows hold an unused 0 in value, as the loop compares it for booleans
    // alone. Those two defaults, 0 and 0.4, are checked after the loop.
    struct Declared {
        const char* name;
        const char* description;
        int type;
        int value; // booleans
    };
    const Declared declared[] = {
        {"bass_sensitivity", "Bass sensitivity", KAL_PARAM_TYPE_INTEGER, 0},
        {"plasma_effect", "Plasma effect", KAL_PARAM_TYPE_BOOL, 1},
        {"3d_effect_option", "3D effect option", KAL_PARAM_TYPE_BOOL, 0},
        {"lines", "Lines", KAL_PARAM_TYPE_BOOL, 1},
        {"spectrum", "Spectrum", KAL_PARAM_TYPE_BOOL, 1},
        {"3d_effect", "3D effect", KAL_PARAM_TYPE_BOOL, 1},
        {"rotation_speed", "Rotation speed", KAL_PARAM_TYPE_FLOAT, 0},
    };
    KalParamList* list = actor->get_params();
    // Stops the test on a wrong count, because the loop indexes the list up to 6.
    ASSERT_EQ(kal_param_list_count(list), 7);
    for (int i = 0; i < 7; ++i) {
        const KalParam* param = kal_param_list_get_nth(list, i);
        SCOPED_TRACE(declared[i].name);
        EXPECT_STREQ(kal_param_get_name(param), declared[i].name);
        EXPECT_STREQ(kal_param_get_description(param), declared[i].description);
        EXPECT_EQ(kal_param_get_type(param), declared[i].type);
        if (declared[i].type == KAL_PARAM_TYPE_BOOL) {
            EXPECT_EQ(kal_param_get_value_bool(param), declared[i].value);
        }
    }
    EXPECT_EQ(kal_param_get_value_integer(kal_param_list_get(list, "bass_sensitivity")), 0);
    EXPECT_FLOAT_EQ(kal_param_get_value_float(kal_param_list_get(list, "rotation_speed")), 0.4f);
    double lower = 0, upper = 0;
    ASSERT_TRUE(kal_param_get_range(kal_param_list_get(list, "bass_sensitivity"), &lower, &upper));
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 2147483647.0);
    EXPECT_EQ(kal_param_set_value_integer(kal_param_list_get(list, "bass_sensitivity"), -1),
              KAL_ERROR_INVALID);
}

// Each set() queues an event even when the value is unchanged, so flags whose default is already 1
// still reach the record.
TEST_F(ZembraTest, ParameterEventsReachTheirFields)
{
    set("bass_sensitivity", "9");
    set("plasma_effect", "1");
    set("3d_effect_option", "1");
    set("lines", "1");
    set("spectrum", "1");
    set("3d_effect", "1");
    set("rotation_speed", "1.25");
    EXPECT_EQ(priv->bass_sensitivity, 9);
    EXPECT_EQ(priv->plasma_effect, 1);
    EXPECT_EQ(priv->effect_3d_option, 1);
    EXPECT_EQ(priv->lines, 1);
    EXPECT_EQ(priv->show_spectrum, 1);
    EXPECT_EQ(priv->effect_3d, 1);
    EXPECT_FLOAT_EQ(priv->rotation_speed, 1.25f);

    set("lines", "0");
    set("3d_effect", "0");
    EXPECT_EQ(priv->lines, 0);
    EXPECT_EQ(priv->effect_3d, 0);
    // Clearing two flags must leave this one alone, which catches an event stored in the wrong
    // field.
    EXPECT_EQ(priv->show_spectrum, 1);
}

TEST_F(ZembraTest, ForeignEventsAndUndeclaredParametersChangeNothing)
{
    resize(40, 32);
    // The snapshot is the record's raw bytes. Table pointers are compared as addresses, so the
    // contents of the tables aren't covered.
    std::vector<unsigned char> before(sizeof(ZembraPrivate));
    std::memcpy(before.data(), priv, sizeof(ZembraPrivate));

    // A parameter the host lists but Zembra never declared.
    KalParam* foreign = kal_param_new("speed", "Speed", KAL_PARAM_TYPE_INTEGER,
                                      KAL_PARAM_DEFAULT_INT(3), nullptr);
    ASSERT_EQ(kal_param_list_add(actor->get_params(), foreign), KAL_OK);
    kal_event_queue_add_param(queue(), foreign);
    for (int type : {KAL_EVENT_KEYDOWN, KAL_EVENT_NEWSONG, KAL_EVENT_QUIT, KAL_EVENT_GENERIC}) {
        KalEvent event;
        std::memset(&event, 0, sizeof event);
        event.type = type;
        kal_event_queue_add(queue(), &event);
    }
    deliver_events();

    EXPECT_EQ(std::memcmp(before.data(), priv, sizeof(ZembraPrivate)), 0);
}

TEST_F(ZembraTest, TwoResizesLeaveTheInstanceSizedForTheSecond)
{
    // Distinctive values, so that a resize which restarted the animation would show.
    priv->clock = 5000;
    priv->grid_angle = 3.5f;
    priv->circle_angle = -2.5f;
    priv->dot_phase = 77;
    kal_event_queue_add_resize(queue(), 64, 48);
    kal_event_queue_add_resize(queue(), 40, 36);
    deliver_events();

    EXPECT_EQ(priv->width, 40);
    EXPECT_EQ(priv->height, 36);
    EXPECT_EQ(priv->table_width, 80);
    EXPECT_EQ(priv->table_height, 72);
    EXPECT_EQ(priv->cos_table.length, 40);
    EXPECT_EQ(priv->sin_table.length, 40);
    ASSERT_NE(priv->table1, nullptr);
    // The last cell is row 71, column 79. The centre lies at 40 on both axes, half the table
    // width, which gives the offsets 31 and 39.
    EXPECT_EQ(priv->table1[80 * 72 - 1],
              zembra_table1_value(zembra_table_angle(80, 72, 31 * 31 + 39 * 39)));
    // The animation carries on across a resize.
    EXPECT_EQ(priv->clock, 5000);
    EXPECT_EQ(priv->grid_angle, 3.5f);
    EXPECT_EQ(priv->circle_angle, -2.5f);
    EXPECT_EQ(priv->dot_phase, 77);
}

struct BadSize {
    int width, height;
};

class ZembraUnusableSize : public ZembraTest, public ::testing::WithParamInterface<BadSize> {};

TEST_P(ZembraUnusableSize, BuildsNoTablesAndDrawsNothing)
{
    const BadSize c = GetParam();
    // A good size comes first so that tables exist and the bad size has to drop them. Without it
    // the null checks would pass on a record that never had any.
    resize(40, 32);
    // Queued by hand because resize() would also create a surface of the unusable size.
    kal_event_queue_add_resize(queue(), c.width, c.height);
    deliver_events();
    EXPECT_EQ(priv->table1, nullptr);
    EXPECT_EQ(priv->cos_table.values, nullptr);

    // All four modes are on, so a blank frame can't be put down to a disabled mode.
    set_modes(true, true, true, true);
    video = KN::Video::create(40, 32, KAL_VIDEO_DEPTH_8BIT);
    KN::Audio audio;
    act_zembra_render(plugin(), video.get(), &audio);
    for (uint8_t pixel : frame())
        ASSERT_EQ(pixel, 0);
}

// The last two sizes are positive but too large: a table is twice the surface each way, and
// doubling INT_MAX or INT_MAX / 2 + 1 (1073741824) goes past INT_MAX.
INSTANTIATE_TEST_SUITE_P(Sizes, ZembraUnusableSize,
                         ::testing::Values(BadSize{0, 32}, BadSize{40, -8}, BadSize{INT_MAX, 32},
                                           BadSize{32, INT_MAX / 2 + 1}));

} // namespace
} // namespace zembra::test
