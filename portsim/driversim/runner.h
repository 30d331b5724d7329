// Plays a parsed scenario against a running PortSimServer and prints one JSON line per event.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "portsim/driversim/scenario.h"
#include "portsim/sim/port_sim_server.h"

namespace PortSim {

class ScenarioRunner {
public:
    ScenarioRunner(PortSimServer& server, std::FILE* out);
    ~ScenarioRunner();
    ScenarioRunner(const ScenarioRunner&) = delete;
    ScenarioRunner& operator=(const ScenarioRunner&) = delete;

    // Runs the steps in order, stopping at the first expectation that fails; prints the
    // final result line. True when every expectation held.
    bool Run(const std::vector<Scenario::Step>& steps);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace PortSim
