#pragma once

// The scene the scene-graph tests share, built in code: a root null primitive
// with a small tree of null primitives under it.
//
//   root (0)
//   |- a (1)
//   |  |- a1 (2)
//   |  `- a2 (3)
//   |     `- a21 (4)
//   |- b (5)
//   `- c (6)

#include "krel/sg/null_primitive.h"
#include "tests/support/log_capture.h"

#include <memory>
#include <string>
#include <vector>

namespace krel::sg::test
{

inline primitive::pointer make_null(const std::string& label, int32_t id)
{
    auto p = std::make_shared<null_primitive>(label);
    p->id_ = id;
    return p;
}

class scene_fixture : public krel::test::log_capture
{
protected:
    void SetUp() override
    {
        log_capture::SetUp();
        build_tree();
    }

    // A fresh tree under the root.
    void build_tree()
    {
        root.clear_children();
        root.id_ = 0;
        a = make_null("a", 1);
        a1 = make_null("a1", 2);
        a2 = make_null("a2", 3);
        a21 = make_null("a21", 4);
        b = make_null("b", 5);
        c = make_null("c", 6);
        root.add_child(a);
        a->add_child(a1);
        a->add_child(a2);
        a2->add_child(a21);
        root.add_child(b);
        root.add_child(c);
    }

    // The labels of a node's children, in order.
    static std::vector<std::string> labels(const primitive& node)
    {
        std::vector<std::string> out;
        for (const auto& child : node.children_)
            out.push_back(child->get_label());
        return out;
    }
    // The labels of every descendant of the root, pre-order.
    std::vector<std::string> order()
    {
        std::vector<std::string> out;
        for (primitive* p : root.get_descendants())
            out.push_back(p->get_label());
        return out;
    }

    null_primitive root{std::string()};
    primitive::pointer a, a1, a2, a21, b, c;
};

} // namespace krel::sg::test
