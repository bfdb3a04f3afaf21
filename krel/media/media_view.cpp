#include "krel/media/media_view.h"

#include "krel/media/media_system_preferences.h"
#include "krel/media/media_xml.h"

#include <istream>
#include <ostream>

namespace krel::media
{

namespace
{

constexpr const char* view_source = "krel/media/media_view_impl";
constexpr const char* preferences_source = "krel/media/media_view_preferences";

bool read_flag(std::istream& is)
{
    int32_t v = 0;
    is >> v;
    return v > 0;
}

template <typename T> void element(std::ostream& os, const char* tag, const T& value)
{
    os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}

} // namespace

void media_view_preferences::write(std::ostream& os) const
{
    os << "<media_view_preferences>\n";
    os << "<size>\n" << width << ' ' << height << "\n</size>\n";
    element(os, "hide_original_format", int(hide_original_format));
    element(os, "regroup_medias_by_base_name", int(regroup_medias_by_base_name));
    element(os, "view_mode", view_mode);
    element(os, "preview_view_visible", int(preview_view_visible));
    element(os, "task_view_visible", int(task_view_visible));
    element(os, "show_tasks_completed", int(show_tasks_completed));
    os << "<sorting_preferences>\n";
    element(os, "property_type", sorting_property);
    element(os, "ascending", int(ascending));
    os << "\n</sorting_preferences>\n";
    os << "<user_playlists_prefered_order>\n";
    for (const int32_t id : user_playlists_prefered_order)
        element(os, "playlist_id", id);
    os << "\n</user_playlists_prefered_order>\n";
    os << "\n</media_view_preferences>\n";
}

void media_view_preferences::read(std::istream& is)
{
    if (!xml::enter(is, "<media_view_preferences>"))
        return;
    const auto check = [&](const char* close) { xml::check_close(is, close, preferences_source, __LINE__); };
    const auto flag = [&](bool& destination, const char* close)
    {
        destination = read_flag(is);
        check(close);
    };
    std::string token = "<media_view_preferences>";
    while (!is.fail() && token != "</media_view_preferences>")
    {
        is >> token;
        if (token == "<size>")
        {
            is >> width >> height;
            check("</size>");
        }
        else if (token == "<hide_original_format>")
            flag(hide_original_format, "</hide_original_format>");
        else if (token == "<regroup_medias_by_base_name>")
            flag(regroup_medias_by_base_name, "</regroup_medias_by_base_name>");
        else if (token == "<view_mode>")
        {
            is >> view_mode;
            check("</view_mode>");
        }
        else if (token == "<preview_view_visible>")
            flag(preview_view_visible, "</preview_view_visible>");
        else if (token == "<task_view_visible>")
            flag(task_view_visible, "</task_view_visible>");
        else if (token == "<show_tasks_completed>")
            flag(show_tasks_completed, "</show_tasks_completed>");
        else if (token == "<sorting_preferences>")
        {
            while (!is.fail() && token != "</sorting_preferences>")
            {
                is >> token;
                if (token == "<property_type>")
                {
                    is >> sorting_property;
                    check("</property_type>");
                }
                else if (token == "<ascending>")
                    flag(ascending, "</ascending>");
            }
            token.clear();
        }
        else if (token == "<user_playlists_prefered_order>")
        {
            user_playlists_prefered_order.clear();
            while (!is.fail() && token != "</user_playlists_prefered_order>")
            {
                is >> token;
                if (token == "<playlist_id>")
                {
                    int32_t id = -1;
                    is >> id;
                    if (!is.fail())
                        user_playlists_prefered_order.push_back(id);
                    check("</playlist_id>");
                }
            }
            token.clear();
        }
    }
    report_assertion(token == "</media_view_preferences>", "token == \"</media_view_preferences>\"",
                     preferences_source, __LINE__);
}

void media_sub_view_element::write(std::ostream& os) const
{
    os << '<' << tag_ << ">\n</" << tag_ << ">\n";
}

void media_sub_view_element::read(std::istream& is)
{
    if (!xml::enter(is, xml::open_tag(tag_)))
        return;
    const std::string close = xml::close_tag(tag_);
    std::string token;
    while (!is.fail() && token != close)
        is >> token;
    report_assertion(token == close, ("token == \"" + close + "\"").c_str(), view_source, __LINE__);
}

media_view::media_view()
{
    // The panes in the order the view builds them; that is the order of
    // their elements in the project.
    auto system_preferences = std::make_unique<media_view_system_preferences>();
    system_preferences_ = system_preferences.get();
    auto detail = std::make_unique<media_view_detail>();
    detail_ = detail.get();
    sub_views_.push_back(std::move(system_preferences));
    sub_views_.push_back(std::move(detail));
    sub_views_.push_back(std::make_unique<media_sub_view_element>("media_view_playlist"));
    sub_views_.push_back(std::make_unique<media_sub_view_element>("media_view_thumbnail"));
}

void media_view::set_system_preferences(const media_system_preferences& preferences,
                                        bool preferred_flags_changed)
{
    system_preferences_->needs_refresh = true;
    if (!preferred_flags_changed)
        return;
    detail_->needs_refresh = true;
    for (auto& entry : detail_->visible_columns)
    {
        if (preferences.preferred_media)
            entry.second.insert(media_view_detail::preferred_column);
        else
            entry.second.erase(media_view_detail::preferred_column);
    }
}

void media_view::write(std::ostream& os) const
{
    os << "<media_view>\n<preferences>\n";
    preferences_.write(os);
    os << "\n</preferences>\n<sub_views>\n";
    for (const auto& sub_view : sub_views_)
        sub_view->write(os);
    os << "\n</sub_views>\n\n</media_view>\n";
}

void media_view::read(std::istream& is)
{
    if (!xml::enter(is, "<media_view>"))
        return;
    std::string token = "<media_view>";
    while (!is.fail() && token != "</media_view>")
    {
        is >> token;
        if (token == "<preferences>")
        {
            preferences_.read(is);
            xml::check_close(is, "</preferences>", view_source, __LINE__);
        }
        else if (token == "<sub_views>")
        {
            for (const auto& sub_view : sub_views_)
                sub_view->read(is);
            xml::check_close(is, "</sub_views>", view_source, __LINE__);
        }
    }
    report_assertion(token == "</media_view>", "token == \"</media_view>\"", view_source, __LINE__);
    for (const auto& sub_view : sub_views_)
        sub_view->needs_refresh = true;
}

} // namespace krel::media
