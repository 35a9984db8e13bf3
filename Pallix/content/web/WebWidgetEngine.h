#pragma once

#include <QList>
#include <QUrl>

namespace pallix {

// What the web engine of web widgets needs before the application object exists: shared OpenGL
// contexts, and, only when the process runs as root (where Chromium's own process sandbox cannot
// start), that sandbox turned off. The widget pages keep their frame sandbox either way.
// It also installs the request guard with no exceptions.
void prepareWebWidgets();

// The guard every widget profile gets from then on: requests leave only for http(s) hosts outside
// this computer and the local network, and for the `alsoReachable` origins (a test's own server on
// loopback).
void installWebWidgetGuard(const QList<QUrl>& alsoReachable = {});

} // namespace pallix
