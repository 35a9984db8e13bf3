// The web engine's side of web widgets as a module the program loads with its first widget page:
// linked into the program, the engine's libraries would be loaded and relocated at every start.
#include "content/WebWidgetSetup.h"
#include "content/web/WebWidgetEngine.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT bool pallixWebWidgetGuard(pallix::WebProfileGuard* guard) {
    if (!guard) {
        return false;
    }
    pallix::registerWidgetPageScheme();
    *guard = pallix::makeWebWidgetGuard();
    return true;
}
