#include "krel/socket/line_framer.h"

namespace krel::socket
{

line_framer::line_framer(std::string delimiter, size_t max_message_length)
    : delimiter_(std::move(delimiter)), max_message_length_(max_message_length)
{
}

void line_framer::set_delimiter(std::string delimiter)
{
    if (delimiter != delimiter_)
        scanned_ = 0;
    delimiter_ = std::move(delimiter);
}

void line_framer::clear()
{
    pending_.clear();
    pending_.shrink_to_fit();
    scanned_ = 0;
}

bool line_framer::feed(std::string_view bytes, std::vector<std::string>& out)
{
    if (delimiter_.empty())
    {
        if (!bytes.empty())
            out.emplace_back(bytes);
        return true;
    }
    pending_.append(bytes);
    size_t start = 0;
    for (size_t found = pending_.find(delimiter_, scanned_); found != std::string::npos;
         found = pending_.find(delimiter_, start))
    {
        const size_t length = found - start;
        const bool probe = length == 1 && pending_[start] == '?';
        if (!probe && (length > 0 || keep_empty_))
            out.push_back(pending_.substr(start, length));
        start = found + delimiter_.size();
    }
    pending_.erase(0, start);
    scanned_ = pending_.size() >= delimiter_.size() ? pending_.size() - delimiter_.size() + 1 : 0;
    if (pending_.size() > max_message_length_)
    {
        clear();
        return false;
    }
    return true;
}

} // namespace krel::socket
