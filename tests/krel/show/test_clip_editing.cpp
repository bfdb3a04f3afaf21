// The timeline's clip and layer edits: moves and copies within a
// sub-sequence and across the sequence, fades, starts and trims, time
// inserted and removed, slices, layer moves with their mappings, and the
// source-reference queries.
#include "krel/show/edl_file.h"
#include "tests/krel/show/show_model_support.h"

#include <fstream>
#include <gtest/gtest.h>

namespace krel::show
{
namespace
{

// The mapping hook recording the duplications a layer copy asks for.
class duplicating_mappings : public test::recording_mappings
{
  public:
    using recording_mappings::recording_mappings;
    void duplicate_mappings(const std::string& old_text, const std::string& new_text) override
    {
        duplicated.push_back(old_text + "-> " + new_text);
    }
    std::vector<std::string> duplicated;
};

class clip_editing_test : public test::show_model_test
{
  protected:
    void SetUp() override
    {
        show_model_test::SetUp();
        show_services::set_mappings(&duplicating_);
    }

    static timing::time frames(double n)
    {
        timing::time t;
        t.set_usec(n * 1e6 / 30.0);
        return t;
    }

    // A clip from frame `start` lasting `duration` frames.
    static std::shared_ptr<layer_container> frame_clip(int32_t id, int64_t start, int64_t duration,
                                                       int32_t mode = media_mode_empty)
    {
        auto c = std::make_shared<layer_container>();
        c->set_id(id);
        timing::time s, d;
        s.set_frame(start);
        d.set_frame(duration);
        c->set_start(s);
        c->set_duration(d);
        c->set_media_mode(mode);
        return c;
    }

    // The free sub-sequence's layer at the index, made as needed.
    layer& layer_at(sub_sequence& sub, size_t index)
    {
        while (sub.get_num_layers() <= index)
            sub.insert_layer(-1, false);
        return *sub.get_layers()[index];
    }

    static std::vector<int32_t> ids_on(const layer& l)
    {
        std::vector<int32_t> ids;
        for (const auto& c : l.get_containers())
            ids.push_back(c->get_id());
        return ids;
    }

    sequence seq_{"S", 1, &settings_, nullptr, false};
    sub_sequence& root_ = *seq_.get_sub_sequences()[0];
    duplicating_mappings duplicating_{calls_};
};

TEST_F(clip_editing_test, moves_within_a_sub_sequence)
{
    layer& a = layer_at(root_, 1);
    layer& b = layer_at(root_, 2);
    auto c = frame_clip(100, 4, 30);
    a.add_container(c);

    // Nothing selected and no list: nothing happens.
    EXPECT_TRUE(root_.move_containers(5, 0, false, {}, false).empty());

    EXPECT_EQ(root_.move_containers(-10, 0, false, {c}, false), (std::vector<int32_t>{100}));
    EXPECT_EQ(c->get_start().get_frame(), 0);

    // A copy is not clamped and takes a new id.
    c->set_start(frames(4));
    c->set_selected(true);
    const std::vector<int32_t> copies = root_.move_containers(-10, 0, true, {c}, true);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0], 100);
    auto copy = a.find_container(copies[0]);
    ASSERT_TRUE(copy);
    EXPECT_DOUBLE_EQ(copy->get_start().get_usec(), frames(-6).get_usec());
    EXPECT_TRUE(copy->is_selected());
    EXPECT_FALSE(c->is_selected());
    EXPECT_EQ(ids_on(a).front(), copies[0]); // sorted by start

    // To the next layer, keeping the id.
    EXPECT_EQ(root_.move_containers(3, 1, false, {c}, false), (std::vector<int32_t>{100}));
    EXPECT_FALSE(a.find_container(100));
    ASSERT_TRUE(b.find_container(100));
    EXPECT_EQ(b.find_container(100)->get_start().get_frame(), 7);

    // Beyond the last layer, or onto the header layer: left alone.
    EXPECT_TRUE(root_.move_containers(0, 1, false, {b.find_container(100)}, false).empty());
    EXPECT_TRUE(root_.move_containers(0, -2, true, {b.find_container(100)}, false).empty());

