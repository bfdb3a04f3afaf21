#include "krel/clipboard.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/slider.h"
#include "krel/gl/ui/kglui/widget.h"
#include "krel/sg/null_primitive.h"
#include "krel/sg/object.h"
#include "krel/sg/projector.h"
#include "krel/sg/projector_animation_key.h"
#include "krel/sg/scene_graph.h"
#include "krel/sg/sg_animation_key_interface.h"
#include "krel/sg/sg_ui_undo.h"
#include "krel/undo_manager_impl.h"
#include "krel/xml_stream.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace krel::sg
{
namespace
{

constexpr int32_t base = 120000500;

class key_actions_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        undo_manager::instance()->clear();
        undo_manager::instance()->is_enable_ = true;
        scene_ = std::make_unique<scene_graph>();
        keys().bind(scene_.get());
        keys().id_base_ = base;
        recorder_ = std::make_unique<sg_ui_undo>(*scene_);
        keys().set_undo_recorder(recorder_.get());
        projector_ = scene_->add_projector();
        auto n = std::make_shared<null_primitive>("n");
        scene_->add_primitive(n, false);
        node_ = n.get();
        keys().get_state_keys().clear();
        keys().create_scene_preset(std::string());
    }
    void TearDown() override
    {
        keys().set_undo_recorder(nullptr);
        recorder_.reset();
        undo_manager::instance()->clear();
        scene_.reset();
        log_capture::TearDown();
    }

    sg_animation_key_interface& keys() { return scene_->get_key_interface(); }
    projector_animation_key& projector_key()
    {
        return *dynamic_cast<projector_animation_key*>(projector_->get_keys().get_current_key());
    }
    std::string text() const
    {
        std::ostringstream os;
        scene_->write(os);
        return os.str();
    }
    static std::string selection(const std::vector<primitive*>& primitives)
    {
        std::string s = "<selection> ";
        for (primitive* p : primitives)
            s += std::to_string(p->id_) + " ";
        return s + "</selection>\n";
    }
    kglui::event make(int32_t offset, int32_t et, const std::vector<primitive*>& selected = {})
    {
        kglui::event e;
        e.id = base + offset;
        e.et = et;
        e.s_id = selection(selected);
        return e;
    }
    // Empty when equal, else the first line that differs with its number.
    static std::string first_difference(const std::string& expected, const std::string& actual)
    {
        std::istringstream a(expected), b(actual);
        std::string la, lb;
        for (int line = 1;; ++line)
        {
            const bool more_a = bool(std::getline(a, la)), more_b = bool(std::getline(b, lb));
            if (!more_a && !more_b)
                return {};
            if (more_a != more_b || la != lb)
                return "line " + std::to_string(line) + ": \"" + la + "\" != \"" + lb + "\"";
        }
    }
    std::vector<std::string> preset_names()
    {
        std::vector<std::string> names;
        for (const scene_state_key& k : keys().get_state_keys())
            names.push_back(k.name_);
        return names;
    }
    // The event is handled, makes one undo step, and undo and redo give back
    // the scene's text before and after it.
    void expect_undoable(const kglui::event& e, const std::string& what)
    {
        SCOPED_TRACE(what);
        const std::string before = text();
        const size_t steps = undo_manager::instance()->get_undo_count();
        EXPECT_TRUE(keys().handle_event(e));
        const std::string after = text();
        EXPECT_NE(before, after);
        ASSERT_EQ(undo_manager::instance()->get_undo_count(), steps + 1);
        undo_manager::instance()->undo();
        EXPECT_EQ(first_difference(before, text()), "") << "undo";
        undo_manager::instance()->redo();
        EXPECT_EQ(first_difference(after, text()), "") << "redo";
    }

    std::unique_ptr<scene_graph> scene_;
    std::unique_ptr<sg_ui_undo> recorder_;
    primitive* projector_ = nullptr;
    primitive* node_ = nullptr;
};

