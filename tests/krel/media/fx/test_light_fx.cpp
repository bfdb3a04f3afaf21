// The effect base: parameters and their records, events (queries, edits,
// values that are no numbers), inputs, activation, the list of initialised
// effects, and the generic XML form.
#include "krel/gl/ui/kglui/button.h"
#include "krel/gl/ui/kglui/combo.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/toggle.h"
#include "krel/media/fx/light_fx.h"
#include "krel/media/fx/stack_fx.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace krel::media::fx
{
namespace
{

// An effect of the given parameters that counts its init and release calls.
class probe_fx : public light_fx
{
  public:
    explicit probe_fx(std::vector<fx_parameter> parameters = {}, int32_t inputs = 1)
        : light_fx("Probe", "probe_fx", inputs)
    {
        parameters_ = std::move(parameters);
    }
    void init() override { ++inits; }
    void release() override { ++releases; }
    void process(int32_t, int32_t) override {}
    void apply_parameters() override { ++applies; }
    void on_trigger(int32_t id) override { triggered.push_back(id); }

    int inits = 0;
    int releases = 0;
    int applies = 0;
    std::vector<int32_t> triggered;
};

std::vector<fx_parameter> five_parameters()
{
    fx_parameter mode("mode", 2, fx_parameter_kind::choice, 1.0, 0.0, 1.0, 1.0, "the mode");
    add_choice(mode, {"off", 0});
    add_choice(mode, {"on", 1});
    add_choice(mode, {"extra", 7});
    return {fx_parameter("gain", 1, fx_parameter_kind::number, 0.5, 0.0, 2.0, 0.5, ""), mode,
            fx_parameter("inverted", "flip it", 3, false),
            fx_parameter("title", 4, fx_parameter_kind::text, 0.0, 0.0, 1.0, 0.0, ""),
            fx_parameter("reset", 5, fx_parameter_kind::trigger, 0.0, 0.0, 1.0, 0.0, "")};
}

std::string written(const light_fx& effect)
{
    std::ostringstream os;
    os << &effect;
    return os.str();
}

class light_fx_test : public test::log_capture
{
  protected:
    size_t count_warnings() const
    {
        size_t count = 0;
        for (const auto& m : messages())
            count += m.message.find("keeps its value") != std::string::npos ? 1 : 0;
        return count;
    }
};

TEST_F(light_fx_test, parameter_records_and_their_forms)
{
    const fx_parameter empty;
    EXPECT_EQ(empty.id, -1);
    EXPECT_EQ(empty.kind, fx_parameter_kind::number);
    EXPECT_EQ(empty.max, 1.0);
    EXPECT_EQ(empty.precision, 2);
    EXPECT_EQ(empty.slider_mode, -1);

    const std::vector<fx_parameter> p = five_parameters();
    EXPECT_EQ(p[0].default_value, 0.5);
    EXPECT_EQ(p[1].min, 0.0);
    EXPECT_EQ(p[1].max, 7.0) << "a choice widens the range";
    EXPECT_EQ(p[2].value, 0.0);
    EXPECT_EQ(p[2].description, "flip it");
    EXPECT_EQ(p[2].kind, fx_parameter_kind::flag);
    EXPECT_EQ(p[3].text_value, "title") << "the text kinds start with their name";
    EXPECT_TRUE(p[4].text_value.empty());
    const fx_parameter full("x", 9, fx_parameter_kind::number, 1.0, -1.0, 3.0, 2.0, "d", 4, 1);
    EXPECT_EQ(full.precision, 4);
    EXPECT_EQ(full.slider_mode, 1);
    EXPECT_EQ(full.default_value, 2.0);
    const fx_parameter flags("on", 6, fx_parameter_kind::flag, true, 0.0, 1.0, false, "");
    EXPECT_EQ(flags.value, 1.0);
    EXPECT_EQ(flags.default_value, 0.0);
}

TEST_F(light_fx_test, values_texts_and_records_by_id)
{
    probe_fx effect(five_parameters());
    effect.set_value(1, 1.5, false);
    EXPECT_EQ(effect.get_parameter(1).value, 1.5);
    EXPECT_EQ(effect.applies, 0);
    effect.set_value(1, 0.25, true);
    EXPECT_EQ(effect.applies, 1);
    effect.set_value(42, 3.0, true);
    EXPECT_EQ(effect.applies, 1) << "an unknown id changes nothing";
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        effect.set_value(1, bad, true);
        EXPECT_EQ(effect.get_parameter(1).value, 0.25);
    }
    EXPECT_EQ(effect.applies, 1);

    effect.set_text(1, "no text kind", true);
    EXPECT_TRUE(effect.get_parameter(1).text_value.empty());
    effect.set_text(4, "Hello", true);
    EXPECT_EQ(effect.get_parameter(4).text_value, "Hello");
    EXPECT_EQ(effect.get_parameter(77).id, -1);

    std::vector<int> raised;
    auto token = effect.parameter_changed_.connect([&](int id) { raised.push_back(id); });
    fx_parameter record = effect.get_parameter(2);
    record.id = 99;
    record.name = "renamed";
    effect.set_parameter(2, record);
    EXPECT_EQ(effect.get_parameter(2).name, "renamed");
    EXPECT_EQ(effect.get_parameter(99).id, -1) << "the record keeps its id";
    effect.set_parameter(50, record);
    EXPECT_EQ(raised, std::vector<int>{2});
}

TEST_F(light_fx_test, events_query_or_edit_by_kind)
{
    probe_fx effect(five_parameters());
    effect.set_base_id(1000);
    std::vector<fx_parameter*> changed;

    // A query of a flag at 0.7 answers true and changes nothing.
    effect.get_parameters()[2].value = 0.7;
    kglui::event query(light_fx::query_event_type, 1003);
    EXPECT_TRUE(effect.handle_event(query, changed));
    EXPECT_TRUE(query.b);
    EXPECT_EQ(effect.get_parameter(3).value, 0.7);

    struct edit
    {
        const char* what;
        int32_t id;
        std::function<void(kglui::event&)> fill;
        std::function<void(const probe_fx&)> check;
    };
    const std::vector<edit> edits = {
        {"number", 1001, [](kglui::event& e) { e.d = 1.75; },
         [](const probe_fx& f) { EXPECT_EQ(f.get_parameter(1).value, 1.75); }},
        {"choice", 1002, [](kglui::event& e) { e.i = 7; },
         [](const probe_fx& f) { EXPECT_EQ(f.get_parameter(2).value, 7.0); }},
        {"flag", 1003, [](kglui::event& e) { e.b = false; },
         [](const probe_fx& f) { EXPECT_EQ(f.get_parameter(3).value, 0.0); }},
        {"text", 1004, [](kglui::event& e) { e.s = "a <b> & c\nd"; },
         [](const probe_fx& f) { EXPECT_EQ(f.get_parameter(4).text_value, "a <b> & c\nd"); }},
        {"trigger", 1005, [](kglui::event&) {},
         [](const probe_fx& f) { EXPECT_EQ(f.triggered, std::vector<int32_t>{5}); }},
    };
    for (const edit& e : edits)
    {
        SCOPED_TRACE(e.what);
        kglui::event event(4, e.id);
        e.fill(event);
        changed.clear();
        const int applies = effect.applies;
        ASSERT_TRUE(effect.handle_event(event, changed));
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0]->id, e.id - 1000);
        EXPECT_EQ(effect.applies, applies + 1);
        e.check(effect);
    }

    // Queries of the other kinds.
    kglui::event number(light_fx::query_event_type, 1001);
    kglui::event choice(light_fx::query_event_type, 1002);
    kglui::event text(light_fx::query_event_type, 1004);
    kglui::event trigger(light_fx::query_event_type, 1005);
    trigger.d = 9.0;
    for (kglui::event* e : {&number, &choice, &text, &trigger})
        EXPECT_TRUE(effect.handle_event(*e, changed));
    EXPECT_EQ(number.d, 1.75);
    EXPECT_EQ(choice.i, 7);
    EXPECT_EQ(text.s, "a <b> & c\nd");
    EXPECT_EQ(trigger.d, 0.0);
    EXPECT_EQ(effect.triggered.size(), 1u) << "a query never triggers";

    // A remote client's value that is no number changes nothing.
    kglui::event not_a_number(4, 1001);
    not_a_number.d = std::numeric_limits<double>::quiet_NaN();
    changed.clear();
    EXPECT_FALSE(effect.handle_event(not_a_number, changed));
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(effect.get_parameter(1).value, 1.75);
    // Ids outside the effect, and effects without parameters.
    kglui::event outside(4, 1006);
    EXPECT_FALSE(effect.handle_event(outside, changed));
    probe_fx bare;
    kglui::event any(4, light_fx::unassigned_base_id);
    EXPECT_FALSE(bare.handle_event(any, changed));
}

