// SPDX-License-Identifier: MIT
// Building a camera's parameter list from its feature tree.
#include "parameters/CameraParameters.h"

#include "platform/LocalTime.h"
#include "sdk/NodeMap.h"

namespace Parameter_1_12 {

CameraParameters::PauseFunction CameraParameters::sPause = &platform::SleepMs;

const std::vector<std::string> CameraParameters::kIgnoredCategories = {};
const std::vector<std::string> CameraParameters::kIgnoredFeatures = {};
const std::vector<std::string> CameraParameters::kVolatileFeatures = {};
const std::vector<std::string> CameraParameters::kIPAddressFeatures = {};

bool CameraParameters::CreateFromRoot(sdk::INodeMap&) { return false; }
bool CameraParameters::CreateFromCategory(sdk::ICategory*) { return false; }
bool CameraParameters::CreateFromFeatures(const std::string&, const std::vector<sdk::INode*>&, const char*,
                                          sdk::IEnumEntry*) {
    return false;
}
Param* CameraParameters::CreateParamFromNode(const char*, sdk::INode*, const char*, sdk::IEnumEntry*) {
    return nullptr;
}
void CameraParameters::SetAccessFlags(Param&, const sdk::INode&) {}
void CameraParameters::CreateDefaultSectionsStatus(CameraParameters&) {}

} // namespace Parameter_1_12
