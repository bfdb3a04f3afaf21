#pragma once

#include <cstdint>
#include <string>

namespace krel
{
// Failed conditions reported on the calling thread so far: a reader compares
// the count before and after to know how many problems its text had.
uint64_t assertion_report_count();

// Reports a failed condition to the log at ERROR under "global" and returns the
// condition unchanged. Never throws, never stops the program: the caller
// decides what to do with a false result.
bool report_assertion(bool condition, const char* expression, const char* file, unsigned line,
                      const char* message = nullptr);

inline bool report_assertion(bool condition, const char* expression, const char* file, unsigned line,
                             const std::string& message)
{
    return condition ? true : report_assertion(false, expression, file, line, message.c_str());
}

} // namespace krel

#define KREL_ASSERT_1(condition)                                                                             \
    ::krel::report_assertion(static_cast<bool>(condition), #condition, __FILE__, __LINE__)
#define KREL_ASSERT_2(condition, message)                                                                    \
    ::krel::report_assertion(static_cast<bool>(condition), #condition, __FILE__, __LINE__, message)
#define KREL_ASSERT_PICK(_1, _2, name, ...) name
// KREL_ASSERT(condition) or KREL_ASSERT(condition, message); its value is the condition.
#define KREL_ASSERT(...) KREL_ASSERT_PICK(__VA_ARGS__, KREL_ASSERT_2, KREL_ASSERT_1, unused)(__VA_ARGS__)
