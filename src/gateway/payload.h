#pragma once

#include "config.h"
#include "outbox.h"

#include <string>
#include <utility>
#include <vector>

// What brevast-gateway publishes, as text: the reports' JSON (the keys of brevast-cli's
// `events` and `watch-presented`, plus "recebidoEm", "central", "endereco" and "id"), the
// topics, and Home Assistant's discovery configurations.
namespace brevast::gateway {

inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";

class JsonFormatter : public Formatter {
public:
    std::string event(const journal::Entry& entry) const override;
    std::string presented(const journal::Presented& entry) const override;
};

// "P/S/C/estado", or the gateway's own "P/S/gateway/estado".
std::string stateTopic(const Config& config, const std::string& central);
std::string gatewayStateTopic(const Config& config);

// Home Assistant's discovery configurations, retained, as topic and payload: per central a
// sensor "Último evento" (the event's type as its state, the report as its attributes) and
// a connectivity binary sensor, both unavailable while the gateway is offline.
std::vector<std::pair<std::string, std::string>> discoveryConfigs(const Config& config);

// UTC in ISO 8601 with milliseconds and "Z": "2026-12-15T03:05:37.123Z".
std::string isoUtc(std::int64_t utcMs);

} // namespace brevast::gateway
