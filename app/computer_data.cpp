#include "app/computer_data.h"

#include "krel/krel_assert.h"

#include <cmath>
#include <istream>
#include <sstream>

namespace krel
{
namespace
{
void expect(std::istream& is, const char* close)
{
    std::string token;
    is >> token;
    const std::string condition = std::string("token == \"") + close + "\"";
    report_assertion(token == close, condition.c_str(), __FILE__, __LINE__);
}

template <typename T> void read_value(std::istream& is, T& value, const char* close)
{
    is >> value;
    if (!is)
    {
        // A value that is not a number: the closing tag is still looked for.
        is.clear();
        value = T{};
    }
    expect(is, close);
}

// The next line with text on it (the rest of the current one first).
std::string next_line(std::istream& is)
{
    std::string line;
    while (std::getline(is, line))
    {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        const size_t last = line.find_last_not_of(" \t\r");
        return line.substr(first, last - first + 1);
    }
    return {};
}
} // namespace

std::string computer_data::write(const std::string& host_name, bool with_fps_statistics) const
{
    std::ostringstream os;
    os << message_type << "\n";
    os << "<computer_data>\n<host_name>\n" << host_name << "\n</host_name> ";
    auto field = [&os](const char* tag, auto value) { os << "<" << tag << "> " << value << " </" << tag << "> "; };
    field("cpu_usage", cpu_usage);
    field("memory_usage", memory_usage);
    field("process_memory_usage", process_memory_usage);
    field("vram_usage", vram_usage);
    field("vrec_usage", vrec_usage);
    field("disk_usage", disk_usage);
    field("disk_bw", disk_bw);
    field("gpu_usage", gpu_usage);
    field("gpu_temperature", gpu_temperature);
    os << "<gsync> " << (gsync ? 1 : 0) << " " << gsync_rate << " </gsync> ";
    field("net", std::isfinite(net) ? net : 0.0);
    field("fps", fps);
    field("task", task);
    field("status", status);
    os << "\n<version>\n" << version << "\n</version>";
    if (master)
        os << "\n<master/>";
    if (with_fps_statistics)
        os << "\n<fmi> " << fmi << " </fmi> " << "\n<fma> " << fma << " </fma> ";
    os << "\n</computer_data>\n";
    return os.str();
}

void computer_data::read(std::istream& is, std::string& host_name)
{
    *this = computer_data{};
    std::string token;
    bool closed = false;
    while (is >> token)
    {
        if (token == "</computer_data>")
        {
            closed = true;
            break;
        }
        if (token == "<host_name>")
        {
            host_name = next_line(is);
            if (host_name == "</host_name>")
                host_name.clear();
            else
                expect(is, "</host_name>");
        }
        else if (token == "<cpu_usage>")
            read_value(is, cpu_usage, "</cpu_usage>");
        else if (token == "<memory_usage>")
            read_value(is, memory_usage, "</memory_usage>");
        else if (token == "<process_memory_usage>")
            read_value(is, process_memory_usage, "</process_memory_usage>");
        else if (token == "<vram_usage>")
            read_value(is, vram_usage, "</vram_usage>");
        else if (token == "<vrec_usage>")
            read_value(is, vrec_usage, "</vrec_usage>");
        else if (token == "<disk_usage>")
            read_value(is, disk_usage, "</disk_usage>");
        else if (token == "<disk_bw>")
            read_value(is, disk_bw, "</disk_bw>");
        else if (token == "<gpu_usage>")
            read_value(is, gpu_usage, "</gpu_usage>");
        else if (token == "<gpu_temperature>")
            read_value(is, gpu_temperature, "</gpu_temperature>");
        else if (token == "<gsync>")
        {
            int flag = 0;
            if (!(is >> flag))
                is.clear();
            gsync = flag != 0;
            read_value(is, gsync_rate, "</gsync>");
        }
        else if (token == "<net>")
            read_value(is, net, "</net>");
        else if (token == "<fps>")
            read_value(is, fps, "</fps>");
        else if (token == "<task>")
            read_value(is, task, "</task>");
        else if (token == "<status>")
            read_value(is, status, "</status>");
        else if (token == "<fmi>")
            read_value(is, fmi, "</fmi>");
        else if (token == "<fma>")
            read_value(is, fma, "</fma>");
        else if (token == "<version>")
        {
            const std::string line = next_line(is);
            if (line != "</version>")
            {
                version = line;
                expect(is, "</version>");
            }
        }
        else if (token == "<master/>")
            master = true;
    }
    report_assertion(closed, "token == \"</computer_data>\"", __FILE__, __LINE__);
}
} // namespace krel
