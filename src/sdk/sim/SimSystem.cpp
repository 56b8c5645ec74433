// SPDX-License-Identifier: MIT
#include "sdk/sim/SimSystem.h"

#include "sdk/sim/CamSim.h"
#include "sdk/sim/SimInstantCamera.h"
#include "sdk/sim/SimNodeMap.h"
#include "sdk/sim/SimTransportLayer.h"

#include "sdk/sim/SimWaitObject.h"
#include "sdk/sim/SimWorld.h"
#include <cstdio>
#include <map>

namespace camsim::detail {

namespace {

bool FieldMatches(const std::string& filterField, const std::string& deviceField) {
    return filterField.empty() || filterField == deviceField;
}

} // namespace

bool MatchesFilter(const sdk::DeviceInfo& device, const sdk::DeviceInfo& filter) {
    return FieldMatches(filter.friendlyName, device.friendlyName) &&
           FieldMatches(filter.fullName, device.fullName) &&
           FieldMatches(filter.serialNumber, device.serialNumber) &&
           FieldMatches(filter.deviceClass, device.deviceClass) &&
           FieldMatches(filter.vendorName, device.vendorName) &&
           FieldMatches(filter.modelName, device.modelName) &&
           FieldMatches(filter.ipAddress, device.ipAddress) &&
           FieldMatches(filter.macAddress, device.macAddress);
}

void SimSystem::Initialize() {
    std::lock_guard lock(mMutex);
    ++mInitCount;
}

void SimSystem::Terminate(bool) {
    {
        std::lock_guard lock(mMutex);
        if (mInitCount == 0) {
            return;
        }
        if (--mInitCount > 0) {
            return;
        }
    }
    // Cameras still alive lose their devices' connection: stop their threads.
    for (auto* camera : World::Get().Cameras()) {
        camera->Shutdown();
    }
}

bool SimSystem::IsInitialized() const {
    std::lock_guard lock(mMutex);
    return mInitCount > 0;
}

void SimSystem::ThrowIfNotInitialized(const char* operation) const {
    if (!IsInitialized()) {
        throw sdk::LogicalErrorException(std::string(operation) + ": the SDK is not initialized");
    }
}

int SimSystem::EnumerateDevices(sdk::DeviceInfoList& devices, const sdk::DeviceInfoList& filter) {
    ThrowIfNotInitialized("EnumerateDevices");
    devices.clear();
    for (const auto& device : World::Get().Devices()) {
        {
            std::lock_guard lock(device->Mutex());
            if (!device->mPlugged) {
                continue;
            }
        }
        bool match = filter.empty();
        for (const auto& entry : filter) {
            match = match || MatchesFilter(device->Info(), entry);
        }
        if (match) {
            devices.push_back(device->Info());
        }
    }
    return static_cast<int>(devices.size());
}

std::unique_ptr<sdk::IDevice> SimSystem::CreateDevice(const sdk::DeviceInfo& info) {
    ThrowIfNotInitialized("CreateDevice");
    for (const auto& device : World::Get().Devices()) {
        if (!MatchesFilter(device->Info(), info)) {
            continue;
        }
        std::lock_guard lock(device->Mutex());
        if (!device->mPlugged) {
            continue;
        }
        return std::make_unique<SimDeviceHandle>(device, device->mGeneration);
    }
    throw sdk::RuntimeException("CreateDevice: no device matches " +
                                (info.friendlyName.empty() ? info.serialNumber : info.friendlyName));
}

std::unique_ptr<sdk::IInstantCamera> SimSystem::CreateInstantCamera(const std::string& deviceClass) {
    if (deviceClass == sdk::kDeviceClassGigE) {
        return std::make_unique<SimInstantCamera>(sdk::Transport::GigE);
    }
    if (deviceClass == sdk::kDeviceClassUsb) {
        return std::make_unique<SimInstantCamera>(sdk::Transport::Usb);
    }
    return nullptr;
}

sdk::ITransportLayer* SimSystem::CreateTl(const std::string& deviceClass) {
    if (!IsInitialized()) {
        return nullptr;
    }
    std::unique_ptr<sdk::ITransportLayer> layer;
    if (deviceClass == sdk::kDeviceClassGigE) {
        layer = std::make_unique<SimGigETransportLayer>();
    } else if (deviceClass == sdk::kDeviceClassUsb) {
        layer = std::make_unique<SimTransportLayer>(deviceClass);
    } else {
        return nullptr;
    }
    std::lock_guard lock(mMutex);
    mLayers.push_back(std::move(layer));
    return mLayers.back().get();
}

void SimSystem::ReleaseTl(sdk::ITransportLayer* transportLayer) {
    std::lock_guard lock(mMutex);
    for (auto it = mLayers.begin(); it != mLayers.end(); ++it) {
        if (it->get() == transportLayer) {
            mLayers.erase(it);
            return;
        }
    }
}

std::unique_ptr<sdk::IWaitObjectEx> SimSystem::CreateWaitObjectEx(bool manualReset) {
    return std::make_unique<SimWaitObject>(manualReset);
}

int SimSystem::WaitForAny(const std::vector<const sdk::IWaitObject*>& objects, uint32_t timeoutMs) {
    return SimWaitObject::WaitForAny(objects, timeoutMs);
}

namespace {

constexpr const char* kFeatureFileHeader = "# camsim feature file";

bool Persistable(sdk::INode* node) {
    if (!node || node->GetAccessMode() != sdk::AccessMode::RW) {
        return false;
    }
    switch (node->GetKind()) {
    case sdk::NodeKind::Integer:
    case sdk::NodeKind::Float:
    case sdk::NodeKind::Boolean:
    case sdk::NodeKind::String:
    case sdk::NodeKind::Register:
    case sdk::NodeKind::Enumeration:
        return true;
    default:
        return false;
    }
}

std::string ModelOf(sdk::INodeMap& nodeMap) {
    auto* sim = dynamic_cast<SimNodeMap*>(&nodeMap);
    return sim ? sim->Model().modelName : std::string();
}

} // namespace

void SimSystem::SaveFeatures(const std::string& fileName, sdk::INodeMap& nodeMap) {
    // Features in definition order; a selector's governed features once per available entry,
    // each block after a line that selects the entry. Selectors end on their current entry.
    std::string text = std::string(kFeatureFileHeader) + "\n# Model: " + ModelOf(nodeMap) + "\n";
    std::vector<std::pair<sdk::INode*, std::string>> restore;
    for (sdk::INode* node : nodeMap.GetNodes()) {
        sdk::ISelector* selector = node->AsSelector();
        const bool governed = selector && !selector->GetSelectingFeatures().empty();
        if (governed) {
            continue;
        }
        if (selector && selector->IsSelector() && node->AsEnumeration() && sdk::IsWritable(node)) {
            const std::string current = node->ToString();
            for (sdk::IEnumEntry* entry : node->AsEnumeration()->GetEntries()) {
                if (!sdk::IsAvailable(&entry->Node())) {
                    continue;
                }
                node->FromString(entry->GetSymbolic());
                std::string block;
                for (sdk::INode* feature : selector->GetSelectedFeatures()) {
                    if (Persistable(feature)) {
                        block += feature->GetName() + "\t" + feature->ToString() + "\n";
                    }
                }
                if (!block.empty()) {
                    text += node->GetName() + "\t" + entry->GetSymbolic() + "\n" + block;
                }
            }
            node->FromString(current);
            restore.emplace_back(node, current);
            continue;
        }
        if (Persistable(node) && !(selector && selector->IsSelector())) {
            text += node->GetName() + "\t" + node->ToString() + "\n";
        }
    }
    for (auto& [node, value] : restore) {
        text += node->GetName() + "\t" + value + "\n";
    }
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file) {
        throw sdk::RuntimeException("SaveFeatures: cannot write the file " + fileName);
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !ok) {
        throw sdk::RuntimeException("SaveFeatures: writing the file " + fileName + " failed");
    }
}

