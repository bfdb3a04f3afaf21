#include "krel/scheduler/scheduler_playlist_manager.h"

#include <string>

namespace krel::scheduler
{

scheduler_playlist& scheduler_playlist_manager::add_playlist()
{
    const int32_t id = next_id_++;
    playlists_.push_back(std::make_unique<scheduler_playlist>(id, "Playlist " + std::to_string(id)));
    scheduler_playlist& made = *playlists_.back();
    playlist_added.emit(id);
    return made;
}

scheduler_playlist* scheduler_playlist_manager::find_playlist(int32_t id) const
{
    for (const auto& playlist : playlists_)
        if (playlist->get_id() == id)
            return playlist.get();
    return nullptr;
}

scheduler_playlist* scheduler_playlist_manager::get_playlist(uint64_t position) const
{
    return position < playlists_.size() ? playlists_[position].get() : nullptr;
}

void scheduler_playlist_manager::erase_playlist(uint64_t position)
{
    if (position < playlists_.size())
        playlists_.erase(playlists_.begin() + std::ptrdiff_t(position));
}

} // namespace krel::scheduler
