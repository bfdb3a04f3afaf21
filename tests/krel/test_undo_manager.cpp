#include "krel/undo_manager_impl.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace krel
{
namespace
{

// An editor whose whole state is one text; every action is a snapshot.
class document : public undoable_object
{
public:
    explicit document(std::string id, std::string state = "") : id_(std::move(id)), state_(std::move(state)) {}

    std::string type_id() const override { return id_; }

    std::unique_ptr<undo_action> create_opposite_action(const undo_action& action) override
    {
        ++opposites_;
        if (action.get_action_type() == "one_way")
            return nullptr;
        auto opposite = std::make_unique<undo_action>(this, action.get_action_type(), "restore");
        opposite->set_undo_data(state_);
        return opposite;
    }

    void apply_undo(const undo_action& action) override
    {
        ++applied_;
        state_ = action.get_undo_data();
        if (push_while_applying_)
            undo_manager::instance()->push_action(snapshot("sneaky"));
    }

    // Records the current state, then changes it.
    void edit(const std::string& new_state, const std::string& type = "save_data")
    {
        undo_manager::instance()->push_action(snapshot(type));
        state_ = new_state;
    }

    std::unique_ptr<undo_action> snapshot(const std::string& type)
    {
        auto action = std::make_unique<undo_action>(this, type, "snapshot");
        action->set_undo_data(state_);
        return action;
    }

    const std::string& state() const { return state_; }
    // A change that records nothing (as while recording is off).
    void set_state(const std::string& state) { state_ = state; }
    int applied_ = 0;
    int opposites_ = 0;
    bool push_while_applying_ = false;

private:
    std::string id_;
    std::string state_;
};

class undo_test : public test::log_capture
{
protected:
    void SetUp() override
    {
        log_capture::SetUp();
        undo_manager::destroy_instance();
    }
    void TearDown() override
    {
        undo_manager::destroy_instance();
        log_capture::TearDown();
    }
    static undo_manager* manager() { return undo_manager::instance(); }
};

TEST_F(undo_test, undo_and_redo_restore_states)
{
    document doc("Global", "v0");
    doc.edit("v1");
    doc.edit("v2");
    EXPECT_EQ(manager()->get_undo_count(), 2u);
    EXPECT_EQ(manager()->get_last_undo_action()->get_undo_data(), "v1");
    EXPECT_EQ(manager()->get_last_undo_action()->get_action_description(), "snapshot");

    manager()->undo();
    EXPECT_EQ(doc.state(), "v1");
    manager()->undo();
    EXPECT_EQ(doc.state(), "v0");
    EXPECT_EQ(manager()->get_undo_count(), 0u);
    EXPECT_EQ(manager()->get_stack_size(), 0);
    manager()->undo(); // nothing left: nothing happens
    EXPECT_EQ(doc.applied_, 2);

    manager()->redo();
    EXPECT_EQ(doc.state(), "v1");
    manager()->redo();
    EXPECT_EQ(doc.state(), "v2");
    EXPECT_EQ(manager()->get_undo_count(), 2u);
    EXPECT_EQ(manager()->get_redo_count(), 0u);
    manager()->undo();
    EXPECT_EQ(doc.state(), "v1");

    // A new edit empties the redo stack.
    doc.edit("w");
    EXPECT_EQ(manager()->get_redo_count(), 0u);
    EXPECT_EQ(manager()->get_last_redo_action(), nullptr);
}

TEST_F(undo_test, sizes_are_counted_on_the_undo_stack_only)
{
    document doc("Global", "abc");
    doc.edit("defg");
    const int64_t first = int64_t(std::string("save_data").size() + std::string("snapshot").size() + 3) + 136;
    EXPECT_EQ(manager()->get_stack_size(), first);
    EXPECT_EQ(manager()->get_last_undo_action()->get_estimated_size(), first);
    manager()->undo();
    EXPECT_EQ(manager()->get_stack_size(), 0); // the opposite on the redo stack is not counted
    manager()->redo();
    EXPECT_EQ(manager()->get_stack_size(), manager()->get_last_undo_action()->get_estimated_size());
}

TEST_F(undo_test, the_stack_is_bounded_by_its_estimated_size)
{
    manager()->set_stack_size_limit(1000);
    document doc("Global", "small");
    doc.edit(std::string(300, 'a'));
    doc.edit(std::string(500, 'b'));
    EXPECT_EQ(manager()->get_stack_size(), 158 + 453); // 153 bytes of texts and record, plus the state
    doc.edit("c"); // a 653-byte snapshot more: the oldest go until the stack fits
    EXPECT_EQ(manager()->get_undo_count(), 1u);
    EXPECT_EQ(manager()->get_stack_size(), 653);
    doc.edit("d");
    EXPECT_EQ(manager()->get_undo_count(), 2u);
    manager()->undo();
    manager()->undo();
    EXPECT_EQ(doc.state(), std::string(500, 'b')); // the dropped steps cannot be undone
    EXPECT_EQ(manager()->get_stack_size(), 0);
}

TEST_F(undo_test, an_action_above_the_limit_stays_alone)
{
    const int64_t limit = undo_manager::default_stack_size_limit;
    EXPECT_EQ(manager()->get_stack_size_limit(), 52'428'800);
    document doc("Global", "small");
    doc.edit("x");
    doc.edit("y");
    auto huge = doc.snapshot("save_data");
    huge->set_undo_data(std::string(size_t(limit), 'h'));
    const int64_t huge_size = huge->get_estimated_size();
    manager()->push_action(std::move(huge));
    EXPECT_EQ(manager()->get_undo_count(), 1u);
    EXPECT_EQ(manager()->get_stack_size(), huge_size);
}

TEST_F(undo_test, redo_may_exceed_the_limit_until_the_next_push)
{
    manager()->set_stack_size_limit(1000);
    document big("Global", std::string(600, 'a'));
    document other("Timeline", "p");
    big.edit("b");     // 600 bytes on the stack
    other.edit("q");
    manager()->undo(); // other is "p" again; its redo waits
    other.set_state(std::string(600, 'r'));
    manager()->redo(); // the opposite captures 600 bytes: 1200 on the stack
    EXPECT_EQ(other.state(), "q");
    EXPECT_EQ(manager()->get_undo_count(), 2u);
    EXPECT_GT(manager()->get_stack_size(), manager()->get_stack_size_limit());
    big.edit("c"); // the next push applies the limit
    EXPECT_LE(manager()->get_stack_size(), manager()->get_stack_size_limit());
    EXPECT_EQ(manager()->get_undo_count(), 2u);
}

TEST_F(undo_test, one_way_steps_and_actions_without_owner)
{
    document doc("Global", "v0");
    doc.edit("v1", "one_way");
    manager()->undo();
    EXPECT_EQ(doc.state(), "v0");
    EXPECT_EQ(manager()->get_redo_count(), 0u); // nothing to redo for that step

    manager()->push_action(std::make_unique<undo_action>(nullptr, "orphan"));
    manager()->undo();
    EXPECT_EQ(manager()->get_undo_count(), 1u); // stays where it is
    manager()->push_action(nullptr);
    EXPECT_EQ(manager()->get_undo_count(), 1u);
}

TEST_F(undo_test, pushes_while_processing_or_disabled)
{
    document doc("Global", "v0");
    doc.edit("v1");
    doc.push_while_applying_ = true;
    manager()->undo();
    EXPECT_TRUE(logged("Trying to push an action when processing an undo/redo."));
    EXPECT_EQ(manager()->get_undo_count(), 0u);

    manager()->is_enable_ = false;
    doc.push_while_applying_ = false;
    doc.edit("v2");
    EXPECT_TRUE(logged("No action should be pushed when undo_manager is disabled."));
    EXPECT_EQ(manager()->get_undo_count(), 1u); // pushed all the same
}

TEST_F(undo_test, registry_element)
{
    document global("Global");
    document timeline("Timeline");
    timeline.set_undo_enabled(false);
    EXPECT_EQ(manager()->get_object_type_ids(), (std::vector<std::string>{"Global", "Timeline"}));
    EXPECT_EQ(manager()->find_object("Timeline"), &timeline);
    EXPECT_EQ(manager()->find_object("timeline"), nullptr);

    std::ostringstream os;
    manager()->write(os);
    EXPECT_EQ(os.str(), "<undo_manager>\n<undoable_obj_iter>\n<type_id>\nGlobal\n</type_id>\n<is_enabled>\n1\n"
                        "</is_enabled>\n\n</undoable_obj_iter>\n<undoable_obj_iter>\n<type_id>\nTimeline\n"
                        "</type_id>\n<is_enabled>\n0\n</is_enabled>\n\n</undoable_obj_iter>\n</undo_manager>\n");

    global.set_undo_enabled(false);
    timeline.set_undo_enabled(true);
    // The project file holds the element inside an outer one of the same name.
    std::string inner = os.str();
    inner.insert(inner.size() - std::string("</undo_manager>\n").size(),
                 "<undoable_obj_iter>\n<type_id>\nNobody Here\n</type_id>\n<is_enabled>\n1\n</is_enabled>\n"
                 "</undoable_obj_iter>\n");
    std::istringstream is("<undo_manager>\n" + inner + "</undo_manager>\n");
    std::string outer;
    is >> outer;
    manager()->read(is);
    EXPECT_TRUE(global.is_undo_enabled());
    EXPECT_FALSE(timeline.is_undo_enabled());
    EXPECT_FALSE(logged("KREL_ASSERT"));
    is >> outer;
    EXPECT_EQ(outer, "</undo_manager>");

    std::istringstream other("<undo_action>\n</undo_action>\n");
    manager()->read(other);
    EXPECT_EQ(other.tellg(), 0);

    std::istringstream broken("<undo_manager>\n<undoable_obj_iter>\n<type_id>\nGlobal\n<is_enabled>\n0\n"
                              "</is_enabled>\n</undoable_obj_iter>\n</undo_manager>\n");
    manager()->read(broken);
    EXPECT_TRUE(logged("Assertion: token == \"</type_id>\""));
}

TEST_F(undo_test, action_element_round_trips)
{
    document doc("Scene editor");
    undo_action action(&doc, "scene_move", "Move <camera> & light");
    action.set_undo_data("<scene>\n<x>\n1 & 2\n</x>\n</scene>\n");
    action.set_redo_data("line\r\nwith crlf");
    std::stringstream ss;
    action.write(ss);
    EXPECT_NE(ss.str().find("<owner_id>\nScene editor\n</owner_id>\n"), std::string::npos);
    EXPECT_NE(ss.str().find("<undo_action_state>\n&lt;scene>&#xA;&lt;x>&#xA;1 &amp; 2&#xA;"), std::string::npos);

    undo_action back;
    back.read(ss);
    EXPECT_EQ(back.get_owner(), &doc);
    EXPECT_EQ(back.get_action_type(), "scene_move");
    EXPECT_EQ(back.get_action_description(), "Move <camera> & light");
    EXPECT_EQ(back.get_undo_data(), action.get_undo_data());
    EXPECT_EQ(back.get_redo_data(), action.get_redo_data());

    std::stringstream ownerless;
    undo_action(nullptr, "remote").write(ownerless);
    EXPECT_EQ(ownerless.str().find("owner_id"), std::string::npos);
    undo_action back2(&doc, "x");
    back2.read(ownerless);
    EXPECT_EQ(back2.get_owner(), nullptr);
    EXPECT_EQ(back2.get_action_description(), "remote");

    std::istringstream other("<something_else>\n</something_else>\n");
    undo_action untouched(&doc, "kept");
    untouched.read(other);
    EXPECT_EQ(untouched.get_action_type(), "kept");
    EXPECT_EQ(other.tellg(), 0);
}

// Destroyed editors leave the manager: writing the registry or undoing their
// steps must never reach them.
TEST_F(undo_test, destroyed_objects_leave_the_manager_with_their_actions)
{
    document keeper("Global", "g0");
    keeper.edit("g1");
    {
        document temporary("LED editor", "t0");
        temporary.edit("t1");
        temporary.edit("t2");
        manager()->undo(); // one of its steps waits on the redo stack
        keeper.edit("g2"); // (this clears the redo stack again)
        temporary.edit("t3");
        manager()->undo();
        EXPECT_EQ(manager()->get_redo_count(), 1u);
        EXPECT_EQ(manager()->get_object_type_ids().size(), 2u);
    }
    EXPECT_EQ(manager()->get_object_type_ids(), std::vector<std::string>{"Global"});
    EXPECT_EQ(manager()->get_redo_count(), 0u);
    EXPECT_EQ(manager()->get_undo_count(), 2u);
    std::ostringstream os;
    manager()->write(os);
    EXPECT_EQ(os.str().find("LED editor"), std::string::npos);
    manager()->undo();
    manager()->undo();
    EXPECT_EQ(keeper.state(), "g0");
    EXPECT_EQ(manager()->get_stack_size(), 0);

    // A copy registers as an object of its own.
    document copy = keeper;
    EXPECT_EQ(manager()->get_object_type_ids().size(), 2u);
}

TEST_F(undo_test, objects_outliving_the_manager)
{
    document doc("Global");
    doc.edit("x");
    undo_manager::destroy_instance();
    EXPECT_FALSE(undo_manager::has_instance());
    // doc's destructor must not create a manager again.
}

} // namespace
} // namespace krel
