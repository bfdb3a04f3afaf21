#include "krel/sg/model_manager.h"
#include "krel/sg/null_primitive.h"
#include "tests/krel/sg/sg_test_scene.h"

#include <gtest/gtest.h>

namespace krel::sg
{
namespace
{

using tree_test = test::scene_fixture;
using strings = std::vector<std::string>;

// Fills the caches the changes must drop.
void warm(primitive& node)
{
    node.get_descendants();
    node.get_primitive_by_id(4);
    node.modified_ = false;
}

bool caches_dropped(const primitive& node)
{
    return node.descendants_.empty() && node.id_cache_.empty() && node.modified_;
}

TEST_F(tree_test, refused_additions_leave_the_tree_unchanged)
{
    const strings before = order();
    const struct
    {
        const char* what;
        primitive* parent;
        primitive::pointer child;
    } refused[] = {
        {"null", a.get(), nullptr},
        {"already a child", a.get(), a1},
        {"a deeper descendant", a.get(), a21},
        {"the node itself", a2.get(), a2},
        {"its parent", a2.get(), a},
        {"an ancestor further up", a21.get(), a},
    };
    for (const auto& r : refused)
    {
        EXPECT_FALSE(r.parent->add_child(r.child)) << r.what;
        EXPECT_FALSE(r.parent->insert_child(0, r.child)) << r.what;
        EXPECT_EQ(order(), before) << r.what;
    }
    EXPECT_EQ(a21->parent_, a2.get());
    EXPECT_EQ(a->parent_, &root);
}

TEST_F(tree_test, adding_a_child_of_another_parent_moves_it_and_drops_both_sides_caches)
{
    warm(root);
    warm(*a);
    warm(*b);
    ASSERT_TRUE(b->add_child(a2));
    EXPECT_EQ(labels(*a), strings({"a1"}));
    EXPECT_EQ(labels(*b), strings({"a2"}));
    EXPECT_EQ(a2->parent_, b.get());
    EXPECT_TRUE(caches_dropped(*a));
    EXPECT_TRUE(caches_dropped(*b));
    EXPECT_TRUE(caches_dropped(root));
    EXPECT_EQ(order(), strings({"a", "a1", "b", "a2", "a21", "c"}));

    // Insertion positions: inside, negative and past the end append.
    const struct
    {
        int index;
        strings expected;
    } inserts[] = {{0, {"x", "a1"}}, {1, {"a1", "x"}}, {-1, {"a1", "x"}}, {7, {"a1", "x"}}};
    for (const auto& i : inserts)
    {
        auto x = test::make_null("x", 9);
        ASSERT_TRUE(a->insert_child(i.index, x));
        EXPECT_EQ(labels(*a), i.expected) << "index " << i.index;
        a->remove_descendant(x.get());
    }
}

TEST_F(tree_test, every_change_drops_the_caches_up_to_the_root)
{
    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"add", [&] { a21->add_child(test::make_null("n", 7)); }},
        {"remove", [&] { root.remove_descendant(a21.get()); }},
        {"clear", [&] { a2->clear_children(); }},
        {"label", [&] { a21->set_label("renamed"); }},
        {"model name", [&] { a21->set_model_name("elsewhere", false); }},
        {"move", [&] { root.move_primitives({6}, 4, true, false); }},
    };
    for (const auto& c : changes)
    {
        build_tree();
        warm(root);
        warm(*a);
        warm(*a2);
        c.change();
        EXPECT_TRUE(caches_dropped(root)) << c.what;
        EXPECT_TRUE(caches_dropped(*a)) << c.what;
    }
}

TEST_F(tree_test, lookups_by_id_take_the_first_in_pre_order_and_never_the_node)
{
    EXPECT_EQ(root.get_primitive_by_id(0), nullptr) << "the root is not its own descendant";
    EXPECT_EQ(a->get_primitive_by_id(1), nullptr);
    EXPECT_EQ(root.get_primitive_by_id(-1), nullptr);
    EXPECT_EQ(root.get_primitive_by_id(4), a21.get());
    EXPECT_EQ(root.id_cache_.count(4), 1u) << "hits are cached";
    EXPECT_EQ(a->id_cache_.count(4), 1u) << "in every node the search passed";
    EXPECT_EQ(root.id_cache_.count(99), 0u);
    EXPECT_EQ(root.get_primitive_by_id(99), nullptr);
    EXPECT_EQ(root.id_cache_.count(99), 0u) << "misses are not cached";

    // Two primitives with one id: the first in pre-order.
    c->id_ = 4;
    root.invalidate_caches();
    EXPECT_EQ(root.get_primitive_by_id(4), a21.get());
    primitive::pointer found;
    EXPECT_TRUE(root.find_primitive_by_id(6, found) == false);
    EXPECT_TRUE(root.find_primitive_by_id(5, found));
    EXPECT_EQ(found, b);

    EXPECT_EQ(a21->count_descendants(), 0);
    EXPECT_EQ(a->count_descendants(), 3);
    EXPECT_EQ(root.get_primitive_count(), 6);
    EXPECT_TRUE(a->is_descendant(a21.get()));
    EXPECT_FALSE(a->is_descendant(a.get()));
    EXPECT_FALSE(a->is_descendant(nullptr));
    EXPECT_FALSE(root.remove_descendant(test::make_null("stranger", 8).get()));
}

TEST_F(tree_test, clearing_detaches_the_whole_subtree)
{
    root.clear_children();
    EXPECT_TRUE(root.children_.empty());
    for (const auto& p : {a, a1, a2, a21, b, c})
        EXPECT_EQ(p->parent_, nullptr) << p->get_label();
    EXPECT_TRUE(a->children_.empty());
    EXPECT_TRUE(a2->children_.empty());
}

