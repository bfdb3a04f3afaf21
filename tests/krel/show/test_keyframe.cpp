#include "krel/show/keyframe.h"
#include "krel/show/layer_container_impl.h"
#include "tests/krel/show/keyframe_reference.h"
#include "tests/krel/show/show_test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

using test::show_test;

timing::time at_frame(int64_t frame, int64_t rate)
{
    timing::time t;
    t.set_frame_rate(rate);
    t.set_frame(frame);
    return t;
}

timing::time at_usec(double usec, int64_t rate)
{
    timing::time t(usec);
    t.set_frame_rate(rate);
    return t;
}

container_keyframe keyframe_at(const timing::time& t, double value, int32_t interpolation = 1)
{
    container_keyframe k;
    k.set_time(t);
    k.set_value(value);
    k.set_interpolation(interpolation);
    return k;
}

class keyframe_test : public show_test
{
  protected:
    static std::string write(const container_keyframe& k)
    {
        return written([&](std::ostream& os) { container_keyframe_xml_write(os, k); });
    }
    static container_keyframe read(const std::string& text, container_keyframe k = {})
    {
        std::istringstream is(text);
        container_keyframe_xml_read(is, k);
        return k;
    }
};

TEST_F(keyframe_test, a_default_keyframe_writes_every_field_in_the_format)
{
    EXPECT_EQ(write(container_keyframe()),
              "<ck2>\n<ti> 0 </ti> <dv> 0 </dv> \n<sv>\n\n</sv>\n<pn>\n19\n</pn>\n"
              "\n<ei>\n-1 0\n</ei>\n\n<eo>\n1 0\n</eo>\n\n<it>\n1\n</it>\n</ck2>\n");
    // Handles that are not finite are written as 0; the value keeps 12 digits
    // and so does what the stream writes afterwards.
    container_keyframe k;
    k.set_value(0.123456789012345);
    k.set_ease_in({NAN, INFINITY});
    std::ostringstream os;
    container_keyframe_xml_write(os, k);
    os << 1.0 / 3.0;
    EXPECT_NE(os.str().find("<dv> 0.123456789012 </dv>"), std::string::npos);
    EXPECT_NE(os.str().find("<ei>\n0 0\n</ei>"), std::string::npos);
    EXPECT_EQ(os.str().substr(os.str().size() - 14), "0.333333333333");
    EXPECT_DOUBLE_EQ(read(write(k)).get_value(), 0.123456789012);
}

TEST_F(keyframe_test, times_come_back_frame_aligned_at_the_default_rate)
{
    timing::time::set_default_frame_rate(30000);
    for (const double usec : {10'000'000.0, 10'010'000.0})
    {
        container_keyframe k;
        k.set_time(timing::time(usec));
        const std::string text = write(k);
        EXPECT_NE(text.find("<ti> 300 </ti>"), std::string::npos) << usec;
        EXPECT_EQ(read(text).get_time().get_usec(), 10'000'000.0) << usec;
    }
}

