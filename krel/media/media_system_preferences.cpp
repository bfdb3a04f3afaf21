#include "krel/media/media_system_preferences.h"

#include "krel/config_singleton_impl.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/string_utils.h"
#include "krel/xml_utils.h"

#include <istream>
#include <ostream>
#include <string>

namespace krel::media
{

namespace
{

constexpr const char* source_file = "krel/media/media_system_preferences_impl";

// The tag constants; the reader's reports name them.
const std::string node_tag = "media_system_preferences";
const std::string md_tag = "monitored_directory";
const std::string ibd_tag = "import_base_directory";
const std::string pid_tag = "prefered_import_directory";
const std::string td_tag = "tmp_directory";
const std::string ise_tag = "image_sequence_enabled";
const std::string plm_tag = "prefer_latest_media";
const std::string pm_tag = "preferred_media";
const std::string pps_tag = "preferred_pattern";
const std::string nal3dm_tag = "no_auto_load_3d_models";
const std::string al3dm_tag = "auto_load_3d_models";
const std::string ac_tag = "auto_convert";
const std::string flc_tag = "force_legacy_conversion";
const std::string mpc_tag = "mp4_pre_convert";
const std::string ad_tag = "auto_delete";
const std::string cp_tag = "conversion_parameters";
const std::string soi_tag = "split_obj_id";
const std::string wfp_tag = "watch_folder_parameters";

std::string open(const std::string& tag)
{
    return "<" + tag + ">";
}
std::string close(const std::string& tag)
{
    return "</" + tag + ">";
}

template <typename T> void element(std::ostream& os, const std::string& tag, const T& value)
{
    os << '<' << tag << ">\n" << value << "\n</" << tag << ">\n";
}
void element(std::ostream& os, const std::string& tag, bool value)
{
    os << '<' << tag << ">\n" << (value ? 1 : 0) << "\n</" << tag << ">\n";
}

void check(std::istream& is, const std::string& tag, const char* condition)
{
    std::string token;
    is >> token;
    report_assertion(token == close(tag), condition, source_file, __LINE__);
}

// A flag is a number, set when greater than 0.
bool read_flag(std::istream& is)
{
    int32_t v = 0;
    is >> v;
    return v > 0;
}

std::string escape(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '\n')
            out += "&#xA;";
        else
            out += c;
    }
    return out;
}

