// Frame-replacement job parameters through the element tree and its text.
#include "krel/media/replace_frames_parameters.h"
#include "krel/xml_stream.h"

#include <cfloat>
#include <gtest/gtest.h>

namespace krel::media
{
namespace
{

replace_frames_parameters sample()
{
    replace_frames_parameters p;
    p.tmp_dir = "/var/tmp/replace job";
    p.dest_path = "/media/show <final> & cut.vci";
    p.src_path = "C:\\media\\pickup.mov";
    p.src_fr = 29.97002997;
    p.dest_fr = 25;
    p.dest_lb = -12;
    p.dest_ub = 2147483647;
    p.src_lb = 0;
    p.src_ub = 4500;
    return p;
}

// The task element as it travels: written, turned into text, parsed back.
xml_stream_ptr through_text(const replace_frames_parameters& p)
{
    xml_stream task{std::string(replace_frames_task_type)};
    write_replace_frames_parameters(p, task);
    return xml_stream::create_from_string(task.to_string());
}

TEST(replace_frames_parameters, written_and_read_back_through_text_gives_all_nine_values)
{
    const replace_frames_parameters written = sample();
    xml_stream task{std::string(replace_frames_task_type)};
    write_replace_frames_parameters(written, task);
    std::vector<std::string> order;
    for (const auto& child : task.children_)
        order.push_back(child->tag_);
    EXPECT_EQ(order, (std::vector<std::string>{"tmp_dir", "dest_path", "src_path", "dest_lb", "dest_ub",
                                               "src_lb", "src_ub", "src_fr", "dest_fr"}));
    EXPECT_EQ(task.get_child("src_fr")->value_, "29.97");
    EXPECT_EQ(task.get_child("dest_fr")->value_, "25");

    const xml_stream_ptr parsed = through_text(written);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->tag_, "media_task_replace_frames");
    replace_frames_parameters read;
    read.dest_duration = 77; // never written, never read
    read_replace_frames_parameters(*parsed, read);
    EXPECT_EQ(read.tmp_dir, written.tmp_dir);
    EXPECT_EQ(read.dest_path, written.dest_path);
    EXPECT_EQ(read.src_path, written.src_path);
    EXPECT_EQ(read.src_fr, 29.97); // six significant digits
    EXPECT_EQ(read.dest_fr, 25.0);
    EXPECT_EQ(read.dest_lb, -12);
    EXPECT_EQ(read.dest_ub, 2147483647);
    EXPECT_EQ(read.src_lb, 0);
    EXPECT_EQ(read.src_ub, 4500);
    EXPECT_EQ(read.dest_duration, 77);
}

TEST(replace_frames_parameters, missing_children_keep_the_fields_and_number_texts_read_safely)
{
    replace_frames_parameters before = sample();
    xml_stream task{std::string(replace_frames_task_type)};
    task.add_sub_stream(xml_stream::create_node("src_lb", "")); // empty: 0
    task.add_sub_stream(xml_stream::create_node("unknown", "9"));
    replace_frames_parameters read = before;
    read_replace_frames_parameters(task, read);
    EXPECT_EQ(read.src_lb, 0);
    EXPECT_EQ(read.src_path, before.src_path);
    EXPECT_EQ(read.dest_ub, before.dest_ub);
    EXPECT_EQ(read.src_fr, before.src_fr);

    // The element may come from another server: a number out of its field's
    // range takes the nearest limit, text that is no number reads 0.
    struct int_row
    {
        const char* text;
        int32_t value;
    };
    for (const int_row& r :
         {int_row{"42", 42}, int_row{"  -7", -7}, int_row{"+15frames", 15}, int_row{"", 0},
          int_row{"frames", 0}, int_row{"2147483648", 2147483647}, int_row{"-2147483649", -2147483647 - 1},
          int_row{"99999999999999999999999", 2147483647},
          int_row{"-99999999999999999999999", -2147483647 - 1}, int_row{"12.9", 12}})
    {
        xml_stream element{std::string(replace_frames_task_type)};
        element.add_sub_stream(xml_stream::create_node("dest_lb", r.text));
        replace_frames_parameters p = before;
        read_replace_frames_parameters(element, p);
        EXPECT_EQ(p.dest_lb, r.value) << '"' << r.text << '"';
    }
    struct double_row
    {
        const char* text;
        double value;
    };
    for (const double_row& r :
         {double_row{"23.976", 23.976}, double_row{".5", 0.5}, double_row{"-1e3", -1000}, double_row{"", 0},
          double_row{"fast", 0}, double_row{"nan", 0}, double_row{"inf", 0}, double_row{"1e999", DBL_MAX},
          double_row{"-1e999", -DBL_MAX}})
    {
        xml_stream element{std::string(replace_frames_task_type)};
        element.add_sub_stream(xml_stream::create_node("dest_fr", r.text));
        replace_frames_parameters p = before;
        read_replace_frames_parameters(element, p);
        EXPECT_EQ(p.dest_fr, r.value) << '"' << r.text << '"';
    }
}

} // namespace
} // namespace krel::media