TEST_F(key_actions_test, every_edit_is_undone_and_redone_to_the_same_scene_text)
{
    keys().create_scene_preset("Look 1");
    keys().create_scene_preset(std::string());
    struct step
    {
        std::string what;
        std::function<kglui::event()> make;
    };
    // Undoing a whole-scene step makes the primitives again: they are looked
    // up by id for every step.
    const int32_t node_id = node_->id_, projector_id = projector_->id_;
    const auto node = [&] { return scene_->get_primitive(node_id); };
    const auto proj = [&] { return scene_->get_primitive(projector_id); };
    const std::vector<step> steps{
        {"create preset", [&] { return make(3, -1); }},
        {"rename preset", [&] { auto e = make(6, 7); e.c_id = 1; e.s = "Renamed"; return e; }},
        {"duplicate preset", [&] { keys().set_current_id(1); return make(145, -1); }},
        {"recall preset", [&] { auto e = make(6, 13); e.c_id = 0; return e; }},
        {"drag preset", [&] { auto e = make(6, 14); e.i = 2; e.ad = 0; e.cd = 0; return e; }},
        {"delete preset", [&] { return make(4, -1); }},
        {"lock presets", [&] { auto e = make(7, -1); e.b = true; return e; }},
        {"mask width", [&] { auto e = make(48, -1); e.d = 300.7; return e; }},
        {"fade-out time", [&] { auto e = make(74, -1); e.d = 1.5; return e; }},
        {"clear preset", [&] { return make(13, -1); }},
        {"add all", [&] { return make(12, -1); }},
        {"translate x", [&] { auto e = make(84, -1, {node()}); e.d = 3.25; return e; }},
        {"scale z", [&] { auto e = make(92, -1, {proj(), node()}); e.d = 2.0; return e; }},
        {"duration", [&] { auto e = make(24, -1, {node()}); e.d = 9.0; return e; }},
        {"add key", [&] { return make(30, -1, {proj(), node()}); }},
        {"rename key", [&] { auto e = make(32, 7, {node()}); e.c_id = 1; e.s = "Start"; return e; }},
        {"select key", [&] { auto e = make(32, 13, {node()}); e.c_id = 1; return e; }},
        {"drag key", [&] { auto e = make(32, 14, {node()}); e.i = 0; e.ad = 1; e.cd = 1; return e; }},
        {"remove key", [&] { auto e = make(32, 0, {node()}); e.c_id = 2; return e; }},
        {"add device key", [&] { return make(33, -1, {proj()}); }},
        {"fixture preset", [&] { return make(68, -1, {proj()}); }},
        {"rename fixture preset", [&] { auto e = make(69, 7, {proj()}); e.c_id = 0; e.s = "Wide"; return e; }},
        {"contrast", [&] { auto e = make(59, -1, {proj()}); e.d = 150; e.b = true; return e; }},
        {"blending reset", [&] { return make(93, -1, {proj()}); }},
    };
    for (const step& s : steps)
        expect_undoable(s.make(), s.what);
}

TEST_F(key_actions_test, deleting_presets_keeps_one_and_moves_the_current_one)
{
    keys().handle_event(make(4, -1));
    ASSERT_EQ(keys().get_state_keys().size(), 1u);
    EXPECT_EQ(keys().get_current_id(), 0);
    EXPECT_EQ(keys().get_state_keys()[0].name_, "Scene Preset 0");

    for (int n = 0; n < 3; ++n)
        keys().create_scene_preset(std::string());
    keys().set_current_id(2);
    keys().handle_event(make(4, -1));
    EXPECT_EQ(keys().get_current_id(), 3);
    keys().handle_event(make(4, -1));
    EXPECT_EQ(keys().get_current_id(), 1);

    // Delete with a modifier held deletes nothing.
    kglui::event pressed = make(6, 6);
    pressed.i = 46;
    pressed.ad = 0;
    pressed.bd = 1;
    pressed.cd = 0;
    keys().handle_event(pressed);
    EXPECT_EQ(keys().get_state_keys().size(), 2u);
    pressed.bd = 0;
    keys().handle_event(pressed);
    EXPECT_EQ(keys().get_state_keys().size(), 1u);
}

TEST_F(key_actions_test, dragged_preset_rows_land_where_dropped_and_become_current)
{
    for (int n = 1; n < 5; ++n)
        keys().create_scene_preset("P" + std::to_string(n));
    keys().get_state_keys()[0].name_ = "P0";
    kglui::event up = make(6, 14);
    up.i = 4;
    up.ad = 1;
    up.cd = 0;
    keys().handle_event(up);
    EXPECT_EQ(preset_names(), (std::vector<std::string>{"P0", "P4", "P1", "P2", "P3"}));
    EXPECT_EQ(keys().get_current_state_key()->name_, "P4");

    kglui::event down = make(6, 14);
    down.i = 1;
    down.ad = 3;
    down.cd = 1;
    keys().handle_event(down);
    EXPECT_EQ(preset_names(), (std::vector<std::string>{"P0", "P1", "P2", "P4", "P3"}));
    EXPECT_EQ(keys().get_current_state_key()->name_, "P4");
}

