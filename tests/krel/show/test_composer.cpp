#include "krel/show/composer_impl.h"
#include "tests/krel/show/show_test_support.h"

#include <gtest/gtest.h>
#include <sstream>

namespace krel::show
{
namespace
{

using test::show_test;

std::string source_element(int32_t id, int32_t blend_mode, const char* alpha)
{
    return "<composer_source_iter_v2>\n<layer_parameters>\n<id> " + std::to_string(id) +
           " </id>\n<blend_mode> " + std::to_string(blend_mode) + " </blend_mode>\n<alpha> " + alpha +
           " </alpha>\n</layer_parameters>\n\n</composer_source_iter_v2>\n";
}

composer_settings with_ids(std::initializer_list<int32_t> ids)
{
    composer_settings settings;
    for (int32_t id : ids)
        settings.sources.push_back({id, 3, 0.5});
    return settings;
}

std::vector<int32_t> ids_of(const composer_settings& settings)
{
    std::vector<int32_t> ids;
    for (const layer_parameters& p : settings.sources)
        ids.push_back(p.id);
    return ids;
}

class composer_test : public show_test
{
  protected:
    bool read(const std::string& text, composer_settings& settings)
    {
        std::istringstream is(text);
        return read_composer(is, settings);
    }
};

TEST_F(composer_test, settings_are_written_as_the_format_says_and_read_back)
{
    composer_settings settings = with_ids({4, 9});
    settings.sources[1] = {9, 2, 0.25};
    settings.use_source_alpha = true;
    settings.width = 640;
    const std::string text = written([&](std::ostream& os) { write_composer(os, settings); });
    EXPECT_EQ(text,
              "<composer>\n<source_ids_size>\n2\n</source_ids_size>\n" + source_element(4, 3, "0.5") +
                  source_element(9, 2, "0.25") +
                  "<use_source_alpha> 1 </use_source_alpha>\n<use_custom_resolution> 0 "
                  "</use_custom_resolution>\n<width> 640 </width>\n<height> 1080 </height>\n</composer>\n");
    composer_settings back;
    ASSERT_TRUE(read(text, back));
    EXPECT_EQ(written([&](std::ostream& os) { write_composer(os, back); }), text);
    EXPECT_FALSE(logged("KREL_ASSERT"));
}

TEST_F(composer_test, the_declared_size_shapes_the_list_before_the_sources_are_read)
{
    struct
    {
        const char* what;
        composer_settings before;
        std::string text;
        std::vector<int32_t> ids;
        std::vector<std::string> reports;
    } cases[] = {
        // Five entries, a size of 3: the last three stay and are overwritten in order.
        {"trim from the front",
         with_ids({1, 2, 3, 4, 5}),
         "<composer> <source_ids_size> 3 </source_ids_size>\n" + source_element(7, 1, "1") +
             source_element(8, 1, "1") + source_element(9, 1, "1") + "</composer>",
         {7, 8, 9},
         {}},
        {"a source beyond the size",
         {},
         "<composer> <source_ids_size> 2 </source_ids_size>\n" + source_element(7, 1, "1") +
             source_element(8, 1, "1") + source_element(9, 1, "1") + "<width> 10 </width> </composer>",
         {7, 8},
         {"token == \"</composer_source_iter_v2>\""}},
        {"older sources give ids only",
         {},
         "<composer> <source_ids_size> 2 </source_ids_size> <composer_source_iter> 5 </composer_source_iter> "
         "<composer_source_iter> 6 </composer_source_iter> </composer>",
         {5, 6},
         {}},
        {"no size and no sources", with_ids({1}), "<composer> </composer>", {1}, {"iter == source_ids_size"}},
        {"a wrong closing tag",
         {},
         "<composer> <source_ids_size> 1 </source_ids_size>\n" + source_element(3, 1, "1") +
             "<width> 5 </wide> <height> 6 </height> </composer>",
         {3},
         {"token == \"</width>\""}},
    };
    for (auto& c : cases)
    {
        log_manager::destroy_instance();
        composer_settings settings = c.before;
        ASSERT_TRUE(read(c.text, settings)) << c.what;
        EXPECT_EQ(ids_of(settings), c.ids) << c.what;
        for (const std::string& report : c.reports)
            EXPECT_TRUE(logged(report)) << c.what << ": " << report;
        if (c.reports.empty())
        {
            EXPECT_FALSE(logged("KREL_ASSERT")) << c.what;
        }
    }
    // Entries the reader created keep the defaults where the text is older.
    composer_settings older;
    read("<composer> <source_ids_size> 1 </source_ids_size> <composer_source_iter> 5 </composer_source_iter> "
         "</composer>",
         older);
    EXPECT_EQ(older.sources[0].blend_mode, 1);
    EXPECT_EQ(older.sources[0].alpha, 1.0);
}

TEST_F(composer_test, a_broken_source_count_neither_hangs_nor_fills_the_memory)
{
    composer_settings settings = with_ids({1, 2});
    ASSERT_TRUE(read("<composer> <source_ids_size> -5 </source_ids_size> </composer>", settings));
    EXPECT_TRUE(settings.sources.empty());
    EXPECT_TRUE(logged("negative number of sources"));
    EXPECT_TRUE(logged("iter == source_ids_size"));

    log_manager::destroy_instance();
    ASSERT_TRUE(read("<composer> <source_ids_size> 2000000000 </source_ids_size>\n" +
                         source_element(4, 1, "1") + "</composer>",
                     settings));
    EXPECT_EQ(settings.sources.size(), size_t(max_composer_sources));
    EXPECT_EQ(settings.sources[0].id, 4);
    EXPECT_TRUE(logged("capped at 65536"));
    EXPECT_TRUE(logged("iter == source_ids_size"));
}

TEST_F(composer_test, another_element_is_left_where_it_was)
{
    std::istringstream is("<layer_parameters> <id> 3 </id> </layer_parameters>");
    composer_settings settings = with_ids({1});
    EXPECT_FALSE(read_composer(is, settings));
    EXPECT_EQ(ids_of(settings), std::vector<int32_t>{1});
    layer_parameters entry;
    EXPECT_TRUE(read_layer_parameters(is, entry));
    EXPECT_EQ(entry.id, 3);
    std::istringstream other("<composer>");
    EXPECT_FALSE(read_layer_parameters(other, entry));
    EXPECT_EQ(rest_of(other), "<composer>");
}

} // namespace
} // namespace krel::show
