// The sequence's frame update: which layers are active (sources included),
// clip feedback, the screens' resolutions, the pre-roll and the release of
// reserved media from another thread.
#include "tests/krel/show/show_model_support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace krel::show
{
namespace
{

class sequence_update_test : public test::show_model_test
{
  protected:
    void SetUp() override
    {
        show_model_test::SetUp();
        scene_.add(10, "Screen");
        show_ = std::make_unique<sequence>("Show", 1, &settings_, &scene_, false);
        show_->update_data();
        free_ = show_->find_sub_sequence_by_screen(-1);
        screen_ = show_->find_sub_sequence_by_screen(10);
    }
    void TearDown() override
    {
        show_.reset();
        show_model_test::TearDown();
    }

    // A layer with one clip of the mode over the first minute.
    layer* lane(sub_sequence& s, int32_t mode = media_mode_empty, double opacity = 1.0)
    {
        layer* l = s.insert_layer(-1, false);
        auto c = clip(sequence_interface::take_container_id(), 0, 60, mode);
        c->set_default_value(5, opacity);
        l->add_container(c);
        return l;
    }
    static layer_container& clip_of(layer* l) { return *l->get_containers()[0]; }

    test::fake_scene scene_;
    std::unique_ptr<sequence> show_;
    sub_sequence* free_ = nullptr;
    sub_sequence* screen_ = nullptr;
};

TEST_F(sequence_update_test, opacity_proxies_hidden_and_forced_layers)
{
    layer* visible = lane(*screen_);
    layer* transparent = lane(*screen_, media_mode_empty, 0.0);
    layer* proxy_only = lane(*screen_, media_mode_proxy);
    clip_of(proxy_only).get_state().pd = true;
    layer* hidden = lane(*screen_);
    hidden->set_hidden(true);
    layer* invisible = lane(*screen_);
    invisible->set_visible(false);
    screen_->set_current_layer_id(transparent->get_id());

    show_->update(seconds(1), false, false);
    EXPECT_TRUE(visible->is_active());
    EXPECT_FALSE(transparent->is_active());
    EXPECT_FALSE(proxy_only->is_active());
    EXPECT_FALSE(hidden->is_active());
    EXPECT_EQ(invisible->get_current_container_id(), -1); // invisible layers are not updated

    // The render mode with a preview of the current layer forces it.
    show_->update(seconds(2), true, true);
    EXPECT_TRUE(transparent->is_active());
    EXPECT_TRUE(hidden->is_active());
    show_->update(seconds(3), true, false);
    EXPECT_FALSE(transparent->is_active());

    // Configuration toggle 23 forces as well.
    config_singleton::instance()->set_toggle(23, true);
    show_->update(seconds(4), false, false);
    EXPECT_TRUE(hidden->is_active());
}

TEST_F(sequence_update_test, sources_of_active_clips_are_activated)
{
    // Sources lie before their users, on the screen or in the free sub-sequence.
    layer* source = lane(*screen_, media_mode_empty, 0.0);
    layer* unused = lane(*screen_, media_mode_empty, 0.0);
    layer* user = lane(*screen_, media_mode_proxy);
    clip_of(user).get_state().fs1 = source->get_id();
    layer* free_source = lane(*free_);
    layer* free_alone = lane(*free_);
    layer* free_hidden_source = lane(*free_, media_mode_empty, 0.0);
    free_hidden_source->set_visible(false);
    layer* composer = lane(*screen_, media_mode_composer);
    clip_of(composer).get_composer().sources = {
        {free_source->get_id(), 1, 1.0}, {free_hidden_source->get_id(), 1, 1.0}, {unused->get_id(), 1, 0.0}};

    show_->update(seconds(1), false, false);
    EXPECT_TRUE(user->is_active());
    EXPECT_TRUE(source->is_active()); // transparent, but needed
    EXPECT_FALSE(unused->is_active());
    EXPECT_TRUE(free_source->is_active()); // the free sub-sequence only as a source
    EXPECT_FALSE(free_alone->is_active());
    EXPECT_FALSE(free_hidden_source->is_active()); // invisible sources stay off

    // With source alpha the entry is made without a mark: opacity decides.
    clip_of(composer).get_composer().use_source_alpha = true;
    clip_of(composer).get_composer().sources[2].alpha = 1.0;
    show_->update(seconds(2), false, false);
    EXPECT_FALSE(unused->is_active());
    EXPECT_TRUE(free_source->is_active());

    // A chain linked to the free sub-sequence lets it render by itself.
    show_->set_root_linked(true);
    show_->update(seconds(3), false, false);
    EXPECT_TRUE(free_alone->is_active());
}

TEST_F(sequence_update_test, effect_stack_and_other_sources)
{
    register_effect("mix_fx", {}, 2);
    layer* first = lane(*screen_, media_mode_empty, 0.0);
    layer* second = lane(*screen_, media_mode_empty, 0.0);
    layer* alpha = lane(*screen_, media_mode_empty, 0.0);
    layer* particles = lane(*screen_, media_mode_empty, 0.0);
    layer* graph = lane(*screen_, media_mode_empty, 0.0);
    layer* stack = lane(*screen_, media_mode_fx_stack);
    clip_of(stack).get_state().fx_stack->add_fx("mix_fx");
    clip_of(stack).get_state().fs1 = first->get_id();
    clip_of(stack).get_state().fs2 = second->get_id();
    clip_of(stack).get_state().alpha_transfer.lsi = alpha->get_id();
    layer* system = lane(*screen_, media_mode_particle_system);
    clip_of(system).get_state().particle_system.tsid = {{0, particles->get_id()}};
    layer* fx_graph = lane(*screen_, media_mode_fx_graph);
    clip_of(fx_graph).get_state().fx_graph.sources = {{3, graph->get_id()}};

    show_->update(seconds(1), false, false);
    for (layer* l : {first, second, alpha, particles, graph, stack, system, fx_graph})
        EXPECT_TRUE(l->is_active()) << l->get_name();
    EXPECT_EQ(count_calls("activate stack_fx"), 1u);

    // The stack's layer turns transparent: it and its sources go.
    clip_of(stack).set_default_value(5, 0.0);
    show_->update(seconds(2), false, false);
    EXPECT_FALSE(stack->is_active());
    EXPECT_FALSE(first->is_active());
    EXPECT_EQ(count_calls("deactivate stack_fx"), 1u);
}

TEST_F(sequence_update_test, disabled_screens_are_deactivated)
{
    library_.add("a");
    layer* l = screen_->insert_layer(-1, false);
    l->add_container(media_clip(sequence_interface::take_container_id(), 0, 60, "a"));
    show_->update(seconds(1), false, false);
    EXPECT_TRUE(l->get_media_file()->is_open());
    screen_->set_enabled(false);
    show_->update(seconds(2), false, false);
    EXPECT_FALSE(l->is_active());
    EXPECT_FALSE(l->get_media_file()->is_open());
    EXPECT_TRUE(library_.uses.empty());
}

TEST_F(sequence_update_test, clip_feedback_lights_the_new_clip_before_the_old_goes_dark)
{
    layer* l = screen_->insert_layer(-1, false);
    l->add_container(clip(12, 0, 10));
    l->add_container(clip(15, 10, 10));
    // What the mappings heard about clips 12 and 15 (the header clips aside).
    const auto heard = [this]
    {
        test::call_log kept;
        for (const std::string& call : calls_)
            if (call.find("</cid> 12 ") != std::string::npos ||
                call.find("</cid> 15 ") != std::string::npos || call == "reset feedback")
                kept.push_back(call);
        calls_.clear();
        return kept;
    };
    show_->update(seconds(1), false, false);
    EXPECT_EQ(heard(), (test::call_log{"feedback </cid> 12  1"}));
    show_->update(seconds(2), false, false);
    EXPECT_TRUE(calls_.empty());
    show_->update(seconds(11), false, false);
    EXPECT_EQ(heard(), (test::call_log{"feedback </cid> 15  1", "feedback </cid> 12  0"}));
    show_->update(seconds(30), false, false);
    EXPECT_EQ(heard(), (test::call_log{"feedback </cid> 15  0"}));

    // A reset request starts over: every current clip lights up again.
    mappings_.reset_requested = true;
    show_->update(seconds(5), false, false);
    EXPECT_EQ(heard(), (test::call_log{"reset feedback", "feedback </cid> 12  1"}));
    EXPECT_EQ(show_->get_active_containers().at(l->get_id()), 12);
}

TEST_F(sequence_update_test, screens_without_a_usable_resolution_fall_back)
{
    scene_.at(10).resolution = {8, 600};
    show_->update_data();
    show_->get_resolutions().erase(-1);
    layer* l = lane(*free_);
    show_->update(seconds(1), false, false);
    EXPECT_EQ(free_->get_resolution(), (std::pair<int64_t, int64_t>{1920, 1080}));
    EXPECT_EQ(l->get_resolution(), (std::pair<double, double>{1920, 1080}));
    EXPECT_EQ(screen_->get_resolution(), (std::pair<int64_t, int64_t>{16, 16}));
    show_->update(seconds(2), false, false);
    EXPECT_EQ(count_logged("sequence::render() : sub sequence resolution not found"), 1u);
    EXPECT_EQ(count_logged("sequence::render() : invalid sub sequence resolution : will use 16x16"), 1u);
    clock_.advance_ms(1000);
    show_->update(seconds(3), false, false);
    EXPECT_EQ(count_logged("sequence::render() : sub sequence resolution not found"), 2u);
    EXPECT_EQ(count_logged("will use 16x16"), 2u);
}

TEST_F(sequence_update_test, preroll_renders_once_per_distinct_start)
{
    library_.add("a");
    sequence_interface& list = settings_.get_sequence_interface();
    sequence& s = *list.get_current_sequence();
    sub_sequence& root = *s.get_sub_sequences()[0];
    layer* one = root.insert_layer(-1, false);
    layer* two = root.insert_layer(-1, false);
    layer* three = root.insert_layer(-1, false);
    auto a = media_clip(801, 0, 2, "a");
    auto b = clip(802, 0, 10);
    auto c = clip(803, 5, 10);
    auto cue = clip(804, 3, 10, media_mode_cue);
    cue->get_state().ci = 11;
    one->add_container(a);
    one->add_container(c);
    two->add_container(b);
    three->add_container(cue);
    list.set_cross_fade_enabled(true);
    list.set_compositions_pending(true);

    list.render(seconds(0), true, false); // the pending compositions pre-roll first
    EXPECT_FALSE(list.are_compositions_pending());
    // Renders at 0 (a and b together) and at 5, then once more at 5, and the
    // frame itself at 0.
    EXPECT_EQ(fixtures_.applied[801], 2);
    EXPECT_EQ(fixtures_.applied[802], 4);
    EXPECT_EQ(fixtures_.applied[803], 2);
    EXPECT_EQ(count_calls("open a.vci"), 2u);
    EXPECT_EQ(count_calls("cue 11 1"), 0u); // no cue fires while pre-rolling
    EXPECT_TRUE(list.is_cross_fade_enabled());
    EXPECT_FALSE(settings_.preroll);
    EXPECT_EQ(library_.uses.size(), 1u); // the frame's own render reopened a
}

TEST_F(sequence_update_test, reserved_media_are_released_on_the_main_thread)
{
    library_.add("a");
    library_.add("b");
    sequence_interface& list = settings_.get_sequence_interface();
    list.attach_media_library(&library_);
    sequence& s = *list.get_current_sequence();
    layer* l = s.get_sub_sequences()[0]->insert_layer(-1, true);
    l->add_container(media_clip(sequence_interface::take_container_id(), 0, 60, "a"));
    l->update(seconds(1), true);
    l->update_current_container();
    // A composition plays another sequence, whose players are released too.
    sequence& nested = *list.create_sequence(false);
    layer* inner = nested.get_sub_sequences()[0]->insert_layer(-1, true);
    inner->add_container(media_clip(sequence_interface::take_container_id(), 0, 60, "b"));
    inner->update(seconds(1), true);
    inner->update_current_container();
    auto compo = clip(sequence_interface::take_container_id(), 0, 60, media_mode_composition);
    compo->get_state().composition.id = nested.get_id();
    l->add_container(compo);
    ASSERT_TRUE(l->get_media_file()->is_open());
    ASSERT_TRUE(inner->get_media_file()->is_open());

    library_.reserved = {"a", "b"};
    std::atomic<bool> released{false};
    std::thread library_thread(
        [&]
        {
            library_.media_reserved.emit("a");
            released = true;
        });
    auto& dispatcher = threading::main_thread_dispatcher::instance();
    while (dispatcher.pending_count() == 0)
        std::this_thread::yield();
    EXPECT_FALSE(released.load()); // the library's thread waits for the main thread
    EXPECT_TRUE(l->get_media_file()->is_open());
    dispatcher.execute();
    library_thread.join();
    EXPECT_TRUE(released.load());
    EXPECT_FALSE(l->get_media_file()->is_open());
    EXPECT_FALSE(inner->get_media_file()->is_open());
    EXPECT_EQ(count_calls("release a.vci"), 1u);
    EXPECT_EQ(count_calls("release b.vci"), 1u);

    // On the main thread itself the release runs at once.
    library_.reserved.clear();
    l->update_current_container();
    library_.reserved = {"a"};
    library_.media_reserved.emit("a");
    EXPECT_FALSE(l->get_media_file()->is_open());
    list.attach_media_library(nullptr);
    EXPECT_EQ(library_.media_reserved.size(), 0u);
}

} // namespace
} // namespace krel::show
