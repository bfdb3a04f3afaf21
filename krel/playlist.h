#pragma once

#include "krel/jsonable.h"
#include "krel/picture.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace krel
{

// One cue of a cue playlist, named by the cue's name and carrying its id.
class playlist_item : public jsonable
{
  public:
    playlist_item() = default;
    playlist_item(std::string item_name, int32_t item_id) : name(std::move(item_name)), id(item_id) {}

    void from_json(const nlohmann::json& json) override;
    void to_json(nlohmann::json& json) const override;

    std::string name;
    int32_t id = -1;
    bool valid = true;
    // Kept and copied, never written.
    picture_rgba8 picture;
};

// A named, ordered list of cues.
class playlist : public jsonable
{
  public:
    playlist() = default;
    playlist(int32_t playlist_id, std::string playlist_name, bool user)
        : id(playlist_id), name(std::move(playlist_name)), is_user_playlist(user)
    {
    }

    void from_json(const nlohmann::json& json) override;
    void to_json(nlohmann::json& json) const override;

    // The <media_playlist> element.
    void write(std::ostream& os) const;
    // Reads a <media_playlist> element; when the next element is another one
    // the stream is put back, the id and name stay and the items are emptied.
    void read(std::istream& is);

    int32_t id = -1;
    std::string name;
    bool is_user_playlist = false;
    std::vector<playlist_item> items;
};

// The user playlists (saved with the project) and the predefined ones (built
// in or added at start, never saved), with the current selection: 0..n-1 is
// a user playlist's position, 500 + k the k-th predefined playlist.
class playlist_interface : public jsonable
{
  public:
    static constexpr int32_t max_user_playlists = 500;
    static constexpr int32_t predefined_base = 500;

    playlist_interface();

    void from_json(const nlohmann::json& json) override;
    void to_json(nlohmann::json& json) const override;

    // The handles point into the vectors and stay valid until they change.
    playlist* create_playlist(const std::string& name);
    playlist* duplicate_playlist(const playlist& source);
    playlist* add_predefined_playlist(const std::string& name, int32_t id);
    void delete_playlist(int32_t id);
    void delete_current_playlist();
    void select_playlist(int32_t id);
    playlist* find_playlist(const std::string& name);
    playlist* get_current_playlist();
    playlist* get_playlist(int32_t code);
    // A user playlist by its id (not its position), or null.
    playlist* find_user_playlist(int32_t id);
    void clear_user_playlists();

    int32_t current_playlist = predefined_base;
    int32_t next_playlist_id = 1;
    std::vector<playlist> cue_playlists;
    std::vector<playlist> predefined_cue_playlists;

  private:
    // The id for a new user playlist, advancing the counter; -1 once the
    // counter is spent.
    int32_t take_playlist_id();
};

// The <media_playlist_interface> text: the selection, the id counter and the
// user playlists.
std::ostream& operator<<(std::ostream& os, const playlist_interface& playlists);
// Reads a <media_playlist_interface> text; when the next token is another one
// the stream is put back and nothing changes.
std::istream& operator>>(std::istream& is, playlist_interface& playlists);

} // namespace krel
