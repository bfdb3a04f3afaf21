#include "krel/gl/ui/kglui/bookmarks.h"

namespace krel::kglui
{

std::vector<bookmark>& file_dialog_bookmarks()
{
    static std::vector<bookmark> bookmarks;
    return bookmarks;
}

} // namespace krel::kglui
