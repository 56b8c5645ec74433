// SPDX-License-Identifier: MIT
#pragma once
// The parameter grid and dialog library: a grid that shows a parameter list by sections and edits
// it in place, and the modal dialog around it. This header gathers the parts that need no GUI
// toolkit: the grid and dialog models, the dialog library's entry points and its loader. The
// windows that draw the models (qt/) live in the dialog library.

#include "libs/propertyGrid2/2_3/ASection.h"
#include "libs/propertyGrid2/2_3/ASectionItem.h"
#include "libs/propertyGrid2/2_3/DialogRequest.h"
#include "libs/propertyGrid2/2_3/GridRect.h"
#include "libs/propertyGrid2/2_3/ParameterDlgLibrary.h"
#include "libs/propertyGrid2/2_3/ParameterDlgListener.h"
#include "libs/propertyGrid2/2_3/ParameterDlgModel.h"
#include "libs/propertyGrid2/2_3/ParameterGridModel.h"
#include "libs/propertyGrid2/2_3/ParameterGridObserver.h"
#include "libs/propertyGrid2/2_3/SectionSet.h"
