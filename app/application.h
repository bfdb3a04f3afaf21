#pragma once

#include "app/orvane_controller.h"
#include "app/orvane_model.h"
#include "app/views.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace krel::win32
{
class splash_screen;
}

namespace velkran
{
// The one process-level object: the window set, the model and the controller
// for the whole run.
class application
{
  public:
    application();
    ~application();
    application(const application&) = delete;
    application& operator=(const application&) = delete;

    void init(void* instance, bool hide_user_interface, uint32_t network_adapter);
    // One frame.
    void update();
    // One time-sync step (sync worker).
    void update_sync();
    void on_loop_start();
    void on_loop_end();

    views& get_views() { return views_; }
    krel::orvane_model& get_model() { return model_; }
    orvane_controller& get_controller() { return controller_; }

    // The frame limiter's clock (microseconds); the performance counter
    // unless a test gives its own.
    void set_limiter_clock(std::function<double()> clock_us) { limiter_clock_us_ = std::move(clock_us); }
    double get_last_limiter_exit() const { return limiter_previous_exit_us_; }

  private:
    void limit_frame_rate();

    views views_;
    krel::orvane_model model_;
    orvane_controller controller_;
    std::function<double()> limiter_clock_us_;
    double limiter_previous_exit_us_ = 0.0;
};

// The "FXs Initialization..." stage: every layer effect of the program is
// registered and its programs compiled (a GL context current). Whatever
// plays a show in this process calls it, the program and its tests alike.
void register_effects();

// The process-wide application (null outside the run). Setting it replaces
// and destroys the previous one.
application* get_application();
void set_application(application* app);
void destroy_application();

// The splash, made on first use.
krel::win32::splash_screen* get_splash_screen();
void destroy_splash_screen();

// Runs until the quit request: window messages first, else one frame.
// Returns the exit code the quit request carried.
int32_t main_loop();

// Posts the quit request (window close, quit actions, SIGINT and SIGTERM).
void post_quit_request();
// SIGINT and SIGTERM post the quit request.
void install_quit_signal_handlers();
} // namespace velkran
