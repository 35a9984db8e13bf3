#pragma once

#include <QString>

#include <gst/gst.h>

#include <functional>
#include <utility>

namespace pallix::gst {

// Initialises GStreamer once per process; safe to call from anywhere.
void ensureInitialized();

// Runs fn on the GUI thread later. GStreamer calls us on its own threads; nothing there touches
// Qt objects directly.
void postToGui(std::function<void()> fn);

// Masks the user-info part of URIs ("turn://user:secret@host" -> "turn://***@host") and the
// values of credential-like key=value pairs, so log lines never carry TURN credentials.
QString redactSecrets(const QString& text);

// Owning reference to a GstObject (element, pad, bus...).
template <typename T> class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller owns.
    static Ref adopt(T* p) {
        Ref r;
        r.m_p = p;
        return r;
    }
    // Adds a reference of its own.
    static Ref share(T* p) {
        Ref r;
        r.m_p = p ? static_cast<T*>(gst_object_ref(p)) : nullptr;
        return r;
    }
    Ref(const Ref& o)
        : m_p(o.m_p ? static_cast<T*>(gst_object_ref(o.m_p)) : nullptr) {}
    Ref(Ref&& o) noexcept
        : m_p(std::exchange(o.m_p, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~Ref() {
        if (m_p) {
            gst_object_unref(m_p);
        }
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset() { *this = Ref(); }

private:
    T* m_p = nullptr;
};

// Finds a named element inside a bin (owning reference, null when absent).
Ref<GstElement> child(GstElement* bin, const char* name);

// Stops a pipeline and waits for it to reach NULL. Never call from a streaming thread.
void stopPipeline(GstElement* pipeline);

} // namespace pallix::gst