void SimSystem::LoadFeatures(const std::string& fileName, sdk::INodeMap& nodeMap, bool validate) {
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) {
        throw sdk::RuntimeException("LoadFeatures: cannot read the file " + fileName);
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, n);
    }
    std::fclose(file);

    struct Line {
        int number;
        std::string name;
        std::string value;
    };
    std::vector<Line> lines;
    bool header = false;
    std::string model;
    size_t pos = 0;
    for (int number = 1; pos < text.size(); ++number) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind(kFeatureFileHeader, 0) == 0) {
            header = true;
            continue;
        }
        if (line.rfind("# Model: ", 0) == 0) {
            model = line.substr(9);
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            throw sdk::InvalidArgumentException("LoadFeatures: " + fileName + " line " +
                                                std::to_string(number) + " is not a feature line");
        }
        lines.push_back({number, line.substr(0, tab), line.substr(tab + 1)});
    }
    if (!header) {
        throw sdk::InvalidArgumentException("LoadFeatures: " + fileName + " is not a feature file");
    }
    if (validate && !model.empty() && !ModelOf(nodeMap).empty() && model != ModelOf(nodeMap)) {
        throw sdk::InvalidArgumentException("LoadFeatures: " + fileName + " was written for camera model " +
                                            model + ", not " + ModelOf(nodeMap));
    }

    // In file order; a write that fails because of a feature written later is tried again in a
    // further pass (bounds that depend on each other, such as Width and OffsetX).
    std::vector<std::string> errors;
    std::vector<const Line*> pending;
    for (const auto& line : lines) {
        pending.push_back(&line);
    }
    for (int pass = 0; pass < 3 && !pending.empty(); ++pass) {
        std::vector<const Line*> failed;
        errors.clear();
        for (const Line* line : pending) {
            sdk::INode* node = nodeMap.GetNode(line->name);
            if (!node) {
                errors.push_back("line " + std::to_string(line->number) + ": unknown feature " + line->name);
                continue;
            }
            try {
                if (node->GetAccessMode() == sdk::AccessMode::RW && node->ToString() == line->value) {
                    continue;
                }
                node->FromString(line->value);
            } catch (const std::exception& e) {
                errors.push_back("line " + std::to_string(line->number) + ": " + line->name + " = " +
                                 line->value + ": " + e.what());
                failed.push_back(line);
            }
        }
        pending.swap(failed);
    }
    if (!validate) {
        return;
    }
    if (!errors.empty()) {
        std::string message = "LoadFeatures: " + fileName + " could not be applied:";
        for (const auto& e : errors) {
            message += "\n  " + e;
        }
        throw sdk::RuntimeException(message);
    }
    // Read back: every feature not governed by a selector must hold the file's last value for it.
    std::map<std::string, const Line*> last;
    for (const auto& line : lines) {
        last[line.name] = &line;
    }
    for (const auto& [name, line] : last) {
        sdk::INode* node = nodeMap.GetNode(name);
        sdk::ISelector* selector = node ? node->AsSelector() : nullptr;
        if (!node || (selector && !selector->GetSelectingFeatures().empty())) {
            continue;
        }
        if (node->ToString() != line->value) {
            throw sdk::RuntimeException("LoadFeatures: " + fileName + ": " + name + " reads " +
                                        node->ToString() + " after writing " + line->value);
        }
    }
}

} // namespace camsim::detail

namespace camsim {

sdk::ISystem& System() {
    static detail::SimSystem system;
    return system;
}

std::vector<CameraSpec> DefaultCameras() {
    return {{GigEMonoModel(), "21000001", "", ""},
            {GigEColorModel(), "21000002", "", ""},
            {UsbColorModel(), "22000003", "", ""}};
}

void SetCameras(const std::vector<CameraSpec>& cameras) {
    detail::World::Get().SetCameras(cameras);
}

void ResetToDefault() {
    detail::World::Get().SetCameras(DefaultCameras());
}

} // namespace camsim
