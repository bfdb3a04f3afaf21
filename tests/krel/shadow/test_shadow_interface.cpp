#include "krel/shadow/shadow_interface.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <fstream>
#include <sys/stat.h>

namespace krel
{
namespace
{

using shadow_interface_test = test::log_capture;

TEST_F(shadow_interface_test, the_directory_is_made_with_its_parents_and_an_existing_one_is_left_alone)
{
    test::temp_folder folder;
    shadow_interface shadow;
    const std::string deep = folder.path() + "/project/config/Shadow";
    shadow.set_directory(deep);
    EXPECT_EQ(shadow.get_directory(), deep);
    struct stat info{};
    ASSERT_EQ(::stat(deep.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    std::ofstream(deep + "/session.xml") << "<kept/>";
    shadow.set_directory(deep);
    std::ifstream kept(deep + "/session.xml");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "<kept/>");
    EXPECT_TRUE(messages_at(log_level_error).empty());

    // A file in the way: logged, the path still stored.
    std::ofstream(folder.path() + "/blocked") << "x";
    shadow.set_directory(folder.path() + "/blocked/Shadow");
    EXPECT_EQ(shadow.get_directory(), folder.path() + "/blocked/Shadow");
    EXPECT_TRUE(logged("Cannot create the recording directory"));
}

} // namespace
} // namespace krel
