/*
 * Sorts a payload's dictionary into ringing, ongoing or cancelled call, where "call" must be a
 * string and a missing, non-string or unknown "type" counts as ringing.
 */
#include "push/PushCallKind.h"

namespace pallix {

std::optional<PushCallKind> pushCallType(const std::optional<QVariantMap>& info) {
    if (!info || !info->contains(QStringLiteral("call"))) {
        return std::nullopt;
    }
    if (info->value(QStringLiteral("call")).typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    const QVariant type = info->value(QStringLiteral("type"));
    if (type.typeId() == QMetaType::QString) {
        if (type.toString() == QLatin1String("call_ongoing")) {
            return PushCallKind::ongoing;
        }
        if (type.toString() == QLatin1String("call_cancelled")) {
            return PushCallKind::cancelled;
        }
    }
    // A "type" of "other" beside a string "call" ends up here.
    return PushCallKind::ringing;
}

} // namespace pallix
