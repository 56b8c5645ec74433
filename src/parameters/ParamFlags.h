// SPDX-License-Identifier: MIT
#pragma once
// Bits of Param::mFlags. The numbers are fixed: several parts of the driver test them together
// (for example General | DriverSide, 0x042, or ReadOnly | Locked, 0x00C).

#include <cstdint>

namespace Parameter_1_12 {

enum ParamFlags : uint32_t {
    NotReadable = 0x001, // the camera node is not readable (unavailable)
    General = 0x002,     // driver-wide: section "General" of the file, never on the camera
    ReadOnly = 0x004,    // the camera node is not writable
    Locked = 0x008,      // not editable (tested together with ReadOnly; nothing sets it)
    NotStored = 0x010,   // never written to or read from the parameter file
    Hidden = 0x020,      // not shown in the dialog
    DriverSide = 0x040,  // not a camera feature
    Modified = 0x080,    // changed in the dialog
    Volatile = 0x100,    // re-read from the camera when queried
    Chunk = 0x200,       // belongs to chunk data
    Favourite = 0x400,   // shown in the dialog's favourites view
};

} // namespace Parameter_1_12
