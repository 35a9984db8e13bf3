#include "content/WebWidgetSetup.h"

#include <QCoreApplication>

#include <unistd.h>

namespace pallix {

void prepareWebWidgets() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

} // namespace pallix