TEST_F(key_actions_test, duplicating_a_preset_numbers_its_name_and_keys)
{
    keys().get_state_keys()[0].name_ = "Look 1";
    keys().handle_event(make(145, -1));
    ASSERT_EQ(keys().get_state_keys().size(), 2u);
    EXPECT_EQ(keys().get_current_id(), 0);
    const scene_state_key& copy = keys().get_state_keys()[1];
    EXPECT_EQ(copy.name_, "Look 2");
    for (primitive* p : {projector_, node_})
    {
        const sg_animation_key_data* d = keys().get_state_keys()[1].key_data_.empty()
                                             ? nullptr
                                             : keys().find_scene_preset(copy.id_)->find_key_data(p->id_);
        ASSERT_NE(d, nullptr);
        primitive_animation_key* key = p->get_keys().find_key(d->primitive_animation_key_id);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->name, "Look 2");
    }
}

TEST_F(key_actions_test, key_list_edits_follow_the_current_key)
{
    primitive_key_list& list = node_->get_keys();
    list.clear();
    const int32_t k1 = list.add_key("k1"), k2 = list.add_key("k2"), k3 = list.add_key("k3");
    (void)k1;
    kglui::event remove = make(32, 0, {node_});
    remove.c_id = k3;
    EXPECT_TRUE(keys().handle_event(remove));
    EXPECT_EQ(list.get_current_id(), k2);

    list.set_current_id(list.get_key(0)->id);
    remove.c_id = list.get_key(0)->id;
    keys().handle_event(remove);
    EXPECT_EQ(list.get_current_id(), k2);
    remove.c_id = k2;
    keys().handle_event(remove);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.get_current_id(), list.get_key(0)->id);

    // A negative duration is refused.
    kglui::event duration = make(24, -1, {node_});
    duration.d = -1.0;
    const double speed = node_->get_max_speed_t();
    keys().handle_event(duration);
    EXPECT_EQ(node_->get_max_speed_t(), speed);

    // Dropped below the next key, a key moves one place down.
    list.clear();
    list.add_key("a");
    list.add_key("b");
    list.add_key("c");
    kglui::event drag = make(32, 14, {node_});
    drag.i = 0;
    drag.ad = 1;
    drag.cd = 1;
    keys().handle_event(drag);
    EXPECT_EQ(list.get_key(1)->name, "a");
}

TEST_F(key_actions_test, a_locked_preset_keeps_its_records_when_a_key_is_selected)
{
    keys().handle_event(make(12, -1));
    primitive_key_list& list = node_->get_keys();
    const int32_t first = list.get_current_id();
    const int32_t second = list.add_key("second");
    list.set_current_id(first);
    kglui::event lock = make(7, -1);
    lock.b = true;
    keys().handle_event(lock);
    kglui::event select = make(32, 13, {node_});
    select.c_id = second;
    keys().handle_event(select);
    EXPECT_EQ(list.get_current_id(), second);
    EXPECT_EQ(keys().get_current_state_key()->find_key_data(node_->id_)->primitive_animation_key_id, first);

    lock.b = false;
    keys().handle_event(lock);
    keys().handle_event(select);
    EXPECT_EQ(keys().get_current_state_key()->find_key_data(node_->id_)->primitive_animation_key_id, second);
}

