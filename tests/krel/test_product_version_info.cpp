#include "krel/product_name.h"
#include "krel/product_version_info_impl.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace krel
{
namespace
{

using version_test = test::log_capture;

product_version_info record(const std::string& name, int major, int minor, int build, int flags = 0,
                            const std::string& info = "")
{
    return product_version_info(name, version_number(major, minor, build), flags, timing::date_time(), info);
}

TEST_F(version_test, installer_and_program_names)
{
    const struct
    {
        product_version_info info;
        const char* installer;
        const char* program;
    } cases[] = {
        {record("Velkran", 7, 5, 2871), "velkran_installer_v_7_5_2871_show.exe", "velkran_v_7_5_2871_show"},
        {record("velkran", 7, 4, 2871), "velkran_beta_installer_v_7_4_2871_show.exe",
         "velkran_beta_v_7_4_2871_show"},
        {record("velkran", 7, 5, 2871, 3, "abc"), "velkran_installer_v_7_5_2871M_abc_lab.exe",
         "velkran_v_7_5_2871M_abc_lab"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.info.installer_name(), c.installer);
        EXPECT_EQ(c.info.program_name(), c.program);
    }
}

TEST_F(version_test, parses_build_names)
{
    const struct
    {
        const char* text;
        const char* name;
        int major, minor, build, flags;
        const char* info;
    } cases[] = {
        {"velkran_beta_installer_v_7_4_100M_abc_lab.exe", "velkran", 7, 4, 100, 3, "abc"},
        {"velkran_v_7_5_2871_show", "velkran", 7, 5, 2871, 0, ""},
        {"Velkran_installer_v_11_5_13437_show.exe", "velkran", 11, 5, 13437, 0, ""},
        {"velkran_v_7_5_1_label_show", "velkran", 7, 5, 1, 1, "label"}, // "_label" contains "_lab"
        {"velkran_beta_v_8_2_9_x_y_show", "velkran", 8, 2, 9, 0, "x_y"},
    };
    for (const auto& c : cases)
    {
        product_version_info info;
        ASSERT_TRUE(product_version_info::parse_build_name(info, c.text)) << c.text;
        EXPECT_EQ(info.name, c.name) << c.text;
        EXPECT_EQ(info.version.major, c.major) << c.text;
        EXPECT_EQ(info.version.minor, c.minor) << c.text;
        EXPECT_EQ(info.version.build, c.build) << c.text;
        EXPECT_EQ(info.flags, c.flags) << c.text;
        EXPECT_EQ(info.build_info, c.info) << c.text;
    }
    // A parsed installer name gives the same name back.
    product_version_info info;
    const product_version_info original = record("velkran", 9, 3, 77, 2, "rc");
    ASSERT_TRUE(product_version_info::parse_build_name(info, original.installer_name()));
    EXPECT_EQ(info.installer_name(), original.installer_name());

    product_version_info untouched = record("keep", 1, 2, 3);
    for (const char* text : {"readme.txt", "velkran_v_7_5.exe", "v_1_2_3"})
    {
        EXPECT_FALSE(product_version_info::parse_build_name(untouched, text)) << text;
        EXPECT_EQ(untouched.name, "keep");
    }
}

TEST_F(version_test, lines_order_and_newer_builds)
{
    EXPECT_TRUE(record("velkran", 7, 5, 2871).is_newer_than(record("velkran", 7, 5, 2800)));
    EXPECT_FALSE(record("velkran", 7, 5, 2800).is_newer_than(record("velkran", 7, 5, 2871)));
    EXPECT_FALSE(record("velkran", 8, 1, 5).is_newer_than(record("velkran", 7, 5, 2871)));
    EXPECT_TRUE(record("velkran", 8, 4, 1).is_newer_than(record("velkran", 7, 4, 7)));
    EXPECT_FALSE(record("velkran", 7, 5, 2871, 1).is_same_line(record("velkran", 7, 5, 2800)));
    EXPECT_FALSE(record("other", 7, 5, 2871).is_same_line(record("velkran", 7, 5, 2800)));

    // Ordering decides at the first difference.
    EXPECT_TRUE(record("a", 9, 9, 9) < record("b", 1, 1, 1));
    EXPECT_TRUE(record("a", 1, 9, 9) < record("a", 2, 1, 1));
    EXPECT_TRUE(record("a", 1, 1, 9) < record("a", 1, 2, 1));
    EXPECT_TRUE(record("a", 1, 1, 1) < record("a", 1, 1, 2));
    product_version_info early = record("a", 1, 1, 1), late = record("a", 1, 1, 1);
    early.build_date = timing::date_time(2020, 1, 1);
    late.build_date = timing::date_time(2021, 1, 1);
    EXPECT_TRUE(early < late);
    EXPECT_TRUE(record("a", 1, 1, 1, 0) < record("a", 1, 1, 1, 2)); // without "M" first
    EXPECT_TRUE(record("a", 1, 1, 1, 1) < record("a", 1, 1, 1, 2)); // "M" decides before lab
    EXPECT_TRUE(record("a", 1, 1, 1, 0, "a") < record("a", 1, 1, 1, 0, "b"));
    EXPECT_FALSE(record("a", 1, 1, 1) < record("a", 1, 1, 1));
}

TEST_F(version_test, json_form)
{
    const product_version_info plain = record("velkran", 7, 5, 2871);
    nlohmann::json json;
    plain.to_json(json);
    EXPECT_FALSE(json.contains("build_date"));
    EXPECT_FALSE(json.contains("build_info"));
    EXPECT_EQ(json["version"]["build"], 2871);
    EXPECT_EQ(json["product_name"], "velkran");

    product_version_info full = record("velkran", 7, 4, 100, 3, "abc");
    full.build_date = timing::date_time(2024, 3, 9, 6, 13, 5, 0, 0);
    nlohmann::json full_json;
    full.to_json(full_json);
    product_version_info back;
    back.from_json(nlohmann::json::parse(full_json.dump()));
    EXPECT_EQ(back.installer_name(), full.installer_name());
    EXPECT_TRUE(back.build_date == full.build_date);
    EXPECT_FALSE(logged("KREL_ASSERT"));

    // The reader keeps the name as written, takes fractional integers, and
    // reports members of the wrong type, keeping their defaults.
    product_version_info odd;
    odd.from_json(nlohmann::json::parse(
        R"({"product_name": "MiXed", "flags": 2.9, "version": "7.5", "build_info": 4})"));
    EXPECT_EQ(odd.name, "MiXed");
    EXPECT_EQ(odd.flags, 2);
    EXPECT_EQ(odd.version.major, 0);
    EXPECT_TRUE(odd.build_info.empty());
    EXPECT_TRUE(logged("Exception caught while getting value for key 'version' "));
    EXPECT_TRUE(logged("Exception caught while getting value for key 'build_info' "));
}

TEST_F(version_test, application_version_is_registered_once)
{
    EXPECT_EQ(get_product_name_and_version(), "Velkran");
    (void)product_version_info::get_application_name();
    EXPECT_TRUE(logged("get_application_name( ) was called before the application version was set!"));

    set_application_version("Velkran", 11, 5, "2871M", lab_product_code, timing::date_time(2024, 1, 2));
    set_application_version("Other", 1, 1, "1", 0, timing::date_time());
    const product_version_info& v = get_application_version();
    EXPECT_EQ(v.name, "velkran");
    EXPECT_EQ(v.version.build, 2871);
    EXPECT_TRUE(v.is_m_build());
    EXPECT_TRUE(v.is_lab());
    EXPECT_EQ(product_version_info::get_application_name(), "velkran");
    EXPECT_EQ(get_product_name_and_version(), "Velkran 11.5.2871");
}

} // namespace
} // namespace krel