TEST_F(light_fx_test, inputs_data_holders_and_activation)
{
    probe_fx effect({}, 2);
    gl::texture_rectangle picture(false);
    effect.set_input_texture(2, picture);
    ASSERT_EQ(effect.get_input_textures().size(), 3u);
    EXPECT_FALSE(effect.get_input_textures()[0].is_valid());
    EXPECT_EQ(effect.get_input_textures()[2].get_shared_data(), picture.get_shared_data())
        << "shared, not copied";
    EXPECT_NE(effect.get_input_textures()[0].get_shared_data(),
              effect.get_input_textures()[1].get_shared_data());
    effect.set_input_texture(-1, picture);
    EXPECT_EQ(effect.get_input_textures().size(), 3u) << "a negative index is refused";
    EXPECT_TRUE(logged("input -1 refused"));

    effect.allocate_data();
    EXPECT_EQ(effect.get_inputs().size(), 2u);
    ASSERT_NE(effect.get_output(), nullptr);
    EXPECT_EQ(effect.get_output()->get_kind(), 2);
    effect.release_data();
    EXPECT_TRUE(effect.get_inputs().empty());
    EXPECT_EQ(effect.get_output(), nullptr);

    const auto listed = [&](const light_fx* e)
    {
        const auto& list = light_fx::initialised_effects();
        return std::count(list.begin(), list.end(), e);
    };
    effect.activate();
    effect.activate();
    EXPECT_EQ(effect.inits, 1);
    EXPECT_EQ(listed(&effect), 1);
    effect.deactivate();
    EXPECT_EQ(effect.releases, 1);
    EXPECT_EQ(listed(&effect), 0);
    EXPECT_TRUE(effect.get_input_textures().empty());
    effect.deactivate();
    EXPECT_EQ(effect.releases, 1);
    effect.activate();
    EXPECT_EQ(effect.inits, 2);
    {
        probe_fx other;
        other.activate();
        EXPECT_EQ(light_fx::filter_by_type(light_fx::initialised_effects(), "probe_fx").size(), 2u);
        EXPECT_EQ(light_fx::filter_by_type({&effect, &other}, "stack_fx").size(), 0u);
        EXPECT_EQ(light_fx::filter_by_type({&effect, &other}, "").size(), 2u);
    }
    EXPECT_EQ(listed(&effect), 1) << "a destroyed effect leaves the list";
    EXPECT_EQ(light_fx::initialised_effects().size(), 1u);
    effect.deactivate();

    effect.set_times({timing::time(1.0), timing::time(2.0), timing::time(3.0), timing::time(4.0)});
    EXPECT_EQ(effect.get_times().layer_time.get_usec(), 3.0);
    EXPECT_EQ(effect.get_category(), 16);
    EXPECT_EQ(effect.get_kind(), 2);
}

