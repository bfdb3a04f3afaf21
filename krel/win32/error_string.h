#pragma once

#include <cstdint>
#include <string>

namespace krel::win32
{

// Error codes keep their Windows numbers across the program (callers compare
// them with 183 "already exists", 3 "path not found", 38 "end of file"...).
// This platform reports errno values; the common ones map to their Windows
// code, and any other errno travels as an application-defined code (bit 29
// set) that still yields the system's text.
inline constexpr uint32_t error_success = 0;
inline constexpr uint32_t error_file_not_found = 2;
inline constexpr uint32_t error_path_not_found = 3;
inline constexpr uint32_t error_access_denied = 5;
inline constexpr uint32_t error_handle_eof = 38;
inline constexpr uint32_t error_invalid_parameter = 87;
inline constexpr uint32_t error_already_exists = 183;
inline constexpr uint32_t error_errno_flag = 0x20000000u;

// The Windows code of an errno value.
uint32_t error_from_errno(int error_number);
// The errno value behind a code; 0 when the code has none.
int errno_from_error(uint32_t code);

// The calling thread's last error (errno) as a Windows code.
uint32_t get_last_error();
// Makes `code` the calling thread's last error (errno), when it has an errno.
void set_last_error(uint32_t code);

// "err=<signed decimal> (0x<HEX>) " followed by the system's text for the
// code, without a final line feed; the prefix alone when there is no text.
std::string get_error_string(uint32_t code);
// get_error_string of the calling thread's last error.
std::string get_last_error_string();

} // namespace krel::win32
