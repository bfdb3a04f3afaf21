#include "app/show_control_parser.h"

#include "krel/config_singleton_impl.h"
#include "krel/gl/ui/kglui/event.h"
#include "krel/log_stream.h"
#include "krel/socket/admission_service.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace krel
{
namespace
{
enum class style
{
    orvane,
    qyx
};

bool is_opening_tag(const std::string& t)
{
    return t == "<qyx>" || t == "<pyrel>" || t == "<orvane>" || t == "<orvane_layer>";
}

bool is_closing_tag(const std::string& t)
{
    return t == "</qyx>" || t == "</pyrel>" || t == "</orvane>" || t == "</orvane_layer>";
}

kglui::event fresh_event()
{
    kglui::event e;
    e.type = 4;
    e.id = 0;
    e.v_type = kglui::value_int;
    e.d = 0.0;
    e.i = 0;
    e.et = -1;
    return e;
}

kglui::event number_event(int32_t id, double value)
{
    kglui::event e = fresh_event();
    e.id = id;
    e.v_type = kglui::value_double;
    e.d = value;
    return e;
}

struct keyword_entry
{
    const char* keyword;
    int32_t id;
    enum
    {
        none,
        number,
        integer,
        flag,
        combo
    } argument;
};

// The plain keywords: one id, at most one argument.
const keyword_entry plain_keywords[] = {
    {"SET_TIME_SPEED", 20001011, keyword_entry::number}, {"SET_TIME_PREV", 20001042, keyword_entry::none},
    {"SET_TIME_NEXT", 20001043, keyword_entry::none},    {"SET_TIME_SEEK", 20001013, keyword_entry::number},
    {"SET_TIME_FR", 20000178, keyword_entry::flag},      {"SET_TIME_LTC", 20001017, keyword_entry::flag},
    {"MEDIA_OPACITY", 20000140, keyword_entry::number},  {"MEDIA_MIX_MODE", 20000107, keyword_entry::combo},
    {"MEDIA_FB", 20000184, keyword_entry::flag},         {"VIDEO_SPEED", 20000192, keyword_entry::number},
    {"VIDEO_FR", 20000179, keyword_entry::flag},         {"VIDEO_IN_TIME", 20000181, keyword_entry::number},
    {"VIDEO_OUT_TIME", 20000185, keyword_entry::number}, {"CUE_EXEC", 10003033, keyword_entry::number},
    {"CUE_EXEC_ID", 10113768, keyword_entry::number},
};

std::string number_text(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}
} // namespace

show_control_parser::show_control_parser(hooks h) : hooks_(std::move(h)) {}

bool show_control_parser::is_valid_access_code(const std::string& code)
{
    static const size_t groups[] = {8, 4, 4, 4, 12};
    size_t at = 0;
    for (size_t g = 0; g < 5; ++g)
    {
        if (g > 0)
        {
            if (at >= code.size() || code[at] != '_')
                return false;
            ++at;
        }
        for (size_t k = 0; k < groups[g]; ++k, ++at)
        {
            if (at >= code.size())
                return false;
            const char c = code[at];
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
                return false;
        }
    }
    return at == code.size();
}

bool show_control_parser::set_access_code(const std::string& code)
{
    if (code.empty() || !is_valid_access_code(code))
    {
        if (!code.empty())
            log_stream::warning(module)
                << "The show-control access code is not in its form ; system commands are off.";
        access_code_.clear();
        return code.empty();
    }
    access_code_ = code;
    return true;
}

std::string show_control_parser::printable(const std::string& text) const
{
    std::string masked = text;
    if (!access_code_.empty())
    {
        for (size_t at = masked.find(access_code_); at != std::string::npos;
             at = masked.find(access_code_, at + access_code_.size()))
            masked.replace(at, access_code_.size(), std::string(access_code_.size(), '*'));
    }
    std::string out;
    out.reserve(masked.size());
    for (const char c : masked)
    {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != ' ') || byte == 0x7f)
        {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
            out += escaped;
        }
        else
            out += c;
    }
    return out;
}

void show_control_parser::execute(kglui::event& e)
{
    if (hooks_.execute)
        hooks_.execute(e);
}

