#pragma once

#include "krel/scheduler/scheduler_playlist.h"
#include "krel/signal.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace krel::scheduler
{

// Every scheduler playlist of the project, in creation order.
class scheduler_playlist_manager
{
  public:
    signal<int32_t> playlist_added;
    signal<int32_t> playlist_removed;

    // Named "Playlist " and its id.
    scheduler_playlist& add_playlist();
    scheduler_playlist* find_playlist(int32_t id) const;
    scheduler_playlist* get_playlist(uint64_t position) const;
    uint64_t get_playlist_count() const { return playlists_.size(); }
    // Erases the playlist at the position (the panel emits playlist_removed).
    void erase_playlist(uint64_t position);
    void clear_playlists() { playlists_.clear(); }
    int32_t get_next_id() const { return next_id_; }
    void set_next_id(int32_t id) { next_id_ = id; }

  private:
    std::vector<std::unique_ptr<scheduler_playlist>> playlists_;
    int32_t next_id_ = 0;
};

} // namespace krel::scheduler
