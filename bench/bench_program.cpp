// The program's own start-up and idle frame against an empty SDL2 + GL window
// of the same size: how long until frames come steadily, what one idle frame
// costs, and the memory held once idle. Each measure runs in a child process
// (this executable started again with "--child"), so that every start is a
// cold one and both sides pay the same process start and linking.
//
// The program side is the application's own start-up on a new project
// (directories, the application's initialisation, its frames), without the
// splash; it opens its network ports, so the benchmark runs inside
// scripts/in-show-network, under an X server.
#include "app/application.h"
#include "app/start_up.h"
#include "krel/log_manager_impl.h"
#include "krel/system/registry.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Last: the X headers define macros (None, Bool) that others use as names.
#include <X11/Xlib.h>

namespace
{
namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int window_width = 1920;
constexpr int window_height = 1080;
// Frames after which the frames count as steady, and frames measured then.
constexpr int settle_frames = 10;
constexpr int measured_frames = 100;

std::string self_path;

double ms_since(clock_type::time_point t0)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

double resident_mb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

struct child_figures
{
    double start_ms = 0;
    double frame_ms = 0;
    double rss_mb = 0;
};

// What a child prints: "start frame rss".
void print_figures(const child_figures& f)
{
    std::printf("figures %.3f %.4f %.1f\n", f.start_ms, f.frame_ms, f.rss_mb);
    std::fflush(stdout);
}

template <typename Frame>
double median_frame_ms(Frame frame);

// Runs frames until steady, then measures and prints the child's figures.
template <typename Frame>
void settle_and_measure(clock_type::time_point t0, Frame frame)
{
    for (int i = 0; i < settle_frames; ++i)
        frame();
    child_figures f;
    f.start_ms = ms_since(t0);
    f.frame_ms = median_frame_ms(frame);
    f.rss_mb = resident_mb();
    print_figures(f);
}

template <typename Frame>
double median_frame_ms(Frame frame)
{
    std::vector<double> times;
    for (int i = 0; i < measured_frames; ++i)
    {
        const auto t0 = clock_type::now();
        frame();
        times.push_back(ms_since(t0));
    }
    std::nth_element(times.begin(), times.begin() + ptrdiff_t(times.size() / 2), times.end());
    return times[times.size() / 2];
}

int run_empty_window()
{
    const auto t0 = clock_type::now();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return 1;
    SDL_Window* window = SDL_CreateWindow("empty", 0, 0, window_width, window_height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (context == nullptr)
        return 1;
    const auto frame = [window]
    {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0)
        {
        }
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
    };
    settle_and_measure(t0, frame);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

int run_program(const std::string& folder)
{
    const auto t0 = clock_type::now();
    krel::log_manager::set_file_output(false);
    setenv("KREL_REGISTRY_DIR", (folder + "/registry").c_str(), 1);
    krel::system::set_projects_root("Velkran", folder + "/projects");
    krel::system::set_current_project_name("Velkran", "bench");
    std::ostringstream quiet;
    velkran::setup_directories(quiet, quiet);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return 1;
    velkran::set_application(new velkran::application());
    velkran::application* app = velkran::get_application();
    app->init(nullptr, false, 0);
    app->on_loop_start();
    const auto frame = [app]
    {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0)
        {
        }
        app->update();
    };
    settle_and_measure(t0, frame);
    // The child ends here: its figures are out, and the teardown is not
    // what is measured.
    std::fflush(stdout);
    _exit(0);
}

child_figures run_child(const std::string& kind)
{
    child_figures f;
    char pattern[] = "/tmp/bench_program_XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (folder == nullptr)
        return f;
    const std::string command = "'" + self_path + "' --child " + kind + " '" + folder + "' 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            if (std::sscanf(line, "figures %lf %lf %lf", &f.start_ms, &f.frame_ms, &f.rss_mb) == 3)
                break;
        while (std::fgets(line, sizeof line, pipe) != nullptr)
        {
        }
        pclose(pipe);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return f;
}

void measure(benchmark::State& state, const std::string& kind, bool start)
{
    double rss = 0;
    for (auto _ : state)
    {
        const child_figures f = run_child(kind);
        if (f.start_ms <= 0)
        {
            state.SkipWithError("the child did not run (no X display, or the program failed to start)");
            return;
        }
        state.SetIterationTime((start ? f.start_ms : f.frame_ms) / 1000.0);
        rss = f.rss_mb;
    }
    state.counters["rss_mb"] = rss;
}

void empty_window_start(benchmark::State& state) { measure(state, "empty", true); }
void program_start(benchmark::State& state) { measure(state, "program", true); }
void empty_window_idle_frame(benchmark::State& state) { measure(state, "empty", false); }
void program_idle_frame(benchmark::State& state) { measure(state, "program", false); }

BENCHMARK(empty_window_start)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(program_start)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(empty_window_idle_frame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(program_idle_frame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // As the program does: Xlib's locks before the first display connection.
    XInitThreads();
    self_path = fs::canonical("/proc/self/exe").string();
    if (argc >= 3 && std::string(argv[1]) == "--child")
    {
        const std::string kind = argv[2];
        if (kind == "empty")
            return run_empty_window();
        if (kind == "program" && argc >= 4)
            return run_program(argv[3]);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
