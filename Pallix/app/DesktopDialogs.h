#pragma once

namespace pallix {

// Routes file dialogs through the desktop portal where one runs, so the person gets the desktop's own
// chooser (and a sandbox its file access). Without a portal Qt falls back to its own dialog. Must run
// before the application object exists; a platform theme the person chose is kept.
void useDesktopPortalDialogs();

} // namespace pallix
