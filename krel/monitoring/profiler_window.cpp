#include "krel/monitoring/profiler_window.h"

#include "krel/monitoring/profiler_network_manager.h"
#include "krel/monitoring/profiler_recorder.h"
#include "krel/monitoring/profiler_repository.h"
#include "krel/monitoring/repository_version.h"
#include "krel/system/atomic_file.h"
#include "krel/xml_utils.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace krel::monitoring::view
{

profiler_window::profiler_window(std::shared_ptr<profiler_network_manager> network)
    : network_(std::move(network)), recorder_(std::make_shared<profiler_recorder>())
{
    hierarchy_ = std::make_unique<hierarchy_view>(recorder_);
    plots_ = std::make_unique<plot_view>();
    if (network_)
    {
        header_token_ = network_->header_received.connect([this](const server_message_ptr& message)
                                                          { on_header_message(message); });
        frame_token_ = network_->frame_received.connect([this](const server_message_ptr& message)
                                                        { on_frame_message(message); });
        // Any thread may change the mesh; the widgets follow on the
        // user-interface thread.
        mesh_token_ = network_->get_mesh().changed_.connect([this] { servers_changed_.store(true); });
    }
}

profiler_window::~profiler_window()
{
    // No message reaches the window once the tokens are gone.
    header_token_.reset();
    frame_token_.reset();
    mesh_token_.reset();
}

void profiler_window::on_header_message(const server_message_ptr& message)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    hierarchy_->on_header_message(data_, *message, network_ ? network_->get_local_name() : std::string());
}

void profiler_window::on_frame_message(const server_message_ptr& message)
{
    {
        std::lock_guard<std::recursive_mutex> lock(data_.mutex_);
        auto& frames = data_.latest_frames_[message->host];
        auto& time = data_.latest_frame_times_[message->host];
        // The parts of one frame (same host and timestamp) add up; a new
        // frame replaces the last one.
        if (time != message->timestamp)
            frames.clear();
        time = message->timestamp;
        frames.insert(frames.end(), message->frame_profilers.begin(), message->frame_profilers.end());
        if (const auto table = data_.items_.find(message->host); table != data_.items_.end())
            for (const auto& record : message->frame_profilers)
            {
                const auto found = table->second.find(record->get_id());
                if (found != table->second.end() && found->second->state == hierarchy_item_metadata::listed)
                    plots_->update_source(record->get_id(), *record);
            }
    }
    if (network_ && message->host == network_->get_local_name())
        hierarchy_->set_flags(hierarchy_view::local_frame);
    plots_->set_flags(plot_view::data_changed);
}

bool profiler_window::save_network_settings(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::ostringstream text;
    text << "<profiler_network_manager>\n<network>\n";
    if (network_)
        network_->write_network_settings(text);
    text << "\n</network>\n</profiler_network_manager>\n";
    const std::string bytes = text.str();
    system::atomic_file file(path);
    return file.is_open() && file.write(bytes.data(), bytes.size()) && file.commit();
}

bool profiler_window::load_network_settings(const std::string& path)
{
    std::string network_element;
    bool found = false;
    {
        // Only the file is read under the lock: the mesh stops and joins its
        // receiver to take new settings, and the receiver may be waiting for
        // this lock to deliver a header message.
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return false;
        std::stringstream text;
        text << file.rdbuf();
        xml_reader reader(text);
        reader.read_element("profiler_network_manager",
                            [&]
                            {
                                reader.add_handler("network",
                                                   [&]
                                                   {
                                                       const auto start = text.tellg();
                                                       reader.read_children();
                                                       const auto end = text.tellg();
                                                       if (start >= 0 && end >= start)
                                                       {
                                                           network_element = text.str().substr(
                                                               size_t(start), size_t(end - start));
                                                           found = true;
                                                       }
                                                   });
                            });
    }
    if (!found || !network_)
        return false;
    std::istringstream element(network_element);
    network_->read_network_settings(element);
    return true;
}

void profiler_window::set_enabled(bool on)
{
    profiler_repository::instance()->get_active()->set_enabled(on);
    if (!on && recorder_->is_recording())
        recorder_->stop_recording();
}

