// SPDX-License-Identifier: MIT
// Fuzz target: a whole description file (plain or zipped) loaded into a node map over register
// memory, dumped, every writable feature written once and dumped again. Any input ends in a map or
// a genicam::Error; anything else (a crash, another exception, a hang) is a fault.
#include "genicam/Errors.h"
#include "genicam/FeatureDump.h"
#include "genicam/NodeMap.h"
#include "genicam/Port.h"
#include "genicam/Zip.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<genicam::NodeMap> map;
    try {
        map = genicam::NodeMap::Load(genicam::LoadDescription(bytes));
    } catch (const genicam::Error&) {
        return 0;
    }
    genicam::MemoryPort port;
    port.Load("0x0: 01 02 03 04 05 06 07 08 ff ff ff ff 00 00 00 80\n");
    for (const genicam::Node* node : map->Nodes()) {
        if (node->Kind() == genicam::NodeKind::Port) {
            map->Connect(node->Name(), port);
        }
    }
    (void)genicam::DumpFeatures(*map);
    for (genicam::Node* node : map->Nodes()) {
        try {
            switch (node->Type()) {
            case genicam::Interface::Integer:
                node->SetInteger(node->IntegerMax());
                break;
            case genicam::Interface::Float:
                node->SetFloat(node->FloatMin());
                break;
            case genicam::Interface::Boolean:
                node->SetBoolean(true);
                break;
            case genicam::Interface::Enumeration:
                if (!node->Entries().empty()) {
                    node->SetSymbolic(node->Entries().back()->Symbolic());
                }
                break;
            case genicam::Interface::Command:
                node->Execute();
                (void)node->IsDone();
                break;
            case genicam::Interface::String:
                node->SetString("x");
                break;
            default:
                break;
            }
        } catch (const genicam::Error&) {
        }
    }
    (void)genicam::DumpFeatures(*map);
    return 0;
}
