#include "krel/win32/error_string.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace krel::win32
{
namespace
{

TEST(error_string, prefix_then_system_text_without_final_line_feed)
{
    EXPECT_EQ(get_error_string(2), std::string("err=2 (0x2) ") + std::strerror(ENOENT));
    // Windows codes that name an errno condition take its text.
    EXPECT_EQ(get_error_string(183), std::string("err=183 (0xB7) ") + std::strerror(EEXIST));
    EXPECT_EQ(get_error_string(3), std::string("err=3 (0x3) ") + std::strerror(ENOENT));
    EXPECT_EQ(get_error_string(87), std::string("err=87 (0x57) ") + std::strerror(EINVAL));
    EXPECT_EQ(get_error_string(38), "err=38 (0x26) Reached the end of the file.");
    EXPECT_NE(get_error_string(5).back(), '\n');
}

TEST(error_string, codes_without_text_give_the_prefix_alone)
{
    // An HRESULT failure prints as a negative decimal and eight hex digits.
    EXPECT_EQ(get_error_string(0x80004005u), "err=-2147467259 (0x80004005) ");
    EXPECT_EQ(get_error_string(12345), "err=12345 (0x3039) ");
}

TEST(error_string, last_error_follows_errno_and_keeps_it)
{
    errno = EACCES;
    EXPECT_EQ(get_last_error(), error_access_denied);
    EXPECT_EQ(get_last_error_string(), std::string("err=5 (0x5) ") + std::strerror(EACCES));
    EXPECT_EQ(errno, EACCES);

    errno = EEXIST;
    EXPECT_EQ(get_last_error(), error_already_exists);

    // An errno without a Windows code travels flagged and keeps its text.
    errno = ENOTSOCK;
    const uint32_t code = get_last_error();
    EXPECT_EQ(code, error_errno_flag | uint32_t(ENOTSOCK));
    EXPECT_NE(get_error_string(code).find(std::strerror(ENOTSOCK)), std::string::npos);

    set_last_error(error_invalid_parameter);
    EXPECT_EQ(errno, EINVAL);
}

} // namespace
} // namespace krel::win32
