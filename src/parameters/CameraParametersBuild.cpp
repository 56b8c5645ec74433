// SPDX-License-Identifier: MIT
// Building a camera's parameter list from its feature tree: the categories below the node map's
// "Root" are walked depth first, features in the order the camera lists them; every implemented
// feature of a supported kind becomes one parameter (features governed by a selector: one per
// readable selector entry). The first parameter of a name wins.
#include "parameters/CameraParameters.h"

#include "logger/Logger.h"
#include "parameters/NoCase.h"
#include "parameters/ParamBool.h"
#include "parameters/ParamEnum.h"
#include "parameters/ParamFlags.h"
#include "parameters/ParamFloat.h"
#include "parameters/ParamIPAddress.h"
#include "parameters/ParamInt.h"
#include "parameters/ParamString.h"
#include "platform/LocalTime.h"
#include "sdk/NodeMap.h"

#include <cstdio>
#include <exception>
#include <memory>

namespace Parameter_1_12 {

CameraParameters::PauseFunction CameraParameters::sPause = &platform::SleepMs;

const std::vector<std::string> CameraParameters::kIgnoredCategories = {
    "LUTControls",
    "LUTControl",
    "FileAccess",
    "FileAccessControl",
    "EventsGeneration",
    "ExpertFeatureAccess",
    "EventControl",
    "EventExposureEndData",
    "EventFrameStartData",
    "EventFrameBurstStartData",
    "EventFrameStartOvertriggerData",
    "EventFrameBurstStartOvertriggerData",
    "EventCriticalTemperatureData",
    "EventOverTemperatureData",
    "EventTestData",
    "EventFrameStartWaitData",
    "EventFrameBurstStartWaitData",
};

const std::vector<std::string> CameraParameters::kIgnoredFeatures = {
    "NetworkInterface0_GevPersistentIPAddress",
    "NetworkInterface0_GevPersistentSubnetMask",
    "NetworkInterface0_GevPersistentDefaultGateway",
    "ExpertFeature1_ExpertFeatureAccessKey",
    "Line1_LineDebouncerTimeRaw",
    "Line2_LineDebouncerTimeRaw",
    "Line3_LineDebouncerTimeRaw",
    "Line4_LineDebouncerTimeRaw",
    "ExposureTimeRaw",
    "GrayValueAdjustmentDampingRaw",
    "ActionSelector",
};

const std::vector<std::string> CameraParameters::kVolatileFeatures = {
    "Out1_LineStatus",
    "Out2_LineStatus",
    "Out3_LineStatus",
    "Out4_LineStatus",
    "LineStatusAll",
    "UserOutput1_UserOutputValue",
    "UserOutput2_UserOutputValue",
    "UserOutput3_UserOutputValue",
    "UserOutput4_UserOutputValue",
    "UserOutputValueAll",
    "Sensorboard_TemperatureAbs",
    "Coreboard_TemperatureAbs",
    "Coreboard_DeviceTemperature",
    "ResultingFrameRateAbs",
    "AcquisitionFrameRateAbs",
    "ExposureTimeRaw",
    "ExposureTimeAbs",
    "ExposureTimeBaseAbs",
    "PixelDynamicRangeMin",
    "PixelDynamicRangeMax",
};

const std::vector<std::string> CameraParameters::kIPAddressFeatures = {
    "NetworkInterface0_GevMACAddress",
    "NetworkInterface0_GevCurrentIPAddress",
    "NetworkInterface0_GevCurrentSubnetMask",
    "NetworkInterface0_GevCurrentDefaultGateway",
    "NetworkInterface0_GevPersistentIPAddress",
    "NetworkInterface0_GevPersistentSubnetMask",
    "NetworkInterface0_GevPersistentDefaultGateway",
};

namespace {

constexpr const char* kActionControl = "ActionControl";
constexpr uint32_t kCollapseStatusFlags = General | NotStored | Hidden | DriverSide; // 0x072

constexpr const char* kHelpActionGroupKey =
    "Group key used to define a group of cameras on which action commands can be executed.";
constexpr const char* kHelpActionGroupMask = "Group mask is used to filter out a sub-group of cameras. A "
                                             "logical bitwise AND operation is performed on "
                                             "this group mask and on the mask of the action command. If it "
                                             "evaluates to nonzero, and if device key and "
                                             "group key do match, the camera is activated.";

bool InTable(const std::vector<std::string>& table, const std::string& name) {
    for (const std::string& entry : table) {
        if (EqualsNoCase(entry, name)) {
            return true;
        }
    }
    return false;
}

bool TraceOn() {
    return Logger_1_3::Logger::IsEnabled(3);
}

std::string FixedText(double v) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

} // namespace

bool CameraParameters::CreateFromRoot(sdk::INodeMap& nodeMap) {
    const int source = LogSource();
    constexpr const char* kFunction = "CameraParameters::CreateFromRoot";
    LOG_TRACE(source, kFunction, "*** CreateFromRoot beginning");
    sdk::INode* rootNode = nodeMap.GetNode("Root");
    sdk::ICategory* root = rootNode != nullptr ? rootNode->AsCategory() : nullptr;
    if (root == nullptr) {
        LOG_ERR(source, kFunction, "Failed to get ROOT node");
        return false;
    }
    const std::vector<sdk::INode*> features = root->GetFeatures();
    if (TraceOn()) {
        for (sdk::INode* feature : features) {
            LOG_TRACE(source, kFunction, "      - ", feature != nullptr ? feature->GetName() : std::string());
        }
    }
    int count = 0;
    for (sdk::INode* feature : features) {
        sdk::ICategory* category = feature != nullptr ? feature->AsCategory() : nullptr;
        if (category == nullptr) {
            continue; // features directly below the root are not used
        }
        if (TraceOn()) {
            sPause(400);
        }
        if (CreateFromCategory(category)) {
            ++count;
        }
    }
    LOG_TRACE(source, kFunction, "*** CreateFromRoot end. Non-empty categories: ", count);
    return count > 0;
}

bool CameraParameters::CreateFromCategory(sdk::ICategory* category) {
    const int source = LogSource();
    constexpr const char* kFunction = "CameraParameters::CreateFromCategory";
    if (category == nullptr) {
        LOG_ERR(source, kFunction, "parameter == null");
        return false;
    }
    const std::string name = category->Node().GetName();
    LOG_TRACE(source, kFunction, "*** Create from category: ", name, " beginning");
    if (InTable(kIgnoredCategories, name)) {
        LOG_INFO2(source, kFunction, "*** Ignored category: ", name);
        return false;
    }
    const bool result = CreateFromFeatures(name, category->GetFeatures(), nullptr, nullptr);
    if (result && name == kActionControl) {
        auto custom = [&](const char* pname, const char* help) {
            auto p = std::make_unique<ParamInt>(kActionControl, pname, 1);
            p->SetDescription(help);
            AddParameter(p.release());
            LOG_TRACE(source, kFunction, "   +custom parameter ", pname, " created in ", name);
        };
        custom("ActionGroupKey", kHelpActionGroupKey);
        custom("ActionGroupMask", kHelpActionGroupMask);
    }
    LOG_TRACE(source, kFunction, "*** Create from category: ", name, " ended");
    return result;
}

bool CameraParameters::CreateFromFeatures(const std::string& categoryName,
                                          const std::vector<sdk::INode*>& features, const char* selectorName,
                                          sdk::IEnumEntry* selectorEntry) {
    const int source = LogSource();
    constexpr const char* kFunction = "CameraParameters::CreateFromFeatures";
    const bool chunk = categoryName == "ChunkData" || categoryName == "ChunkDataControl";
    const std::string selector = selectorName != nullptr ? selectorName : "";
    const std::string entryText = selectorEntry != nullptr ? selectorEntry->GetSymbolic() : std::string();
    LOG_TRACE(source, kFunction, "*** CreateFromFeatures on category ", categoryName,
              " begins. Selector: ", selector, ", selectorEntry:", entryText);
    if (TraceOn()) {
        for (sdk::INode* feature : features) {
            LOG_TRACE(source, kFunction,
                      "     Feature: ", feature != nullptr ? feature->GetName() : std::string());
        }
    }
    int count = 0;
    for (sdk::INode* node : features) {
        if (node == nullptr) {
            LOG_TRACE(source, kFunction, "--- CreateFromFeatures skips non-node");
            continue;
        }
        std::string pname = node->GetName();
        if (selectorEntry != nullptr) {
            pname = entryText + "_" + pname;
            LOG_TRACE(source, kFunction, "     Selector defined for :", pname, ", entry=", entryText,
                      ", selectorName=", selector);
        }
        if (InTable(kIgnoredFeatures, pname)) {
            LOG_TRACE(source, kFunction, "--- CreateFromFeatures skips ignored property(node): ", pname);
            continue;
        }
        if (Contains(pname)) {
            LOG_TRACE(source, kFunction,
                      "--- CreateFromFeatures skips ignored node already included in the list: ", pname);
            continue;
        }
        Param* p = CreateParamFromNode(categoryName.c_str(), node, selectorName, selectorEntry);
        if (p == nullptr) {
            continue;
        }
        if (InTable(kVolatileFeatures, pname) || node->GetAccessMode() == sdk::AccessMode::RO) {
            p->mFlags |= Volatile;
        }
        if (chunk) {
            p->mFlags |= Chunk;
            LOG_TRACE(source, kFunction, "Param ", pname, " goes with chunk data");
        }
        if (AddParameter(p)) {
            ++count;
        }
    }
    LOG_TRACE(source, kFunction, "*** CreateFromFeatures on category ", categoryName,
              " ends. Selector: ", selector, ", parameters created:", count);
    return count > 0;
}

Param* CameraParameters::CreateParamFromNode(const char* categoryName, sdk::INode* node,
                                             const char* selectorName, sdk::IEnumEntry* selectorEntry) {
    const int source = LogSource();
    constexpr const char* kFunction = "CameraParameters::CreateParamFromNode";
    if (categoryName == nullptr || node == nullptr) {
        LOG_ERR(source, kFunction, "CreateParamFromNode: Wrong parameters");
        return nullptr;
    }
    std::string name;
    try {
        name = node->GetName();
        const std::string entryText = selectorEntry != nullptr ? selectorEntry->GetSymbolic() : std::string();
        LOG_TRACE(source, kFunction, "   * CreateParamFromNode begin ", name,
                  " /sel=", selectorName != nullptr ? selectorName : "none",
                  " /selEntry=", selectorEntry != nullptr ? entryText : std::string("none"));
        const sdk::AccessMode access = node->GetAccessMode();
        if (access == sdk::AccessMode::NI) {
            LOG_TRACE(source, kFunction, "   --- CreateParamFromNode: Skipping NotImplemented node ", name);
            return nullptr;
        }
        sdk::ISelector* asSelector = node->AsSelector();
        if (TraceOn()) {
            if (asSelector != nullptr) {
                for (sdk::INode* selected : asSelector->GetSelectedFeatures()) {
                    if (selected != nullptr) {
                        LOG_TRACE(source, kFunction, "      >>>Selected feat:", selected->GetName());
                    } else {
                        LOG_TRACE(source, kFunction, "      >>>Node not available for ", name);
                    }
                }
                for (sdk::INode* selecting : asSelector->GetSelectingFeatures()) {
                    if (selecting != nullptr) {
                        LOG_TRACE(source, kFunction, "      >>>Selecting feat:", selecting->GetName());
                    } else {
                        LOG_TRACE(source, kFunction, "      >>>Node not available for ", name);
                    }
                }
            }
            if (node->AsSelectorDigit() != nullptr) {
                LOG_TRACE(source, kFunction, "ActionSelector ISelectorDigit active for ", name);
            }
        }
        if (asSelector != nullptr && selectorEntry == nullptr &&
            !asSelector->GetSelectingFeatures().empty()) {
            LOG_TRACE(source, kFunction, "   --- Skipping selector node ", name, " without selector entry");
            return nullptr;
        }
        std::string pname = name;
        if (selectorEntry != nullptr) {
            pname = entryText + "_" + name;
            LOG_TRACE(source, kFunction, "   CreateParamFromNode ", name, ", enum name: ", pname);
        }
        const bool readable = sdk::IsReadable(node);
        const bool isSelector = asSelector != nullptr && asSelector->IsSelector();

        std::unique_ptr<Param> p;
        if (sdk::IInteger* integer = node->AsInteger()) {
            const sdk::Representation representation = integer->GetRepresentation();
            if (InTable(kIPAddressFeatures, pname) || representation == sdk::Representation::IPV4Address) {
                auto ip = std::make_unique<ParamIPAddress>(categoryName, pname.c_str());
                if (readable) {
                    ip->SetValue(static_cast<long long>(integer->GetValue()));
                }
                p = std::move(ip);
            } else if (isSelector) {
                LOG_TRACE(source, kFunction, "   Int selector non-empty. Skipping this special node: ", name);
                return nullptr;
            } else {
                p = std::make_unique<ParamInt>(categoryName, pname.c_str(), 0);
                if (readable) {
                    p->SetRange(static_cast<long long>(integer->GetMin()),
                                static_cast<long long>(integer->GetMax()));
                    p->mInc.SetInt64(integer->GetInc());
                    p->SetValue(static_cast<long long>(integer->GetValue()));
                    p->SetUnit(integer->GetUnit().c_str());
                }
                if (representation == sdk::Representation::HexNumber ||
                    representation == sdk::Representation::MACAddress) {
                    p->SetHex(true);
                }
            }
        } else if (sdk::IBoolean* boolean = node->AsBoolean()) {
            p = std::make_unique<ParamBool>(categoryName, pname.c_str(), false);
            if (readable) {
                p->SetValue(boolean->GetValue());
            }
        } else if (sdk::IFloat* floating = node->AsFloat()) {
            p = std::make_unique<ParamFloat>(categoryName, pname.c_str(), 0.0);
            if (readable) {
                const int precision = static_cast<int>(floating->GetDisplayPrecision());
                const std::string unit = floating->GetUnit();
                p->SetPrecision(precision);
                p->SetUnit(unit.c_str());
                p->SetValue(floating->GetValue());
                const double min = floating->GetMin();
                const double max = floating->GetMax();
                p->SetRange(min, max);
                LOG_TRACE(source, kFunction, "float set: ", pname, ", min=", FixedText(min),
                          ", max=", FixedText(max), ", unit=", unit, ", prec=", precision);
            }
        } else if (sdk::IString* string = node->AsString()) {
            p = std::make_unique<ParamString>(categoryName, pname.c_str(), "");
            if (readable) {
                p->SetValue(string->GetValue());
            }
        } else if (node->AsRegister() != nullptr) {
            // The register's bytes are taken too: an empty text would be written back over them.
            p = std::make_unique<ParamString>(categoryName, pname.c_str(), "");
            if (readable) {
                p->SetValue(node->ToString());
            }
        } else if (sdk::IEnumeration* enumeration = node->AsEnumeration()) {
            if (isSelector) {
                ExpandSelector(categoryName, *node, *enumeration, pname);
                return nullptr;
            }
            auto e = std::make_unique<ParamEnum>(categoryName, pname.c_str());
            if (readable) {
                for (sdk::IEnumEntry* entry : enumeration->GetEntries()) {
                    if (entry != nullptr && sdk::IsReadable(&entry->Node())) {
                        e->AddEntry(entry->GetSymbolic(), static_cast<int>(entry->GetValue()));
                    }
                }
                e->SetValue(static_cast<long long>(enumeration->GetIntValue()));
            }
            p = std::move(e);
        } else if (node->AsEnumEntry() != nullptr) {
            LOG_TRACE(source, kFunction, "--- Skipping IEnumEntry node ", pname);
            return nullptr;
        } else if (node->AsCommand() != nullptr) {
            LOG_TRACE(source, kFunction, "--- Skipping ICommand node ", pname);
            return nullptr;
        } else if (sdk::ICategory* category = node->AsCategory()) {
            LOG_TRACE(source, kFunction, "Node ", pname, " is category!");
            CreateFromCategory(category);
            return nullptr;
        } else {
            LOG_ERR(source, kFunction, "--- Skipping ", name,
                    " due to unsupported type:", static_cast<int>(node->GetKind()));
            return nullptr;
        }

        p->SetOption("NodeName", name.c_str());
        p->SetOption("DisplayName", node->GetDisplayName().c_str());
        p->mDescription = node->GetDescription();
        SetAccessFlags(*p, *node);
        if (selectorEntry != nullptr) {
            p->SetOption("SelectorName", selectorName != nullptr ? selectorName : "");
            p->SetOption("SelectorValue", std::to_string(selectorEntry->GetValue()).c_str());
        }
        LOG_TRACE(source, kFunction, "     OK CreateParamFromNode : ", p->ToText(),
                  " /sel=", selectorName != nullptr ? selectorName : "none",
                  " /selEntry=", selectorEntry != nullptr ? entryText : std::string("none"));
        return p.release();
    } catch (const std::exception& e) {
        Logger_1_3::LogException(source, "CreateParamFromNode", &e);
    } catch (...) {
        Logger_1_3::LogException(source, "CreateParamFromNode", nullptr);
    }
    LOG_ERR(source, kFunction, "CreateParamFromNode: Parameter '", name, "' not created");
    return nullptr;
}

void CameraParameters::ExpandSelector(const char* categoryName, sdk::INode& node, sdk::IEnumeration& selector,
                                      const std::string& pname) {
    const int source = LogSource();
    constexpr const char* kFunction = "CameraParameters::CreateParamFromNode";
    const std::string name = node.GetName();
    const std::vector<sdk::IEnumEntry*> entries = selector.GetEntries();
    if (TraceOn()) {
        LOG_TRACE(source, kFunction, "     CreateParamFromNode enum node:", name, ", enum selector: ", pname,
                  ", entries:");
        for (sdk::IEnumEntry* entry : entries) {
            if (entry != nullptr) {
                LOG_TRACE(source, kFunction, "       entry: ", entry->Node().GetDisplayName());
            }
        }
        if (!entries.empty()) {
            LOG_TRACE(source, kFunction,
                      "     CreateParamFromNode invoking CreateFromFeatures for each entry");
        }
    }
    sdk::ISelector* asSelector = node.AsSelector();
    const bool writable = sdk::IsWritable(&node);
    for (sdk::IEnumEntry* entry : entries) {
        if (entry == nullptr) {
            continue;
        }
        if (!sdk::IsReadable(&entry->Node())) {
            LOG_TRACE(source, kFunction, "       entry : ", entry->GetSymbolic(), " not readable");
            continue;
        }
        if (writable) {
            selector.SetIntValue(entry->GetValue()); // the selected features show this entry's values
        }
        CreateFromFeatures(categoryName, asSelector->GetSelectedFeatures(), name.c_str(), entry);
    }
}

void CameraParameters::SetAccessFlags(Param& param, const sdk::INode& node) {
    const sdk::AccessMode access = node.GetAccessMode();
    if (access != sdk::AccessMode::WO && access != sdk::AccessMode::RW) {
        param.mFlags |= ReadOnly;
    } else {
        param.mFlags &= ~static_cast<uint32_t>(ReadOnly);
    }
    if (access != sdk::AccessMode::RO && access != sdk::AccessMode::RW) {
        param.mFlags |= NotReadable;
    } else {
        param.mFlags &= ~static_cast<uint32_t>(NotReadable);
    }
}

void CameraParameters::CreateDefaultSectionsStatus(CameraParameters& sectionStatus) {
    LOG_TRACE(LogSource(), "CameraParameters::CreateDefaultSectionsStatus", "CreateDefaultSectionsStatus");
    std::vector<std::string> sections;
    for (const std::shared_ptr<Param>& p : mParams) {
        if (!p || p->mSection.empty() || p->HasFlags(Hidden)) {
            continue;
        }
        bool seen = false;
        for (const std::string& s : sections) {
            seen = seen || s == p->mSection;
        }
        if (!seen) {
            sections.push_back(p->mSection);
        }
    }
    for (const std::string& section : sections) {
        const std::string name = section + "_CollapseStatus";
        if (sectionStatus.Contains(name)) {
            continue;
        }
        auto status = std::make_unique<ParamBool>("General", name.c_str(), true);
        status->mFlags = kCollapseStatusFlags;
        status->SetOption("SectionName", section.c_str());
        sectionStatus.AddParameter(status.release());
    }
}

} // namespace Parameter_1_12
