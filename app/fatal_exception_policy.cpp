#include "app/fatal_exception_policy.h"

#include "app/product.h"
#include "krel/config_singleton_impl.h"
#include "krel/directory_manager.h"
#include "krel/gl/gl_debug_output.h"
#include "krel/log_stream.h"
#include "krel/system/event_log.h"
#include "krel/system/restart.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velkran
{
namespace
{
const char* const apology =
    "We are very sorry but Velkran just had an error that it could not recover from.\n"
    "Please submit a bug report if possible so we can fix this issue in future releases.";

// The policy's state. The count is changed only under the mutex, from every
// thread that reports an exception.
std::recursive_mutex policy_mutex;
int32_t exception_count = 0;
int32_t max_exception_count = 0;
bool restart_flag = false;
bool remembered_restart = false;
bool installed_once = false;
std::atomic<bool> restart_armed{true};

// What the signal path needs, prepared outside it: the handler may only write
// to already open descriptors, re-execute and end the process.
std::atomic<int> crash_log_fd{-1};
volatile sig_atomic_t restart_on_crash = 0;
volatile sig_atomic_t in_crash_handler = 0;
std::vector<std::string> restart_strings;
std::vector<char*> restart_argv;
std::vector<char*> restart_envp;
std::string restart_program;
bool handlers_installed = false;
constexpr int crash_signals[] = {SIGSEGV, SIGFPE, SIGILL, SIGABRT};

const char* restarted_marker = "KREL_RESTARTED=1";

void log_error(const std::string& text)
{
    krel::log_stream::error() << text;
}

// Async-signal-safe text building into a fixed buffer.
struct crash_text
{
    char buffer[1024];
    size_t length = 0;
    void add(const char* text)
    {
        while (*text != '\0' && length < sizeof(buffer))
            buffer[length++] = *text++;
    }
    void add_hex(uint64_t value, bool upper, int min_digits)
    {
        char digits[17];
        int count = 0;
        do
        {
            const int digit = int(value & 0xf);
            digits[count++] = char(digit < 10 ? '0' + digit : (upper ? 'A' : 'a') + digit - 10);
            value >>= 4;
        } while (value != 0 && count < 16);
        while (count < min_digits)
            digits[count++] = '0';
        while (count > 0 && length < sizeof(buffer))
            buffer[length++] = digits[--count];
    }
};

void write_everywhere(const crash_text& text)
{
    const int fds[] = {STDERR_FILENO, crash_log_fd.load(std::memory_order_relaxed)};
    for (int fd : fds)
    {
        if (fd < 0)
            continue;
        size_t written = 0;
        while (written < text.length)
        {
            const ssize_t n = ::write(fd, text.buffer + written, text.length - written);
            if (n <= 0)
                break;
            written += size_t(n);
        }
    }
}

// The fixed part of the descriptions, without formatting (signal path).
const char* plain_description(uint32_t code)
{
    switch (code)
    {
    case 0x80000001u:
        return "Guard page";
    case 0x80000002u:
        return "Datatype misalignment";
    case 0x80000003u:
        return "Breakpoint";
    case 0x80000004u:
        return "Single step";
    case 0xC0000006u:
        return "In page error";
    case 0xC0000008u:
        return "Invalid handle";
    case 0xC000001Du:
        return "Illegal instruction";
    case 0xC0000025u:
        return "Noncontinuable exception";
    case 0xC0000026u:
        return "Invalid disposition";
    case 0xC000008Cu:
        return "Array bounds exceeded";
    case 0xC000008Du:
        return "FPU denormal operand";
    case 0xC000008Eu:
        return "FPU divide by zero";
    case 0xC000008Fu:
        return "FPU inexact result";
    case 0xC0000090u:
        return "FPU invalid operation";
    case 0xC0000091u:
        return "FPU overflow";
    case 0xC0000092u:
        return "FPU stack check";
    case 0xC0000093u:
        return "FPU underflow";
    case 0xC0000094u:
        return "Integer divide by zero";
    case 0xC0000095u:
        return "Integer overflow";
    case 0xC0000096u:
        return "Privileged instruction";
    case 0xC00000FDu:
        return "Stack overflow";
    default:
        return nullptr;
    }
}

// Ends the process from the crash handler through the exit system call
// itself. Under the address sanitizer a call to a function that does not
// return first has the sanitizer look up the thread's stack, which allocates;
// a signal that came while its allocator was locked then never ends.
void end_process_now()
{
    ::syscall(SYS_exit_group, fatal_exception_exit_code);
}

void crash_handler(int signal_number, siginfo_t* info, void* context)
{
    if (in_crash_handler != 0)
    {
        end_process_now();
        return;
    }
    in_crash_handler = 1;

    const uint32_t code = exception_code_of_signal(signal_number, info != nullptr ? info->si_code : 0);
    crash_text text;
    text.add("\nException : ");
    if (code == 0xC0000005u)
    {
        bool writing = false;
#if defined(__x86_64__)
        if (context != nullptr)
            writing = (static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
        (void)context;
#endif
        text.add("Access violation ");
        text.add(writing ? "writing" : "reading");
        text.add(" 0x");
        text.add_hex(uint64_t(reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr)), true,
                     1);
    }
    else if (const char* description = plain_description(code))
    {
        text.add(description);
    }
    else
    {
        text.add("Unknown (0x");
        text.add_hex(code, true, 8);
        text.add(")");
    }
    text.add("\nException Code : 0x");
    text.add_hex(code, false, 1);
    text.add("\nunhandled exception during timer_update() \n");
    if (restart_on_crash != 0 && !restart_argv.empty())
    {
        text.add("Now Restarting\n");
        text.add(apology);
        text.add("\n");
        write_everywhere(text);
        // execve is async-signal-safe; the new process knows it was restarted
        // and does not restart again.
        ::execve(restart_program.c_str(), restart_argv.data(), restart_envp.data());
        end_process_now();
        return;
    }
    text.add("Now Exiting\n");
    text.add(apology);
    text.add("\n");
    write_everywhere(text);
    end_process_now();
}

void prepare_restart_command()
{
    restart_strings.clear();
    restart_argv.clear();
    restart_envp.clear();
    restart_program = krel::system::get_own_executable();
    std::vector<std::string> own = krel::system::get_own_arguments();
    if (own.empty())
        own.push_back(restart_program);
    restart_strings = own;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        restart_strings.emplace_back(*entry);
    restart_strings.emplace_back(restarted_marker);
    for (size_t i = 0; i < own.size(); ++i)
        restart_argv.push_back(restart_strings[i].data());
    restart_argv.push_back(nullptr);
    for (size_t i = own.size(); i < restart_strings.size(); ++i)
        restart_envp.push_back(restart_strings[i].data());
    restart_envp.push_back(nullptr);
}

// The log file is opened ahead, so the signal path only writes.
void open_crash_log()
{
    if (crash_log_fd.load() >= 0)
        return;
    const std::string path = krel::log_manager::instance()->get_log_file_path();
    if (!path.empty())
        crash_log_fd.store(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
}

void install_crash_handlers()
{
    open_crash_log();
    static std::vector<char> alternate_stack(size_t(1) << 16);
    stack_t stack{};
    stack.ss_sp = alternate_stack.data();
    stack.ss_size = alternate_stack.size();
    sigaltstack(&stack, nullptr);

    struct sigaction action
    {
    };
    action.sa_sigaction = crash_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : crash_signals)
        if (sigaction(signal_number, &action, nullptr) != 0 && signal_number == SIGABRT)
            log_error("Failed to set abort signal handler");
    handlers_installed = true;
}

void remove_crash_handlers()
{
    if (!handlers_installed)
        return;
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal_number : crash_signals)
        sigaction(signal_number, &action, nullptr);
    handlers_installed = false;
}

bool being_debugged()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + 10) != 0;
    return false;
}
} // namespace