TEST_F(key_actions_test, view_list_edits_of_a_projector_key)
{
    projector_animation_key& key = projector_key();
    for (int n = 0; n < 3; ++n)
        key.add_view_control();
    for (int n = 0; n < 4; ++n)
        key.views[size_t(n)].pan_ = n;
    key.cur_vc_ = 3;
    kglui::event drag = make(40, 14, {projector_});
    drag.i = 3;
    drag.ad = 1;
    drag.cd = 0;
    keys().handle_event(drag);
    EXPECT_EQ(key.cur_vc_, 1);
    EXPECT_EQ(key.views[1].pan_, 3.0);

    key.remove_view_control(3);
    key.views[0].pan_ = 10;
    key.cur_vc_ = 0;
    drag.i = 0;
    drag.ad = 1;
    drag.cd = 1;
    keys().handle_event(drag);
    EXPECT_EQ(key.views[2].pan_, 10.0);

    kglui::event remove = make(40, 0, {projector_});
    for (int n = 0; n < 3; ++n)
    {
        remove.i = 0;
        keys().handle_event(remove);
    }
    ASSERT_EQ(key.view_control_count(), 1);
    EXPECT_EQ(key.cur_vc_, 0);

    // With a plain object after the projector, the edit still reaches the
    // projector but the event is left to the next editor, with no undo step.
    key.add_view_control();
    const size_t steps = undo_manager::instance()->get_undo_count();
    remove.s_id = selection({projector_, node_});
    remove.i = 1;
    EXPECT_FALSE(keys().handle_event(remove));
    EXPECT_EQ(key.view_control_count(), 1);
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), steps);
}

TEST_F(key_actions_test, fixture_presets_and_linked_objects)
{
    projector_animation_key& key = projector_key();
    keys().handle_event(make(68, -1, {projector_}));
    keys().handle_event(make(68, -1, {projector_}));
    ASSERT_EQ(key.fixture_presets.size(), 2u);
    EXPECT_EQ(key.cur_fd_, 1);
    kglui::event select = make(69, 13, {projector_});
    select.i = 1;
    keys().handle_event(select);
    EXPECT_EQ(key.cur_fd_, 0);

    // Linked objects: dropped surfaces are linked to the view that
    // references them, then reordered by a drag.
    auto a = std::make_shared<object>("a");
    auto b = std::make_shared<object>("b");
    scene_->add_primitive(a, false);
    scene_->add_primitive(b, false);
    projector_->sel_anim_ = true;
    key.cur_fd_ = -1;
    view_control* view = key.get_current_view_control();
    view->set_prim_ref_id(a->id_);
    kglui::event drop = make(38, 10, {projector_});
    drop.lvid = {a->id_, b->id_};
    keys().handle_event(drop);
    EXPECT_EQ(key.get_linked_ids(true), std::vector<int32_t>{a->id_});
    view->add_linked_id(b->id_);
    kglui::event order = make(38, 14, {projector_});
    order.lvid = {b->id_};
    order.ad = 0;
    order.cd = 0;
    keys().handle_event(order);
    EXPECT_EQ(key.get_linked_ids(true), (std::vector<int32_t>{b->id_, a->id_}));

    kglui::event blocker = make(80, -1, {projector_});
    blocker.s_id += "<user_data>\n" + std::to_string(a->id_) + "\n</user_data>\n";
    blocker.b = true;
    keys().handle_event(blocker);
    EXPECT_EQ(key.get_linked_ids(false), std::vector<int32_t>{b->id_});
}

TEST_F(key_actions_test, blending_parameter_sliders_record_one_step_per_drag)
{
    projector_animation_key& key = projector_key();
    kglui::event contrast = make(59, -1, {projector_});
    contrast.type = 4;
    contrast.b = true;
    contrast.d = -50;
    EXPECT_TRUE(keys().handle_event(contrast));
    EXPECT_EQ(key.get_current_key_data()->bpd.alpha_contrast, 0.0);
    contrast.d = 150;
    keys().handle_event(contrast);
    EXPECT_DOUBLE_EQ(key.get_current_key_data()->bpd.alpha_contrast, 1.5);

    const size_t steps = undo_manager::instance()->get_undo_count();
    kglui::event gamma = make(60, -1, {projector_});
    gamma.type = 4;
    for (double v : {1.0, 1.5, 2.0})
    {
        gamma.d = v;
        EXPECT_TRUE(keys().handle_event(gamma));
    }
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), steps);
    gamma.b = true;
    keys().handle_event(gamma);
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), steps + 1);

    // A key's own slider records every value it sends.
    kglui::event x = make(84, -1, {node_});
    x.type = 4;
    keys().handle_event(x);
    keys().handle_event(x);
    EXPECT_EQ(undo_manager::instance()->get_undo_count(), steps + 3);

    // Nothing selected: not handled.
    EXPECT_FALSE(keys().handle_event(make(60, -1)));
}

