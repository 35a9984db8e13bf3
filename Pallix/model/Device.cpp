/*
 * Decodes the device records by running each one's field table through json::decodeRecord, which
 * refuses a value that is not an object. DeviceBindingResponse reaches the DeviceBinding decoder
 * through its "device" key, so a fault inside has a path such as "device.platform".
 */
#include "model/Device.h"

namespace pallix {

namespace {

constexpr auto kGatewayFields = std::tuple{
    json::field("push_device_id", &GatewayDeviceResponse::push_device_id),
    json::field("registration_token", &GatewayDeviceResponse::registration_token),
};

// The member's type sets how strict a key is: detail_level may be missing or null, the others then
// throw, and enabled's initial false never stands in.
constexpr auto kBindingFields = std::tuple{
    json::field("detail_level", &DeviceBinding::detail_level),
    json::field("id", &DeviceBinding::id),
    json::field("device_id", &DeviceBinding::device_id),
    json::field("push_device_id", &DeviceBinding::push_device_id),
    json::field("platform", &DeviceBinding::platform),
    json::field("enabled", &DeviceBinding::enabled),
};

constexpr auto kBindingResponseFields = std::tuple{json::field("device", &DeviceBindingResponse::device)};

} // namespace

template <> GatewayDeviceResponse fromJson<GatewayDeviceResponse>(const Json& value) {
    return json::decodeRecord<GatewayDeviceResponse>(value, kGatewayFields);
}
template <> DeviceBinding fromJson<DeviceBinding>(const Json& value) {
    return json::decodeRecord<DeviceBinding>(value, kBindingFields);
}
template <> DeviceBindingResponse fromJson<DeviceBindingResponse>(const Json& value) {
    return json::decodeRecord<DeviceBindingResponse>(value, kBindingResponseFields);
}

} // namespace pallix
