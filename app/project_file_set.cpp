#include "app/project_file_set.h"

#include "app/orvane_data.h"
#include "krel/log_stream.h"
#include "krel/system/atomic_file.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace krel
{
namespace
{
namespace fs = std::filesystem;

constexpr const char* set_open = "<save_set>\n";
constexpr const char* set_close = "\n</save_set>\n";
// The mark lies near a file's start (the document) or at its end (the side
// files); this much of each is read.
constexpr size_t mark_window = 4096;

std::string read_range(const std::string& path, bool tail, size_t size)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    if (tail)
    {
        in.seekg(0, std::ios::end);
        const std::streamoff length = in.tellg();
        in.seekg(length > std::streamoff(size) ? length - std::streamoff(size) : 0);
    }
    std::string text(size, '\0');
    in.read(text.data(), std::streamsize(size));
    text.resize(size_t(in.gcount()));
    return text;
}

std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string without_carriage_returns(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::string mark_in(const std::string& text)
{
    const size_t open = text.rfind(set_open);
    if (open == std::string::npos)
        return {};
    const size_t start = open + std::char_traits<char>::length(set_open);
    const size_t end = text.find('\n', start);
    if (end == std::string::npos || text.compare(end, std::char_traits<char>::length(set_close), set_close) != 0)
        return {};
    return text.substr(start, end - start);
}

bool is_regular_file(const std::string& path)
{
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// The head and tail of a file are enough to tell a whole document from a
// cut one without reading tens of megabytes.
bool is_whole_project_file(const std::string& path)
{
    const std::string magic = project_magic;
    const std::string ends = without_carriage_returns(read_range(path, false, magic.size() + 2)) + "\n" +
                             without_carriage_returns(read_range(path, true, 256));
    return whole_project_error(ends).empty();
}

bool is_backup_name(const std::string& name)
{
    return name.size() == 4 && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); });
}

std::string put_in_place(const std::string& from, const std::string& to)
{
    return system::replace_file(from, to) == system::replace_result::replaced ? to : std::string();
}

bool same_bytes(const std::string& a, const std::string& b)
{
    std::error_code ignored;
    if (fs::file_size(a, ignored) != fs::file_size(b, ignored))
        return false;
    return read_whole(a) == read_whole(b);
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat first{};
    struct stat second{};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string local_stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

} // namespace

std::string extension_of(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot);
}

std::string base_of(const std::string& path)
{
    return path.substr(0, path.size() - extension_of(path).size());
}

std::string make_save_set(save_kind kind)
{
    static std::mt19937 generator{std::random_device{}()};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    char random[16] = {};
    std::snprintf(random, sizeof random, "%08x", unsigned(generator()));
    return std::string(stamp) + "-" + random + (kind == save_kind::autosave ? " autosave" : " save");
}

std::string save_set_element(const std::string& set)
{
    return set_open + set + set_close;
}

std::string read_save_set(const std::string& path)
{
    if (!is_regular_file(path))
        return {};
    std::string mark = mark_in(read_range(path, true, mark_window));
    return mark.empty() ? mark_in(read_range(path, false, mark_window)) : mark;
}

bool is_autosave_set(const std::string& set)
{
    const std::string kind = " autosave";
    return set.size() > kind.size() && set.compare(set.size() - kind.size(), kind.size(), kind) == 0;
}

std::string without_save_set(const std::string& text)
{
    const size_t open = text.rfind(set_open);
    if (open == std::string::npos || mark_in(text.substr(open)).empty())
        return text;
    const size_t end = text.find('\n', open + std::char_traits<char>::length(set_open));
    return end + std::char_traits<char>::length(set_close) == text.size() ? text.substr(0, open) : text;
}

std::string whole_project_error(const std::string& text)
{
    const std::string magic = project_magic;
    const std::string tail = "</data>\n" + magic;
    const size_t end = text.find_last_not_of(" \t\n");
    if (text.rfind(magic + "\n", 0) != 0)
        return "does not start with the project magic line";
    if (end == std::string::npos || end + 1 < tail.size() || text.compare(end + 1 - tail.size(), tail.size(), tail) != 0)
        return "does not end with \"</data>\" and the project magic";
    return {};
}

