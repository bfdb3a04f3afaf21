# The libraries in layers, bottom first: each layer links only the layers
# before it (the rules are in cmake/krel_layer.cmake; scripts/check-layers
# checks every include and symbol against this table). A new file in a listed
# folder joins that folder's layer; a new folder joins the table with its
# first file.
include(${CMAKE_CURRENT_LIST_DIR}/krel_layer.cmake)

# Core runtime and platform services, one layer (logging needs the platform,
# which logs), with the lower halves of the profiler, the display list, the
# media file types and the key names their callers below the toolkit need.
krel_layer(krel_base
  FOLDERS krel krel/timing krel/threading krel/threading/win32 krel/math krel/color
    krel/system krel/system/win32 krel/win32 krel/font
  FILES krel/monitoring/profiler_repository krel/monitoring/repository_version krel/monitoring/thread_usage
    krel/gl/win32/display_enumerator krel/gl/gl_settings krel/media/media_file_type krel/gl/ui/kglui/key_names
    krel/socket/frame_reader
  PUBLIC krel::third_party)
krel_layer(krel_socket
  FOLDERS krel/socket
  FILES krel/network_log_manager
  PUBLIC krel_base CURL::libcurl OpenSSL::Crypto)
krel_layer(krel_gl
  FOLDERS krel/gl krel/gl/cg krel/gl/win32 krel/gl/cuda krel/gl/splines
  FILES krel/font/font_drawing krel/win32/splash_screen_impl
  PUBLIC krel_base)
# The toolkit, with the spline curves' editors.
krel_layer(krel_kglui
  FOLDERS krel/gl/ui/kglui
  FILES krel/gl/splines/curve_editor_interface krel/gl/splines/curve_editor_widget
  PUBLIC krel_base krel_gl PkgConfig::MD4C)
# The profiler without its façade (krel_base holds that).
krel_layer(krel_monitoring
  FOLDERS krel/monitoring
  PUBLIC krel_base krel_socket
  PRIVATE krel_gl krel_kglui)
# The windows of the layers below the toolkit (the log window, the advanced
# options, the confirmation box, the texture manager's debug panel, the
# adapter choice), and the start-up call that connects the lower layers to
# the services above them.
krel_layer(krel_base_ui
  FILES krel/log_window krel/config_singleton_kglui krel/system/confirmation_box krel/gl/tex_manager_debug_panel
    krel/socket/network_adapter_combo krel/layer_services
  PRIVATE krel_base krel_socket krel_gl krel_kglui krel_monitoring)
# Decoding and audio devices. The ProRes byte swap runs in an OpenMP loop,
# compiled into this layer only.
krel_layer(krel_video
  FOLDERS krel/video krel/audio
  FILES krel/media/media_file_decoder krel/gl/cuvid_decoder_manager
  PUBLIC krel_base krel_gl PkgConfig::LIBAV
  PRIVATE krel_kglui OpenMP::OpenMP_CXX)
krel_layer(krel_media
  FOLDERS krel/media
  PUBLIC krel_base krel_gl krel_video
  PRIVATE krel_socket)
krel_layer(krel_io
  FOLDERS krel/io/dmx krel/io/projector krel/io/matrix_switcher krel/input_device krel/mapping
  PUBLIC krel_base krel_gl
  PRIVATE krel_kglui)
krel_layer(krel_shadow
  FOLDERS krel/shadow
  PUBLIC krel_base)
krel_layer(krel_sg
  FOLDERS krel/sg krel/sg/led krel/blending krel/calibration_tools
  PUBLIC krel_base krel_gl krel_kglui
  PRIVATE krel_media krel_io)
krel_layer(krel_show
  FOLDERS krel/show krel/media/fx
  FILES krel/color_correction_data krel/color_correction_interface_impl krel/color_correction_programs
    krel/sg/scene_graph_screens
  PUBLIC krel_base krel_gl krel_shadow
  PRIVATE krel_socket krel_kglui krel_video krel_media krel_io krel_sg)
krel_layer(krel_control
  FOLDERS krel/scheduler krel/quorvel krel/custom_ui
  FILES krel/cue_interface krel/cue_interface_editor krel/playlist
  PUBLIC krel_base krel_socket krel_kglui krel_show
  PRIVATE krel_gl krel_media)
# The product: the application as a library (for its tests) and the program.
krel_layer(velkran_app
  FOLDERS app
  PUBLIC krel_base krel_gl krel_kglui krel_sg krel_show
  PRIVATE krel_socket krel_base_ui krel_video krel_media krel_io krel_control OpenSSL::Crypto)
krel_layer(velkran PROGRAM
  FILES app/main
  PRIVATE krel_base krel_socket velkran_app)

krel_layers_end()
