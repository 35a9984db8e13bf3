// The headers nearly every source of a target parses, compiled once per target (or once per test
// folder) instead of once per source. Only the standard library, Qt, QCoro and the JSON library:
// a change to one of the project's own headers must not invalidate every precompiled header.
// What a target can see depends on the Qt modules it links, which each define QT_<MODULE>_LIB.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#ifdef QT_NETWORK_LIB
#include <QNetworkAccessManager>
#include <QNetworkReply>
#endif

#if __has_include(<qcoro/qcorotask.h>)
#include <qcoro/qcorotask.h>
#endif

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#endif

#ifdef QT_GUI_LIB
#include <QGuiApplication>
#include <QImage>
#endif

#ifdef QT_QML_LIB
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>
#endif

#ifdef QT_QUICK_LIB
#include <QQuickItem>
#include <QQuickWindow>
#endif

#ifdef QT_TESTLIB_LIB
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#endif
