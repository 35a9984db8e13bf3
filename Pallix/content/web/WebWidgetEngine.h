#pragma once

#include "content/WebWidgetSetup.h"

#include <QList>
#include <QUrl>

namespace pallix {

// For a program that links the engine: what it needs before the application object exists
// (prepareWebEngineProcess), the widget pages' scheme, and the request guard with no exceptions.
void prepareWebWidgets();

// The widget pages' own scheme, registered before the engine makes its first profile.
void registerWidgetPageScheme();

// The guard of widget profiles (see installWebWidgetGuard), not yet installed.
WebProfileGuard makeWebWidgetGuard(const QList<QUrl>& alsoReachable = {});

// The guard every widget profile gets from then on: requests leave only for http(s) hosts outside
// this computer and the local network, and for the `alsoReachable` origins (a test's own server on
// loopback).
void installWebWidgetGuard(const QList<QUrl>& alsoReachable = {});

} // namespace pallix