void recover_interrupted_save(const std::string& path)
{
    if (extension_of(path) != ".ovd")
        return;
    const std::string base = base_of(path);
    const std::string folder = fs::path(path).parent_path().string();
    if (!fs::exists(path))
    {
        const std::string temporary = base + ".tmp.ovd";
        if (is_regular_file(temporary) && is_whole_project_file(temporary) && !put_in_place(temporary, path).empty())
            log_stream::warning() << "Orvane_model - the project file " << path
                                  << " was missing after an interrupted save: the complete " << temporary
                                  << " was put in its place.";
        else
        {
            std::string backup;
            fs::file_time_type newest;
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, ignored))
            {
                const std::string candidate = entry.path().string();
                if (!is_backup_name(entry.path().filename().string()) || !is_regular_file(candidate) ||
                    !is_whole_project_file(candidate))
                    continue;
                const fs::file_time_type written = fs::last_write_time(candidate, ignored);
                if (backup.empty() || written > newest)
                {
                    backup = candidate;
                    newest = written;
                }
            }
            if (!backup.empty() && !put_in_place(backup, path).empty())
                log_stream::warning() << "Orvane_model - the project file " << path
                                      << " was missing after an interrupted save: its backup " << backup
                                      << " was put in its place.";
        }
    }
    const std::string set = read_save_set(path);
    if (set.empty())
        return;
    for (const char* side : {".uuc", ".io"})
    {
        const std::string temporary = base + ".tmp" + side;
        const std::string final_path = base + side;
        if (read_save_set(temporary) != set || read_save_set(final_path) == set)
            continue;
        if (!put_in_place(temporary, final_path).empty())
            log_stream::warning() << "Orvane_model - the interrupted save of " << path << " was completed: "
                                  << temporary << " was put in place of " << final_path << ".";
    }
    // A backup that is only a second name of a file in place holds nothing
    // of its own.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, ignored))
    {
        const std::string candidate = entry.path().string();
        if (!is_backup_name(entry.path().filename().string()))
            continue;
        for (const char* extension : {".ovd", ".uuc", ".io"})
            if (same_file(candidate, base + extension))
            {
                fs::remove(candidate, ignored);
                break;
            }
    }
}

std::optional<std::string> dated_set_stem(const std::string& name)
{
    // The stem, "_", 8 digits, "_", 6 digits.
    constexpr size_t suffix = 16;
    if (name.size() < suffix || name[name.size() - suffix] != '_' || name[name.size() - 7] != '_')
        return std::nullopt;
    for (size_t at = name.size() - suffix + 1; at < name.size(); ++at)
        if (at != name.size() - 7 && !std::isdigit(static_cast<unsigned char>(name[at])))
            return std::nullopt;
    return name.substr(0, name.size() - suffix);
}

void prune_autosaves(const std::string& folder, const std::string& stem, size_t keep)
{
    std::vector<std::string> bases;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
    {
        const fs::path& file = entry.path();
        if (file.extension() != ".ovd" || dated_set_stem(file.stem().string()) != stem)
            continue;
        if (is_autosave_set(read_save_set(file.string())))
            bases.push_back((file.parent_path() / file.stem()).string());
    }
    if (bases.size() <= keep)
        return;
    // The date and time in the names sort as they were written.
    std::sort(bases.begin(), bases.end(), std::greater<>());
    for (size_t n = keep; n < bases.size(); ++n)
        for (const char* extension : {".ovd", ".uuc", ".io"})
            if (is_autosave_set(read_save_set(bases[n] + extension)))
                fs::remove(bases[n] + extension, ignored);
}

std::string keep_project_aside(const std::string& path, const std::string& reason)
{
    if (!is_regular_file(path))
        return {};
    const std::string extension = extension_of(path);
    const std::string base = base_of(path);
    const fs::path folder = fs::path(path).parent_path();
    const std::string prefix = fs::path(base).filename().string() + "." + reason + "-";
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ignored))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && extension_of(name) == extension && is_regular_file(entry.path().string()) &&
            same_bytes(entry.path().string(), path))
            return entry.path().string();
    }
    const std::string stamp = local_stamp();
    int attempt = 0;
    const std::string kept = system::keep_aside(path, false, [&] {
        const int n = attempt++;
        return prefix + stamp + (n == 0 ? std::string() : "-" + std::to_string(n)) + extension;
    });
    if (kept.empty())
        return kept;
    const std::string kept_base = base_of(kept);
    for (const char* side : {".uuc", ".io"})
        if (is_regular_file(base + side))
        {
            const std::string name = fs::path(kept_base + side).filename().string();
            bool tried = false;
            // One name only: a taken one is never replaced.
            system::keep_aside(base + side, false, [&] { return std::exchange(tried, true) ? std::string() : name; });
        }
    return kept;
}

bool is_newer_version(const std::string& file_version, const std::string& own_version)
{
    const auto numbers = [](const std::string& text)
    {
        std::vector<long long> parts;
        const size_t start = text.find_last_of(' ');
        std::istringstream words(text.substr(start == std::string::npos ? 0 : start + 1));
        std::string part;
        while (std::getline(words, part, '.'))
        {
            if (part.empty() || part.size() > 12 ||
                !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); }))
                return std::vector<long long>{};
            parts.push_back(std::stoll(part));
        }
        return parts;
    };
    std::vector<long long> file = numbers(file_version);
    std::vector<long long> own = numbers(own_version);
    if (file.empty() || own.empty())
        return false;
    const size_t size = std::max(file.size(), own.size());
    file.resize(size, 0);
    own.resize(size, 0);
    return file > own;
}

} // namespace krel