bool profiler_window::open_recording(const std::string& path)
{
    // Outside mutex_: disabling joins the exchange's threads.
    repository_version* active = profiler_repository::instance()->get_active();
    if (active->is_enabled())
    {
        active->set_enabled(false);
        recorder_->stop_recording();
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::lock_guard<std::recursive_mutex> data_lock(data_.mutex_);
    data_.replay_header_ = std::make_unique<recording_header>();
    data_.replay_frames_ = std::make_unique<std::vector<recorded_frame>>();
    if (read_recording(path, *data_.replay_header_, *data_.replay_frames_))
    {
        data_.replay_index_ = 0;
        // Regions plotted already show the recording too.
        std::vector<uint32_t> plotted;
        {
            std::lock_guard<std::recursive_mutex> plot_lock(plots_->get_mutex());
            for (const auto& source : plots_->sources_)
                plotted.push_back(source.first);
        }
        for (uint32_t id : plotted)
            plots_->fill_from_recording(id, *data_.replay_frames_);
        show_recorded_frame();
        flags_.fetch_or(resume_enabled | controls_changed);
        hierarchy_->set_flags(hierarchy_view::synchronise_rows | hierarchy_view::rebuild_rows |
                              hierarchy_view::recorded_values);
        plots_->set_flags(plot_view::rebuild_area);
        return true;
    }
    data_.replay_header_.reset();
    data_.replay_frames_.reset();
    data_.replay_index_.reset();
    return false;
}

int64_t profiler_window::get_last_replay_index()
{
    std::lock_guard<std::recursive_mutex> data_lock(data_.mutex_);
    return data_.replay_header_ ? std::max<int64_t>(0, data_.replay_header_->frame_count_ - 1) : 0;
}

void profiler_window::set_replay_index(int64_t index)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::lock_guard<std::recursive_mutex> data_lock(data_.mutex_);
    if (!data_.is_replaying())
        return;
    data_.replay_index_ = int32_t(std::min(get_last_replay_index(), std::max<int64_t>(0, index)));
    flags_.fetch_or(controls_changed);
    show_recorded_frame();
}

void profiler_window::show_recorded_frame()
{
    std::lock_guard<std::recursive_mutex> data_lock(data_.mutex_);
    if (!data_.is_replaying() || !data_.replay_frames_)
        return;
    const size_t index = size_t(*data_.replay_index_);
    if (index >= data_.replay_frames_->size())
        return;
    const recorded_frame& frame = (*data_.replay_frames_)[index];
    for (const auto& [host, table] : data_.items_)
        for (const auto& [id, entry] : table)
        {
            const auto found = frame.find(id);
            plots_->set_source_values(id, found != frame.end() ? found->second : profiler());
        }
    {
        std::lock_guard<std::recursive_mutex> plot_lock(plots_->get_mutex());
        plots_->cursor_ = float(index);
    }
    hierarchy_->set_flags(hierarchy_view::recorded_values);
    plots_->set_flags(plot_view::data_changed);
}

void profiler_window::resume_live_preview()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::lock_guard<std::recursive_mutex> data_lock(data_.mutex_);
    data_.replay_header_.reset();
    data_.replay_frames_.reset();
    data_.replay_index_.reset();
    {
        std::lock_guard<std::recursive_mutex> plot_lock(plots_->get_mutex());
        plots_->sources_.clear();
    }
    plots_->set_flags(plot_view::data_changed | plot_view::rebuild_area);
    data_.items_.clear();
    flags_.fetch_or(resume_enabled | controls_changed);
    hierarchy_->set_flags(hierarchy_view::rebuild_rows);
}

void profiler_window::reset_hierarchy()
{
    std::lock_guard<std::recursive_mutex> data_lock(data_.mutex_);
    data_.items_.clear();
    data_.root_.reset();
    hierarchy_->set_flags(hierarchy_view::rebuild_rows);
}

void profiler_window::plot_unplot(uint32_t id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::lock_guard<std::recursive_mutex> data_lock(data_.mutex_);
    for (auto& [host, table] : data_.items_)
    {
        const auto found = table.find(id);
        if (found == table.end())
            continue;
        hierarchy_item_metadata& entry = *found->second;
        color line_color{};
        if (plots_->add_source(id, line_color))
        {
            entry.plot_color = line_color;
            entry.plotted = true;
            if (data_.is_replaying() && data_.replay_frames_)
            {
                plots_->fill_from_recording(id, *data_.replay_frames_);
                show_recorded_frame();
            }
        }
        else
        {
            entry.plot_color = color_black;
            entry.plotted = false;
            plots_->remove_source(id);
        }
        break;
    }
    hierarchy_->set_flags(hierarchy_view::plot_cells);
}

} // namespace krel::monitoring::view
