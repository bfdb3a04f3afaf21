// Clip media mode names: the lookup's bound and fallback, and the order of
// the mode lists.
#include "krel/show/container_state.h"
#include "krel/show/media_mode_names.h"

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>

namespace krel::show
{
namespace
{

TEST(media_mode_names, lookups_inside_the_table_and_the_one_fallback_outside_it)
{
    struct row
    {
        int32_t code;
        const char* name;
    };
    const row rows[] = {
        {0, "Empty Clip"}, {2, "Not Supported"}, {3, "FX Stack"},   {4, "Not Supported"},
        {14, ""},          {23, "Marker"},       {24, "Scheduler"},
    };
    for (const row& r : rows)
    {
        EXPECT_EQ(media_mode_name(r.code), r.name) << r.code;
        EXPECT_EQ(&media_mode_name(r.code), &media_mode_names[size_t(r.code)]) << r.code;
    }
    // Outside 0..24 (negative codes compare as large unsigned ones): one
    // empty string that is no entry of the table, not even 14's.
    const std::string& fallback = media_mode_name(25);
    EXPECT_EQ(fallback, "");
    EXPECT_NE(&fallback, &media_mode_names[14]);
    for (const int32_t code : {-1, 25, 26, INT32_MAX, INT32_MIN})
        EXPECT_EQ(&media_mode_name(code), &fallback) << code;
    // The show model's name of a mode is the same lookup.
    EXPECT_EQ(&get_media_mode_name(3), &media_mode_names[3]);
    EXPECT_EQ(&get_media_mode_name(-1), &fallback);

    EXPECT_EQ(std::count(media_mode_names.begin(), media_mode_names.end(), "Not Supported"), 8);
}

TEST(media_mode_names, the_mode_lists_offer_named_modes_in_their_fixed_order)
{
    EXPECT_EQ(creatable_media_modes, (std::array<int32_t, 10>{0, 1, 3, 15, 9, 5, 12, 13, 23, 24}));
    for (const int32_t code : creatable_media_modes)
    {
        EXPECT_NE(media_mode_name(code), "") << code;
        EXPECT_NE(media_mode_name(code), "Not Supported") << code;
    }
}

} // namespace
} // namespace krel::show
