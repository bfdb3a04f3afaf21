#pragma once

namespace krel
{

// Connects the lower layers to the services that lie above them: the log
// managers' network log, the profiler's two generations, the texture manager
// following the configuration, the toolkit's file browser behind the file
// dialogs and the video streams' GPU read-back. The program's start-up (and
// each test process) calls it first, before anything logs; calling it again
// changes nothing.
void install_layer_services();

} // namespace krel
