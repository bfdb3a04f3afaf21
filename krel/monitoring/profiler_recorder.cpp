#include "krel/monitoring/profiler_recorder.h"

#include "krel/directory_manager.h"
#include "krel/file_utils.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/monitoring/json_values.h"
#include "krel/monitoring/profiler_impl.h"
#include "krel/system/atomic_file.h"
#include "krel/timing/date_time.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace krel::monitoring
{

namespace
{

using json = nlohmann::json;
using namespace json_values;

constexpr const char* source_name = "krel/monitoring/profiler_recorder";

// Every recording directory gets at most this many recordings per second.
constexpr int free_name_attempts = 1000;

template <typename T> bool read_number(std::string_view text, T& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

void strip_line_end(std::string& line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
}

// The path without the extension of its file name (a "." in a folder name
// is not an extension).
std::string base_name(const std::string& path)
{
    const size_t name_start = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (name_start != std::string::npos && dot < name_start))
        return path;
    return path.substr(0, dot);
}

std::string two_digits(int value)
{
    char text[8];
    std::snprintf(text, sizeof(text), "%02d", value);
    return text;
}

} // namespace

profiler_recorder::profiler_recorder() = default;

profiler_recorder::~profiler_recorder() = default;

bool profiler_recorder::start_recording()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (recording_.load())
        return false;
    const std::string directory = get_recording_directory();
    const std::string base = make_recording_name();
    // Never append to an earlier recording: a recording started within the
    // same second takes the next free name.
    for (int attempt = 1; attempt <= free_name_attempts; ++attempt)
    {
        const std::string name = attempt == 1 ? base : base + "_" + std::to_string(attempt);
        const std::string data_path = file_utils::make_path(directory, name, data_extension);
        const std::string header_path = file_utils::make_path(directory, name, header_extension);
        if (file_utils::file_exists(header_path))
            continue;
        const int fd = ::open(data_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        FILE* file = ::fdopen(fd, "w");
        if (file == nullptr)
        {
            ::close(fd);
            ::unlink(data_path.c_str());
            return false;
        }
        data_stream_.reset(file);
        std::fprintf(file, "%s\n", column_line);
        data_path_ = data_path;
        header_path_ = header_path;
        session_ = std::make_unique<recording_session>();
        recording_.store(true);
        return true;
    }
    return false;
}

bool profiler_recorder::stop_recording()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!recording_.load())
        return false;
    recording_.store(false);
    if (FILE* file = data_stream_.release())
        if (std::fclose(file) != 0)
            log_stream::error() << "Profiler: the recording's data file " << data_path_
                                << " could not be written completely.";
    std::string text;
    try
    {
        text = write_recording_header(*session_);
    }
    catch (const json::exception& e)
    {
        log_json_error("serialization of header recording file", e);
        return false;
    }
    // Written whole: a failed write leaves no half header behind.
    system::atomic_file file(header_path_);
    return file.is_open() && file.write(text.data(), text.size()) && file.commit();
}

profiler_data_header_ptr profiler_recorder::get_header_node(const view::hierarchy_item_metadata& item)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto parent = item.parent.lock();
    if (!parent || !session_)
        return nullptr;
    if (const auto found = session_->headers_by_id.find(item.id); found != session_->headers_by_id.end())
        return found->second;
    auto node = std::make_shared<profiler_data_header>();
    node->name = item.name;
    if (parent->level == view::hierarchy_item_metadata::level_host)
        session_->root.children.push_back(node);
    else
    {
        // A node whose parent has no place is not kept, so that a later call
        // can place it once the parent can be.
        const auto parent_node = get_header_node(*parent);
        if (!parent_node)
            return nullptr;
        parent_node->children.push_back(node);
    }
    session_->headers_by_id.emplace(item.id, node);
    return node;
}

void profiler_recorder::write_frame_line(const profiler& record, const recording_session& session)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!data_stream_)
        return;
    std::lock_guard<std::recursive_mutex> record_lock(record.get_mutex());
    std::fprintf(data_stream_.get(), "%" PRId64 ",%" PRIu32 ",%" PRId32 ",%g,%g,%g,%g,%g,%g,%g,%g,%g,%g\n",
                 session.frame_count_, record.get_id(), record.num_iter, record.cpu_last, record.cpu_min,
                 record.cpu_max, record.cpu_total, record.cpu_usage, record.gpu_last, record.gpu_min,
                 record.gpu_max, record.gpu_total, record.gpu_usage);
}

void profiler_recorder::end_frame()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (report_assertion(session_ != nullptr, "( session_ != nullptr )", source_name, __LINE__))
        ++session_->frame_count_;
}

std::string get_recording_directory()
{
    const std::string& directory = directory_manager::instance()->get_directory(dir_monitoring);
    if (directory.empty())
        return directory;
    if (!file_utils::directory_exists(directory))
        file_utils::make_directories(directory, true);
    return directory;
}

std::string make_recording_name(const timing::date_time& time)
{
    return "rec_" + std::to_string(time.year_) + "-" + two_digits(time.month_) + "-" + two_digits(time.day_) +
           "_" + two_digits(time.hour_) + "h" + two_digits(time.minute_) + "m" + two_digits(time.second_);
}

std::string make_recording_name()
{
    return make_recording_name(timing::date_time(timing::date_time::now));
}

std::string write_recording_header(const recording_header& header)
{
    json text = json::object();
    text["frame_count"] = header.frame_count_;
    write_header_json(header.root, text["root_profiler"]);
    return text.dump();
}