class calibration_paste_test : public key_actions_test
{
  protected:
    void SetUp() override
    {
        key_actions_test::SetUp();
        second_ = scene_->add_projector();
        auto& calibration = projector_key().get_current_view_control()->get_calibration_interface();
        calibration.calibration_mode = calibration_tools::calibration_3d_interface::mode_manual;
        for (int n = 0; n < 3; ++n)
        {
            calibration.points_3d.push_back({double(n), 1.0, 2.0});
            calibration.pixels.push_back({0.1 * n, 0.2, 1.0});
            calibration.is_active.push_back(n != 1);
        }
        projector_key().get_current_view_control()->set_prim_ref_id(node_->id_);
    }
    projector_animation_key& second_key()
    {
        return *dynamic_cast<projector_animation_key*>(second_->get_keys().get_current_key());
    }
    void copy_from_first()
    {
        scene_->editor_state().current_primitive_id = projector_->id_;
        keys().handle_event(make(34, 28, {projector_}));
        scene_->editor_state().current_primitive_id = second_->id_;
    }
    void paste(int32_t choice, const std::string& record)
    {
        kglui::event e = make(45, -1, {second_});
        e.i = choice;
        e.sd = record;
        EXPECT_TRUE(keys().handle_event(e));
    }
    primitive* second_ = nullptr;
};

