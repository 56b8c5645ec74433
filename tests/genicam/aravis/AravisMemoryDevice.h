// SPDX-License-Identifier: MIT
#pragma once
// An Aravis device whose registers are a genicam::MemoryPort: Aravis's GenICam interpreter runs over
// the same memory as our node map. Linux only, with Aravis; one thread at a time per device.

#include <arv.h>

#include <string_view>

namespace genicam {
class MemoryPort;
}

namespace genicam::test {

// A new device (one reference, release it with g_object_unref) serving memory, borrowed for the
// device's lifetime, and the map Aravis builds from xml (arv_device_get_genicam; null when Aravis
// cannot read it). Reads and writes of every non-chunk port of the map go to memory.
ArvDevice* AravisMemoryDeviceNew(MemoryPort& memory, std::string_view xml);

} // namespace genicam::test
