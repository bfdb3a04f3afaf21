#include "krel/win32/error_string.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace krel::win32
{
namespace
{

struct code_pair
{
    uint32_t code;
    int error_number;
};

// Windows codes and the errno that stands for each. When one errno serves
// several codes, its first row is the code it maps back to.
constexpr code_pair code_table[] = {
    {2, ENOENT},        // file not found
    {3, ENOENT},        // path not found
    {1, ENOSYS},        // invalid function
    {4, EMFILE},        // too many open files
    {5, EACCES},        // access denied
    {5, EPERM},
    {6, EBADF},         // invalid handle
    {8, ENOMEM},        // not enough memory
    {17, EXDEV},        // not same device
    {19, EROFS},        // write protected
    {32, EBUSY},        // sharing violation
    {112, ENOSPC},      // disk full
    {39, ENOSPC},       // handle disk full
    {50, EOPNOTSUPP},   // not supported
    {80, EEXIST},       // file exists
    {87, EINVAL},       // invalid parameter
    {109, EPIPE},       // broken pipe
    {145, ENOTEMPTY},   // directory not empty
    {183, EEXIST},      // already exists
    {206, ENAMETOOLONG},// file name too long
    {267, ENOTDIR},     // directory name invalid
    {995, ECANCELED},   // operation aborted
    {1117, EIO},        // I/O device error
    {1460, ETIMEDOUT},  // timeout
};

// Windows codes that no errno stands for, with their system text.
struct code_text
{
    uint32_t code;
    const char* text;
};
constexpr code_text windows_only_texts[] = {
    {0, "The operation completed successfully."},
    {38, "Reached the end of the file."},
    {997, "Overlapped I/O operation is in progress."},
};

std::string errno_text(int error_number)
{
    char buffer[256] = {};
    // The GNU form returns the text, in the buffer or in static storage.
    const char* text = strerror_r(error_number, buffer, sizeof(buffer));
    if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0)
        return {};
    return text;
}

} // namespace

uint32_t error_from_errno(int error_number)
{
    if (error_number == 0)
        return error_success;
    if (error_number == EEXIST)
        return error_already_exists;
    for (const auto& pair : code_table)
        if (pair.error_number == error_number)
            return pair.code;
    return error_errno_flag | uint32_t(error_number);
}

int errno_from_error(uint32_t code)
{
    if ((code & 0xE0000000u) == error_errno_flag)
        return int(code & 0x1FFFFFFFu);
    for (const auto& pair : code_table)
        if (pair.code == code)
            return pair.error_number;
    return 0;
}

uint32_t get_last_error() { return error_from_errno(errno); }

void set_last_error(uint32_t code)
{
    if (code == error_success)
        errno = 0;
    else if (const int error_number = errno_from_error(code))
        errno = error_number;
}

std::string get_error_string(uint32_t code)
{
    char prefix[48];
    std::snprintf(prefix, sizeof(prefix), "err=%d (0x%X) ", int32_t(code), code);
    std::string text = prefix;
    std::string message;
    for (const auto& entry : windows_only_texts)
        if (entry.code == code)
            message = entry.text;
    if (message.empty())
        if (const int error_number = errno_from_error(code))
            message = errno_text(error_number);
    text += message;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string get_last_error_string()
{
    const int saved = errno;
    std::string text = get_error_string(error_from_errno(saved));
    errno = saved;
    return text;
}

} // namespace krel::win32
