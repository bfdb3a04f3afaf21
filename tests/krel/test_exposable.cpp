#include "krel/exposable.h"

#include <climits>
#include <gtest/gtest.h>

namespace krel
{
namespace
{

struct owner : exposable
{
};

TEST(exposable_test, ids_near_the_integer_limit_do_not_wrap)
{
    owner parameters;
    auto* top = parameters.add_parameter(std::make_unique<auto_parameter_float3>(
        "Top", INT32_MAX - 1, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, "X", "Y", "Z"));
    auto* bottom = parameters.add_parameter(std::make_unique<auto_parameter_float2>(
        "Bottom", INT32_MIN, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, "X", "Y"));
    EXPECT_EQ(parameters.find_parameter(INT32_MAX - 1), top);
    EXPECT_EQ(parameters.find_parameter(INT32_MAX), top);
    EXPECT_EQ(parameters.find_parameter(INT32_MIN), bottom);
    EXPECT_EQ(parameters.find_parameter(INT32_MIN + 1), bottom);
    EXPECT_EQ(parameters.find_parameter(INT32_MIN + 2), nullptr);
    EXPECT_EQ(parameters.find_parameter(INT32_MAX - 2), nullptr);

    int calls = 0;
    parameters.set_callback([&](auto_parameter* p, exposable_callback_event e) {
        EXPECT_EQ(p, top);
        EXPECT_EQ(e, value_changed);
        ++calls;
    });
    parameters.set_float3(INT32_MAX, 0.25f, 0.5f, 0.75f, true);
    EXPECT_EQ(static_cast<auto_parameter_float3*>(top)->value_, (std::array<float, 3>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(calls, 1);
}

TEST(exposable_test, setters_store_only_into_their_own_kind)
{
    owner parameters;
    auto* level = parameters.add_parameter(std::make_unique<auto_parameter_float>("Level", 5, 0.5f, 0.f, 1.f));
    auto* choice = parameters.add_parameter(
        std::make_unique<auto_parameter_selection>("Mode", 6, std::vector<auto_parameter_selection::item>{}, -1));
    int calls = 0;
    parameters.set_callback([&](auto_parameter*, exposable_callback_event) { ++calls; });

    parameters.set_float2(5, 1.f, 1.f, true);
    parameters.set_float3(5, 1.f, 1.f, 1.f, true);
    parameters.set_bool(5, true, true);
    parameters.set_float(6, 0.9f, true); // a selection is not a float
    parameters.set_float(7, 0.9f, true); // nobody's id
    EXPECT_EQ(static_cast<auto_parameter_float*>(level)->value_, 0.5f);
    EXPECT_EQ(static_cast<auto_parameter_selection*>(choice)->value_, -1);
    EXPECT_EQ(calls, 0);

    parameters.set_float(5, 0.125f, false);
    EXPECT_EQ(static_cast<auto_parameter_float*>(level)->value_, 0.125f);
    EXPECT_EQ(calls, 0);
    parameters.set_float(5, 0.75f, true);
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace krel
