#pragma once

#include "model/Json.h"

#include <QString>

#include <optional>

namespace pallix {

// The push gateway's answer to registering this installation's token.
struct GatewayDeviceResponse {
    QString push_device_id;
    QString registration_token;
};

// A device binding as the Space stored it.
struct DeviceBinding {
    std::optional<QString> detail_level;
    QString id;
    QString device_id;
    QString push_device_id;
    QString platform;
    bool enabled = false;
};

struct DeviceBindingResponse {
    DeviceBinding device;

    // A change of the notification detail level holds only when the Space echoes the level asked for.
    bool confirmsDetailLevel(const QString& requested) const {
        return device.detail_level && *device.detail_level == requested;
    }
};

template <> GatewayDeviceResponse fromJson<GatewayDeviceResponse>(const Json& value);
template <> DeviceBinding fromJson<DeviceBinding>(const Json& value);
template <> DeviceBindingResponse fromJson<DeviceBindingResponse>(const Json& value);

} // namespace pallix