void set_max_exception_count(int32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(policy_mutex);
    max_exception_count = count;
}

int32_t get_max_exception_count()
{
    std::lock_guard<std::recursive_mutex> lock(policy_mutex);
    return max_exception_count;
}

int32_t get_exception_count()
{
    std::lock_guard<std::recursive_mutex> lock(policy_mutex);
    return exception_count;
}

bool is_restart_armed()
{
    return restart_armed.load();
}

void reset_fatal_exception_policy()
{
    std::lock_guard<std::recursive_mutex> lock(policy_mutex);
    remove_crash_handlers();
    exception_count = 0;
    max_exception_count = 0;
    restart_flag = false;
    remembered_restart = false;
    installed_once = false;
    restart_on_crash = 0;
    restart_armed.store(true);
}

void install_fatal_exception_policy(bool restart)
{
    std::lock_guard<std::recursive_mutex> lock(policy_mutex);
    if (!installed_once)
    {
        installed_once = true;
        remembered_restart = !restart;
        // A process that was itself started by a crash restart does not
        // restart again.
        const char* marker = std::getenv("KREL_RESTARTED");
        if (marker != nullptr && std::strcmp(marker, "1") == 0)
            restart_armed.store(false);
    }
    open_crash_log();
    if (restart == remembered_restart)
        return;
    remembered_restart = restart;
    restart_flag = restart;
    if (restart && restart_armed.load())
        prepare_restart_command();
    restart_on_crash = (restart && restart_armed.load()) ? 1 : 0;
    install_crash_handlers();
}

