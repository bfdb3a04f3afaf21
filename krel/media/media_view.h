#pragma once

#include "krel/media/media_system_module.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace krel::media
{

struct media_system_preferences;

// What the File Manager view keeps of its layout in the project.
struct media_view_preferences
{
    int32_t width = 1000;
    int32_t height = 800;
    bool hide_original_format = false;
    bool regroup_medias_by_base_name = false;
    int32_t view_mode = 0;
    bool preview_view_visible = true;
    bool task_view_visible = true;
    bool show_tasks_completed = false;
    int32_t sorting_property = 2; // a media property id
    bool ascending = true;
    std::vector<int32_t> user_playlists_prefered_order; // playlist ids

    // The <media_view_preferences> element.
    void write(std::ostream& os) const;
    void read(std::istream& is);
};

// One pane of the File Manager; three of them keep an element of their own
// in the project.
class media_sub_view
{
  public:
    virtual ~media_sub_view() = default;
    virtual void read(std::istream& is) {}
    virtual void write(std::ostream& os) const {}
    bool needs_refresh = false;
};

// A sub-view whose element carries nothing yet; it still takes its element
// (and anything inside it) off the stream so the next sub-view finds its own.
class media_sub_view_element : public media_sub_view
{
  public:
    explicit media_sub_view_element(std::string tag) : tag_(std::move(tag)) {}
    void read(std::istream& is) override;
    void write(std::ostream& os) const override;

  private:
    std::string tag_;
};

// The detail list: per playlist, the ids of its visible columns.
class media_view_detail : public media_sub_view_element
{
  public:
    static constexpr int32_t preferred_column = 18;
    media_view_detail() : media_sub_view_element("media_view_detail") {}
    std::map<int32_t, std::set<int32_t>> visible_columns;
};

class media_view_system_preferences : public media_sub_view
{
};

// The File Manager view module: its sub-views and its preferences. Its
// windows wait for the toolkit; the state it saves is here.
class media_view : public media_system_module
{
  public:
    media_view();

    media_view_preferences& get_view_preferences() { return preferences_; }
    void set_view_preferences(const media_view_preferences& preferences) { preferences_ = preferences; }
    const std::vector<std::unique_ptr<media_sub_view>>& get_sub_views() const { return sub_views_; }
    media_view_detail& get_detail_view() { return *detail_; }
    media_view_system_preferences& get_system_preferences_view() { return *system_preferences_; }

    // The media system's new preferences: the preferences pane refreshes;
    // when a preferred-media flag changed the detail pane shows or hides
    // the preferred column of every playlist.
    void set_system_preferences(const media_system_preferences& preferences, bool preferred_flags_changed);

    // The <media_view> element (written by the media system's writer).
    void write(std::ostream& os) const;
    void read(std::istream& is);

    void set_visible(bool visible) { visible_ = visible; }
    bool is_visible() const { return visible_; }

    // The program's way to its settings page of the media system; the view's
    // settings button asks for it.
    void set_open_settings(std::function<void()> open) { open_settings_ = std::move(open); }
    void open_settings() const
    {
        if (open_settings_)
            open_settings_();
    }

  private:
    media_view_preferences preferences_;
    std::vector<std::unique_ptr<media_sub_view>> sub_views_;
    media_view_detail* detail_ = nullptr;
    media_view_system_preferences* system_preferences_ = nullptr;
    bool visible_ = false;
    std::function<void()> open_settings_;
};

} // namespace krel::media