bool read_recording_header(std::istream& stream, recording_header& header)
{
    try
    {
        const json text = json::parse(stream, nullptr, true, false);
        if (!text.is_object())
            throw json::type_error::create(
                302, std::string("type must be object, but is ") + text.type_name(), &text);
        const int64_t frame_count = read_integer<int64_t>(text, "frame_count");
        if (frame_count > max_recorded_frames)
        {
            log_stream::error() << "Profiler: the recording header counts " << frame_count
                                << " frames, more than any recording holds (" << max_recorded_frames
                                << "): not read.";
            return false;
        }
        profiler_data_header root;
        read_header_json(member(text, "root_profiler"), root);
        header.frame_count_ = frame_count;
        header.root = std::move(root);
        return true;
    }
    catch (const json::exception& e)
    {
        log_json_error("deserialization of header recording file", e);
        return false;
    }
    catch (...)
    {
        return false;
    }
}

bool parse_recording_line(const std::string& line, int64_t& frame_index, profiler& record)
{
    std::string_view fields[13];
    std::string_view rest(line);
    for (size_t i = 0; i < 13; ++i)
    {
        const size_t comma = rest.find(',');
        fields[i] = rest.substr(0, comma);
        if (comma == std::string_view::npos)
        {
            if (i != 12)
                return false;
        }
        else
            rest.remove_prefix(comma + 1);
    }
    int64_t signature = 0;
    int32_t calls = 0;
    double values[10];
    if (!read_number(fields[0], frame_index) || !read_number(fields[1], signature) ||
        !read_number(fields[2], calls))
        return false;
    // Ids are unsigned; a reader that took them as signed wrote them so.
    if (signature < int64_t(INT32_MIN) || signature > int64_t(UINT32_MAX))
        return false;
    for (size_t i = 0; i < 10; ++i)
        if (!read_number(fields[3 + i], values[i]))
            return false;
    record.set_id(uint32_t(signature));
    record.num_iter = calls;
    record.gpu_num_iter = calls;
    record.cpu_last = values[0];
    record.cpu_min = values[1];
    record.cpu_max = values[2];
    record.cpu_total = values[3];
    record.cpu_usage = values[4];
    record.gpu_last = values[5];
    record.gpu_min = values[6];
    record.gpu_max = values[7];
    record.gpu_total = values[8];
    record.gpu_usage = values[9];
    return true;
}

bool read_recording(const std::string& path, recording_header& header,
                    std::vector<view::recorded_frame>& frames)
{
    const std::string base = base_name(path);
    {
        std::ifstream header_file(base + profiler_recorder::header_extension);
        if (!read_recording_header(header_file, header))
            return false;
    }
    if (header.frame_count_ <= 0)
        return false;
    frames.clear();
    frames.resize(size_t(header.frame_count_));
    std::ifstream data_file(base + profiler_recorder::data_extension);
    if (!data_file)
        return false;
    std::string line;
    std::getline(data_file, line);
    strip_line_end(line);
    if (line.empty() || !std::isalpha(static_cast<unsigned char>(line[0])))
        return false;
    while (std::getline(data_file, line))
    {
        strip_line_end(line);
        int64_t frame_index = 0;
        profiler record;
        if (!parse_recording_line(line, frame_index, record))
            break;
        if (!report_assertion(frame_index >= 0 && frame_index < header.frame_count_,
                              "frame_index < header.frame_count_", source_name, __LINE__))
            continue;
        frames[size_t(frame_index)].try_emplace(record.get_id(), record);
    }
    return true;
}

void refresh_value_cells(view::view_data& data, int32_t flags, profiler_recorder* recorder,
                         view::hierarchy_rows& rows)
{
    using item = view::hierarchy_item_metadata;
    std::lock_guard<std::recursive_mutex> lock(data.mutex_);
    const auto set_cells = [&](kglui::list_item* row, const profiler& record)
    {
        for (int32_t i = 0; i < view::column_count; ++i)
            rows.set_cell(row, i + 1, view::column_text(i, record), view::get_cell_color(i, record));
    };
    if (flags & view::hierarchy_view::local_frame)
    {
        const bool recording = recorder != nullptr && recorder->is_recording();
        for (const auto& [host, records] : data.latest_frames_)
        {
            const auto table = data.items_.find(host);
            if (table == data.items_.end())
                continue;
            for (const auto& record : records)
            {
                const auto found = table->second.find(record->get_id());
                if (found == table->second.end())
                    continue;
                const item& entry = *found->second;
                if (entry.state == item::stale || entry.state == item::to_rebuild || !entry.active ||
                    entry.row == nullptr || rows.get_cell_count(entry.row) < 4)
                    continue;
                set_cells(entry.row, *record);
                if (recording)
                {
                    std::lock_guard<std::recursive_mutex> recorder_lock(recorder->get_mutex());
                    recorder->get_header_node(entry);
                    if (const recording_session* session = recorder->get_session())
                        recorder->write_frame_line(*record, *session);
                }
            }
        }
        if (recording)
            recorder->end_frame();
        data.latest_frames_.clear();
    }
    if ((flags & view::hierarchy_view::recorded_values) && data.replay_frames_ && data.replay_index_ &&
        *data.replay_index_ >= 0 && size_t(*data.replay_index_) < data.replay_frames_->size())
    {
        const view::recorded_frame& frame = (*data.replay_frames_)[size_t(*data.replay_index_)];
        for (auto& [host, table] : data.items_)
            for (auto& [id, entry] : table)
            {
                if (entry->state == item::stale || entry->row == nullptr ||
                    rows.get_cell_count(entry->row) < 4)
                    continue;
                if (const auto found = frame.find(entry->id); found != frame.end())
                    set_cells(entry->row, found->second);
                else
                    for (int32_t i = 0; i < view::column_count; ++i)
                        rows.set_cell(entry->row, i + 1, "...", view::color_black);
            }
    }
}

} // namespace krel::monitoring