std::string describe_exception_code(uint32_t code, bool writing, uint64_t address)
{
    char text[96];
    if (code == 0xC0000005u)
        std::snprintf(text, sizeof(text), "Access violation %s 0x%llX", writing ? "writing" : "reading",
                      static_cast<unsigned long long>(address));
    else if (const char* description = plain_description(code))
        return description;
    else
        std::snprintf(text, sizeof(text), "Unknown (0x%08X)", code);
    return text;
}

uint32_t exception_code_of_signal(int signal_number, int signal_code)
{
    switch (signal_number)
    {
    case SIGSEGV:
        return 0xC0000005u;
    case SIGABRT:
        return 0xC0000025u;
    case SIGILL:
        return signal_code == ILL_PRVOPC ? 0xC0000096u : 0xC000001Du;
    case SIGFPE:
        switch (signal_code)
        {
        case FPE_INTDIV:
            return 0xC0000094u;
        case FPE_INTOVF:
            return 0xC0000095u;
        case FPE_FLTDIV:
            return 0xC000008Eu;
        case FPE_FLTOVF:
            return 0xC0000091u;
        case FPE_FLTUND:
            return 0xC0000093u;
        case FPE_FLTRES:
            return 0xC000008Fu;
        case FPE_FLTINV:
            return 0xC0000090u;
        case FPE_FLTSUB:
            return 0xC000008Cu;
        default:
            return 0xC0000090u;
        }
    default:
        return 0;
    }
}

void handle_unhandled_exception(const std::string& text, bool continuable)
{
    log_error(text);
    int32_t before = 0;
    int32_t maximum = 0;
    bool restart = false;
    {
        std::lock_guard<std::recursive_mutex> lock(policy_mutex);
        before = exception_count++;
        maximum = max_exception_count;
        restart = restart_flag;
    }
    if (continuable && before + 1 < maximum)
    {
        log_error("Exception left before quit : " + std::to_string(uint32_t(maximum - (before + 1))));
        return;
    }
    log_error("unhandled exception during timer_update() ");
    krel::win32::write_to_event_log(
        "Orvane", std::string(version_text) + " had an unhandled exception, exiting...", -1);
    if (krel::get_debug_exceptions())
    {
        // Under CI no one can answer the box and no debugger will come.
        krel::gl::show_blocking_message("Debugging Exceptions", "Waiting for debugger to connect...");
        if (!krel::gl::is_non_interactive() && being_debugged())
            std::raise(SIGTRAP);
    }
    if (restart && restart_armed.load())
    {
        log_error("Now Restarting");
        restart_after_fatal_exception();
        return;
    }
    log_error("Now Exiting");
    std::lock_guard<std::recursive_mutex> lock(policy_mutex);
    log_error(apology);
    krel::system::exit_process(fatal_exception_exit_code, false);
}

void restart_after_fatal_exception()
{
    bool expected = true;
    if (!restart_armed.compare_exchange_strong(expected, false))
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(policy_mutex);
        restart_on_crash = 0;
        remove_crash_handlers();
    }
    log_error(apology);
    krel::system::restart_through_helper(krel::directory_manager::instance()->get_directory(1) +
                                         "start_process.exe");
}
} // namespace velkran