TEST_F(light_fx_test, the_generic_xml_form_round_trips)
{
    probe_fx effect(five_parameters());
    effect.set_value(1, 1.25, false);
    effect.set_text(4, "a <b> & c\nline", false);
    const std::string text = written(effect);
    EXPECT_EQ(text,
              "<probe_fx>\n<parameter>\n<id>\n1\n</id>\n<value>\n1.25\n</value>\n</parameter>\n"
              "<parameter>\n<id>\n2\n</id>\n<value>\n1\n</value>\n</parameter>\n"
              "<parameter>\n<id>\n3\n</id>\n<value>\n0\n</value>\n</parameter>\n"
              "<parameter>\n<id>\n4\n</id>\n<s_value>\na &lt;b> &amp; c&#xA;line\n</s_value>\n</parameter>\n"
              "<parameter>\n<id>\n5\n</id>\n<value>\n0\n</value>\n</parameter>\n</probe_fx>\n");
    probe_fx back(five_parameters());
    std::istringstream is(text + "<next>");
    is >> static_cast<light_fx*>(&back);
    EXPECT_EQ(written(back), text);
    EXPECT_EQ(back.get_parameter(4).text_value, "a <b> & c\nline");
    EXPECT_EQ(back.applies, 0) << "the base reader applies nothing";
    std::string rest;
    is >> rest;
    EXPECT_EQ(rest, "<next>");
    light_fx* none = nullptr;
    std::ostringstream nothing;
    nothing << none;
    EXPECT_TRUE(nothing.str().empty());
}

TEST_F(light_fx_test, read_cases)
{
    struct row
    {
        const char* what;
        const char* text;
        double gain;
        bool warned;
    };
    const row rows[] = {
        {"no value element sets 0", "<probe_fx> <parameter> <id> 1 </id> </parameter> </probe_fx>", 0.0,
         false},
        {"the second of two ids wins",
         "<probe_fx> <parameter> <id> 1 </id> <value> 0.3 </value> </parameter>"
         " <parameter> <id> 1 </id> <value> 0.9 </value> </parameter> </probe_fx>",
         0.9, false},
        {"unknown ids and elements are passed over",
         "<probe_fx> <junk> 4 </junk> <parameter> <id> 77 </id> <value> 5 </value> </parameter> </probe_fx>",
         0.5, false},
        {"a value that is no number keeps the parameter",
         "<probe_fx> <parameter> <id> 1 </id> <value> nan </value> </parameter> </probe_fx>", 0.5, true},
        {"an infinite value keeps the parameter",
         "<probe_fx> <parameter> <id> 1 </id> <value> 1e999 </value> </parameter> </probe_fx>", 0.5, true},
    };
    for (const row& r : rows)
    {
        SCOPED_TRACE(r.what);
        const size_t before = count_warnings();
        probe_fx effect(five_parameters());
        std::istringstream is(r.text);
        effect.read(is);
        EXPECT_EQ(effect.get_parameter(1).value, r.gain);
        EXPECT_EQ(count_warnings() > before, r.warned);
    }
    // Another opening tag: nothing read, the stream where it was.
    probe_fx effect(five_parameters());
    std::istringstream other("<stack_fx> </stack_fx>");
    effect.read(other);
    std::string first;
    other >> first;
    EXPECT_EQ(first, "<stack_fx>");
    EXPECT_EQ(effect.get_parameter(1).value, 0.5);
}

