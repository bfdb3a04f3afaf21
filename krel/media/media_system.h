#pragma once

#include "krel/math/quad.h"
#include "krel/media/media_event_handler.h"
#include "krel/media/media_library.h"
#include "krel/media/media_network_manager.h"
#include "krel/media/media_system_preferences.h"
#include "krel/media/media_task_manager.h"
#include "krel/media/media_undo_manager.h"
#include "krel/media/media_view.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

namespace krel::socket
{
class network_communication;
}

namespace krel::media
{

// The queries the host installs on its 3D scene, and its role.
struct media_system_callbacks
{
    int32_t host_mode = 0; // 1 controller, 2 tracking server, 0 any other
    std::function<std::vector<std::string>()> get_object_names;
    std::function<std::vector<int32_t>()> get_object_ids;
    std::function<math::quad(int32_t)> get_object_quad;

    void set_get_object_names(std::function<std::vector<std::string>()> f)
    {
        get_object_names = std::move(f);
    }
    void set_get_object_ids(std::function<std::vector<int32_t>()> f) { get_object_ids = std::move(f); }
    void set_get_object_quad(std::function<math::quad(int32_t)> f) { get_object_quad = std::move(f); }
};

// Everything the server knows about its media: the library with its
// playlists, the preferences, the host's queries and the modules that work
// on the library. Owned by the project document. The media-system mutex
// guards the callbacks and the preferences and is always taken before the
// library's.
class media_system
{
  public:
    media_system();
    ~media_system();
    media_system(const media_system&) = delete;
    media_system& operator=(const media_system&) = delete;

    std::recursive_mutex& get_mutex() const { return mutex_; }
    media_system_callbacks get_callbacks() const;
    void set_callbacks(const media_system_callbacks& callbacks);
    media_system_preferences get_system_preferences() const;
    // Stores the preferences and applies the watch folder and the preferred
    // media to the library.
    void set_system_preferences(const media_system_preferences& preferences);
    void set_network_communication(socket::network_communication* communication);

    media_library& get_library() { return library_; }
    const media_library& get_library() const { return library_; }
    media_view& get_view() { return view_; }
    media_event_handler& get_event_handler() { return event_handler_; }
    media_task_manager& get_task_manager() { return task_manager_; }
    media_network_manager& get_network_manager() { return network_manager_; }
    media_undo_manager& get_undo_manager() { return undo_manager_; }

    // The <media_system> element of the project text. A tracking server with
    // the "FM Tessik Non Sync" option writes nothing and, on reading, keeps
    // its library; every read that meets the element queues a refresh.
    void write(std::ostream& os);
    void read(std::istream& is);

  private:
    // The host's role and the option say this server keeps its own library.
    bool keeps_own_library() const;
    void queue_refresh();

    mutable std::recursive_mutex mutex_;
    media_system_callbacks callbacks_;
    media_system_preferences preferences_;
    media_library library_;
    media_view view_;
    media_event_handler event_handler_;
    media_task_manager task_manager_;
    media_network_manager network_manager_;
    media_undo_manager undo_manager_;
};

} // namespace krel::media

namespace krel::media
{

// The project document's side: "<media_system>\n", the media system's own
// element, "\n</media_system>\n"; reading expects the outer closing tag
// after the media system has read (reported when it is missing).
void write_project_media_system(std::ostream& os, media_system& system);
// Called after the project reader met the token "<media_system>".
void read_project_media_system(std::istream& is, media_system& system);

} // namespace krel::media
