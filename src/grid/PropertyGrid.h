// SPDX-License-Identifier: MIT
#pragma once
// The parameter grid and dialog library: a grid that shows a parameter list by sections and edits
// it in place, and the modal dialog around it. This header gathers the parts that need no GUI
// toolkit: the grid and dialog models, the dialog library's entry points and its loader. The
// windows that draw the models (qt/) live in the dialog library.

#include "grid/ASection.h"
#include "grid/ASectionItem.h"
#include "grid/DialogRequest.h"
#include "grid/GridRect.h"
#include "grid/ParameterDlgLibrary.h"
#include "grid/ParameterDlgListener.h"
#include "grid/ParameterDlgModel.h"
#include "grid/ParameterGridModel.h"
#include "grid/ParameterGridObserver.h"
#include "grid/SectionSet.h"
