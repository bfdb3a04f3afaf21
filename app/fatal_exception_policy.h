#pragma once

#include <cstdint>
#include <string>

namespace velkran
{
// How a fatal exception ends the process. Not 0: a crash must never read as a
// clean end to whoever started the program.
inline constexpr int32_t fatal_exception_exit_code = 3;

// The counting rule that decides whether an unhandled exception lets the run
// go on, restarts the program once, or ends it.
void set_max_exception_count(int32_t count);
int32_t get_max_exception_count();
int32_t get_exception_count();

// Called every frame with the "Restart on thread crash" setting: on the first
// call and on every change it installs the crash signal handlers and stores
// the restart flag.
void install_fatal_exception_policy(bool restart);

// Logs the text, counts the exception and judges it. Returns when the run
// goes on (or when a test's terminate hook returned).
void handle_unhandled_exception(const std::string& text, bool continuable);

// Restarts the program through the re-exec helper, once per process.
void restart_after_fatal_exception();

// The description of a Windows exception code, as the crash report writes it.
std::string describe_exception_code(uint32_t code, bool writing = false, uint64_t address = 0);

// The exception code a fatal signal stands for (0 for other signals).
uint32_t exception_code_of_signal(int signal_number, int signal_code);

// Back to the state before the first install (tests).
void reset_fatal_exception_policy();
bool is_restart_armed();
} // namespace velkran
