// SPDX-License-Identifier: MIT
// Writing a camera's parameter list to the camera and reading it back.
#include "parameters/CameraParameters.h"

#include "sdk/NodeMap.h"

namespace Parameter_1_12 {

bool CameraParameters::ApplyParameters_(sdk::INodeMap&, int) { return true; }
void CameraParameters::ApplyParameter(sdk::INodeMap&, Param*, bool* written) {
    if (written != nullptr) {
        *written = false;
    }
}
void CameraParameters::UpdateParameters_(sdk::INodeMap&, int) {}
void CameraParameters::UpdateParameter(sdk::INodeMap&, Param*) {}
void CameraParameters::SetValue(Param*, sdk::INode&) {}
void CameraParameters::SelectEntryOnCamera(sdk::INode&, const Param*) {}
CameraParameters::ObjSetter::ObjSetter(sdk::INode&, const Param*, bool* written, int) {
    if (written != nullptr) {
        *written = false;
    }
}

} // namespace Parameter_1_12