class light_fx_panel_test : public light_fx_test, public kglui::test::ui_environment
{
  protected:
    void SetUp() override
    {
        light_fx_test::SetUp();
        set_up_ui();
    }
    void TearDown() override
    {
        tear_down_ui();
        light_fx_test::TearDown();
    }
};

TEST_F(light_fx_panel_test, panels_put_one_widget_per_parameter_into_columns_and_refresh_them)
{
    probe_fx effect(five_parameters());
    effect.set_base_id(1000);
    effect.set_text(4, "a title", false);
    kglui::container panel("panel", 7, true, false, true, {0, 0});
    panel.add_item(new kglui::label("left over", 8));
    const auto column = [&](int32_t id) { return dynamic_cast<kglui::container*>(panel.find_item(id, 0)); };
    const auto ids_of = [](const kglui::container* c)
    {
        std::vector<std::pair<int32_t, int32_t>> ids;
        for (const kglui::item* it : c->get_items())
            ids.emplace_back(it->get_id(), it->get_type());
        return ids;
    };
    effect.build_panel(&panel, false);
    ASSERT_EQ(panel.get_items().size(), 2u) << "emptied first, then the two columns";
    ASSERT_NE(column(1090), nullptr);
    ASSERT_NE(column(1091), nullptr);
    namespace type = kglui::item_type;
    EXPECT_EQ(ids_of(column(1090)), (std::vector<std::pair<int32_t, int32_t>>{
                                        {1001, type::slider}, {1002, type::combo}, {1003, type::toggle}}));
    EXPECT_EQ(ids_of(column(1091)),
              (std::vector<std::pair<int32_t, int32_t>>{{1004, type::label}, {1005, type::button}}));
    auto* slider = dynamic_cast<kglui::slider*>(column(1090)->find_item(1001, type::slider));
    auto* combo = dynamic_cast<kglui::combo*>(column(1090)->find_item(1002, type::combo));
    auto* toggle = dynamic_cast<kglui::toggle*>(column(1090)->find_item(1003, type::toggle));
    auto* label = dynamic_cast<kglui::label*>(column(1091)->find_item(1004, type::label));
    ASSERT_TRUE(slider && combo && toggle && label);
    EXPECT_EQ(slider->get_value(), 0.5);
    EXPECT_EQ(slider->max_value_, 2.0);
    EXPECT_EQ(slider->default_value_, 0.5);
    EXPECT_EQ(combo->size(), 3);
    EXPECT_EQ(combo->get_selected_id(), 1);
    EXPECT_EQ(combo->get_tooltip(), "the mode");
    EXPECT_EQ(toggle->get_tooltip(), "flip it");
    EXPECT_FALSE(toggle->value_);
    EXPECT_EQ(label->get_label(), "a title");
    EXPECT_TRUE(label->editable_);

    // Values and choices changed elsewhere reach the widgets.
    effect.set_value(1, 1.5, false);
    effect.set_value(3, 1.0, false);
    effect.set_text(4, "other", false);
    fx_parameter mode = effect.get_parameter(2);
    mode.choices = {{"low", 3}, {"high", 9}};
    mode.value = 9;
    effect.set_parameter(2, mode);
    effect.refresh_panel(&panel);
    EXPECT_EQ(slider->get_value(), 1.5);
    EXPECT_TRUE(toggle->value_);
    EXPECT_EQ(label->get_label(), "other");
    ASSERT_EQ(combo->size(), 2);
    EXPECT_EQ(combo->get_entry(0)->name, "low");
    EXPECT_EQ(combo->get_selected_id(), 9);

    // One column holds everything; the stack builds nothing.
    effect.build_panel(&panel, true);
    ASSERT_EQ(panel.get_items().size(), 1u);
    EXPECT_EQ(column(1090)->get_items().size(), 5u);
    stack_fx stack;
    stack.build_panel(&panel, false);
    stack.refresh_panel(&panel);
    EXPECT_EQ(panel.get_items().size(), 1u);
}

} // namespace
} // namespace krel::media::fx
