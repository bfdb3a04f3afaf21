#include "krel/product_version_info_impl.h"

#include "krel/krel_assert.h"
#include "krel/string_utils.h"

#include <nlohmann/json.hpp>

#include <regex>

namespace krel
{

namespace
{

product_version_info application_version;
bool application_version_set = false;

bool is_m_build_text(const std::string& text)
{
    static const std::regex m_build(R"(\d+M{1})");
    return std::regex_match(text, m_build);
}

// Reads a member that must be a JSON object; a member of another type is
// reported like every other member of the wrong type.
const nlohmann::json* object_member(const nlohmann::json& json, const std::string& key)
{
    try
    {
        if (!json.is_object())
            (void)json.at(key);
        const auto it = json.find(key);
        if (it == json.end())
            return nullptr;
        (void)it->get_ref<const nlohmann::json::object_t&>();
        return &*it;
    }
    catch (const std::exception& e)
    {
        report_assertion(false, "false", "krel/jsonable", 79,
                         "Exception caught while getting value for key '" + key + "' " + e.what());
        return nullptr;
    }
}

// Three-way comparison helper: -1, 0 or 1.
template <typename T>
int compare(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

void version_number::from_json(const nlohmann::json& json)
{
    read_int(json, "major", major);
    read_int(json, "minor", minor);
    read_int(json, "build", build);
}

void version_number::to_json(nlohmann::json& json) const
{
    json["major"] = major;
    json["minor"] = minor;
    json["build"] = build;
}

product_version_info::product_version_info(const std::string& name, const version_number& version, int32_t flags,
                                           const timing::date_time& build_date, const std::string& build_info)
    : name(string_utils::to_lower(name)), flags(flags), version(version), build_date(build_date),
      build_info(build_info)
{
}

std::string product_version_info::installer_name() const
{
    std::string text = name;
    if (version.minor % 2 == 0)
        text += "_beta";
    text += "_installer_v_" + std::to_string(version.major) + "_" + std::to_string(version.minor) + "_" +
            std::to_string(version.build);
    if (is_m_build())
        text += "M";
    if (!build_info.empty())
        text += "_" + build_info;
    text += is_lab() ? "_lab" : "_show";
    return text + ".exe";
}

std::string product_version_info::program_name() const
{
    std::string text = installer_name();
    const size_t separator = text.find_last_of("/\\");
    if (separator != std::string::npos)
        text.erase(0, separator + 1);
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos)
        text.erase(dot);
    const size_t installer = text.find("_installer");
    if (installer != std::string::npos)
        text.erase(installer, std::string("_installer").size());
    return text;
}

bool product_version_info::parse_build_name(product_version_info& record, const std::string& text)
{
    static const std::regex build_name(R"(.*_v_\d+_\d+_\d+.*)");
    static const std::regex number_part(R"(\d+_\d+_\d+M?)");
    static const std::regex info_part(R"(^_(.*)_(lab|show))");
    if (!std::regex_match(text, build_name))
        return false;
    std::smatch number;
    if (!std::regex_search(text, number, number_part))
        return false;
    const std::string prefix = number.prefix().str();
    const std::string suffix = number.suffix().str();

    int32_t flags = 0;
    if (suffix.find("_lab") != std::string::npos)
        flags |= flag_lab;
    std::string info;
    std::smatch info_match;
    if (std::regex_search(suffix, info_match, info_part))
    {
        report_assertion(info_match.size() == 3, "build_info_match.size() == 3", "krel/product_version_info_impl",
                         __LINE__);
        info = info_match[1].str();
    }

    std::string product = prefix;
    for (const char* marker : {"_beta_installer_", "_installer_", "_beta_v_", "_v_"})
    {
        const size_t at = prefix.find(marker);
        if (at != std::string::npos)
        {
            product = prefix.substr(0, at);
            break;
        }
    }

    const auto pieces = string_utils::split(number.str(), '_');
    if (pieces.size() != 3)
        return false;
    version_number version(string_utils::to_int(pieces[0]), string_utils::to_int(pieces[1]), 0);
    if (is_m_build_text(pieces[2]))
    {
        flags |= flag_m;
        version.build = string_utils::to_int(pieces[2].substr(0, pieces[2].size() - 1));
    }
    else
        version.build = string_utils::to_int(pieces[2]);
    record = product_version_info(product, version, flags, timing::date_time(), info);
    return true;
}

const std::string& product_version_info::get_application_name()
{
    const std::string& name = application_version.name;
    report_assertion(!name.empty(), "! name.empty( )", "krel/product_version_info_impl", __LINE__,
                     "get_application_name( ) was called before the application version was set!");
    return name;
}

bool product_version_info::is_same_line(const product_version_info& other) const
{
    if (name != other.name || is_lab() != other.is_lab())
        return false;
    if (version.minor % 2 != 0 || other.version.minor % 2 != 0)
        return version.major == other.version.major;
    return true;
}

bool product_version_info::operator<(const product_version_info& other) const
{
    int c = compare(name, other.name);
    if (c == 0)
        c = compare(version.major, other.version.major);
    if (c == 0)
        c = compare(version.minor, other.version.minor);
    if (c == 0)
        c = compare(version.build, other.version.build);
    if (c == 0)
        c = compare(build_date, other.build_date);
    if (c == 0)
        c = compare(is_m_build(), other.is_m_build());
    if (c == 0)
        c = compare(is_lab(), other.is_lab());
    if (c == 0)
        c = compare(build_info, other.build_info);
    return c < 0;
}

bool product_version_info::is_newer_than(const product_version_info& other) const
{
    return is_same_line(other) && other < *this;
}

void product_version_info::from_json(const nlohmann::json& json)
{
    read_member(json, "product_name", name);
    read_int(json, "flags", flags);
    if (const nlohmann::json* v = object_member(json, "version"))
        version.from_json(*v);
    if (json.is_object() && json.contains("build_date"))
        build_date.from_json(json["build_date"]);
    read_member(json, "build_info", build_info);
}

void product_version_info::to_json(nlohmann::json& json) const
{
    json["product_name"] = name;
    json["flags"] = flags;
    nlohmann::json v;
    version.to_json(v);
    json["version"] = v;
    if (!(build_date == timing::date_time()))
    {
        nlohmann::json date;
        build_date.to_json(date);
        json["build_date"] = date;
    }
    if (!build_info.empty())
        json["build_info"] = build_info;
}

void set_application_version(const std::string& name, int32_t major, int32_t minor, const std::string& build,
                             int32_t product_code, const timing::date_time& build_date)
{
    if (application_version_set)
        return;
    application_version_set = true;
    int32_t flags = 0;
    std::string number = build;
    if (is_m_build_text(build))
    {
        flags |= product_version_info::flag_m;
        number.pop_back();
    }
    if (product_code == lab_product_code)
        flags |= product_version_info::flag_lab;
    application_version =
        product_version_info(name, version_number(major, minor, string_utils::to_int(number)), flags, build_date, "");
}

const product_version_info& get_application_version()
{
    return application_version;
}

} // namespace krel
