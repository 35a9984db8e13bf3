#include "media/GstSupport.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>

#include <cstdio>
#include <mutex>

namespace pallix::gst {

namespace {

// GStreamer's own debug output (GST_DEBUG) would print TURN URIs with their credentials; when
// debugging is on, every line goes through the redaction first.
void redactingLog(GstDebugCategory* category, GstDebugLevel level, const gchar* file, const gchar* function,
                  gint line, GObject* object, GstDebugMessage* message, gpointer) {
    if (level > gst_debug_category_get_threshold(category)) {
        return;
    }
    const QString text = redactSecrets(QString::fromUtf8(gst_debug_message_get(message)));
    const QString where =
        object && GST_IS_OBJECT(object) ? QString::fromUtf8(GST_OBJECT_NAME(object)) : QString();
    std::fprintf(stderr, "%s %s %s:%d:%s:<%s> %s\n", gst_debug_level_get_name(level),
                 gst_debug_category_get_name(category), file, line, function, where.toUtf8().constData(),
                 text.toUtf8().constData());
}

GLogFunc previousGLibLog = nullptr;

// The ICE agent (libnice) logs through GLib, not GStreamer: with G_MESSAGES_DEBUG on it prints the
// TURN user name and password of every relay it is given.
void redactingGLibLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    if (g_log_writer_default_would_drop(level, domain)) {
        return;
    }
    const QByteArray text = redactSecrets(QString::fromUtf8(message)).toUtf8();
    previousGLibLog(domain, level, text.constData(), data);
}

} // namespace

void ensureInitialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        previousGLibLog = g_log_set_default_handler(redactingGLibLog, nullptr);
        gst_init(nullptr, nullptr);
        // Only called for lines whose category is switched on, so this costs nothing otherwise.
        gst_debug_add_log_function(redactingLog, nullptr, nullptr);
        gst_debug_remove_log_function(gst_debug_log_default);
    });
}

void postToGui(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

QString redactSecrets(const QString& text) {
    static const QRegularExpression userInfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.-]*://)[^/@\s]*@)"));
    // libnice: "with user/pass : <user> -- <password>".
    static const QRegularExpression userPass(QStringLiteral(R"((user/pass\s*:\s*)\S+(\s+--\s+)\S+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression keyValue(
        QStringLiteral(R"(((?:password|passwd|credential|token|secret)\s*[=:]\s*)("[^"]*"|[^\s,;)]+))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(userInfo, QStringLiteral("\\1***@"));
    out.replace(userPass, QStringLiteral("\\1***\\2***"));
    out.replace(keyValue, QStringLiteral("\\1***"));
    return out;
}

Ref<GstElement> child(GstElement* bin, const char* name) {
    if (!bin || !GST_IS_BIN(bin)) {
        return {};
    }
    return Ref<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(bin), name));
}

void stopPipeline(GstElement* pipeline) {
    if (!pipeline) {
        return;
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND);
}

} // namespace pallix::gst
