#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

namespace krel::media
{

class media;
class media_library;

// A named set of lower-cased media names. System playlists (ids 0 to 15)
// are kept equal to the items their rule accepts; user playlists (ids 10000
// and up) hold what the user put in them.
class media_playlist
{
  public:
    explicit media_playlist(media_library* library = nullptr);

    // False for an empty name; otherwise inserts the lower-cased name and
    // answers whether it was new.
    bool add_media(const std::string& name);
    // Whether the lower-cased name was held.
    bool remove_media(const std::string& name);
    bool contains(const std::string& name, bool by_base) const;
    // The first held name that begins with the name's base (its version
    // suffix cut by the library's pattern); empty when none.
    std::string find_media_by_base(const std::string& name) const;
    // The library's items of the held names, in name order; a name the
    // library lacks gives an item carrying only that name.
    std::vector<media> get_medias() const;

    // The <media_playlist> element.
    void write(std::ostream& os) const;
    void read(std::istream& is);

    media_library* library = nullptr;
    int32_t id = -1;
    std::string name;
    std::set<std::string> media_names;
    int64_t creation_time = 0; // milliseconds of the precise clock when made
};

// Orders for the user-playlist sort: by creation time, or by lower-cased
// name in the program's text order.
bool playlist_less_by_creation_time(const media_playlist& a, const media_playlist& b);
bool playlist_less_by_name(const media_playlist& a, const media_playlist& b);

} // namespace krel::media