// Whole lines, or nothing once the stream has failed.
bool next_line(std::istream& is, std::string& line)
{
    if (!std::getline(is, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace

void watch_folder_parameters::write(std::ostream& os) const
{
    os << "<conflict_preference>\n" << conflict_preference << "\n</conflict_preference>\n";
    os << "<watch_frequency>\n" << watch_frequency << "\n</watch_frequency>\n";
    os << "<watch_pause>\n" << (watch_pause ? 1 : 0) << "\n</watch_pause>\n";
    os << "<watch_directory>\n" << escape(watch_directory) << "\n</watch_directory>\n";
    os << "<selected_playlist>\n" << selected_playlist << "\n</selected_playlist>\n";
}

void watch_folder_parameters::read(std::istream& is)
{
    xml_reader reader(is);
    reader.read_element(wfp_tag,
                        [&]
                        {
                            reader.add_checked_int_handler("conflict_preference", conflict_preference);
                            reader.add_enum_handler("watch_frequency", watch_frequency);
                            reader.add_bool_handler("watch_pause", watch_pause);
                            reader.add_value_handler("watch_directory", watch_directory);
                            reader.add_enum_handler("selected_playlist", selected_playlist);
                        });
}

void media_system_preferences::write(std::ostream& os) const
{
    os << open(node_tag) << "\n";
    element(os, ibd_tag, import_base_directory);
    for (const auto& [kind, id] : prefered_import_directory)
        os << open(pid_tag) << "\n" << kind << ' ' << id << "\n" << close(pid_tag) << "\n";
    element(os, td_tag, tmp_directory);
    element(os, ise_tag, image_sequence_enabled);
    element(os, plm_tag, prefer_latest_media);
    element(os, pm_tag, preferred_media);
    element(os, al3dm_tag, auto_load_3d_models);
    element(os, ac_tag, auto_convert);
    element(os, flc_tag, force_legacy_conversion);
    element(os, ad_tag, auto_delete);
    element(os, soi_tag, split_obj_id);
    os << open(cp_tag) << "\n";
    conversion_parameters.write(os);
    os << "\n" << close(cp_tag) << "\n";
    os << open(wfp_tag) << "\n" << open(wfp_tag) << "\n";
    watch_folder.write(os);
    os << close(wfp_tag) << "\n\n" << close(wfp_tag) << "\n";
    element(os, pps_tag, preferred_pattern);
    if (!ip_addr_ex.empty())
    {
        os << "<ip_addr_ex>\n" << uint64_t(ip_addr_ex.size());
        for (const std::string& address : ip_addr_ex)
            os << "\n" << address;
        os << "\n</ip_addr_ex>\n";
    }
    os << close(node_tag) << "\n";
}

void media_system_preferences::read(std::istream& is)
{
    if (is.fail())
        return;
    const std::istream::pos_type position = is.tellg();
    std::string token;
    is >> token;
    if (token != open(node_tag))
    {
        is.clear();
        is.seekg(position);
        return;
    }
    prefered_import_directory.clear();
    ip_addr_ex.clear();
    while (!is.fail() && token != close(node_tag))
    {
        is >> token;
        if (token == open(md_tag))
        {
            uint32_t discarded = 0;
            is >> discarded;
            check(is, md_tag, "token == get_close_tag( md_tag )");
        }
        else if (token == open(ibd_tag))
        {
            is >> import_base_directory;
            check(is, ibd_tag, "token == get_close_tag( ibd_tag )");
        }
        else if (token == open(pid_tag))
        {
            int32_t kind = 0;
            uint32_t id = 0;
            is >> kind >> id;
            if (!is.fail())
                prefered_import_directory[kind] = id;
            check(is, pid_tag, "token == get_close_tag( pid_tag )");
        }
        else if (token == open(td_tag))
        {
            is >> tmp_directory;
            check(is, td_tag, "token == get_close_tag( td_tag )");
        }
        else if (token == open(ise_tag))
        {
            image_sequence_enabled = read_flag(is);
            check(is, ise_tag, "token == get_close_tag( ise_tag )");
        }
        else if (token == open(plm_tag))
        {
            prefer_latest_media = read_flag(is);
            check(is, plm_tag, "token == get_close_tag( plm_tag )");
        }
        else if (token == open(pm_tag))
        {
            preferred_media = read_flag(is);
            check(is, pm_tag, "token == get_close_tag( pm_tag )");
        }
        else if (token == open(pps_tag))
        {
            // Line-valued, so a pattern holding blanks reads back whole; the
            // written form is unchanged ("<preferred_pattern>\n_v\n...").
            preferred_pattern = string_utils::read_until_close_tag(is, close(pps_tag));
        }
        else if (token == open(nal3dm_tag))
        {
            int32_t v = 0;
            is >> v;
            auto_load_3d_models = v == 0;
            check(is, nal3dm_tag, "token == get_close_tag( nal3dm_tag )");
        }
        else if (token == open(al3dm_tag))
        {
            auto_load_3d_models = read_flag(is);
            check(is, al3dm_tag, "token == get_close_tag( al3dm_tag )");
        }
        else if (token == open(ac_tag))
        {
            auto_convert = read_flag(is);
            check(is, ac_tag, "token == get_close_tag( ac_tag )");
        }
        else if (token == open(flc_tag))
        {
            force_legacy_conversion = read_flag(is);
            check(is, flc_tag, "token == get_close_tag( flc_tag )");
        }
        else if (token == open(mpc_tag))
        {
            mp4_pre_convert = read_flag(is);
            check(is, mpc_tag, "token == get_close_tag( mpc_tag )");
        }
        else if (token == open(ad_tag))
        {
            auto_delete = read_flag(is);
            check(is, ad_tag, "token == get_close_tag( ad_tag )");
        }
        else if (token == open(cp_tag))
        {
            conversion_parameters.read(is);
            check(is, cp_tag, "token == get_close_tag( cp_tag )");
        }
        else if (token == open(soi_tag))
        {
            is >> split_obj_id;
            check(is, soi_tag, "token == get_close_tag( soi_tag )");
        }
        else if (token == open(wfp_tag))
        {
            watch_folder.read(is);
            check(is, wfp_tag, "token == get_close_tag( wfp_tag )");
        }
        else if (token == "<ip_addr_ex>")
        {
            // Addresses are collected line by line as they come; the count is
            // never used to size anything, and a stream that ends early ends
            // the list.
            uint64_t count = 0;
            is >> count;
            std::string line;
            bool closed = false;
            for (uint64_t read = 0; read < count && next_line(is, line);)
            {
                if (line.empty())
                    continue;
                if (line == "</ip_addr_ex>")
                {
                    closed = true; // a short list
                    break;
                }
                ip_addr_ex.push_back(line);
                ++read;
            }
            std::string close_token = closed ? line : std::string();
            if (!closed)
                is >> close_token;
            report_assertion(close_token == "</ip_addr_ex>", "token == \"</ip_addr_ex>\"", source_file,
                             __LINE__);
        }
    }
    report_assertion(token == close(node_tag), "token == get_close_tag( node_tag )", source_file, __LINE__);
}

bool media_system_preferences::set_preferred_pattern(const std::string& text)
{
    if (text.empty())
    {
        log_stream::error() << "Preferred Pattern cannot be empty.";
        return false;
    }
    static const std::string special = "!@#$%^&*?<>:;'`\t\n\r/\\|";
    if (text.find_first_of(special) != std::string::npos)
    {
        log_stream::error() << "Special Characters are not allowed as Preferred Pattern : " << text;
        return false;
    }
    preferred_pattern = text;
    return true;
}

conversion_params& media_system_preferences::get_conversion_params()
{
    conversion_parameters.video_encoding.max_performance =
        config_singleton::instance()->get_p2p_convert_perf();
    return conversion_parameters;
}

int32_t media_system_preferences::get_preferred_import_directory(int32_t kind) const
{
    const auto it = prefered_import_directory.find(kind);
    return it == prefered_import_directory.end() ? -1 : int32_t(it->second);
}

std::vector<std::string> media_system_preferences::get_excluded_addresses() const
{
    std::vector<std::string> all = ip_addr_ex;
    all.insert(all.end(), extra_excluded_addresses.begin(), extra_excluded_addresses.end());
    return all;
}

} // namespace krel::media
