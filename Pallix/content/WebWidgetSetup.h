#pragma once

namespace pallix {

// What the web engine of web widgets needs before the application object exists: shared OpenGL
// contexts, and, only when the process runs as root (where Chromium's own process sandbox cannot
// start), that sandbox turned off. The widget pages keep their frame sandbox either way.
void prepareWebWidgets();

} // namespace pallix