TEST_F(calibration_paste_test, a_copied_calibration_replaces_or_merges_into_another_projector)
{
    copy_from_first();
    const std::string record = sg_animation_key_interface::get_clipboard_calibration_text();
    ASSERT_FALSE(record.empty());
    const xml_stream_ptr tree = xml_stream::create_from_string(record);
    int32_t p_id = -1;
    ASSERT_TRUE(tree->get_value("p_id", p_id));
    EXPECT_EQ(p_id, projector_->id_);

    // Paste asks first: the box offers replace, merge and cancel.
    EXPECT_FALSE(keys().is_paste_box_requested());
    EXPECT_TRUE(keys().handle_event(make(34, 29, {second_})));
    EXPECT_TRUE(keys().is_paste_box_requested());

    const int32_t own_id = second_key().id;
    paste(2, record);
    auto& merged = second_key().get_current_view_control()->get_calibration_interface();
    EXPECT_EQ(merged.points_3d.size(), 3u);
    EXPECT_EQ(merged.is_active, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(second_key().get_current_view_control()->get_prim_ref_id(), node_->id_);
    paste(2, record);
    EXPECT_EQ(second_key().get_current_view_control()->get_calibration_interface().points_3d.size(), 6u);

    paste(1, record);
    EXPECT_EQ(second_key().id, own_id);
    EXPECT_EQ(second_key().get_current_view_control()->get_calibration_interface().points_3d.size(), 3u);

    // A record of another key kind is not pasted.
    std::string other = record;
    const size_t at = other.find("<pak_type>");
    other.replace(other.find('1', at), 1, "0");
    paste(0, other);
    paste(1, other);
    EXPECT_EQ(second_key().get_current_view_control()->get_calibration_interface().points_3d.size(), 3u);
}

TEST_F(calibration_paste_test, counts_and_indices_of_a_pasted_record_reach_no_further_than_it_holds)
{
    copy_from_first();
    std::string record = sg_animation_key_interface::get_clipboard_calibration_text();
    const auto replace_value = [&record](const std::string& tag, const std::string& value)
    {
        // The key's element travels as the escaped value of its node.
        const size_t open = record.find("&lt;" + tag + ">");
        ASSERT_NE(open, std::string::npos) << tag;
        const size_t start = open + tag.size() + 5;
        const size_t close = record.find("&lt;/" + tag + ">", start);
        record.replace(start, close - start, " " + value + " ");
    };
    replace_value("cur_vc", "99");
    replace_value("cur_fd", "1000000");
    replace_value("points_3d_size", "2000000000");
    paste(2, record);
    paste(1, record);
    projector_animation_key& key = second_key();
    EXPECT_GE(key.view_control_count(), 1);
    EXPECT_LT(key.cur_vc_, key.view_control_count());
    EXPECT_LT(key.cur_fd_, int32_t(key.fixture_presets.size()));
    ASSERT_NE(key.get_current_view_control(), nullptr);
    const auto& calibration = key.get_current_view_control()->get_calibration_interface();
    EXPECT_EQ(calibration.points_3d.size(), calibration.pixels.size());
    EXPECT_EQ(calibration.points_3d.size(), calibration.is_active.size());
    EXPECT_LE(calibration.points_3d.size(), 3u);

    // Not a record at all, or an empty one: nothing changes.
    const std::string before = text();
    paste(1, "<root>\n</root>\n");
    paste(2, "garbage");
    EXPECT_EQ(text(), before);
}

TEST_F(key_actions_test, the_key_panel_takes_its_ranges_from_the_world_size)
{
    scene_->set_world_size({20.0, 20.0, 20.0});
    std::unique_ptr<kglui::widget> panel(keys().build_key_panel());
    int sliders = 0;
    std::function<void(kglui::item*)> visit = [&](kglui::item* it)
    {
        if (auto* s = dynamic_cast<kglui::slider*>(it))
        {
            ++sliders;
            const int32_t offset = s->id_ - base;
            EXPECT_TRUE(offset != 25 && offset != 27 && offset != 29);
            if (offset >= 84 && offset <= 92)
            {
                EXPECT_EQ(s->min_value_, -40.0);
                EXPECT_EQ(s->max_value_, 40.0);
            }
        }
        if (auto* c = dynamic_cast<kglui::container*>(it))
            for (kglui::item* child : c->get_items())
                visit(child);
    };
    visit(panel.get());
    EXPECT_EQ(sliders, 14);
}

TEST_F(key_actions_test, the_preset_name_dialog_is_built_once_and_adds_a_named_key)
{
    kglui::kglui_interface* root = kglui::kglui_interface::instance();
    const std::string first = selection({node_});
    kglui::event open = make(132, -1, {node_});
    keys().new_preset_name_ = "Opening";
    EXPECT_TRUE(keys().handle_event(open));
    kglui::container* dialog = root->get_top_container_by_id(base + 133, kglui::item_type::widget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->is_visible());
    EXPECT_EQ(dialog->get_string_id(), first);
    // Enter applies, Escape cancels.
    ASSERT_EQ(dialog->shortcuts_.size(), 2u);
    EXPECT_EQ(dialog->shortcuts_[0].key, 13);
    EXPECT_EQ(dialog->shortcuts_[0].event_id, base + 135);
    EXPECT_EQ(dialog->shortcuts_[1].key, 27);
    EXPECT_EQ(dialog->shortcuts_[1].event_id, base + 136);

    open.s_id = selection({projector_, node_});
    keys().handle_event(open);
    EXPECT_EQ(root->get_top_container_by_id(base + 133, kglui::item_type::widget), dialog);
    EXPECT_EQ(dialog->get_string_id(), open.s_id);

    // The name field's edits, then Apply with the selection the dialog carries.
    kglui::event name = make(134, -1, {node_});
    name.s = "Finale";
    keys().handle_event(name);
    kglui::event apply = make(135, -1, {projector_, node_});
    EXPECT_TRUE(keys().handle_event(apply));
    EXPECT_EQ(node_->get_keys().get_current_key()->name, "Finale");
    EXPECT_EQ(projector_->get_keys().get_current_key()->name, "Finale");
    EXPECT_FALSE(dialog->is_visible());
    root->remove_top_container(dialog, true);
}

TEST_F(key_actions_test, mapping_a_view_to_the_chosen_model_references_and_links_it)
{
    auto model = std::make_shared<object>("wall");
    scene_->add_primitive(model, false);
    kglui::event choose = make(36, -1);
    choose.i = model->id_;
    keys().handle_event(choose);
    EXPECT_TRUE(keys().handle_event(make(39, -1, {projector_})));
    projector_animation_key& key = projector_key();
    ASSERT_EQ(key.view_control_count(), 1);
    EXPECT_EQ(key.get_current_view_control()->get_prim_ref_id(), model->id_);
    EXPECT_EQ(key.get_linked_ids(true), std::vector<int32_t>{model->id_});

    // A view that already references a model is kept: a new one is added.
    keys().handle_event(make(39, -1, {projector_}));
    EXPECT_EQ(key.view_control_count(), 2);
    EXPECT_EQ(key.cur_vc_, 1);
    // A plain object has no views: the event is not handled.
    EXPECT_FALSE(keys().handle_event(make(39, -1, {node_})));
}

} // namespace
} // namespace krel::sg
