// SPDX-License-Identifier: MIT
#pragma once
#include "sdk/NodeMap.h"
#include "sdk/sim/CamSim.h"
namespace camsim::detail {
class SimNodeMap {
public:
    explicit SimNodeMap(const CameraModel& model) : mModel(model) {}
private:
    // Held by value, so each map keeps its own copy of the model it was built from.
    CameraModel mModel;
};
} // namespace camsim::detail
