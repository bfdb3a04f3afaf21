#include "krel/layer_services.h"

#include "krel/gl/stream_read_back.h"
#include "krel/gl/tex_manager_impl.h"
#include "krel/gl/ui/kglui/file_browser_dialog.h"
#include "krel/monitoring/profiler_versions.h"
#include "krel/network_log_manager.h"
#include "krel/socket/video_stream_server.h"

namespace krel
{

void install_layer_services()
{
    network_log_manager::install();
    monitoring::install_profiler_versions();
    gl::tex_manager::follow_configuration();
    kglui::install_file_browser_fallback();
    socket::video_stream_server::set_frame_reader_maker(&gl::stream_read_back::make);
}

} // namespace krel
