#pragma once

#include "krel/media/media_system_module.h"
#include "krel/signal.h"
#include "krel/timing/date_time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace krel::media
{

class media_library;
struct media_system_preferences;

// One entry of a folder listing as the watch-folder import sees it.
struct watch_folder_entry
{
    std::string name;
    timing::date_time modified;
    bool is_directory = false;
};

// The File Manager's media event handler. Its windows and commands wait for
// the toolkit; what runs without them is here: the watch-folder import.
class media_event_handler : public media_system_module
{
  public:
    // The File Manager's widget id base and the offset of the watch event.
    static constexpr int32_t id_base = 71100000;
    static constexpr int32_t watch_folder_offset = 306;
    // With the name as its text: removes that media (show control's
    // REMOVE_MEDIA).
    static constexpr int32_t remove_media_offset = 418;

    void initialize() override;

    // The UI event dispatch of the File Manager's ids; true when handled.
    // `name` is the event's text value.
    bool handle_event(int32_t id, int32_t kind, const std::string& name = std::string());
    // Lists the watched folder and imports what is new or newer into the
    // chosen playlist, then selects again the playlist selected before.
    // Answers the names imported.
    std::vector<std::string> import_watch_folder();

    // The names of a listing the import takes: files only, named within the
    // folder, of a known file type; a name the library lacks always, one it
    // has when conflict_preference is not 2 and the file is newer than the
    // library's item.
    static std::vector<std::string> choose_watch_imports(const media_library& library,
                                                         const media_system_preferences& preferences,
                                                         const std::vector<watch_folder_entry>& listing);
    static std::vector<watch_folder_entry> list_watch_folder(const std::string& directory);

    signal<> changed;
};

} // namespace krel::media
