// SPDX-License-Identifier: MIT
// The driver globals' part that reads the driver-wide parameter list.
#include "globals/Globals.h"

#include "parameters/AllParametersList.h"
#include "parameters/Param.h"

void Globals::ApplyGeneralParameters(Parameter_1_12::AllParametersList& list) {
    if (const Parameter_1_12::Param* p = list.Find("InhibitSdkTerminate")) {
        inhibitSdkTerminate = p->GetBool();
    }
}