TEST_F(tree_test, moving_primitives_as_the_scene_list_drags_them)
{
    const struct
    {
        const char* what;
        std::vector<int32_t> ids;
        int32_t target;
        bool after, as_child;
        bool result;
        strings root_children, a_children, a2_children;
    } cases[] = {
        {"after a sibling", {6}, 2, true, false, true, {"a", "b"}, {"a1", "c", "a2"}, {"a21"}},
        {"before a sibling", {6}, 2, false, false, true, {"a", "b"}, {"c", "a1", "a2"}, {"a21"}},
        {"as children, in list order at the front",
         {5, 6},
         3,
         false,
         true,
         true,
         {"a"},
         {"a1", "a2"},
         {"b", "c", "a21"}},
        {"under its own earlier sibling", {5}, 1, false, true, true, {"a", "c"}, {"b", "a1", "a2"}, {"a21"}},
        {"the target among the entries keeps its place",
         {6, 3},
         3,
         false,
         false,
         true,
         {"a", "b"},
         {"a1", "c", "a2"},
         {"a21"}},
        {"a descendant of another entry moves with it",
         {1, 4},
         6,
         true,
         false,
         true,
         {"b", "c", "a"},
         {"a1", "a2"},
         {"a21"}},
        {"unknown ids are skipped", {42, 6}, 5, false, false, true, {"a", "c", "b"}, {"a1", "a2"}, {"a21"}},
        {"a missing target", {6}, 42, false, false, false, {"a", "b", "c"}, {"a1", "a2"}, {"a21"}},
        {"an ancestor of the target", {1}, 4, false, false, false, {"a", "b", "c"}, {"a1", "a2"}, {"a21"}},
    };
    for (const auto& m : cases)
    {
        build_tree();
        a2->children_collapsed_ = true;
        a->children_collapsed_ = true;
        warm(root);
        EXPECT_EQ(root.move_primitives(m.ids, m.target, m.after, m.as_child), m.result) << m.what;
        EXPECT_EQ(labels(root), m.root_children) << m.what;
        EXPECT_EQ(labels(*a), m.a_children) << m.what;
        EXPECT_EQ(labels(*a2), m.a2_children) << m.what;
        if (m.result)
        {
            EXPECT_TRUE(caches_dropped(root)) << m.what;
        }
        if (m.result && m.as_child)
        {
            primitive* target = root.get_primitive_by_id(m.target);
            EXPECT_FALSE(target->children_collapsed_) << m.what << ": the target unfolds";
        }
        // Every node is listed once.
        EXPECT_EQ(root.get_primitive_count(), 6) << m.what;
    }
}

TEST_F(tree_test, copies_are_detached_and_keep_the_rest)
{
    a->sel_ = true;
    a->set_translation_abs({1, 2, 3}, true);
    a->reference_points_.push_back({7, 0.5, 0.25, 0.125});
    a->children_collapsed_ = true;
    a->get_keys().add_key("Second");
    null_primitive copy(static_cast<const null_primitive&>(*a));
    EXPECT_EQ(copy.id_, -1);
    EXPECT_EQ(copy.parent_, nullptr);
    EXPECT_TRUE(copy.children_.empty());
    EXPECT_FALSE(copy.children_collapsed_);
    EXPECT_FALSE(copy.modified_);
    EXPECT_EQ(copy.get_label(), "a");
    EXPECT_TRUE(copy.sel_);
    EXPECT_EQ(copy.get_translation_abs(), math::vector3d(1, 2, 3));
    ASSERT_EQ(copy.reference_points_.size(), 1u);
    EXPECT_EQ(copy.reference_points_[0].id, 7);
    ASSERT_EQ(copy.get_keys().size(), 2);
    EXPECT_EQ(copy.get_keys().get_current_key()->name, "Second");
    // The keys are the copy's own.
    copy.get_keys().get_key(0)->name = "changed";
    EXPECT_EQ(a->get_keys().get_key(0)->name, "Preset 1");
}

TEST_F(tree_test, a_primitive_deleted_under_its_parent_is_reported_and_the_parent_goes_on)
{
    {
        null_primitive child("child");
        // A holder that does not own the child lets it die while listed.
        b->add_child(primitive::pointer(&child, [](primitive*) {}));
        child.add_child(test::make_null("grandchild", 12));
    }
    EXPECT_TRUE(logged("composite : child has been deleted without being removed from its parent."));
    EXPECT_TRUE(logged("parent_ == 0"));
    EXPECT_TRUE(b->children_.empty()) << "the parent no longer lists it";
    EXPECT_EQ(order(), strings({"a", "a1", "a2", "a21", "b", "c"}));
}

TEST_F(tree_test, labels_follow_the_model_until_the_user_names_the_primitive)
{
    auto cube = std::make_shared<model_3d>();
    cube->set_name("tree_test cube");
    cube->set_label("Cube label");
    model_manager::instance()->add_model(cube);

    null_primitive p("tree_test cube");
    EXPECT_EQ(p.get_label(), "Cube label");
    EXPECT_FALSE(p.set_model_name("tree_test nothing", false));
    EXPECT_EQ(p.get_label(), "tree_test nothing") << "the label followed";
    p.set_label("Mine");
    EXPECT_TRUE(p.set_model_name("tree_test cube", false));
    EXPECT_EQ(p.get_label(), "Mine") << "a label of its own stays";
    EXPECT_EQ(p.get_model_name(), "tree_test cube");

    // set_model_name with a reset puts the editable transform back.
    p.set_translation_abs({1, 1, 1}, false);
    p.set_model_name("tree_test cube", true);
    EXPECT_EQ(p.get_translation_abs(), math::vector3d(0, 0, 0));
    model_manager::instance()->remove_model("tree_test cube");
}

} // namespace
} // namespace krel::sg
