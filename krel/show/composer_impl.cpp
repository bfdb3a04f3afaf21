#include "krel/show/composer_impl.h"

#include "krel/log_stream.h"
#include "krel/xml_token_reader.h"

#include <istream>
#include <ostream>

namespace krel::show
{

namespace
{

constexpr const char* source_file = "krel/show/composer_impl";

bool read_layer_parameters(xml_token_reader& reader, layer_parameters& entry)
{
    if (!reader.open("<layer_parameters>"))
        return false;
    while (reader.inside("</layer_parameters>"))
    {
        reader.next();
        const std::string& token = reader.token();
        if (token == "<id>")
            reader.read_element(entry.id, "</id>");
        else if (token == "<blend_mode>")
            reader.read_element(entry.blend_mode, "</blend_mode>");
        else if (token == "<alpha>")
            reader.read_element(entry.alpha, "</alpha>");
    }
    reader.check("</layer_parameters>");
    return true;
}

// Brings the list to the declared size: entries leave from the front,
// default ones join at the back. The size is bounded first, so a broken
// count can neither loop on an empty list nor fill the memory.
void resize_sources(std::vector<layer_parameters>& sources, int64_t declared)
{
    int64_t size = declared;
    if (size < 0)
    {
        log_stream::warning("composer")
            << "composer : negative number of sources (" << declared << ") read as 0.";
        size = 0;
    }
    else if (size > max_composer_sources)
    {
        log_stream::warning("composer")
            << "composer : number of sources " << declared << " capped at " << max_composer_sources << ".";
        size = max_composer_sources;
    }
    const size_t n = static_cast<size_t>(size);
    if (sources.size() > n)
        sources.erase(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(sources.size() - n));
    while (sources.size() < n)
        sources.push_back(layer_parameters{});
}

} // namespace

void write_composer(std::ostream& os, const composer_settings& settings)
{
    os << "<composer>\n<source_ids_size>\n" << settings.sources.size() << "\n</source_ids_size>\n";
    for (const layer_parameters& source : settings.sources)
        os << "<composer_source_iter_v2>\n<layer_parameters>\n<id> " << source.id << " </id>\n<blend_mode> "
           << source.blend_mode << " </blend_mode>\n<alpha> " << source.alpha
           << " </alpha>\n</layer_parameters>\n\n</composer_source_iter_v2>\n";
    os << "<use_source_alpha> " << (settings.use_source_alpha ? 1 : 0) << " </use_source_alpha>\n"
       << "<use_custom_resolution> " << (settings.use_custom_resolution ? 1 : 0)
       << " </use_custom_resolution>\n"
       << "<width> " << settings.width << " </width>\n"
       << "<height> " << settings.height << " </height>\n"
       << "</composer>\n";
}

bool read_layer_parameters(std::istream& is, layer_parameters& entry)
{
    xml_token_reader reader(is, source_file);
    return read_layer_parameters(reader, entry);
}

bool read_composer(std::istream& is, composer_settings& settings)
{
    xml_token_reader reader(is, source_file);
    if (!reader.open("<composer>"))
        return false;
    int64_t declared = -1;
    size_t position = 0;
    while (reader.inside("</composer>"))
    {
        reader.next();
        const std::string token = reader.token();
        if (token == "<source_ids_size>")
        {
            int32_t size = 0;
            if (reader.read(size))
            {
                declared = size;
                resize_sources(settings.sources, declared);
            }
            reader.expect("</source_ids_size>");
        }
        else if (token == "<composer_source_iter>")
        {
            if (position < settings.sources.size())
            {
                reader.read(settings.sources[position].id);
                ++position;
            }
            reader.expect("</composer_source_iter>");
        }
        else if (token == "<composer_source_iter_v2>")
        {
            if (position < settings.sources.size())
            {
                read_layer_parameters(reader, settings.sources[position]);
                ++position;
            }
            reader.expect("</composer_source_iter_v2>");
        }
        else if (token == "<use_source_alpha>")
        {
            reader.read_flag(settings.use_source_alpha);
            reader.expect("</use_source_alpha>");
        }
        else if (token == "<use_custom_resolution>")
        {
            reader.read_flag(settings.use_custom_resolution);
            reader.expect("</use_custom_resolution>");
        }
        else if (token == "<width>")
            reader.read_element(settings.width, "</width>");
        else if (token == "<height>")
            reader.read_element(settings.height, "</height>");
    }
    reader.report(static_cast<int64_t>(position) == declared, "iter == source_ids_size");
    reader.check("</composer>");
    return true;
}

} // namespace krel::show
