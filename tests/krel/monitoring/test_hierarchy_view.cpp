// The profiler window's hierarchy without widgets: items built and aged by
// header messages, their rows in a list kept in memory, filters and search,
// and activation commands reaching a real second-generation repository.
#include "krel/config_singleton_impl.h"
#include "krel/monitoring/hierarchy_view.h"
#include "krel/monitoring/profiler_network_manager.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/monitoring/profiler_repository_v2.h"
#include "krel/monitoring/profiler_window.h"
#include "krel/monitoring/server_message.h"
#include "krel/threading/thread_id.h"
#include "tests/krel/monitoring/memory_rows.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace krel::monitoring::view
{
namespace
{

using krel::test::memory_rows;
using item = hierarchy_item_metadata;

profiler_data_header_ptr node(const std::string& name, std::vector<profiler_data_header_ptr> children = {},
                              bool active = true)
{
    auto made = std::make_shared<profiler_data_header>();
    made->name = name;
    made->active = active;
    made->children = std::move(children);
    return made;
}

server_message header(const std::string& host, int64_t timestamp, std::vector<profiler_data_header_ptr> trees)
{
    server_message message;
    message.msg_type = server_message::header;
    message.host = host;
    message.timestamp = timestamp;
    message.root.children = std::move(trees);
    return message;
}

class hierarchy_test : public krel::test::log_capture
{
  protected:
    item_ptr find(const std::string& host, const std::string& path)
    {
        std::lock_guard<std::recursive_mutex> lock(data_.mutex_);
        const auto table = data_.items_.find(host);
        if (table == data_.items_.end())
            return nullptr;
        const auto found = table->second.find(profiler_path_hash(path));
        return found == table->second.end() ? nullptr : found->second;
    }
    int32_t state(const std::string& host, const std::string& path)
    {
        const auto entry = find(host, path);
        return entry ? entry->state : 0; // 0: forgotten
    }
    void receive(const server_message& message) { view_.on_header_message(data_, message, "local"); }
    void refresh() { view_.refresh(data_, &rows_); }

    view_data data_;
    hierarchy_view view_{nullptr};
    memory_rows rows_;
};

TEST_F(hierarchy_test, header_messages_drive_the_item_states_and_rows)
{
    receive(header("A", 10, {node("7", {node("frame", {node("draw"), node("swap")})})}));
    for (const char* path : {"A", "A\\7", "A\\7\\frame", "A\\7\\frame\\draw", "A\\7\\frame\\swap"})
        EXPECT_EQ(state("A", path), item::to_add) << path;
    EXPECT_EQ(find("A", "A\\7\\frame")->level, item::level_region);
    EXPECT_EQ(find("A", "A\\7")->level, item::level_tree);
    EXPECT_EQ(find("A", "A")->level, item::level_host);

    refresh();
    for (const char* path : {"A", "A\\7", "A\\7\\frame", "A\\7\\frame\\draw", "A\\7\\frame\\swap"})
        EXPECT_EQ(state("A", path), item::listed) << path;
    ASSERT_EQ(rows_.rows().size(), 5u);
    EXPECT_EQ(rows_.outline()[0], "A@0");
    EXPECT_EQ(rows_.outline()[1], "7@1");
    EXPECT_EQ(rows_.outline()[2], "frame@2");
    // Widths shrink by 10 per ancestor; regions carry nine values and a plot cell.
    const auto* frame = memory_rows::of(find("A", "A\\7\\frame")->row);
    EXPECT_EQ(frame->description.width, 350);
    EXPECT_EQ(memory_rows::of(find("A", "A")->row)->description.width, 370);
    EXPECT_EQ(frame->cell_texts,
              (std::vector<std::string>{"...", "...", "...", "...", "...", "...", "...", "...", "...", ""}));
    EXPECT_TRUE(memory_rows::of(find("A", "A\\7")->row)->cell_texts.empty());

    // "swap" is no longer named and "draw" was switched off elsewhere.
    kglui::list_item* frame_row = find("A", "A\\7\\frame")->row;
    kglui::list_item* old_draw_row = find("A", "A\\7\\frame\\draw")->row;
    receive(header("A", 20, {node("7", {node("frame", {node("draw", {}, false)})})}));
    EXPECT_EQ(state("A", "A\\7\\frame\\swap"), item::stale);
    EXPECT_EQ(state("A", "A\\7\\frame\\draw"), item::to_rebuild);
    EXPECT_EQ(state("A", "A\\7\\frame"), item::listed);
    refresh();
    EXPECT_EQ(state("A", "A\\7\\frame\\swap"), item::hidden);
    EXPECT_EQ(find("A", "A\\7\\frame\\swap")->row, nullptr);
    // Only the changed row is made again, under its parent, greyed.
    const auto draw = find("A", "A\\7\\frame\\draw");
    EXPECT_EQ(draw->state, item::listed);
    EXPECT_NE(draw->row, old_draw_row);
    EXPECT_FALSE(rows_.is_listed(old_draw_row));
    EXPECT_EQ(find("A", "A\\7\\frame")->row, frame_row);
    EXPECT_EQ(memory_rows::of(draw->row)->description.text_color(), (color{0.5, 0.5, 0.5, 1.0}));
    EXPECT_EQ(memory_rows::of(draw->row)->description.cell_skin(), 57);
    EXPECT_EQ(rows_.outline(), (std::vector<std::string>{"A@0", "7@1", "frame@2", "draw@3"}));

    // Hidden items are forgotten by the next message of their host.
    receive(header("A", 30, {node("7", {node("frame", {node("draw", {}, false)})})}));
    EXPECT_EQ(state("A", "A\\7\\frame\\swap"), 0);
    EXPECT_EQ(find("A", "A\\7\\frame")->children.size(), 1u);
}

TEST_F(hierarchy_test, an_item_still_stale_at_the_next_message_is_detached_and_forgotten)
{
    receive(header("A", 10, {node("7", {node("frame"), node("gone")})}));
    refresh();
    kglui::list_item* gone_row = find("A", "A\\7\\gone")->row;
    receive(header("A", 20, {node("7", {node("frame")})}));
    const auto gone = find("A", "A\\7\\gone");
    ASSERT_EQ(gone->state, item::stale);
    // No refresh in between: the next message detaches it.
    receive(header("A", 30, {node("7", {node("frame")})}));
    EXPECT_EQ(state("A", "A\\7\\gone"), 0);
    EXPECT_EQ(gone->state, item::hidden);
    EXPECT_EQ(gone->row, nullptr);
    EXPECT_EQ(find("A", "A\\7")->children.size(), 1u);
    // Its row cannot stay behind: the next refresh rebuilds the list.
    EXPECT_TRUE(rows_.is_listed(gone_row));
    EXPECT_NE(view_.get_flags() & hierarchy_view::rebuild_rows, 0);
    refresh();
    EXPECT_FALSE(rows_.is_listed(gone_row));
    EXPECT_EQ(rows_.outline(), (std::vector<std::string>{"A@0", "7@1", "frame@2"}));
}

TEST_F(hierarchy_test, a_forgotten_region_leaves_its_parent_and_gets_no_row_back)
{
    receive(header("A", 10, {node("7", {node("frame", {node("draw"), node("swap")})})}));
    refresh();
    receive(header("A", 20, {node("7", {node("frame", {node("draw")})})}));
    refresh();
    receive(header("A", 30, {node("7", {node("frame", {node("draw")})})}));
    EXPECT_EQ(state("A", "A\\7\\frame\\swap"), 0);
    EXPECT_EQ(find("A", "A\\7\\frame")->children.size(), 1u);
    // Rebuilding the parent's row brings back its children's rows only.
    receive(header("A", 40, {node("7", {node("frame", {node("draw")}, false)})}));
    refresh();
    EXPECT_EQ(rows_.outline(), (std::vector<std::string>{"A@0", "7@1", "frame@2", "draw@3"}));
    // A region that comes back is a new item, listed once.
    receive(header("A", 50, {node("7", {node("frame", {node("draw"), node("swap")}, false)})}));
    refresh();
    EXPECT_EQ(find("A", "A\\7\\frame")->children.size(), 2u);
    EXPECT_EQ(rows_.rows().size(), 5u);
}

TEST_F(hierarchy_test, items_confirmed_before_any_refresh_still_get_their_rows)
{
    // Two messages while the window was not refreshed (hidden for a while).
    receive(header("A", 10, {node("7", {node("frame")})}));
    receive(header("A", 20, {node("7", {node("frame")})}));
    EXPECT_EQ(state("A", "A\\7\\frame"), item::to_add);
    refresh();
    EXPECT_EQ(rows_.outline(), (std::vector<std::string>{"A@0", "7@1", "frame@2"}));
}

TEST_F(hierarchy_test, hosts_keep_their_items_apart_and_the_local_one_is_marked)
{
    const auto tree = [] { return node("7", {node("frame")}); };
    receive(header("local", 10, {tree()}));
    receive(header("remote", 10, {tree()}));
    const auto local = find("local", "local\\7\\frame");
    const auto remote = find("remote", "remote\\7\\frame");
    ASSERT_NE(local, nullptr);
    ASSERT_NE(remote, nullptr);
    EXPECT_NE(local->id, remote->id);
    EXPECT_EQ(find("local", "local")->name, "(LOCAL) local");
    EXPECT_EQ(find("remote", "remote")->name, "remote");
    // An empty host name is a host like any other.
    receive(header("", 10, {tree()}));
    EXPECT_NE(find("", "7\\frame"), nullptr);
    refresh();
    EXPECT_EQ(rows_.outline(), (std::vector<std::string>{"@0", "7@1", "frame@2", "(LOCAL) local@0", "7@1",
                                                         "frame@2", "remote@0", "7@1", "frame@2"}));
}

TEST_F(hierarchy_test, search_shows_matches_with_their_ancestors_on_every_host)
{
    const auto tree = [] {
        return node("7",
                    {node("Render", {node("draw quads")}), node("decode", {node("swap")}), node("audio")});
    };
    receive(header("local", 10, {tree()}));
    receive(header("remote", 10, {tree()}));
    refresh();

    struct
    {
        const char* text;
        std::vector<std::string> rows;
    } cases[] = {
        {"QUAD sw",
         {"(LOCAL) local@0", "7@1", "Render@2", "draw quads@3", "decode@2", "swap@3", "remote@0", "7@1",
          "Render@2", "draw quads@3", "decode@2", "swap@3"}},
        {"loc", {"(LOCAL) local@0"}},
        {"   ", {}},
        {"nothing", {}},
    };
    for (const auto& c : cases)
    {
        view_.search(data_, c.text, &rows_);
        std::vector<std::string> outline = rows_.outline();
        // Rows of one parent follow in id order: compare as sets per test case.
        std::sort(outline.begin(), outline.end());
        std::vector<std::string> expected = c.rows;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(outline, expected) << "search \"" << c.text << "\"";
    }
    // An empty search shows everything again, expanded.
    view_.search(data_, "", &rows_);
    refresh();
    EXPECT_EQ(rows_.rows().size(), 14u);
    EXPECT_TRUE(rows_.rows().back()->description.expanded);
}

TEST_F(hierarchy_test, show_filters_keep_active_or_plotted_items_with_their_ancestors)
{
    receive(header("local", 10,
                   {node("7", {node("on", {node("leaf")}), node("off", {node("sub", {}, false)}, false)})}));
    refresh();
    find("local", "local\\7\\on\\leaf")->plotted = true;

    view_.show_active(data_, &rows_);
    refresh();
    std::vector<std::string> outline = rows_.outline();
    EXPECT_EQ(std::count(outline.begin(), outline.end(), "off@2"), 0);
    EXPECT_EQ(std::count(outline.begin(), outline.end(), "leaf@3"), 1);
    EXPECT_EQ(std::count(outline.begin(), outline.end(), "sub@3"), 0);

    view_.show_plotted(data_, &rows_);
    refresh();
    EXPECT_EQ(rows_.outline(), (std::vector<std::string>{"(LOCAL) local@0", "7@1", "on@2", "leaf@3"}));

    view_.show_all(data_, &rows_);
    refresh();
    EXPECT_EQ(rows_.rows().size(), 6u);
}

TEST(hierarchy_paths, the_thread_id_is_read_from_the_second_path_element)
{
    struct
    {
        const char* path;
        uint32_t thread;
    } cases[] = {
        {"host\\1234\\frame\\draw", 1234}, {"host/77/x", 77}, {"host\\88", 88}, {"host", 0}, {"host\\abc", 0},
        {"h\\ -1\\x", 0xFFFFFFFFu},        {"h/12x\\y", 12},  {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hierarchy_view::thread_id_from_path(c.path), c.thread) << c.path;
}

// The activation commands, through the window of a real second-generation
// repository whose tree on this thread they switch.
class activation_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        profiler_repository::destroy_instance();
        config_singleton::instance()->set_toggle(46, true);
        holder_ = profiler_repository::instance();
        holder_->configure_network("local", {});
        holder_->get_v2().get_network().set_timers_used(false);
        holder_->get_v2().get_network().set_mesh_used(false);
        holder_->set_enabled(true);
        holder_->start_profiler("frame");
        holder_->start_profiler("draw");
        holder_->stop_profiler("draw");
        holder_->start_profiler("swap");
        holder_->stop_profiler("swap");
        holder_->stop_profiler("frame");
        // The local header message builds the window's items.
        holder_->get_v2().get_network().send_header();
        tree_path_ = "local\\" + std::to_string(threading::get_current_thread_id());
    }
    void TearDown() override
    {
        profiler_repository::destroy_instance();
        config_singleton::instance()->set_toggle(46, false);
        log_capture::TearDown();
    }

    profiler_window& window() { return holder_->get_v2().get_window(); }
    item_ptr find(const std::string& region)
    {
        const std::string path = region.empty() ? tree_path_ : tree_path_ + "\\" + region;
        auto& table = window().get_data().items_["local"];
        const auto found = table.find(profiler_path_hash(path));
        return found == table.end() ? nullptr : found->second;
    }
    // The activation of the region in the thread's tree itself.
    bool tree_active(const std::string& region)
    {
        std::unique_lock<std::recursive_mutex> lock;
        auto tree = holder_->get_v2().get_trees()->acquire(lock);
        const auto found = tree->get_nodes().find(profiler_path_hash(tree_path_ + "\\" + region));
        return found != tree->get_nodes().end() && found->second->get_profiler().is_active();
    }

    profiler_repository* holder_ = nullptr;
    std::string tree_path_;
};

TEST_F(activation_test, commands_switch_the_regions_of_the_thread_named_in_the_path)
{
    auto& view = window().get_hierarchy();
    auto& data = window().get_data();
    ASSERT_NE(find("frame\\draw"), nullptr);

    view.toggle_selected(data, {find("frame")});
    EXPECT_FALSE(tree_active("frame"));
    EXPECT_FALSE(tree_active("frame\\draw"));
    EXPECT_FALSE(find("frame\\swap")->active);
    EXPECT_EQ(find("frame")->state, item::to_rebuild);

    // Switching a child on switches its ancestors on, not its siblings.
    view.toggle_selected(data, {find("frame\\draw")});
    EXPECT_TRUE(tree_active("frame\\draw"));
    EXPECT_TRUE(tree_active("frame"));
    EXPECT_FALSE(tree_active("frame\\swap"));

    view.activate_all(data);
    EXPECT_TRUE(tree_active("frame\\swap"));

    view.deactivate_others(data, {find("frame\\swap")});
    EXPECT_TRUE(tree_active("frame\\swap"));
    EXPECT_TRUE(tree_active("frame"));
    EXPECT_FALSE(tree_active("frame\\draw"));
    EXPECT_TRUE(find("")->active);

    view.deactivate_all(data);
    EXPECT_FALSE(find("")->active);
    EXPECT_FALSE(tree_active("frame"));
    view.activate_selected_recursively(data, {find("frame")});
    EXPECT_TRUE(tree_active("frame\\draw"));
    EXPECT_TRUE(tree_active("frame\\swap"));
    EXPECT_TRUE(find("")->active);
    EXPECT_NE(view.get_flags() & hierarchy_view::plot_cells, 0);

    // Selected rows name their items by custom id.
    memory_rows rows;
    rows.selected_ = {find("frame\\draw")->id, 12345u, find("frame")->id};
    const auto selected = hierarchy_view::selected_items(data, rows);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0], find("frame\\draw"));
    EXPECT_EQ(selected[1], find("frame"));
}

} // namespace
} // namespace krel::monitoring::view
