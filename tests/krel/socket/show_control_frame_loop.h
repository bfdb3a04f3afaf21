#pragma once

// A headless frame loop running the show-control phase of the frame.

#include "krel/socket/network_communication.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace krel::socket
{

// The show-control phase of the frame, with a stand-in for the command
// parser: a command "<qyx> TEXT </qyx>" is answered "<qyx_response> TEXT
// </qyx_response>", and text between reply tags is skipped, as the parser
// skips it, so that a reply coming back is not executed.
class frame_loop
{
  public:
    // The loop pauses `rhythm` between two frames (none: it only yields).
    explicit frame_loop(network_communication& communication,
                        std::chrono::microseconds rhythm = std::chrono::milliseconds(1))
        : communication_(communication), rhythm_(rhythm)
    {
    }
    ~frame_loop() { stop(); }

    static std::optional<std::string> answer(std::string text)
    {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.find("<qyx_response>") != std::string::npos)
            return std::nullopt;
        const size_t open = text.find("<qyx>");
        const size_t close = text.rfind("</qyx>");
        if (open == std::string::npos || close == std::string::npos || close < open)
            return std::nullopt;
        return "<qyx_response>" + text.substr(open + 5, close - open - 5) + "</qyx_response>";
    }

    void frame()
    {
        for (const auto& text : communication_.get_show_control_udp_message())
        {
            const auto reply = answer(text);
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(text);
            if (reply)
            {
                ++executed_;
                communication_.send_show_control_reply(*reply);
            }
        }
        ++frames_;
    }
    void start()
    {
        thread_ = std::thread(
            [this]
            {
                while (!stopping_)
                {
                    frame();
                    if (rhythm_.count() > 0)
                        std::this_thread::sleep_for(rhythm_); // the frame's rhythm
                    else
                        std::this_thread::yield();
                }
            });
    }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int64_t frames() const { return frames_; }
    int executed() const { return executed_; }
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

  private:
    network_communication& communication_;
    const std::chrono::microseconds rhythm_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> frames_{0};
    std::atomic<int> executed_{0};
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

} // namespace krel::socket
