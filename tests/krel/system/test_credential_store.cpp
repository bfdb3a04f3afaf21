#include "krel/system/credential_store.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace krel::system
{
namespace
{

class credential_store_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        store()->set_file(folder_ / "config/qyx/credentials");
    }
    void TearDown() override
    {
        store()->set_file({});
        log_capture::TearDown();
    }
    static credential_store* store() { return credential_store::instance(); }
    static unsigned mode_of(const std::string& path)
    {
        struct stat info = {};
        return ::stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 0777) : 0u;
    }

    test::temp_folder folder_;
};

TEST_F(credential_store_test, secrets_are_kept_per_host_in_a_private_file)
{
    EXPECT_FALSE(store()->get_password("media-srv").has_value());
    ASSERT_TRUE(store()->set_password("Media-Srv", "pa ss\nword \xE9"));
    ASSERT_TRUE(store()->set_password("", "for no host"));
    ASSERT_TRUE(store()->set_password("other", "x"));
    EXPECT_EQ(*store()->get_password("media-SRV"), "pa ss\nword \xE9");
    EXPECT_EQ(*store()->get_password(""), "for no host");
    EXPECT_EQ(mode_of(store()->get_file()), 0600u);
    EXPECT_EQ(mode_of(folder_ / "config/qyx"), 0700u);
    // The secrets are not in the file in clear.
    EXPECT_EQ(test::read_file(store()->get_file()).find("pa ss"), std::string::npos);

    ASSERT_TRUE(store()->remove_password("MEDIA-srv"));
    EXPECT_FALSE(store()->get_password("media-srv").has_value());
    EXPECT_EQ(*store()->get_password("other"), "x");
    EXPECT_FALSE(logged("word"));
}

TEST_F(credential_store_test, a_loosened_file_is_made_private_again)
{
    ASSERT_TRUE(store()->set_password("srv", "secret"));
    ASSERT_EQ(::chmod(store()->get_file().c_str(), 0644), 0);
    EXPECT_EQ(*store()->get_password("srv"), "secret");
    EXPECT_EQ(mode_of(store()->get_file()), 0600u);
    EXPECT_TRUE(logged("could be read by others"));
}

TEST_F(credential_store_test, the_default_file_is_under_the_users_configuration)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
    EXPECT_EQ(credential_store::default_file(), "/home/u/.cfg/qyx/credentials");
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace krel::system
