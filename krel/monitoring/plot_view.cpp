#include "krel/monitoring/plot_view.h"

#include "krel/gl/gfx.h"
#include "krel/gl/gl_vertex_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace krel::monitoring::view
{

namespace
{

// The running average keeps nine tenths (the single-precision constant) of
// the old value.
constexpr double keep_factor = double(0.9f);

constexpr int32_t line_strip = 3; // GL_LINE_STRIP

} // namespace

const std::array<color, 13> plot_palette = {{
    {1.0, 0.0, 0.0, 1.0},
    {0.0, 1.0, 0.0, 1.0},
    {0.0, 0.0, 1.0, 1.0},
    {0.953, 0.765, 0.0, 1.0},
    {0.529, 0.337, 0.573, 1.0},
    {0.953, 0.518, 0.0, 1.0},
    {0.631, 0.792, 0.945, 1.0},
    {0.745, 0.0, 0.196, 1.0},
    {0.761, 0.698, 0.502, 1.0},
    {0.0, 0.533, 0.337, 1.0},
    {0.902, 0.561, 0.675, 1.0},
    {0.863, 0.827, 0.0, 1.0},
    {0.553, 0.714, 0.0, 1.0},
}};

void plot_series::take(double value)
{
    smoothed = started ? 0.1 * value + keep_factor * smoothed : value;
    min = std::min(min, value);
    max = std::max(max, value);
    started = true;
}

void plot_series::add(double value)
{
    if (ring.empty())
        return;
    index = uint32_t((index + 1) % ring.size());
    ring[index] = value;
    take(value);
}

plot_view::plot_view() = default;

bool plot_view::add_source(uint32_t id, color& line_color)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (sources_.count(id) != 0)
        return false;
    auto source = std::make_shared<plot_data_source>();
    source->line_color = &plot_palette[sources_.size() % plot_palette.size()];
    line_color = *source->line_color;
    sources_.emplace(id, std::move(source));
    set_flags(data_changed);
    return true;
}

void plot_view::remove_source(uint32_t id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    sources_.erase(id);
    set_flags(data_changed);
}

bool plot_view::has_source(uint32_t id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return sources_.count(id) != 0;
}

void plot_view::update_source(uint32_t id, const profiler& record)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto found = sources_.find(id);
    if (found == sources_.end())
        return;
    plot_data_source& source = *found->second;
    source.profiler = record;
    for (int32_t i = 0; i < column_count; ++i)
        source.series[size_t(i)].add(column_value(i, source.profiler));
}

void plot_view::fill_from_recording(uint32_t id, const std::vector<recorded_frame>& frames)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto found = sources_.find(id);
    if (found == sources_.end())
        return;
    plot_data_source& source = *found->second;
    for (auto& series : source.series)
        series.ring.resize(frames.size(), 0.0);
    for (size_t k = 0; k < frames.size(); ++k)
    {
        const auto recorded = frames[k].find(id);
        for (int32_t i = 0; i < column_count; ++i)
        {
            plot_series& series = source.series[size_t(i)];
            if (recorded == frames[k].end())
            {
                series.ring[k] = 0.0;
                continue;
            }
            const double value = column_value(i, recorded->second);
            series.ring[k] = value;
            series.take(value);
        }
    }
    // The oldest sample is drawn first: frame 0 after the newest, N - 1.
    for (auto& series : source.series)
        series.index = frames.empty() ? 0 : uint32_t(frames.size() - 1);
}

void plot_view::set_source_values(uint32_t id, const profiler& record)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (const auto found = sources_.find(id); found != sources_.end())
        found->second->profiler = record;
}

double plot_view::default_column_max(int32_t column)
{
    return column == 0 ? 1000.0 : column == 2 ? 50.0 : 100.0;
}

void plot_view::select_column(int32_t column)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    column_ = std::clamp(column, 0, column_count - 1);
    max_ = default_column_max(column_);
    set_flags(scale_changed | data_changed);
}

bool plot_view::set_max_from_text(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const double value = double(float(std::atof(text.c_str())));
    if (!(value > min_) || !std::isfinite(value) || std::fabs(max_ - value) <= 0.001)
        return false;
    max_ = value;
    set_flags(scale_changed | data_changed);
    return true;
}

std::vector<plot_view::axis_label> plot_view::axis_labels(int32_t label_height) const
{
    const int32_t n = std::max(1, axis_divisions_);
    std::vector<axis_label> labels;
    for (int32_t i = n; i >= 0; --i)
    {
        axis_label label;
        std::ostringstream text;
        text << min_ + (max_ - min_) / n * (n - i);
        label.text = text.str();
        label.is_top = i == 0;
        label.y = i == 0 ? 0 : i == n ? plot_size - label_height : i * plot_size / n - label_height / 2;
        labels.push_back(std::move(label));
    }
    return labels;
}

int32_t plot_view::replay_width(size_t frame_count)
{
    return int32_t(std::max<size_t>(size_t(replay_min_width), frame_count * size_t(replay_pixels_per_frame)));
}

void plot_view::draw(float x, float y, int32_t w, int32_t h, float alpha, bool replay)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    gl::GFX* gfx = gl::GFX::instance();
    gfx->set_color(0.0f, 0.0f, 0.0f, 1.0f);
    gfx->draw_filled_rect(x, y, float(w), float(h));

    gfx->set_line_width(1.0f);
    gfx->set_color(0.3f, 0.3f, 0.3f, alpha);
    const int32_t lines = std::max(1, grid_lines_);
    const int32_t spacing = h / lines;
    for (int32_t i = 1; i <= lines; ++i)
        gfx->draw_line(x, y + float(i * spacing), x + float(w), y + float(i * spacing));

    // A scale without height puts every line at the bottom.
    const double range = max_ - min_;
    std::vector<gl::gl_vertex_v2f> points;
    for (const auto& [id, source] : sources_)
    {
        const color& c = *source->line_color;
        gfx->set_color(float(c[0]), float(c[1]), float(c[2]), float(alpha * c[3]));
        const plot_series& series = source->series[size_t(std::clamp(column_, 0, column_count - 1))];
        const size_t length = series.ring.size();
        if (length == 0)
            continue;
        const int32_t step = w / int32_t(length);
        points.clear();
        for (size_t i = 0; i < length; ++i)
        {
            const double sample = series.ring[(series.index + 1 + i) % length];
            const double v = range > 0 ? std::clamp((sample - min_) / range, 0.0, 1.0) : 0.0;
            points.push_back({x + float(int32_t(i) * step), float(y + h - h * v)});
        }
        gfx->draw_vertex_array(points, line_strip);
    }
    if (replay && !sources_.empty())
    {
        const size_t length =
            sources_.begin()->second->series[size_t(std::clamp(column_, 0, column_count - 1))].ring.size();
        if (length > 0)
        {
            const float c = x + float(w / int32_t(length)) * cursor_;
            gfx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
            gfx->draw_line(c, y + float(h), c, y);
        }
    }
}

} // namespace krel::monitoring::view