    // The header clip never moves.
    auto header = root_.get_layers()[0]->get_containers()[0];
    EXPECT_TRUE(root_.move_containers(5, 0, false, {header}, false).empty());
    EXPECT_TRUE(root_.move_containers(5, 1, true, {header}, false).empty());
    EXPECT_TRUE(header->get_start().is_zero());
}

TEST_F(clip_editing_test, moves_between_layers_of_the_sequence)
{
    for (size_t i = 1; i <= 4; ++i)
        layer_at(root_, i);
    auto l = [&](size_t i) -> layer& { return *root_.get_layers()[i]; };
    auto x = frame_clip(1, 10, 10);
    auto y = frame_clip(2, 10, 10);
    l(2).add_container(x);
    l(3).add_container(y);

    // Target -1: a new layer at the end; the distance between the clips stays.
    EXPECT_EQ(seq_.move_containers(5, l(2).get_id(), -1, false, false, {x, y}, false),
              (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(root_.get_num_layers(), 7u);
    EXPECT_EQ(ids_on(l(5)), std::vector<int32_t>{1});
    EXPECT_EQ(ids_on(l(6)), std::vector<int32_t>{2});
    EXPECT_EQ(x->get_start().get_frame(), 15);

    // From the source layer at index 6 to the header at index 0: the clip
    // lands on index 1, the one above the source raises the base.
    EXPECT_EQ(seq_.move_containers(0, l(6).get_id(), l(0).get_id(), false, false, {y, x}, false),
              (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(ids_on(l(1)), std::vector<int32_t>{1});
    EXPECT_EQ(ids_on(l(2)), std::vector<int32_t>{2});

    // Another sub-sequence unfolds and takes the clips; copies get new ids.
    seq_.get_sub_sequences().push_back(seq_.create_sub_sequence(3));
    sub_sequence& screen = *seq_.get_sub_sequences()[1];
    layer& target = *screen.insert_layer(-1, false);
    screen.set_minimized(true);
    const std::vector<int32_t> copies =
        seq_.move_containers(0, l(1).get_id(), target.get_id(), true, false, {x, y}, true);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_FALSE(screen.is_minimized());
    EXPECT_EQ(ids_on(*screen.get_layers()[1]), std::vector<int32_t>{copies[0]});
    EXPECT_EQ(ids_on(*screen.get_layers()[2]), std::vector<int32_t>{copies[1]});
    EXPECT_EQ(ids_on(l(1)), std::vector<int32_t>{1}); // the originals stay
    EXPECT_TRUE(screen.find_container_by_id(copies[0])->is_selected());
}

TEST_F(clip_editing_test, kept_references_follow_the_moved_source)
{
    layer& src = layer_at(root_, 1);
    layer& fx = layer_at(root_, 2);
    layer& dst = layer_at(root_, 3);
    auto picture = frame_clip(1, 0, 100);
    auto stack = frame_clip(2, 50, 100, media_mode_fx_stack);
    stack->get_state().fs1 = src.get_id();
    auto later = frame_clip(3, 200, 10, media_mode_fx_stack);
    later->get_state().fs1 = src.get_id();
    src.add_container(picture);
    fx.add_container(stack);
    fx.add_container(later);

    EXPECT_TRUE(seq_.is_source_of_overlapping(picture));
    EXPECT_EQ(seq_.get_overlapping_dependents(picture).size(), 1u); // the later one does not overlap
    root_.set_minimized(true);
    EXPECT_TRUE(seq_.move_breaks_sources(0, src.get_id(), dst.get_id(), false, {picture}));
    EXPECT_FALSE(root_.is_minimized());
    EXPECT_FALSE(seq_.move_breaks_sources(0, src.get_id(), dst.get_id(), true, {picture}));
    EXPECT_FALSE(seq_.move_breaks_sources(0, src.get_id(), src.get_id(), false, {picture}));

    seq_.move_containers(0, src.get_id(), dst.get_id(), false, true, {picture}, false);
    EXPECT_EQ(ids_on(dst), std::vector<int32_t>{1});
    EXPECT_EQ(stack->get_state().fs1, dst.get_id());
    EXPECT_EQ(later->get_state().fs1, src.get_id());
}

TEST_F(clip_editing_test, duplicates_fades_starts_and_ends)
{
    layer& a = layer_at(root_, 1);
    layer& b = layer_at(root_, 2);
    auto c = frame_clip(1, 30, 60);
    auto d = frame_clip(2, 30, 60);
    a.add_container(c);
    b.add_container(d);

    root_.duplicate_containers_to_new_layers({c, d}, false);
    ASSERT_EQ(root_.get_num_layers(), 5u);
    EXPECT_EQ(ids_on(*root_.get_layers()[1]), std::vector<int32_t>{1});
    EXPECT_EQ(root_.get_layers()[2]->get_containers().size(), 1u);
    EXPECT_EQ(ids_on(*root_.get_layers()[3]), std::vector<int32_t>{2});
    EXPECT_EQ(root_.get_layers()[4]->get_containers().size(), 1u);

    // Fades (seconds, whole milliseconds) from the playhead.
    root_.set_fade_in_at(frames(30), {c});
    EXPECT_EQ(c->get_state().fade_in_duration, 0.0);
    root_.set_fade_in_at(frames(75), {c});
    EXPECT_EQ(c->get_state().fade_in_duration, 1.5);
    root_.set_fade_out_at(frames(60), {c});
    EXPECT_EQ(c->get_state().fade_out_duration, 1.0);
    auto endless = frame_clip(3, 0, 0);
    a.add_container(endless);
    root_.set_fade_out_at(frames(60), {endless});
    EXPECT_EQ(endless->get_state().fade_out_duration, 0.0);
    root_.set_fade_in_at(frames(60), {endless});
    EXPECT_EQ(endless->get_state().fade_in_duration, 2.0);

    // Start and end; the end alignment stops at 0 and leaves endless clips.
    root_.set_containers_start(frames(12), {c});
    EXPECT_EQ(c->get_start().get_frame(), 12);
    EXPECT_EQ(ids_on(a), (std::vector<int32_t>{3, 1}));
    root_.align_containers_end(frames(100), {c, endless});
    EXPECT_EQ(c->get_start().get_frame(), 40);
    EXPECT_TRUE(endless->get_start().is_zero());
    root_.align_containers_end(frames(20), {c});
    EXPECT_EQ(c->get_start().get_frame(), 0);
}

TEST_F(clip_editing_test, trims_by_frames_and_to_a_time)
{
    layer& a = layer_at(root_, 1);
    auto c = frame_clip(1, 40, 0);
    a.add_container(c);

    // Mode 0 on an endless clip: ends x frames before the reference.
    root_.trim_containers(-10, 0, frames(100), {c});
    EXPECT_EQ(c->get_duration().get_frame(), 50);
    root_.trim_containers(5, 0, frames(100), {c});
    EXPECT_EQ(c->get_duration().get_frame(), 55);
    root_.trim_containers(-80, 0, frames(100), {c});
    EXPECT_EQ(c->get_duration().get_usec(), 0.0); // never negative
    // Mode 1 moves the start and keeps the end.
    c->set_duration(frames(50));
    root_.trim_containers(10, 1, frames(0), {c});
    EXPECT_EQ(c->get_start().get_frame(), 50);
    EXPECT_EQ(c->get_duration().get_frame(), 40);

    // IN to a time on a media clip with 100 frames between its offsets.
    auto m = frame_clip(2, 0, 200, media_mode_media);
    m->get_state().offset_end = frames(100);
    m->set_keyframe_value(5, true, frames(10), 0.2);
    m->set_keyframe_value(5, true, frames(40), 0.8);
    a.add_container(m);
    root_.trim_containers_in_to(frames(25), false, {m});
    EXPECT_EQ(m->get_start().get_frame(), 25);
    EXPECT_EQ(m->get_duration().get_frame(), 175);
    EXPECT_EQ(m->get_state().offset_start.get_frame(), 25);
    const std::vector<container_keyframe*> keys = m->get_keyframes(5);
    // The default keyframe and the one that was at frame 40.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1]->get_time().get_frame(), 15);
    // With the fade flag the point lies the fade-in before the time; lip keeps the offset.
    m->get_state().lip = true;
    m->get_state().fade_in_duration = 1.0;
    root_.trim_containers_in_to(frames(95), true, {m});
    EXPECT_EQ(m->get_start().get_frame(), 65);
    EXPECT_EQ(m->get_state().offset_start.get_frame(), 25);
    // A locked clip stays.
    m->get_state().ld = true;
    root_.trim_containers_in_to(frames(100), false, {m});
    root_.trim_containers_out_to(frames(100), false, {m});
    EXPECT_EQ(m->get_start().get_frame(), 65);
    EXPECT_EQ(m->get_duration().get_frame(), 135);
    m->get_state().ld = false;

    root_.trim_containers_out_to(frames(100), false, {m});
    EXPECT_EQ(m->get_duration().get_frame(), 35);
    m->get_state().fade_out_duration = 0.5;
    root_.trim_containers_out_to(frames(100), true, {m});
    EXPECT_EQ(m->get_duration().get_frame(), 50);
    root_.trim_containers_out_to(frames(10), false, {m}); // before the start: unchanged
    EXPECT_EQ(m->get_duration().get_frame(), 50);
}

TEST_F(clip_editing_test, edit_decision_list_files)
{
    const edl_file missing = read_edl_file(folder_ / "none.edl");
    EXPECT_EQ(missing.title, "");
    EXPECT_EQ(missing.frame_code_mode, -1);
    EXPECT_TRUE(missing.events.empty());

    const std::string path = folder_ / "cut.edl";
    std::ofstream(path) << "TITLE: cut\nFCM: NON-DROP FRAME\n001 AX V C 00:00:00:00 00:00:01:00\n";
    set_edl_grammar(
        [](std::istream& text, edl_file& result)
        {
            std::string line;
            std::getline(text, result.title);
            result.frame_code_mode = 0;
            while (std::getline(text, line))
                result.events.push_back({int32_t(result.events.size() + 1), line});
        });
    const edl_file read = read_edl_file(path);
    set_edl_grammar({});
    EXPECT_EQ(read.title, "TITLE: cut");
    EXPECT_EQ(read.events.size(), 2u);
}

TEST_F(clip_editing_test, time_inserted_and_removed)
{
    seq_.set_duration(frames(1000));
    layer& a = layer_at(root_, 1);
    auto before = frame_clip(1, 0, 100);
    auto straddling = frame_clip(2, 150, 100);
    auto last = frame_clip(3, 800, 150);
    a.add_container(before);
    a.add_container(straddling);
    a.add_container(last);
    const int32_t region = root_.add_region(frames(100), frames(300), false);

    // Only as much as fits before the end; the caller learns the amount.
    timing::time amount = frames(80);
    seq_.insert_time(frames(200), amount, sequence::all_screens, true);
    EXPECT_EQ(amount.get_frame(), 50);
    EXPECT_EQ(before->get_duration().get_frame(), 100);
    EXPECT_EQ(straddling->get_duration().get_frame(), 150);
    EXPECT_EQ(last->get_start().get_frame(), 850);
    EXPECT_EQ(root_.find_region(region)->duration.get_frame(), 250);

    // Content already past the end: nothing moves backwards.
    last->set_duration(frames(400));
    amount = frames(30);
    seq_.insert_time(frames(200), amount, sequence::all_screens, false);
    EXPECT_EQ(amount.get_usec(), 0.0);
    EXPECT_EQ(last->get_start().get_frame(), 850);
    last->set_duration(frames(150));

    // A screen no sub-sequence has changes no clip.
    amount = frames(10);
    seq_.insert_time(frames(0), amount, 42, false);
    EXPECT_EQ(before->get_start().get_frame(), 0);

    // Removing more than the first affected start removes only that start.
    amount = frames(900);
    seq_.remove_time(frames(500), amount, sequence::all_screens, false);
    EXPECT_EQ(amount.get_frame(), 850);
    EXPECT_EQ(last->get_start().get_frame(), 0);
    EXPECT_EQ(straddling->get_start().get_frame(), 150);

    // A straddling clip may end with no duration; a straddling region keeps a frame.
    amount = frames(900);
    seq_.remove_time(frames(200), amount, sequence::all_screens, false);
    EXPECT_EQ(amount.get_frame(), 150);
    EXPECT_EQ(straddling->get_duration().get_frame(), 0);
    sequence other("T", 2, &settings_, nullptr, false);
    sub_sequence& free = *other.get_sub_sequences()[0];
    const int32_t short_region = free.add_region(frames(100), frames(150), false);
    amount = frames(200);
    other.remove_time(frames(120), amount, sequence::all_screens, true);
    EXPECT_EQ(amount.get_frame(), 49);
    EXPECT_EQ(free.find_region(short_region)->duration.get_frame(), 1);
}

TEST_F(clip_editing_test, slices_loops_shifts_and_removal)
{
    layer& a = layer_at(root_, 1);
    auto media = frame_clip(1, 10, 100, media_mode_media);
    media->get_state().offset_start = frames(20);
    media->get_state().offset_end = frames(220);
    media->set_keyframe_value(5, true, frames(30), 0.0);
    media->set_keyframe_value(5, true, frames(70), 1.0);
    auto endless = frame_clip(2, 200, 0);
    auto locked = frame_clip(3, 10, 100);
    locked->get_state().ld = true;
    a.add_container(media);
    a.add_container(endless);
    layer& b = layer_at(root_, 2);
    b.add_container(locked);

    const auto made = seq_.slice_containers(frames(50), false, {media, locked}, true);
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(made[0].size(), 1u);
    auto copy = a.find_container(made[0][0]);
    ASSERT_TRUE(copy);
    EXPECT_EQ(media->get_duration().get_frame(), 40);
    EXPECT_EQ(copy->get_start().get_frame(), 50);
    EXPECT_EQ(copy->get_duration().get_frame(), 60);
    EXPECT_EQ(media->get_state().offset_end.get_frame(), 60);
    EXPECT_EQ(copy->get_state().offset_start.get_frame(), 60);
    EXPECT_EQ(locked->get_duration().get_frame(), 100); // never sliced
    // The copy's keyframes start at the cut, which takes the value there.
    const std::vector<container_keyframe*> keys = copy->get_keyframes(5);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1]->get_time().get_frame(), 20);
    EXPECT_GT(copy->get_default_value(5), 0.0);
    EXPECT_LT(copy->get_default_value(5), 1.0);
    EXPECT_EQ(media->get_keyframes(5).size(), 3u); // the first part keeps its keyframes

    // With lop the first part keeps its offset end; the copy starts there all the same.
    auto kept = frame_clip(4, 300, 100, media_mode_media);
    kept->get_state().offset_end = frames(150);
    kept->get_state().lop = true;
    a.add_container(kept);
    const auto kept_made = seq_.slice_containers(frames(320), false, {kept}, false);
    EXPECT_EQ(kept->get_state().offset_end.get_frame(), 150);
    EXPECT_EQ(a.find_container(kept_made[0][0])->get_state().offset_start.get_frame(), 150);

    // An endless clip gives an endless copy at the cut, here on a new layer.
    endless->set_selected(true);
    const auto endless_made = seq_.slice_containers(frames(260), true, {}, false);
    ASSERT_EQ(endless_made[0].size(), 1u);
    EXPECT_EQ(endless->get_duration().get_frame(), 60);
    ASSERT_EQ(root_.get_num_layers(), 4u);
    auto endless_copy = root_.get_layers()[2]->find_container(endless_made[0][0]);
    ASSERT_TRUE(endless_copy);
    EXPECT_TRUE(endless_copy->get_duration().is_zero());
    EXPECT_EQ(endless_copy->get_start().get_frame(), 260);

    // Loops of the media span; shifts of starts within a window; removal.
    seq_.set_media_loops(2.5, {media, endless});
    EXPECT_EQ(media->get_duration().get_frame(), 100); // 2.5 x its 40 media frames
    EXPECT_EQ(endless->get_duration().get_frame(), 60);
    seq_.shift_containers(-5, frames(0), frames(60), {media, copy, kept});
    EXPECT_EQ(media->get_start().get_frame(), 5);
    EXPECT_EQ(copy->get_start().get_frame(), 45);
    EXPECT_EQ(kept->get_start().get_frame(), 300);
    seq_.remove_container(copy->get_id());
    EXPECT_FALSE(seq_.find_container_by_id(copy->get_id()));
    const int32_t header_id = root_.get_layers()[0]->get_containers()[0]->get_id();
    seq_.remove_container(header_id);
    EXPECT_TRUE(root_.get_layers()[0]->find_container(header_id));

    container_start_less less{&seq_};
    EXPECT_TRUE(less(media->get_id(), kept->get_id()));
    EXPECT_FALSE(less(kept->get_id(), media->get_id()));
    EXPECT_FALSE(less(media->get_id(), 999999));
}

TEST_F(clip_editing_test, layer_moves_and_their_mappings)
{
    layer& a = layer_at(root_, 1);
    layer& b = layer_at(root_, 2);
    a.set_name("A");
    b.set_name("B");
    a.add_container(frame_clip(11, 0, 10));
    seq_.get_sub_sequences().push_back(seq_.create_sub_sequence(4));
    sub_sequence& screen = *seq_.get_sub_sequences()[1];
    screen.insert_layer(-1, false)->set_name("C");
    const int32_t root_id = root_.get_id();
    const int32_t screen_id = screen.get_id();
    const auto names = [&]
    {
        std::vector<std::string> all;
        for (layer* l : seq_.get_visible_sub_sequence_layers())
            all.push_back(l->get_name());
        return all;
    };
    ASSERT_EQ(names().size(), 5u); // root header, A, B, screen header, C

    // Out of range: reported, nothing moves.
    seq_.move_layer(0, 6, false);
    EXPECT_TRUE(logged("source_index >= 0 && source_index < size"));

    // Within the sub-sequence.
    seq_.move_layer(2, 1, false);
    EXPECT_EQ(names()[1], "B");
    EXPECT_EQ(names()[2], "A");
    EXPECT_EQ(seq_.get_current_layer()->get_name(), "B"); // the moved layer

    // Copied into the other sub-sequence: new ids, mappings duplicated with
    // both sub-sequence ids.
    seq_.move_layer(2, 5, true);
    ASSERT_EQ(screen.get_num_layers(), 3u);
    const layer& copy = *screen.get_layers()[2];
    ASSERT_EQ(copy.get_containers().size(), 1u);
    const int32_t copied = copy.get_containers()[0]->get_id();
    EXPECT_NE(copied, 11);
    ASSERT_EQ(duplicating_.duplicated.size(), 1u);
    EXPECT_EQ(duplicating_.duplicated[0], "</ssid> " + std::to_string(root_id) + " </cid> 11 -> </ssid> " +
                                              std::to_string(screen_id) + " </cid> " + std::to_string(copied) +
                                              " ");

    // Moved into the other sub-sequence: same ids, no new mappings.
    seq_.move_layer(2, 4, false);
    EXPECT_EQ(root_.get_num_layers(), 2u);
    EXPECT_TRUE(screen.find_container_by_id(11));
    EXPECT_EQ(duplicating_.duplicated.size(), 1u);

    // Onto the position of a header layer: after the layer before it.
    seq_.move_layer(3, 2, false); // a screen layer to the screen header's place
    EXPECT_EQ(root_.get_num_layers(), 3u);

    // A header layer moves its whole sub-sequence.
    seq_.move_layer(int32_t(root_.get_num_layers()), 0, false);
    EXPECT_EQ(seq_.get_sub_sequences()[0]->get_id(), screen_id);
    EXPECT_EQ(seq_.get_sub_sequences()[1]->get_id(), root_id);
}

} // namespace
} // namespace krel::show