TEST_F(keyframe_test, reading_keeps_what_the_text_does_not_name_and_marks_what_it_sets)
{
    container_keyframe before;
    before.set_parameter_id(5);
    before.set_changed(false);
    // A text value comes back as words each followed by one blank, and stays so.
    before.set_text_value("word");
    container_keyframe once = read(write(before));
    EXPECT_EQ(once.get_text_value(), "word ");
    EXPECT_EQ(read(write(once)).get_text_value(), "word ");
    EXPECT_EQ(read("<ck2> <sv>\ntwo\nlines\n</sv> </ck2>").get_text_value(), "two lines ");
    EXPECT_EQ(read("<ck2> <sv>\n   \n</sv> </ck2>").get_text_value(), "");

    before.set_changed(false);
    const container_keyframe partial = read("<ck2> <dv> 2.5 </dv> <junk> 7 <it> 0 </it> </ck2>", before);
    EXPECT_EQ(partial.get_parameter_id(), 5);
    EXPECT_EQ(partial.get_value(), 2.5);
    EXPECT_EQ(partial.get_interpolation(), 0);
    EXPECT_TRUE(partial.is_changed());
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(keyframe_test, older_keyframes_name_their_parameter)
{
    struct
    {
        const char* text;
        int64_t id;
    } cases[] = {
        {"<container_keyframe>\n<parameter_name>\nposition x\n</parameter_name>\n</container_keyframe>", 0},
        {"<container_keyframe>\n<parameter_name>\n\n\ncrop soft "
         "edge\n</parameter_name>\n</container_keyframe>",
         138},
        {"<container_keyframe>\n<parameter_name>\nposition  x\n</parameter_name>\n</container_keyframe>", 19},
        {"<container_keyframe> <parameter_name_i> 131 </parameter_name_i> </container_keyframe>", 131},
    };
    for (const auto& c : cases)
    {
        container_keyframe k;
        k.set_parameter_id(7);
        EXPECT_EQ(read(c.text, k).get_parameter_id(), c.id) << c.text;
    }
    const container_keyframe old =
        read("<container_keyframe> <time> 12 </time> <d_value> 0.5 </d_value> "
             "<ease_in> -2 3 </ease_in> <ease_out> 4 -5 </ease_out> "
             "<parameter_visible> 1 </parameter_visible> <interpolation_type> 2 "
             "</interpolation_type> <s_value> a b </s_value> </container_keyframe>");
    EXPECT_EQ(old.get_time().get_frame(), 12);
    EXPECT_EQ(old.get_value(), 0.5);
    EXPECT_EQ(old.get_ease_in(), (container_keyframe::handle{-2, 3}));
    EXPECT_EQ(old.get_ease_out(), (container_keyframe::handle{4, -5}));
    EXPECT_EQ(old.get_interpolation(), 2);
    EXPECT_EQ(old.get_text_value(), "a b ");
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(keyframe_test, another_element_is_left_on_the_stream_and_bad_closing_tags_are_reported)
{
    std::istringstream is("<lc_v4> <ti> 3 </ti>");
    container_keyframe k;
    k.set_value(4.0);
    EXPECT_FALSE(container_keyframe_xml_read(is, k));
    EXPECT_EQ(rest_of(is), "<lc_v4> <ti> 3 </ti>");
    EXPECT_EQ(k.get_value(), 4.0);

    // A wrong closing tag is reported with its check text; reading goes on.
    const container_keyframe r = read("<ck2> <dv> 1.5 </dx> <pn> 4 </pn> </ck2>");
    EXPECT_TRUE(logged("token == \"</dv>\""));
    EXPECT_TRUE(logged("krel/show/keyframe"));
    EXPECT_EQ(r.get_value(), 1.5);
    EXPECT_EQ(r.get_parameter_id(), 4);
    // A stream that ends inside the element reports the missing closing tag.
    read("<ck2> <dv> 2");
    EXPECT_TRUE(logged("token == \"</ck2>\""));
}

TEST_F(keyframe_test, equality_looks_at_time_value_text_and_parameter_only)
{
    container_keyframe a = keyframe_at(at_frame(3, 30000), 1.0);
    container_keyframe b = a;
    b.set_ease_in({-7, 2});
    b.set_interpolation(2);
    b.set_selected(true);
    EXPECT_TRUE(a == b);
    b.set_value(1.0 + 1e-15);
    EXPECT_FALSE(a == b);
    b = a;
    b.set_time(timing::time(a.get_time().get_usec() + 0.5)); // same whole microsecond
    EXPECT_TRUE(a == b);
    b.set_parameter_id(0);
    EXPECT_FALSE(a == b);
}

TEST_F(keyframe_test, the_documented_interpolation_cases)
{
    const container_keyframe zero = keyframe_at(at_frame(0, 30000), 0.0, 0);
    const container_keyframe ten = keyframe_at(at_frame(10, 30000), 10.0, 0);
    // Frame 5 and 50 hundredths.
    const timing::time half = at_usec((5.5 * 1e6) / 30.0, 30000);
    EXPECT_DOUBLE_EQ(interpolate_linear(&zero, &ten, half), 5.5);
    EXPECT_DOUBLE_EQ(interpolate_bezier(&zero, &ten, at_frame(5, 30000)), 5.0);
    const container_keyframe three = keyframe_at(at_frame(0, 30000), 3.0, 2);
    const container_keyframe seven = keyframe_at(at_frame(10, 30000), 7.0);
    for (int64_t f = 1; f < 10; ++f)
        EXPECT_EQ(interpolate_keyframes(&three, &seven, at_frame(f, 30000)), 3.0) << f;
    EXPECT_EQ(interpolate_hold(&three, &seven, at_frame(10, 30000)), 7.0);
    EXPECT_EQ(interpolate_linear(nullptr, &ten, half), 0.0);
}

TEST_F(keyframe_test, a_curve_never_takes_a_value_neither_keyframe_has)
{
    // Before the earlier keyframe, and between two keyframes of one frame,
    // the curve holds a keyframe's value instead of answering -1.
    const container_keyframe a = keyframe_at(at_frame(10, 30000), 0.25);
    const container_keyframe b = keyframe_at(at_frame(20, 30000), 0.75);
    EXPECT_EQ(interpolate_bezier(&a, &b, at_frame(4, 30000)), 0.25);
    const container_keyframe same_frame =
        keyframe_at(at_usec(at_frame(10, 30000).get_usec() + 20.0, 30000), 0.9);
    EXPECT_EQ(interpolate_bezier(&a, &same_frame, at_frame(10, 30000)), 0.9);
    EXPECT_EQ(interpolate_bezier(&a, &same_frame, at_frame(9, 30000)), 0.25);
    // Every other result stays as it was.
    EXPECT_DOUBLE_EQ(interpolate_bezier(&a, &b, at_frame(15, 30000)), 0.5);
    EXPECT_EQ(interpolate_bezier(&a, &b, at_frame(20, 30000)), 0.75);
}

// Frames, interpolation, added keyframes and their handles, values at a time
// and shifted keyframes, case by case against the Python reference.
TEST_F(keyframe_test, keyframe_arithmetic_matches_the_reference_at_every_rate)
{
    const std::string table = run_python(test::keyframe_reference_program, "25");
    ASSERT_FALSE(table.empty());
    std::istringstream lines(table);
    std::string line;
    std::map<char, int> rows;
    const auto near = [](double actual, double expected)
    { return std::fabs(actual - expected) <= 1e-9 * std::max(1.0, std::fabs(expected)); };
    while (std::getline(lines, line))
    {
        std::istringstream row(line);
        char kind = 0;
        int64_t rate = 0;
        row >> kind >> rate;
        ++rows[kind];
        SCOPED_TRACE(line);
        if (kind == 'F')
        {
            double usec = 0;
            int64_t frame = 0;
            int64_t subframe = 0;
            row >> usec >> frame >> subframe;
            EXPECT_EQ(at_usec(usec, rate).get_frame(), frame);
            EXPECT_EQ(at_usec(usec, rate).get_subframe(), subframe);
        }
        else if (kind == 'S')
        {
            int64_t frame = 0;
            double usec = 0;
            int64_t back = 0;
            row >> frame >> usec >> back;
            EXPECT_TRUE(near(at_frame(frame, rate).get_usec(), usec));
            EXPECT_EQ(at_frame(frame, rate).get_frame(), back);
            EXPECT_EQ(back, frame);
        }
        else if (kind == 'I')
        {
            std::string how;
            int64_t fa = 0, fb = 0;
            double va = 0, aey = 0, vb = 0, bey = 0, t = 0, expected = 0;
            int32_t ita = 0, itb = 0;
            row >> how >> fa >> va >> aey >> ita >> fb >> vb >> bey >> itb >> t >> expected;
            container_keyframe a = keyframe_at(at_frame(fa, rate), va, ita);
            a.set_ease_out({1.0, aey});
            container_keyframe b = keyframe_at(at_frame(fb, rate), vb, itb);
            b.set_ease_in({-1.0, bey});
            const timing::time at = at_usec(t, rate);
            const double actual = how == "linear"   ? interpolate_linear(&a, &b, at)
                                  : how == "bezier" ? interpolate_bezier(&a, &b, at)
                                  : how == "hold"   ? interpolate_hold(&a, &b, at)
                                                    : interpolate_keyframes(&a, &b, at);
            EXPECT_TRUE(near(actual, expected)) << actual;
        }
        else if (kind == 'A' || kind == 'V')
        {
            int64_t s = 0, fb = 0;
            double dv = 0, deo = 0, bv = 0, bei = 0, beo = 0;
            int32_t dit = 0, bit = 0;
            row >> s >> dv >> deo >> dit >> fb >> bv >> bei >> beo >> bit;
            layer_container clip;
            const timing::time start = at_frame(s, rate);
            clip.set_start(start);
            keyframe_track* track = clip.find_keyframe_track(0);
            ASSERT_NE(track, nullptr);
            track->keyframe.set_value(dv);
            track->keyframe.set_ease_out({1.0, deo});
            track->keyframe.set_interpolation(dit);
            container_keyframe* b = clip.add_keyframe(start + at_frame(fb, rate), 0);
            ASSERT_NE(b, nullptr);
            b->set_value(bv);
            b->set_ease_in({-1.0, bei});
            b->set_ease_out({1.0, beo});
            b->set_interpolation(bit);
            if (kind == 'A')
            {
                int64_t f = 0;
                double value = 0, eix = 0, eiy = 0, eox = 0, eoy = 0;
                row >> f >> value >> eix >> eiy >> eox >> eoy;
                const container_keyframe* k = clip.add_keyframe(start + at_frame(f, rate), 0);
                ASSERT_NE(k, nullptr);
                EXPECT_TRUE(near(k->get_value(), value)) << k->get_value();
                EXPECT_TRUE(near(k->get_ease_in().x, eix)) << k->get_ease_in().x;
                EXPECT_TRUE(near(k->get_ease_in().y, eiy)) << k->get_ease_in().y;
                EXPECT_TRUE(near(k->get_ease_out().x, eox)) << k->get_ease_out().x;
                EXPECT_TRUE(near(k->get_ease_out().y, eoy)) << k->get_ease_out().y;
                const auto& list = clip.get_keyframe_lists().at(0);
                EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                                           [](const auto& x, const auto& y)
                                           { return x->get_time() < y->get_time(); }));
            }
            else
            {
                double q = 0;
                std::string expected;
                row >> q >> expected;
                double value = 0;
                const bool has = clip.get_value_at(0, at_usec(q, rate), value);
                EXPECT_EQ(has, expected != "None");
                if (has)
                {
                    EXPECT_TRUE(near(value, std::stod(expected))) << value;
                }
            }
        }
        else if (kind == 'H')
        {
            int64_t s = 0, f1 = 0, f2 = 0, count = 0;
            double dv = 0, v1 = 0, v2 = 0, offset = 0, expected_default = 0;
            int32_t dit = 0, it1 = 0, it2 = 0, later = 0;
            row >> s >> dv >> dit >> f1 >> v1 >> it1 >> f2 >> v2 >> it2 >> later >> offset >>
                expected_default >> count;
            layer_container clip;
            const timing::time start = at_frame(s, rate);
            clip.set_start(start);
            keyframe_track* track = clip.find_keyframe_track(0);
            track->keyframe.set_value(dv);
            track->keyframe.set_interpolation(dit);
            for (const auto& [f, v, it] : {std::tuple{f1, v1, it1}, std::tuple{f2, v2, it2}})
            {
                container_keyframe* k = clip.add_keyframe(start + at_frame(f, rate), 0);
                ASSERT_NE(k, nullptr);
                k->set_value(v);
                k->set_interpolation(it);
                k->set_ease_in({-1.0, 0.0});
                k->set_ease_out({1.0, 0.0});
            }
            clip.shift_keyframes(0, later != 0, at_usec(offset, rate));
            EXPECT_TRUE(near(clip.get_default_value(0), expected_default)) << clip.get_default_value(0);
            const auto& list = clip.get_keyframe_lists().at(0);
            ASSERT_EQ(static_cast<int64_t>(list.size()), count);
            for (const auto& k : list)
            {
                double expected = 0;
                row >> expected;
                EXPECT_TRUE(near(k->get_time().get_usec(), expected)) << k->get_time().get_usec();
            }
        }
    }
    // Every kind of case came, at every rate.
    for (const char kind : {'F', 'S', 'I', 'A', 'V', 'H'})
        EXPECT_GE(rows[kind], 8) << kind;
}

} // namespace
} // namespace krel::show
