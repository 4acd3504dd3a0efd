#pragma once
// Whether the service can be used: one blocking GET of its health endpoint.

#include <chrono>
#include <string>

#include "base/url/url.h"
#include "shell/app_context.h"

namespace qv::program {

// The HTTP client of one health check.
struct HealthAgentSettings {
    // Counted from the start of the request; it does not bound the connection
    // step, but everything after it (TLS, request, response head, redirects).
    std::chrono::milliseconds deadline{3000};
    // Name resolution and TCP connection, all hops together.
    std::chrono::milliseconds connect_timeout{30000};
    int max_redirects = 4;
    // A PEM file trusted besides the system's roots; empty for none.
    std::string extra_ca_file;
};

// The settings of the program's health checks (the build's extra CA included).
HealthAgentSettings default_health_agent_settings(const shell::NetworkSettings& network);

// Joins health_path to `base` and asks it; healthy when a final response with
// a status below 500 arrives in time. Every failure answers false.
bool check_remote_health(const Url& base, const HealthAgentSettings& settings);

}  // namespace qv::program
