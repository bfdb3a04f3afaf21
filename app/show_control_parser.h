#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace krel::kglui
{
class event;
} // namespace krel::kglui

namespace krel
{
// Turns the texts of external show-control systems ("<qyx> CUE_EXEC_ID 3
// </qyx>") into UI events, answers each command and hands the events to the
// action dispatcher, as if the user had used the matching widget. Runs on the
// main thread, once per frame.
class show_control_parser
{
  public:
    struct hooks
    {
        // The texts received since the last call (network communication).
        std::function<std::vector<std::string>()> take_texts;
        // A reply to the show-control group and every accepted client.
        std::function<void(const std::string&)> send_reply;
        // The action dispatcher.
        std::function<void(kglui::event&)> execute;
        // This server's computer-data text (GET_SYSTEM_STATE).
        std::function<std::string()> computer_data;
        // Milliseconds of a steady clock (the frame's budget); the
        // process's own when empty.
        std::function<int64_t()> clock_ms;
    };

    // A text is outside input: longer ones are dropped whole.
    static constexpr size_t max_text_length = 64 * 1024;
    // New texts are taken only while fewer than this wait: the senders of
    // the rest are held back by the network (nothing is dropped).
    static constexpr size_t max_waiting_texts = 1000;
    // A frame parses waiting texts for this long at most (at least one);
    // the rest, in the order they came, wait for the next frames.
    static constexpr int64_t frame_budget_ms = 10;
    // The last id of the show's range: a selected media id never leaves it.
    static constexpr int64_t last_show_id = 119999999;
    static constexpr int32_t sel_media_id_base = 20024000;
    static constexpr const char* module = "show control";
    // The credential that keeps the access code.
    static constexpr const char* access_code_credential = "show-control access code";

    explicit show_control_parser(hooks h);

    // Five groups of 8, 4, 4, 4 and 12 upper-case hexadecimal digits joined
    // by underscores; anything else leaves no access code (none matches).
    bool set_access_code(const std::string& code);
    bool has_access_code() const { return !access_code_.empty(); }
    static bool is_valid_access_code(const std::string& code);

    // The first UI event id of the media system's actions (remove media is
    // its action 418).
    void set_media_event_id_base(int32_t base) { media_event_id_base_ = base; }

    // The frame's pass: nothing when "d_show_control" is set.
    void process_show_control_messages();
    // Texts taken and not parsed yet.
    size_t waiting_texts() const { return waiting_.size(); }
    // One received text (one or more commands).
    void parse_text(const std::string& text);

    // The text as it may be written out: access code masked, control bytes
    // escaped.
    std::string printable(const std::string& text) const;

  private:
    void execute(kglui::event& e);

    int64_t now_ms() const;

    hooks hooks_;
    std::deque<std::string> waiting_;
    std::string access_code_;
    int32_t media_event_id_base_ = 71100000;
    // The last value a flag command read; a missing one keeps it.
    int32_t flag_value_ = 0;
};
} // namespace krel
