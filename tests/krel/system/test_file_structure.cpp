#include "krel/system/file_structure.h"

#include <gtest/gtest.h>

namespace krel::system
{
namespace
{

file_structure::ptr make(const std::string& name, bool directory, uint64_t size = 0)
{
    return std::make_shared<file_structure>(name, "/p", directory, 0, 0, directory ? "File folder" : "file", size, 0);
}

TEST(file_structure, size_text_by_unit)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0.0 kB"},
        {1024, "1.0 kB"},
        {1'572'864, "1.5 MB"},
        {1'048'576, "1024.0 kB"}, // exactly 1024 kB does not exceed 1024
        {3ull << 30, "3.0 GB"},
        {2'251'799'813'685'248ull, "2048.0 TB"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(make("f", false, size)->get_size_text(), text) << size;
}

TEST(file_structure, tree_counts_lookups_and_removal)
{
    auto root = make("root", true);
    auto a = make("a", true);
    auto b = make("b", true);
    auto f1 = make("f1", false);
    auto f2 = make("f2", false);
    root->add_child(a);
    root->add_child(f1);
    root->add_child(nullptr);
    a->add_child(b);
    a->add_child(f2);
    EXPECT_NE(a->get_id(), b->get_id());
    EXPECT_EQ(root->child_count(), 2u);
    EXPECT_EQ(root->count_descendants(), 4u);
    EXPECT_EQ(root->count_directories(), 2u);
    EXPECT_EQ(root->find_by_id(f2->get_id()), f2);
    EXPECT_EQ(root->find_by_id(-5), nullptr);
    EXPECT_EQ(file_utils::filter_files(root), (std::vector<file_structure::ptr>{a}));

    root->remove_child(b); // not a direct child
    EXPECT_EQ(root->count_descendants(), 4u);
    root->remove_child(a);
    EXPECT_EQ(root->count_descendants(), 1u);
    EXPECT_EQ(make("x", false)->get_full_path(), "/p/x");
    EXPECT_EQ(make("x", true)->get_full_path(), "/p");
    root->clear_children();
    EXPECT_EQ(root->child_count(), 0u);
}

} // namespace
} // namespace krel::system
