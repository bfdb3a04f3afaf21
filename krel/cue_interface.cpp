#include "krel/cue_interface.h"

#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/gl/ui/kglui/container.h"
#include "krel/gl/ui/kglui/kglui_interface.h"
#include "krel/gl/ui/kglui/label.h"
#include "krel/gl/ui/kglui/message_box.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"
#include "krel/timing/clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace krel
{
namespace
{
const char* const source = "krel/cue_interface.cpp";

// A closing-tag check: reported when the token differs, and reading goes on.
#define KREL_EXPECT_TOKEN(literal)                                                                           \
    report_assertion(token == literal, "token == \"" literal "\"", source, __LINE__)

constexpr int32_t key_enter = 13;
constexpr int32_t key_escape = 27;

// After a name's opening tag: skips the rest of the tag's line and empty
// lines. A first non-empty line equal to the closing tag leaves the name as
// it is and becomes the token; any other line is the name, blanks included.
void read_name_lines(std::istream& is, std::string& name, std::string& token, const std::string& close)
{
    std::string line;
    while (std::getline(is, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            break;
    }
    if (line.empty())
    {
        token.clear();
        return;
    }
    if (line == close)
    {
        token = line;
        return;
    }
    name = line;
    is >> token;
}

bool is_slider_type(int32_t type)
{
    return type == 4 || type == 5 || type == 15;
}

bool is_number_usable(double value)
{
    return std::isfinite(value);
}

// Rounds a value toward zero into [low, high]; only finite values.
int32_t clamp_to_int(double value, int32_t low, int32_t high)
{
    const double clamped = std::clamp(value, static_cast<double>(low), static_cast<double>(high));
    return static_cast<int32_t>(clamped);
}

// The leading decimal integer of a text (blanks skipped), 0 without digits.
int32_t leading_integer(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin)
        return 0;
    return static_cast<int32_t>(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

void read_cue_event_entry(std::istream& is, std::vector<cue_event_info>& events, std::string& token)
{
    KREL_EXPECT_TOKEN("<cue_event_list_iter>");
    kglui::event legacy(2, -1, false);
    bool full = false;
    while (token != "</cue_event_list_iter>")
    {
        if (!(is >> token))
            break;
        if (token == "<cue_event_info_item>")
        {
            cue_event_info record;
            record.read(is);
            is >> token;
            events.push_back(std::move(record));
            KREL_EXPECT_TOKEN("</cue_event_info_item>");
            full = true;
        }
        else if (token == "<cue_event_list_id>")
        {
            is >> legacy.id >> token;
            KREL_EXPECT_TOKEN("</cue_event_list_id>");
        }
        else if (token == "<cue_event_list_data>")
        {
            is >> legacy >> token;
            KREL_EXPECT_TOKEN("</cue_event_list_data>");
        }
        else if (token == "<cue_event_list_type>")
        {
            is >> legacy.type >> token;
            KREL_EXPECT_TOKEN("</cue_event_list_type>");
        }
        else if (token == "<cue_event_list_value_type>")
        {
            int32_t type = 0;
            is >> type >> token;
            legacy.v_type = static_cast<kglui::value_type>(type);
            KREL_EXPECT_TOKEN("</cue_event_list_value_type>");
        }
        else if (token == "<cue_event_list_b_value>")
        {
            is >> legacy.b >> token;
            KREL_EXPECT_TOKEN("</cue_event_list_b_value>");
        }
        else if (token == "<cue_event_list_d_value>")
        {
            is >> legacy.d >> token;
            KREL_EXPECT_TOKEN("</cue_event_list_d_value>");
        }
        else if (token == "</cue_event_list_iter>" && !full)
        {
            cue_event_info record;
            record.event = legacy;
            events.push_back(std::move(record));
        }
    }
    KREL_EXPECT_TOKEN("</cue_event_list_iter>");
}

void read_cue(std::istream& is, cue& c, std::string& token)
{
    while (token != "</cue_list_iter>")
    {
        if (!(is >> token))
            break;
        if (token == "<cue_name>")
        {
            read_name_lines(is, c.name, token, "</cue_name>");
            KREL_EXPECT_TOKEN("</cue_name>");
        }
        else if (token == "<cue_id>")
        {
            is >> c.id >> token;
            KREL_EXPECT_TOKEN("</cue_id>");
        }
        else if (token == "<cue_selected_event>")
        {
            is >> c.selected_event >> token;
            KREL_EXPECT_TOKEN("</cue_selected_event>");
        }
        else if (token == "<cue_event_random_mode>")
        {
            is >> c.random_mode >> token;
            KREL_EXPECT_TOKEN("</cue_event_random_mode>");
        }
        else if (token == "<cue_creation_time>")
        {
            is >> c.creation_time >> token;
            KREL_EXPECT_TOKEN("</cue_creation_time>");
        }
        else if (token == "<cue_event_list_size>")
        {
            // The count only bounds the loop: the entries themselves decide
            // what is stored.
            int64_t count = 0;
            is >> count >> token;
            KREL_EXPECT_TOKEN("</cue_event_list_size>");
            is >> token;
            KREL_EXPECT_TOKEN("<cue_event_list>");
            if (token != "<cue_event_list>")
                continue;
            bool closed = false;
            for (int64_t k = 0; k < count && is; ++k)
            {
                is >> token;
                if (token == "</cue_event_list>")
                {
                    closed = true;
                    break;
                }
                read_cue_event_entry(is, c.event_list, token);
            }
            if (!closed)
            {
                is >> token;
                KREL_EXPECT_TOKEN("</cue_event_list>");
            }
        }
    }
    // A selection from a file indexes the events: out of range means none.
    if (c.selected_event < -1 || c.selected_event >= static_cast<int64_t>(c.event_list.size()))
        c.selected_event = -1;
}

kglui::kglui_interface* root()
{
    return kglui::kglui_interface::instance();
}
} // namespace

// ------------------------------------------------------------ cue_event_info

cue_event_info::cue_event_info() : event(2, 0, int32_t(0)), execution_time(0, 0, 2, 0) {}

void cue_event_info::from_json(const nlohmann::json& json)
{
    read_member(json, "name", name);
    read_int(json, "eventId", event.id);
    read_int(json, "currentTimeMs", current_time);
    read_int(json, "startTimeMs", start_time);
}

void cue_event_info::to_json(nlohmann::json& json) const
{
    json["name"] = name;
    json["eventId"] = event.id;
    json["currentTimeMs"] = current_time;
    json["startTimeMs"] = fire_time();
    json["endTimeMs"] = end_time();
}

void cue_event_info::write(std::ostream& os) const
{
    os << "<cue_event_info>\n";
    os << "<name>\n" << name << "\n</name>\n";
    os << "<kglui_event>\n" << event << "\n</kglui_event>\n";
    os << "<execution_time>\n";
    timing::write_time_xml(os, execution_time);
    os << "\n</execution_time>\n";
    os << "<execution_delay>\n";
    timing::write_time_xml(os, execution_delay);
    os << "\n</execution_delay>\n";
    os << "<start_time>\n" << start_time << "\n</start_time>\n";
    os << "<current_time>\n" << current_time << "\n</current_time>\n";
    os << "<ease_in>\n" << ease_in << "\n</ease_in>\n";
    os << "<ease_out>\n" << ease_out << "\n</ease_out>\n";
    os << "</cue_event_info>\n";
}

void cue_event_info::read(std::istream& is)
{
    std::string token;
    is >> token;
    if (token != "<cue_event_info>")
        return;
    while (token != "</cue_event_info>")
    {
        if (!(is >> token))
            break;
        if (token == "<name>")
        {
            read_name_lines(is, name, token, "</name>");
            KREL_EXPECT_TOKEN("</name>");
        }
        else if (token == "<kglui_event>")
        {
            is >> event >> token;
            KREL_EXPECT_TOKEN("</kglui_event>");
        }
        else if (token == "<execution_time>")
        {
            timing::read_time_xml(is, execution_time);
            is >> token;
            KREL_EXPECT_TOKEN("</execution_time>");
        }
        else if (token == "<execution_delay>")
        {
            timing::read_time_xml(is, execution_delay);
            is >> token;
            KREL_EXPECT_TOKEN("</execution_delay>");
        }
        else if (token == "<start_time>")
        {
            is >> start_time >> token;
            KREL_EXPECT_TOKEN("</start_time>");
        }
        else if (token == "<current_time>")
        {
            is >> current_time >> token;
            KREL_EXPECT_TOKEN("</current_time>");
        }
        else if (token == "<ease_in>")
        {
            is >> ease_in >> token;
            KREL_EXPECT_TOKEN("</ease_in>");
        }
        else if (token == "<ease_out>")
        {
            is >> ease_out >> token;
            KREL_EXPECT_TOKEN("</ease_out>");
        }
    }
    KREL_EXPECT_TOKEN("</cue_event_info>");
}

// ----------------------------------------------------------------------- cue

void cue::from_json(const nlohmann::json& json)
{
    read_member(json, "name", name);
    read_int(json, "id", id);
}

void cue::to_json(nlohmann::json& json) const
{
    json["name"] = name;
    json["id"] = id;
}

void sort_events_by_delay(std::vector<cue_event_info>& events)
{
    std::sort(events.begin(), events.end(),
              [](const cue_event_info& a, const cue_event_info& b)
              { return a.execution_delay < b.execution_delay; });
}

// ------------------------------------------------------------- cue_container

void cue_container::from_json(const nlohmann::json& json)
{
    std::vector<cue> read;
    try
    {
        if (!json.is_object())
            (void)json.at("cues");
        const auto it = json.find("cues");
        if (it != json.end())
        {
            for (const auto& element : *it)
            {
                cue one;
                one.from_json(element);
                read.push_back(std::move(one));
            }
        }
    }
    catch (const std::exception& e)
    {
        report_assertion(false, "false", source, __LINE__,
                         std::string("Exception caught while getting value for key 'cues' ") + e.what());
        read.clear();
    }
    cue_list = std::move(read);
}

void cue_container::to_json(nlohmann::json& json) const
{
    nlohmann::json list = nlohmann::json::array();
    for (const cue& one : cue_list)
    {
        nlohmann::json element;
        one.to_json(element);
        list.push_back(std::move(element));
    }
    json["cues"] = std::move(list);
}

cue* cue_container::find_cue(int32_t id)
{
    for (cue& one : cue_list)
        if (one.id == id)
            return &one;
    return nullptr;
}

const cue* cue_container::find_cue(int32_t id) const
{
    return const_cast<cue_container*>(this)->find_cue(id);
}

std::ostream& operator<<(std::ostream& os, const cue_container& container)
{
    const auto custom_count = std::count_if(container.cue_list.begin(), container.cue_list.end(),
                                            [](const cue& c) { return c.is_custom != 0; });
    os << "<cue_container>\n<cue_list_size>\n" << custom_count << "\n</cue_list_size>\n<cue_list>\n";
    for (const cue& c : container.cue_list)
    {
        if (c.is_custom == 0)
            continue;
        os << "<cue_list_iter>\n<cue_name>\n" << c.name << "\n</cue_name>\n";
        os << "<cue_id> " << c.id << " </cue_id> "
           << "<cue_selected_event> " << c.selected_event << " </cue_selected_event> "
           << "<cue_event_random_mode> " << (c.random_mode ? 1 : 0) << " </cue_event_random_mode> "
           << "<cue_creation_time> " << c.creation_time << " </cue_creation_time> ";
        os << "\n<cue_event_list_size> " << c.event_list.size()
           << " </cue_event_list_size>\n<cue_event_list>\n";
        for (const cue_event_info& record : c.event_list)
        {
            os << "<cue_event_list_iter>\n<cue_event_info_item>\n";
            record.write(os);
            os << "\n</cue_event_info_item>\n</cue_event_list_iter>\n";
        }
        os << "</cue_event_list>\n</cue_list_iter>\n";
    }
    os << "</cue_list>\n</cue_container>\n";
    return os;
}

std::istream& operator>>(std::istream& is, cue_container& container)
{
    std::string token;
    is >> token;
    if (token != "<cue_container>")
        return is;
    std::erase_if(container.cue_list, [](const cue& c) { return c.is_custom != 0; });
    while (token != "</cue_container>")
    {
        if (!(is >> token))
            break;
        if (token != "<cue_list>")
            continue;
        while (token != "</cue_list>")
        {
            if (!(is >> token))
                break;
            if (token == "<cue_list_iter>")
            {
                cue one;
                read_cue(is, one, token);
                container.cue_list.push_back(std::move(one));
            }
        }
        KREL_EXPECT_TOKEN("</cue_list>");
    }
    KREL_EXPECT_TOKEN("</cue_container>");
    return is;
}

// ------------------------------------------------------------- cue_interface

cue_interface::cue_interface()
    : clock_([] { return timing::get_time_ms(); }),
      calendar_(
          []
          {
              return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
          }),
      random_(std::random_device{}())
{
}

cue_interface::~cue_interface()
{
    if (window_built() && kglui::kglui_interface::has_instance())
        root()->remove_top_container(editor_widget_, true);
    editor_widget_ = nullptr;
}

void cue_interface::show_box(const box_request& request)
{
    if (box_)
    {
        box_(request);
        return;
    }
    using entry = kglui::message_box::button_entry;
    std::vector<entry> entries;
    for (const auto& b : request.buttons)
        entries.emplace_back(b.caption, b.value, b.event, b.key);
    entries.resize(2);
    auto* box = new kglui::message_box(request.title, request.text, kglui::invalid_id, {0, 0}, true,
                                       entries[0], entries[1], nullptr);
    root()->show_modal(box, true);
}

// ---------------------------------------------------------------------- undo

void cue_interface::push_undo_action(const std::string& name)
{
    if (!undo_manager::instance()->is_enable_ || !is_undo_enabled())
        return;
    auto action = std::make_unique<undo_action>(this, name);
    std::ostringstream os;
    if (name == playlist_undo_name)
        os << cue_playlists_;
    else
        write(os);
    action->set_undo_data(os.str());
    undo_manager::instance()->push_action(std::move(action));
}

std::unique_ptr<undo_action> cue_interface::create_opposite_action(const undo_action& action)
{
    const std::string& name = action.get_action_type();
    if (name != cue_undo_name && name != playlist_undo_name)
        return nullptr;
    auto opposite = std::make_unique<undo_action>(this, name);
    std::ostringstream os;
    if (name == playlist_undo_name)
        os << cue_playlists_;
    else
        write(os);
    opposite->set_undo_data(os.str());
    return opposite;
}

void cue_interface::apply_undo(const undo_action& action)
{
    if (window_built())
        root()->set_foreground_container(editor_widget_);
    std::istringstream is(action.get_undo_data());
    if (action.get_action_type() == playlist_undo_name)
    {
        is >> cue_playlists_;
        update_kglui();
        cues_changed_.emit();
    }
    else if (action.get_action_type() == cue_undo_name)
        read(is);
}

// ---------------------------------------------------------------- text forms

void cue_interface::write(std::ostream& os) const
{
    os << "<cue_interface>\n<cue_interface_container>\n"
       << cue_container_ << "\n</cue_interface_container>\n";
    os << "<cue_interface_cuelist>\n" << cue_playlists_ << "\n</cue_interface_cuelist>\n";
    os << "<widget_view_mode>\n" << view_mode_ << "\n</widget_view_mode>\n";
    os << "<last_full_widget_width>\n" << last_full_widget_width_ << "\n</last_full_widget_width>\n";
    if (window_built())
        os << "<cue_interface_size>\n"
           << editor_widget_->get_width() << " " << editor_widget_->get_height()
           << "\n</cue_interface_size>\n";
    os << "</cue_interface>";
}

void cue_interface::read(std::istream& is)
{
    std::string token;
    while (token != "</cue_interface>")
    {
        if (!(is >> token))
            break;
        if (token == "<cue_interface_container>")
        {
            is >> cue_container_ >> token;
            KREL_EXPECT_TOKEN("</cue_interface_container>");
        }
        else if (token == "<cue_interface_cuelist>")
        {
            is >> cue_playlists_ >> token;
            KREL_EXPECT_TOKEN("</cue_interface_cuelist>");
        }
        else if (token == "<widget_view_mode>")
        {
            is >> view_mode_ >> token;
            KREL_EXPECT_TOKEN("</widget_view_mode>");
        }
        else if (token == "<last_full_widget_width>")
        {
            is >> last_full_widget_width_ >> token;
            KREL_EXPECT_TOKEN("</last_full_widget_width>");
        }
        else if (token == "<cue_interface_size>")
        {
            int32_t width = 0;
            int32_t height = 0;
            is >> width >> height >> token;
            if (window_built() && is)
                editor_widget_->set_size(width, height);
            KREL_EXPECT_TOKEN("</cue_interface_size>");
        }
    }
    KREL_EXPECT_TOKEN("</cue_interface>");
    // The current cue may be gone with the custom cues replaced.
    if (current_cue_id_ >= 0 && cue_container_.find_cue(current_cue_id_) == nullptr)
        current_cue_id_ = -1;
    renumber_custom_cue_ids();
    update_kglui();
    cues_changed_.emit();
}

void cue_interface::renumber_custom_cue_ids()
{
    // One set of used ids serves the whole walk: asking for the first free id
    // per cue would scan the list 10000 times per cue.
    std::vector<bool> used(max_custom_cues, false);
    for (const cue& c : cue_container_.cue_list)
        if (c.id >= 0 && c.id < max_custom_cues)
            used[size_t(c.id)] = true;
    int32_t candidate = 0;
    bool changed = false;
    for (cue& c : cue_container_.cue_list)
    {
        if (c.id <= max_custom_cues - 1 || c.is_custom != 1)
            continue;
        while (candidate < max_custom_cues && used[size_t(candidate)])
            ++candidate;
        if (candidate >= max_custom_cues)
        {
            log_stream::warning() << "Cue Editor: cannot find a valid cue ID, the maximum of "
                                  << max_custom_cues << " cues is reached!";
            break;
        }
        c.id = candidate;
        used[size_t(candidate)] = true;
        changed = true;
    }
    if (changed)
        log_stream::warning() << "Cue Editor: custom cue IDs greater than the allowed maximum "
                              << max_custom_cues << " were detected\nand changed to valid IDs.";
}

int32_t cue_interface::get_free_cue_id() const
{
    std::vector<bool> used(max_custom_cues, false);
    for (const cue& c : cue_container_.cue_list)
        if (c.id >= 0 && c.id < max_custom_cues)
            used[size_t(c.id)] = true;
    for (int32_t i = 0; i < max_custom_cues; ++i)
        if (!used[size_t(i)])
            return i;
    return -1;
}

std::string cue_interface::default_cue_file_path() const
{
    const std::string assets = directory_manager::instance()->get_directory(dir_assets);
    return file_utils::make_path(file_utils::make_path(assets, "xml"), "default_cues", ".xml");
}

void cue_interface::load_default_cues()
{
    std::ifstream file(default_cue_file_path());
    if (!file.is_open())
        return;
    cue_container read;
    std::string token;
    while (token != "</cue_interface>")
    {
        if (!(file >> token))
            break;
        if (token == "<cue_interface_container>")
        {
            file >> read >> token;
            KREL_EXPECT_TOKEN("</cue_interface_container>");
        }
    }
    file.close();
    const int32_t playlist_id = playlist_interface::predefined_base +
                                static_cast<int32_t>(cue_playlists_.predefined_cue_playlists.size());
    playlist* defaults = cue_playlists_.add_predefined_playlist("Default Cues", playlist_id);
    if (defaults == nullptr)
        return;
    int32_t k = 0;
    for (cue& c : read.cue_list)
    {
        c.is_custom = 0;
        c.id = first_default_cue_id + k++;
        cue_container_.cue_list.push_back(c);
        playlist_item item(c.name, c.id);
        defaults->items.push_back(std::move(item));
    }
}

// ------------------------------------------------------- cue list operations

template <typename F> void cue_interface::for_each_playlist(F f)
{
    for (playlist& one : cue_playlists_.cue_playlists)
        f(one);
    for (playlist& one : cue_playlists_.predefined_cue_playlists)
        f(one);
}

void cue_interface::append_item_to_current_playlist(const cue& c)
{
    if (playlist* current = cue_playlists_.get_current_playlist())
        current->items.emplace_back(c.name, c.id);
}

cue cue_interface::create_cue(const std::string& name)
{
    std::set<std::string> collected;
    for (const cue& c : cue_container_.cue_list)
        if (c.name.find(name) != std::string::npos)
            collected.insert(c.name);
    const int32_t id = get_free_cue_id();
    if (id < 0)
    {
        log_stream::warning() << "Cue Editor: cannot create more than " << max_custom_cues << " cues!";
        return cue();
    }
    cue made;
    made.id = id;
    made.creation_time = calendar_();
    made.name = name;
    if (!collected.empty())
        for (int n = 2;; ++n)
        {
            std::string candidate = name + " (" + std::to_string(n) + ")";
            if (!collected.count(candidate))
            {
                made.name = std::move(candidate);
                break;
            }
        }
    cue_container_.cue_list.push_back(made);
    current_cue_id_ = id;
    append_item_to_current_playlist(made);
    return made;
}

void cue_interface::duplicate_current_cue()
{
    const cue* current = get_current_cue();
    if (current == nullptr)
        return;
    if (current->is_custom == 0)
    {
        log_stream::warning() << "Cue Editor: cannot copy or duplicate a default cue!";
        return;
    }
    const int32_t id = get_free_cue_id();
    if (id < 0)
    {
        log_stream::warning() << "Cue Editor: cannot copy or duplicate cue, the maximum limit of "
                              << max_custom_cues << " is reached";
        return;
    }
    std::string name = current->name;
    do
        name = string_utils::increment_name_suffix(name, ' ');
    while (find_cue_id_by_name(name) != -1 ||
           std::any_of(cue_container_.cue_list.begin(), cue_container_.cue_list.end(),
                       [&](const cue& c) { return c.name == name; }));
    cue copy = *current;
    copy.name = name;
    copy.id = id;
    copy.creation_time = calendar_();
    cue_container_.cue_list.push_back(copy);
    current_cue_id_ = id;
    append_item_to_current_playlist(copy);
}

void cue_interface::report_cue_id_error(const std::string& text)
{
    log_stream::warning() << text;
    // The id slider shows the current id again once the editor window exists.
    update_kglui_edit_cue();
}

void cue_interface::change_cue_id(const kglui::event& e)
{
    cue* current = get_current_cue();
    if (current == nullptr || !is_number_usable(e.d))
        return;
    // Clamped before the conversion: a huge or remote value must not be
    // converted as it stands. The top value is kept for the swap.
    const int32_t c = clamp_to_int(e.d, -1, std::numeric_limits<int32_t>::max() - 1);
    const int32_t b = current->id;
    if (c == b)
        return;
    if (c > max_custom_cues - 1 && current->is_custom != 0)
    {
        report_cue_id_error("Cue Editor: cannot assign an ID greater than " +
                            std::to_string(max_custom_cues) + "!");
        return;
    }
    if (c < 0)
    {
        report_cue_id_error("Cue Editor: cannot assign a negative ID to a cue!");
        return;
    }
    if (cue* other = cue_container_.find_cue(c))
    {
        if (e.i == 0)
        {
            if (!e.ne)
            {
                box_request box;
                box.title = "Confirmation Box";
                box.text = "There is already a cue with this ID ( " + other->name +
                           " ). Do you want to swap the ids?";
                box.buttons.push_back({"Cancel", 0, kglui::event(0, kglui::invalid_id), key_escape});
                kglui::event swap(0, kglui_base_id_ + 41);
                swap.d = c;
                swap.i = 1;
                box.buttons.push_back({"Swap IDS", 1, swap, key_enter});
                show_box(box);
            }
        }
        else if (e.i == 1)
        {
            set_cue_id(*other, std::numeric_limits<int32_t>::max());
            set_cue_id(*current, c);
            set_cue_id(*other, b);
        }
    }
    else
        set_cue_id(*current, c);
    current_cue_id_ = current->id;
    update_kglui_cue_list();
    update_kglui_edit_cue();
}

void cue_interface::set_cue_id(cue& c, int32_t id)
{
    const int32_t old = c.id;
    c.id = id;
    for_each_playlist(
        [&](playlist& one)
        {
            for (playlist_item& item : one.items)
                if (item.id == old)
                    item.id = id;
        });
    cue_id_changed_.emit(old, id);
}

void cue_interface::delete_cue(int32_t id)
{
    const auto it = std::find_if(cue_container_.cue_list.begin(), cue_container_.cue_list.end(),
                                 [id](const cue& c) { return c.id == id; });
    if (it == cue_container_.cue_list.end())
        return;
    const std::string name = it->name;
    for_each_playlist(
        [&](playlist& one)
        { std::erase_if(one.items, [&](const playlist_item& item) { return item.name == name; }); });
    cue_container_.cue_list.erase(it);
    check_current_cue();
}

void cue_interface::delete_all_cues()
{
    const std::vector<cue> copy = cue_container_.cue_list;
    for (const cue& c : copy)
        delete_cue(c.id);
    cue_playlists_.clear_user_playlists();
}

void cue_interface::check_current_cue()
{
    if (cue_container_.cue_list.empty())
    {
        current_cue_id_ = -1;
        return;
    }
    const playlist* shown = cue_playlists_.get_current_playlist();
    const auto first_item_cue = [&] {
        return shown == nullptr || shown->items.empty() ? -1 : find_cue_id_by_name(shown->items.front().name);
    };
    const cue* current = get_current_cue();
    if (current == nullptr)
    {
        current_cue_id_ = first_item_cue();
        return;
    }
    if (shown == nullptr || shown->items.empty())
    {
        current_cue_id_ = -1;
        return;
    }
    if (std::none_of(shown->items.begin(), shown->items.end(),
                     [&](const playlist_item& item) { return item.name == current->name; }))
        current_cue_id_ = first_item_cue();
}

void cue_interface::update_system_playlists()
{
    if (!window_built())
        return;
    const auto refill = [&](int32_t code, auto keep)
    {
        playlist* target = cue_playlists_.get_playlist(code);
        if (target == nullptr || target->is_user_playlist || target->id != code)
            return;
        target->items.clear();
        for (const cue& c : cue_container_.cue_list)
            if (keep(c))
                target->items.emplace_back(c.name, c.id);
    };
    refill(500, [](const cue&) { return true; });
    const int64_t now = calendar_();
    refill(501, [now](const cue& c) { return now - c.creation_time <= 172800; });
    update_usage_playlists(used_cues_provider_ ? used_cues_provider_() : std::set<int32_t>());
}

void cue_interface::update_usage_playlists(const std::set<int32_t>& used)
{
    if (!window_built())
        return;
    playlist* used_list = cue_playlists_.get_playlist(502);
    playlist* unused_list = cue_playlists_.get_playlist(503);
    if (used_list == nullptr || unused_list == nullptr || used_list->is_user_playlist ||
        unused_list->is_user_playlist)
        return;
    used_list->items.clear();
    unused_list->items.clear();
    for (const cue& c : cue_container_.cue_list)
        (used.count(c.id) ? used_list : unused_list)->items.emplace_back(c.name, c.id);
}

std::pair<std::string, std::string> cue_interface::progress_texts(const cue_event_info& record)
{
    const int64_t delay = record.execution_delay.get_milliseconds();
    const int64_t exec = record.execution_time.get_milliseconds();
    const int64_t start = record.start_time;
    const int64_t now = record.current_time;
    const auto fixed = [](double value, const char* tail)
    {
        std::ostringstream os;
        os.setf(std::ios::fixed);
        os.precision(1);
        os << value << tail;
        return os.str();
    };
    if (now < start + delay)
        return {"Pending", fixed(static_cast<double>(start + delay - now) / 1000.0, "s remaining")};
    // An event without duration is done once its delay is over: no share of
    // zero milliseconds to divide by.
    if (start + delay + exec < now || exec <= 0)
        return {"Completed", " - "};
    return {"In progress", fixed(static_cast<double>(now - start - delay) / static_cast<double>(exec) * 100.0,
                                 "% completed")};
}

void cue_interface::remove_current_cue_from_playlist()
{
    const cue* current = get_current_cue();
    if (current == nullptr)
        return;
    push_undo_action();
    if (playlist* shown = cue_playlists_.get_current_playlist())
    {
        const std::string name = current->name;
        std::erase_if(shown->items, [&](const playlist_item& item) { return item.name == name; });
    }
    current_cue_id_ = -1;
    update_kglui_cue_list();
    update_kglui_edit_cue();
}

void cue_interface::rename_cue_from_list(const kglui::event& e)
{
    const bool taken = std::any_of(cue_container_.cue_list.begin(), cue_container_.cue_list.end(),
                                   [&](const cue& c) { return c.name == e.s; });
    if (e.s != e.sd && taken)
    {
        if (!e.ne)
        {
            box_request box;
            box.title = "Error renaming cue";
            box.text = "Cannot rename cue : A cue with the same name you specified already exists. Specify a "
                       "different name.";
            box.buttons.push_back({"OK", 0, kglui::event(), key_enter});
            show_box(box);
        }
        update_kglui_cue_list();
        return;
    }
    push_undo_action();
    rename_cue(find_cue_id_by_name(e.sd), e.s);
    update_system_playlists();
}

void cue_interface::rename_cue(int32_t id, const std::string& name)
{
    cue* c = cue_container_.find_cue(id);
    if (c == nullptr)
        return;
    const std::string old = c->name;
    for_each_playlist(
        [&](playlist& one)
        {
            for (playlist_item& item : one.items)
                if (item.name == old)
                    item.name = name;
        });
    c->name = name;
}

void cue_interface::record_event(const kglui::event& e)
{
    cue* current = get_current_cue();
    if (current == nullptr)
        return;
    const int32_t target = get_executed_cue_id(e);
    if (target >= 0 && cue_reaches(target, current->id))
    {
        if (e.ne)
            return;
        box_request box;
        box.title = "Warning";
        box.text = "This event will generate an infinite loop between cues, thus it will not be recorded.";
        box.buttons.push_back({"OK", 0, kglui::event(), key_enter});
        show_box(box);
        return;
    }
    auto& events = current->event_list;
    if (!events.empty() && events.back().event.id == e.id &&
        (events.back().event.ms == 0 || events.back().event.ms == 3) && (e.ms == 1 || e.ms == 3))
        events.pop_back();
    cue_event_info record;
    record.name = e.en;
    record.event = e;
    record.event.eet = false;
    record.execution_delay = timing::time(0.0);
    record.execution_time = is_slider_type(e.type) ? timing::time(0, 0, 2, 0) : timing::time(0.0);
    events.push_back(std::move(record));
    update_kglui_edit_cue();
}

void cue_interface::add_event_to_cue(int32_t id, const cue_event_info& record)
{
    if (cue* c = cue_container_.find_cue(id))
        c->event_list.push_back(record);
}

int32_t cue_interface::find_cue_id_by_name(const std::string& name) const
{
    for (const cue& c : cue_container_.cue_list)
        if (c.name == name)
            return c.id;
    return -1;
}

cue cue_interface::get_cue_by_name(const std::string& name) const
{
    for (const cue& c : cue_container_.cue_list)
        if (c.name == name)
            return c;
    return cue();
}

int32_t cue_interface::get_cue_id_at(int32_t position) const
{
    if (position < 0 || position >= static_cast<int64_t>(cue_container_.cue_list.size()))
        return -1;
    return cue_container_.cue_list[size_t(position)].id;
}

std::vector<cue> cue_interface::get_playlist_cues(int32_t code)
{
    const playlist* chosen = cue_playlists_.get_playlist(code);
    if (chosen == nullptr)
        return cue_container_.cue_list;
    std::vector<cue> cues;
    for (const playlist_item& item : chosen->items)
    {
        cue c = get_cue_by_name(item.name);
        if (c.id != -1)
            cues.push_back(std::move(c));
    }
    return cues;
}

std::vector<int32_t> cue_interface::search_cue_ids(const std::string& text) const
{
    std::vector<int32_t> ids;
    for (const cue& c : cue_container_.cue_list)
        if (text.empty() || string_utils::match_keywords(c.name, text, true))
            ids.push_back(c.id);
    return ids;
}

int32_t cue_interface::get_executed_cue_id(const kglui::event& e) const
{
    const int32_t first = kglui_base_id_ + 4000;
    if (e.id < first || e.id > kglui_base_id_ + 6999)
        return -1;
    if (e.s_id.empty())
        return e.id - first;
    if (e.id == first)
        return leading_integer(e.s_id);
    return -1;
}

bool cue_interface::cue_reaches(int32_t a, int32_t b) const
{
    if (cue_container_.find_cue(a) == nullptr || cue_container_.find_cue(b) == nullptr)
        return false;
    // Cues may already execute each other in a cycle: each is visited once.
    std::set<int32_t> visited;
    std::vector<int32_t> pending{a};
    while (!pending.empty())
    {
        const int32_t id = pending.back();
        pending.pop_back();
        if (id == b)
            return true;
        if (!visited.insert(id).second)
            continue;
        const cue* c = cue_container_.find_cue(id);
        if (c == nullptr)
            continue;
        for (const cue_event_info& record : c->event_list)
        {
            const int32_t t = get_executed_cue_id(record.event);
            if (t >= 0 && !visited.count(t))
                pending.push_back(t);
        }
    }
    return false;
}

// ------------------------------------------------------------------ execution

void cue_interface::execute_cue(int32_t id, bool cue_trigger)
{
    cue* c = cue_container_.find_cue(id);
    if (c == nullptr || c->event_list.empty())
        return;
    const int64_t now = clock_();
    c->cue_trigger = cue_trigger;
    // A cue started again within one update pass waits for the next frame,
    // so cues that start each other with no delay cannot loop in one pass.
    const bool hold = in_update_ && !started_in_pass_.insert(id).second;
    size_t first = 0;
    size_t last = c->event_list.size();
    if (c->random_mode)
    {
        std::uniform_int_distribution<size_t> pick(0, c->event_list.size() - 1);
        first = pick(random_);
        KREL_ASSERT(first < c->event_list.size(),
                    "loop_begin_index >= 0 && loop_begin_index < (int)c->event_list.size()");
        last = first + 1;
    }
    for (size_t k = first; k < last; ++k)
    {
        cue_event_info& record = c->event_list[k];
        record.start_time = now;
        record.current_time = now;
        record.event.ct = c->cue_trigger;
        const int64_t t = now + record.execution_delay.get_milliseconds();
        const int64_t m = record.execution_time.get_milliseconds();
        cue_event_info* twin = nullptr;
        for (cue_event_info& active : active_events_)
        {
            if (active.event.id != record.event.id || active.event.s_id != record.event.s_id)
                continue;
            const int64_t h = active.fire_time();
            const int64_t o = active.execution_time.get_milliseconds();
            if ((h <= t && t < h + o) || (h <= t + m && t + m < h + o))
            {
                twin = &active;
                break;
            }
        }
        if (twin != nullptr)
        {
            twin->execution_time = record.execution_time;
            twin->execution_delay = record.execution_delay;
            twin->start_time = record.start_time;
            twin->current_time = record.current_time;
            twin->event = record.event;
            twin->start_value_captured = false;
            continue;
        }
        record.running = true;
        record.start_value_captured = false;
        if (active_events_.size() >= max_active_events_)
        {
            if (last_overflow_warning_ms_ < 0 || now - last_overflow_warning_ms_ >= 5000)
            {
                last_overflow_warning_ms_ = now;
                log_stream::warning()
                    << "Cue Editor: too many active cue events, cue " << id
                    << " was not started.\n(Note: This issue may have been triggered several times.)";
            }
            return;
        }
        cue_event_info copy = record;
        copy.active_serial = next_active_serial_++;
        copy.held_in_pass = hold ? pass_number_ : 0;
        active_events_.push_back(std::move(copy));
    }
}

void cue_interface::send_event(kglui::event& e)
{
    undo_manager* undo = undo_manager::instance();
    const bool enabled = undo->is_enable_;
    undo->is_enable_ = false;
    if (sink_)
        sink_(e);
    else
        root()->handle_event(e);
    undo->is_enable_ = enabled;
}

void cue_interface::capture_start_value(cue_event_info& record)
{
    const kglui::event& target = record.event;
    double a = 0.0;
    double b = 0.0;
    bool found = false;
    if (slider_source_)
        found = slider_source_(target, a, b);
    else if (target.type == 4)
        found = root()->get_slider_value(a, target.id, target.s_id);
    else if (target.type == 5)
        found = root()->get_timecode_slider_value(a, target.id, target.s_id);
    else
        found = root()->get_slider_2d_value(a, b, target.id, target.s_id);
    if (target.type == 15)
    {
        if (!found && value_provider_)
        {
            kglui::event asked = target;
            value_provider_(asked);
        }
        record.start_value_event.ad = found ? a : 0.0;
        record.start_value_event.bd = found ? b : 0.0;
    }
    else
    {
        if (!found && value_provider_)
        {
            kglui::event asked = target;
            value_provider_(asked);
            a = asked.d;
            found = true;
        }
        record.start_value_event.d = found ? a : 0.0;
    }
    record.start_value_captured = true;
}

void cue_interface::update()
{
    ++pass_number_;
    in_update_ = true;
    started_in_pass_.clear();
    size_t index = 0;
    while (index < active_events_.size())
    {
        cue_event_info record = active_events_[index];
        if (record.held_in_pass == pass_number_)
        {
            ++index;
            continue;
        }
        const int64_t now = clock_();
        record.current_time = now;
        const int64_t t0 = record.fire_time();
        const int64_t t1 = record.end_time();
        if (record.running && now >= t0)
        {
            if (!is_slider_type(record.event.type))
            {
                kglui::event sent = record.event;
                send_event(sent);
            }
            else
            {
                if (!record.start_value_captured)
                    capture_start_value(record);
                const double p =
                    t1 == t0 ? 1.0 : static_cast<double>(now - t0) / static_cast<double>(t1 - t0);
                double eased = 3 * p * p - 2 * p * p * p +
                               (p * p * p - 2 * p * p + p) * (1 - record.ease_in) +
                               (p * p * p - p * p) * (1 - record.ease_out);
                eased = std::clamp(eased, 0.0, 1.0);
                kglui::event sent = record.event;
                const auto glide = [&](double start, double target)
                { return now < t1 ? start + (target - start) * eased : target; };
                if (record.event.type == 15)
                {
                    sent.ad = glide(record.start_value_event.ad, record.event.ad);
                    sent.bd = glide(record.start_value_event.bd, record.event.bd);
                }
                else
                    sent.d = glide(record.start_value_event.d, record.event.d);
                sent.b = false;
                send_event(sent);
            }
        }
        if (now >= t1)
            record.running = false;
        // The fired event may have changed the list: the record goes back
        // only where it still is.
        size_t at = index;
        if (at >= active_events_.size() || active_events_[at].active_serial != record.active_serial)
        {
            at = 0;
            while (at < active_events_.size() && active_events_[at].active_serial != record.active_serial)
                ++at;
            if (at == active_events_.size())
                continue;
        }
        if (now >= t1 + completed_linger_ms)
        {
            active_events_.erase(active_events_.begin() + static_cast<std::ptrdiff_t>(at));
            index = at;
            continue;
        }
        active_events_[at] = std::move(record);
        index = at + 1;
    }
    in_update_ = false;
    if (!active_events_.empty())
        active_events_changed_.emit();
    update_kglui_progress();
}

void cue_interface::active_events_to_json(nlohmann::json& json) const
{
    if (active_events_.empty())
        return;
    json["currentTimeMs"] = active_events_.front().current_time;
    nlohmann::json list = nlohmann::json::array();
    for (const cue_event_info& record : active_events_)
    {
        nlohmann::json element;
        record.to_json(element);
        list.push_back(std::move(element));
    }
    json["cueActiveEvents"] = std::move(list);
}

bool cue_interface::get_json(kglui::event& e) const
{
    nlohmann::json json;
    if (e.id == kglui_base_id_ + 9001)
        cue_container_.to_json(json);
    else if (e.id == kglui_base_id_ + 9002)
        cue_playlists_.to_json(json);
    else if (e.id == kglui_base_id_ + 9003)
        active_events_to_json(json);
    else
        return false;
    e.s = json.dump();
    return true;
}

std::ostream& operator<<(std::ostream& os, const cue_interface& cues)
{
    cues.write(os);
    return os;
}

std::istream& operator>>(std::istream& is, cue_interface& cues)
{
    cues.read(is);
    return is;
}

} // namespace krel

// ------------------------------------------------------------- editor actions

namespace krel
{
namespace
{
// A drop or move position from an event: NaN means none; the value is clamped
// before it becomes an integer, since it may come from another server.
bool position_of(const kglui::event& e, int64_t limit, int64_t& position)
{
    const double sum = e.ad + e.cd;
    if (!std::isfinite(sum))
        return false;
    position = static_cast<int64_t>(std::clamp(sum, 0.0, static_cast<double>(limit)));
    return true;
}

timing::time frames(int64_t count)
{
    timing::time t;
    t.set_frame(count);
    return t;
}

// Unselected items below p, then the chosen ones in order, then the rest.
template <typename T, typename Chosen> void move_chosen(std::vector<T>& items, int64_t p, Chosen chosen)
{
    std::vector<T> before, moved, after;
    for (size_t k = 0; k < items.size(); ++k)
    {
        if (chosen(items[k]))
            moved.push_back(std::move(items[k]));
        else if (static_cast<int64_t>(k) < p)
            before.push_back(std::move(items[k]));
        else
            after.push_back(std::move(items[k]));
    }
    items.clear();
    for (auto* part : {&before, &moved, &after})
        for (auto& item : *part)
            items.push_back(std::move(item));
}
} // namespace

kglui::container* cue_interface::find_window()
{
    kglui::container* w_0 = root()->get_top_container_by_id(kglui_base_id_ + 1, 0);
    KREL_ASSERT(w_0 != 0);
    return w_0;
}

void cue_interface::set_visible(bool visible)
{
    if (kglui::container* window = find_window())
        window->set_visible(visible);
}

bool cue_interface::is_visible()
{
    const kglui::container* window = find_window();
    return window != nullptr && window->is_visible_in_tree() && root()->get_global_show();
}

bool cue_interface::is_focused()
{
    const kglui::container* window = find_window();
    return window != nullptr && root()->get_top_container() == window;
}

void cue_interface::focus_item(int32_t offset)
{
    if (!window_built())
        return;
    if (kglui::item* found = root()->find_item_by_id(kglui_base_id_ + offset))
        root()->set_focus(found);
}

void cue_interface::on_kglui_event(kglui::event& e)
{
    if (!window_built())
        return;
    handle_record_event(e);
    if (!handle_playlist_events(e) && !handle_cue_events(e) && !handle_edit_events(e))
    {
        if (e.id != kglui_base_id_ + 37)
            return;
        active_events_.clear();
    }
    cues_changed_.emit();
}

void cue_interface::handle_record_event(const kglui::event& e)
{
    const int32_t base = kglui_base_id_;
    if (e.id == base + 2)
    {
        if (!e.b)
        {
            record_ = false;
            return;
        }
        if (get_current_cue() == nullptr)
            create_cue("new cue");
        if (get_current_cue() != nullptr)
            record_ = true;
        return;
    }
    if (!record_)
        return;
    const bool kind = e.et == 0 || e.et == 12 || e.et == 13 || e.et == 33 || (e.type == 21 && e.et == 7);
    const bool own = e.id >= base && e.id <= base + 9999;
    const bool executes = e.id >= base + 4000 && e.id <= base + 6999;
    if (kind && e.id >= 0 && (!own || executes) && !e.eet && !e.ct)
        record_event(e);
}

void cue_interface::ask_delete_cue(const kglui::event& e)
{
    if (!e.ne && e.i == 46)
        if (const cue* current = get_current_cue())
        {
            if (current->is_custom == 0)
            {
                log_stream::warning() << "Cue Editor: cannot delete a default cue!";
                return;
            }
            box_request box;
            box.title = "Confirmation Box";
            box.text = "Are you sure you want to delete the cue '" + current->name +
                       "' from this project ? \n It will delete it from all the cuelist.";
            kglui::event answer(0, kglui_base_id_ + 1000);
            answer.et = 16;
            box.buttons.push_back({"Cancel", 0, answer, key_escape});
            answer.i = 1;
            box.buttons.push_back({"Delete", 1, answer, key_enter});
            show_box(box);
        }
}

void cue_interface::ask_delete_events(const kglui::event& e)
{
    if (!e.ne && e.i == 46)
        if (const cue* current = get_current_cue();
            current != nullptr && current->selected_event >= 0 &&
            current->selected_event < static_cast<int32_t>(current->event_list.size()))
        {
            box_request box;
            box.title = "Confirmation Box";
            box.text = "Are you sure you want to delete the cue action '" +
                       current->event_list[size_t(current->selected_event)].name + "' from this project ?";
            kglui::event answer(0, kglui_base_id_ + 49);
            answer.et = 16;
            box.buttons.push_back({"Cancel", 0, answer, key_escape});
            answer.i = 1;
            box.buttons.push_back({"Delete", 1, answer, key_enter});
            show_box(box);
        }
}

void cue_interface::ask_delete_playlist(const kglui::event& e)
{
    if (!e.ne && e.i == 46 && cue_playlists_.current_playlist < 500)
        if (const playlist* current = cue_playlists_.get_current_playlist())
        {
            box_request box;
            box.title = "Confirmation Box";
            box.text =
                "Are you sure you want to delete the cuelist '" + current->name + "' from this project ?";
            kglui::event answer(0, kglui_base_id_ + 600);
            answer.et = 16;
            box.buttons.push_back({"Cancel", 0, answer, key_escape});
            answer.i = 1;
            box.buttons.push_back({"Delete", 1, answer, key_enter});
            show_box(box);
        }
}

bool cue_interface::handle_playlist_events(kglui::event& e)
{
    const int32_t offset = e.id - kglui_base_id_;
    switch (offset)
    {
    case 43:
        push_undo_action(playlist_undo_name);
        cue_playlists_.create_playlist("");
        update_kglui_playlists();
        select_last_playlist(e);
        return true;
    case 44:
        push_undo_action(playlist_undo_name);
        cue_playlists_.delete_current_playlist();
        update_kglui_playlists();
        update_kglui_cue_list();
        update_kglui_edit_cue();
        return true;
    case 47:
        if (const playlist* current = cue_playlists_.get_current_playlist())
        {
            push_undo_action(playlist_undo_name);
            const playlist source = *current;
            cue_playlists_.duplicate_playlist(source);
            update_kglui_playlists();
        }
        select_last_playlist(e);
        return true;
    case 48:
        if (!e.ne && cue_playlists_.current_playlist < 500 && cue_playlists_.get_current_playlist() != nullptr)
            rename_in_place(600);
        return true;
    case 600:
        switch (e.et)
        {
        case 6:
            ask_delete_playlist(e);
            break;
        case 7:
            for (auto* lists : {&cue_playlists_.cue_playlists, &cue_playlists_.predefined_cue_playlists})
                for (playlist& one : *lists)
                    if (one.id == e.c_id)
                    {
                        push_undo_action(playlist_undo_name);
                        one.name = e.s;
                        update_kglui_playlists();
                        update_kglui_cue_list();
                        return true;
                    }
            break;
        case 10:
            add_cues_to_playlist(e);
            update_kglui_playlists();
            update_kglui_cue_list();
            update_kglui_edit_cue();
            break;
        case 13:
            cue_playlists_.current_playlist = e.i < 0 ? 500 : e.i;
            check_current_cue();
            update_kglui_playlists();
            update_kglui_cue_list();
            update_kglui_edit_cue();
            break;
        case 14:
            move_playlist(e);
            update_kglui_playlists();
            update_kglui_cue_list();
            update_kglui_edit_cue();
            break;
        case 16:
            if (e.i == 1)
            {
                push_undo_action(playlist_undo_name);
                cue_playlists_.delete_current_playlist();
                update_kglui_playlists();
                update_kglui_cue_list();
                update_kglui_edit_cue();
            }
            focus_item(600);
            break;
        default:
            break;
        }
        return true;
    default:
        if (offset >= 500 &&
            offset < 500 + static_cast<int32_t>(cue_playlists_.predefined_cue_playlists.size()))
        {
            cue_playlists_.current_playlist = offset;
            update_system_playlists();
            check_current_cue();
            update_kglui_playlists();
            update_kglui_cue_list();
            update_kglui_edit_cue();
            return true;
        }
        return false;
    }
}

bool cue_interface::handle_cue_events(kglui::event& e)
{
    const int32_t offset = e.id - kglui_base_id_;
    if (offset >= 4000 && offset <= 6999)
    {
        if (!record_)
            execute_cue(get_executed_cue_id(e), true);
        return true;
    }
    switch (offset)
    {
    case 20:
        if (cue* current = get_current_cue())
        {
            push_undo_action();
            sort_events_by_delay(current->event_list);
            update_kglui_edit_cue();
        }
        return true;
    case 31:
        push_undo_action();
        create_cue("new cue");
        update_kglui_cue_list();
        scroll_to_selection(kglui_base_id_ + 53, kglui_base_id_ + 1000);
        if (!e.ne)
            rename_in_place(1000);
        update_kglui_edit_cue();
        return true;
    case 32:
        push_undo_action();
        delete_cue(current_cue_id_);
        update_kglui_cue_list();
        update_kglui_edit_cue();
        focus_item(1000);
        return true;
    case 33:
        remove_current_cue_from_playlist();
        return true;
    case 34:
        push_undo_action();
        duplicate_current_cue();
        update_kglui();
        return true;
    case 35:
        if (!e.ne)
            rename_in_place(1000);
        return true;
    case 41:
        change_cue_id(e);
        return true;
    case 42:
        if (e.s != search_text_)
        {
            search_text_ = e.s;
            apply_search_state();
            update_kglui_cue_list();
        }
        return true;
    case 1000:
        switch (e.et)
        {
        case 6:
            ask_delete_cue(e);
            break;
        case 7:
            rename_cue_from_list(e);
            break;
        case 13:
            current_cue_id_ = find_cue_id_by_name(e.s);
            update_kglui_edit_cue();
            update_cue_buttons();
            break;
        case 14:
            move_current_cue(e);
            break;
        case 16:
            if (e.i == 1)
            {
                push_undo_action();
                delete_cue(current_cue_id_);
                update_kglui_cue_list();
                update_kglui_edit_cue();
            }
            focus_item(1000);
            break;
        default:
            break;
        }
        return true;
    case 9000:
        if (!e.ne)
            if (const cue* current = get_current_cue(); current != nullptr && find_in_timeline_callback_)
                find_in_timeline_callback_(current->name, current_cue_id_);
        return true;
    default:
        return false;
    }
}

bool cue_interface::handle_edit_events(kglui::event& e)
{
    const int32_t offset = e.id - kglui_base_id_;
    if (offset >= 7000 && offset <= 8999)
    {
        set_event_cell(e);
        return true;
    }
    switch (offset)
    {
    case 1:
        if (e.et == 9)
            resize_update();
        return false;
    case 49:
        switch (e.et)
        {
        case 6:
            ask_delete_events(e);
            break;
        case 7:
            if (cue* c = cue_container_.find_cue(e.c_id);
                c != nullptr && e.i >= 0 && e.i < static_cast<int32_t>(c->event_list.size()))
            {
                push_undo_action();
                c->event_list[size_t(e.i)].name = e.s;
            }
            break;
        case 13:
            if (cue* current = get_current_cue())
            {
                current->selected_event = e.i;
                for (size_t k = 0; k < current->event_list.size(); ++k)
                    current->event_list[k].selected =
                        std::find(e.lv.begin(), e.lv.end(), static_cast<int32_t>(k)) != e.lv.end();
            }
            break;
        case 14:
            move_selected_events(e);
            break;
        case 16:
            delete_selected_events(e);
            break;
        default:
            break;
        }
        return true;
    case 50:
        duplicate_selected_events();
        return true;
    case 51:
    {
        kglui::event confirmed = e;
        confirmed.i = 1;
        delete_selected_events(confirmed);
        return true;
    }
    case 52:
        if (!e.ne)
            rename_in_place(49);
        return true;
    case 57:
    case 58:
        view_mode_ = offset == 57 ? 0 : 1;
        update_kglui();
        return true;
    case 59:
        if (e.ne)
            view_mode_ = e.i;
        else
        {
            view_mode_ = view_mode_ == 1 ? 0 : 1;
            e.i = view_mode_;
        }
        update_kglui();
        return true;
    case 60:
        if (!e.ne)
            if (kglui::item* found = root()->find_item_by_id(kglui_base_id_ + 42, kglui::item_type::label))
            {
                root()->set_focus(found);
                static_cast<kglui::label*>(found)->set_edit_mode(true);
            }
        return true;
    case 61:
        apply_offset(e);
        update_kglui();
        return true;
    case 62:
        if (std::isfinite(e.d))
            offset_frames_ = static_cast<int64_t>(std::clamp(e.d, 0.0, 1e12));
        return false;
    default:
        return false;
    }
}

void cue_interface::delete_selected_events(const kglui::event& e)
{
    cue* current = get_current_cue();
    if (current == nullptr)
        return;
    if (e.i == 1)
    {
        push_undo_action();
        std::erase_if(current->event_list, [](const cue_event_info& record) { return record.selected; });
        const int32_t count = static_cast<int32_t>(current->event_list.size());
        if (current->selected_event >= count)
            current->selected_event = count - 1;
        if (current->selected_event >= 0)
            current->event_list[size_t(current->selected_event)].selected = true;
        update_kglui_edit_cue();
    }
    focus_item(49);
}

void cue_interface::duplicate_selected_events()
{
    cue* current = get_current_cue();
    if (current == nullptr)
        return;
    push_undo_action();
    const size_t count = current->event_list.size();
    for (size_t k = 0; k < count; ++k)
    {
        if (!current->event_list[k].selected)
            continue;
        current->event_list.push_back(current->event_list[k]);
        current->selected_event = static_cast<int32_t>(current->event_list.size()) - 1;
        current->event_list[k].selected = false;
    }
    update_kglui_edit_cue();
    focus_item(49);
}

void cue_interface::move_selected_events(const kglui::event& e)
{
    cue* current = get_current_cue();
    int64_t p = 0;
    if (current == nullptr || !position_of(e, static_cast<int64_t>(current->event_list.size()), p))
        return;
    push_undo_action();
    move_chosen(current->event_list, p, [](const cue_event_info& record) { return record.selected; });
    update_kglui_edit_cue();
    focus_item(49);
}

void cue_interface::set_event_cell(const kglui::event& e)
{
    cue* current = get_current_cue();
    if (current == nullptr || event_row_stride_ <= 0)
        return;
    const int32_t cell = e.id - kglui_base_id_ - 7000;
    const int32_t row = cell / event_row_stride_;
    const int32_t column = cell % event_row_stride_;
    if (row < 0 || row >= static_cast<int32_t>(current->event_list.size()))
        return;
    cue_event_info& record = current->event_list[size_t(row)];
    const bool finite = std::isfinite(e.d);
    const auto whole_frames = [&] { return static_cast<int64_t>(std::clamp(e.d, -1e12, 1e12)); };
    switch (column)
    {
    case 1:
        if (finite)
            record.execution_time = frames(whole_frames());
        break;
    case 2:
        if (finite)
            record.execution_delay = frames(whole_frames());
        break;
    case 3:
    {
        const int32_t id = record.event.id;
        const std::string s_id = record.event.s_id;
        record.event = e;
        record.event.id = id;
        record.event.s_id = s_id;
        break;
    }
    case 5:
        record.ease_in = e.d;
        break;
    case 6:
        record.ease_out = e.d;
        break;
    default:
        break;
    }
}

void cue_interface::apply_offset(kglui::event& e)
{
    if (e.ne)
    {
        if (!std::isfinite(e.ad))
            return;
        offset_frames_ = static_cast<int64_t>(std::clamp(e.ad, 0.0, 1e12));
    }
    else
        e.ad = static_cast<double>(offset_frames_);
    cue* current = get_current_cue();
    if (current == nullptr)
        return;
    const timing::time offset = frames(offset_frames_);
    bool first = true;
    timing::time previous;
    for (cue_event_info& record : current->event_list)
    {
        if (!record.selected)
            continue;
        record.execution_delay = (first ? record.execution_delay : previous) + offset;
        previous = record.execution_delay;
        first = false;
    }
}

void cue_interface::move_current_cue(const kglui::event& e)
{
    playlist* shown = cue_playlists_.get_current_playlist();
    if (shown == nullptr)
        return;
    int64_t p = 0;
    const int64_t limit = cue_playlists_.current_playlist == 500
                              ? static_cast<int64_t>(cue_container_.cue_list.size())
                              : static_cast<int64_t>(shown->items.size());
    if (!position_of(e, limit, p))
        return;
    push_undo_action();
    const int32_t id = current_cue_id_;
    if (cue_playlists_.current_playlist == 500)
    {
        move_chosen(cue_container_.cue_list, p, [id](const cue& c) { return c.id == id; });
        update_system_playlists();
    }
    else
        move_chosen(shown->items, p,
                    [&](const playlist_item& item) { return find_cue_id_by_name(item.name) == id; });
    update_kglui_cue_list();
    focus_item(1000);
}

void cue_interface::move_playlist(const kglui::event& e)
{
    auto& lists = cue_playlists_.cue_playlists;
    int64_t p = 0;
    if (e.i < 0 || e.i >= static_cast<int32_t>(lists.size()) ||
        !position_of(e, static_cast<int64_t>(lists.size()), p))
        return;
    push_undo_action(playlist_undo_name);
    const auto from = static_cast<int64_t>(e.i);
    const int64_t to = p < from ? p : p - 1;
    playlist moved = std::move(lists[size_t(from)]);
    lists.erase(lists.begin() + from);
    lists.insert(lists.begin() + std::clamp<int64_t>(to, 0, static_cast<int64_t>(lists.size())),
                 std::move(moved));
}

} // namespace krel