int64_t show_control_parser::now_ms() const
{
    if (hooks_.clock_ms)
        return hooks_.clock_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void show_control_parser::process_show_control_messages()
{
    if (config_singleton::instance()->get_d_show_control() || !hooks_.take_texts)
        return;
    if (waiting_.size() < max_waiting_texts)
        for (std::string& text : hooks_.take_texts())
            waiting_.push_back(std::move(text));
    const int64_t start = now_ms();
    while (!waiting_.empty())
    {
        const std::string text = std::move(waiting_.front());
        waiting_.pop_front();
        if (text.size() > max_text_length)
            log_stream::warning(module) << "A show-control text of " << text.size() << " bytes dropped (at most "
                                        << max_text_length << ").";
        else
            parse_text(text);
        if (now_ms() - start >= frame_budget_ms)
            break;
    }
}

void show_control_parser::parse_text(const std::string& text)
{
    style reply_style = style::orvane;
    bool error = false;
    std::istringstream stream(text);
    std::string token;

    const auto reply = [&](const std::string& keyword, double value)
    {
        const std::string body = keyword + " " + number_text(value);
        const std::string out = reply_style == style::qyx
                                    ? "<qyx_response> " + body + " </qyx_response>"
                                    : "<orvane_response> " + body + " </orvane_response>";
        if (hooks_.send_reply)
            hooks_.send_reply(printable(out));
    };

    while (stream >> token)
    {
        if (is_opening_tag(token))
            [&]
            {
                if (token == "<qyx>")
                    reply_style = style::qyx;
                if (token == "<orvane_layer>")
                {
                    int32_t layer = 0;
                    if (!(stream >> layer))
                        return;
                    if (layer >= 0)
                    {
                        kglui::event select = number_event(20000136, double(layer) + 1.0);
                        execute(select);
                    }
                }
                kglui::event e = fresh_event();
                std::string keyword;
                if (!(stream >> keyword))
                    return;
                bool dispatch = true;
                // Built for every command that is answered, but an action is
                // executed only when it has an id.
                bool has_action = true;
                bool finite = true;
                const auto read_number = [&](double& value) { return bool(stream >> value); };

                const keyword_entry* plain = nullptr;
                for (const auto& entry : plain_keywords)
                    if (keyword == entry.keyword)
                        plain = &entry;

                if (plain != nullptr)
                {
                    e.id = plain->id;
                    switch (plain->argument)
                    {
                    case keyword_entry::none:
                        break;
                    case keyword_entry::number:
                        e.v_type = kglui::value_double;
                        if (!read_number(e.d))
                            return;
                        break;
                    case keyword_entry::integer:
                    case keyword_entry::combo:
                        if (plain->argument == keyword_entry::combo)
                            e.type = 12;
                        if (!(stream >> e.i))
                            return;
                        break;
                    case keyword_entry::flag:
                    {
                        int32_t value = 0;
                        if (stream >> value)
                            flag_value_ = value;
                        e.type = 3;
                        e.v_type = kglui::value_bool;
                        e.b = flag_value_ > 0;
                        if (!stream)
                            return;
                        break;
                    }
                    }
                }
                else if (keyword == "SET_LAYER")
                {
                    e.id = 20000136;
                    e.v_type = kglui::value_double;
                    if (!read_number(e.d))
                        return;
                    e.d += 1.0;
                }
                else if (keyword == "MEDIA_VOL")
                {
                    e.id = 20000157;
                    e.v_type = kglui::value_double;
                    if (!read_number(e.d))
                        return;
                    e.d *= 100.0;
                }
                else if (keyword == "MEDIA_POS" || keyword == "MEDIA_SIZE")
                {
                    // Each coordinate is executed as soon as it is read; the
                    // command itself is not answered.
                    const int32_t first = keyword == "MEDIA_POS" ? 20000148 : 20000150;
                    for (int32_t k = 0; k < 2; ++k)
                    {
                        double value = 0.0;
                        if (!read_number(value))
                            return;
                        if (std::isfinite(value * 100.0))
                        {
                            kglui::event part = number_event(first + k, value * 100.0);
                            execute(part);
                        }
                    }
                    dispatch = false;
                }
                else if (keyword == "SEL_MEDIA_TYPE")
                {
                    e.id = 20000206;
                    e.type = 12;
                    if (!(stream >> e.i))
                        return;
                    dispatch = e.i >= 0 && e.i <= 10;
                }
                else if (keyword == "SEL_MEDIA_ID")
                {
                    int32_t n = 0;
                    if (!(stream >> n))
                        return;
                    // A negative or large n would reach any other action
                    // (quit, reboot) without the access code.
                    const int64_t id = int64_t(sel_media_id_base) + n;
                    dispatch = n >= 0 && id <= last_show_id;
                    e.id = int32_t(dispatch ? id : 0);
                    e.type = 3;
                    e.v_type = kglui::value_bool;
                    e.b = true;
                    e.i = n;
                }
                else if (keyword == "REMOVE_MEDIA")
                {
                    log_stream::info(module) << "received REMOVE_MEDIA command ";
                    // The name is the quoted piece right after this keyword,
                    // never a quoted piece of another command.
                    std::string name;
                    const auto at = stream.tellg();
                    if (at >= 0)
                    {
                        size_t open = size_t(at);
                        while (open < text.size() && (text[open] == ' ' || text[open] == '\t' ||
                                                      text[open] == '\r' || text[open] == '\n'))
                            ++open;
                        if (open < text.size() && text[open] == '"')
                        {
                            const size_t close = text.find('"', open + 1);
                            if (close != std::string::npos && close > open + 1)
                            {
                                name = text.substr(open + 1, close - open - 1);
                                stream.seekg(std::streamoff(close + 1));
                            }
                        }
                    }
                    if (name.empty())
                    {
                        log_stream::warning(module)
                            << "Cannot read filename from command : " << printable(text);
                        log_stream::warning(module)
                            << "Check for missing double-quotes around filename (\")?" << printable(text);
                        has_action = false;
                    }
                    else
                    {
                        log_stream::info(module) << "Removing media file : " << printable(name);
                        e.s = name;
                        e.id = media_event_id_base_ + 418;
                        e.et = 0;
                    }
                    // The closing tag is the next token holding "<".
                    std::string skipped;
                    while (stream >> skipped)
                        if (skipped.find('<') != std::string::npos)
                            break;
                    if (!stream)
                        return;
                    stream.seekg(-std::streamoff(skipped.size()), std::ios::cur);
                }
                else if (keyword == "GET_SYSTEM_STATE")
                {
                    if (hooks_.send_reply && hooks_.computer_data)
                        hooks_.send_reply(hooks_.computer_data());
                    dispatch = false;
                }
                else if (!access_code_.empty() &&
                         socket::admission_service::equal_in_constant_time(keyword, access_code_))
                {
                    int32_t c = -1;
                    if (!(stream >> c))
                        c = -1;
                    switch (c)
                    {
                    case 1:
                        e.id = 10003024;
                        e.i = 1;
                        break;
                    case 4:
                        e.id = 327;
                        e.i = 2;
                        break;
                    case 5:
                        e.id = 274;
                        break;
                    case 6:
                        e.id = 242;
                        break;
                    case 7:
                        e.id = 329;
                        break;
                    case 8:
                    case 9:
                        e.id = 10003083;
                        e.type = 3;
                        e.v_type = kglui::value_bool;
                        e.b = c == 8;
                        break;
                    case 10:
                        e.id = 16;
                        break;
                    default:
                        // Answered as before, but an action without an id
                        // is not run (it would be recorded and forwarded).
                        has_action = false;
                        break;
                    }
                    if (!stream)
                        return;
                }
                else
                {
                    dispatch = false;
                    error = true;
                }

                std::string closing;
                if (!(stream >> closing) || !is_closing_tag(closing))
                {
                    error = true;
                    return;
                }
                if (!dispatch)
                    return;
                if (e.v_type == kglui::value_double && !std::isfinite(e.d))
                    finite = false;
                if (!finite)
                {
                    log_stream::warning(module) << "Show-control value out of range : " << printable(text);
                    return;
                }
                reply(keyword, e.d);
                log_stream::info(module) << "SHOW CONTROL : " << printable(text);
                if (has_action)
                    execute(e);
            }();
        else if (token == "<orvane_response>" || token == "<qyx_response>")
        {
            std::string skipped;
            while (stream >> skipped)
                if (skipped == "</orvane_response>" || skipped == "</qyx_response>")
                    break;
        }
        else
            error = true;
    }
    // Once per text, however many of its tokens were wrong.
    if (error)
        log_stream::debug(module) << "Incorrect message received : " << printable(text);
}
} // namespace krel
