// SPDX-License-Identifier: MIT
// Building a camera's parameter list from its feature tree: the categories below the node map's
// "Root" are walked depth first, features in the order the camera lists them; every implemented
// feature of a supported kind becomes one parameter (features governed by a selector: one per
// readable selector entry). The first parameter of a name wins.
#include "parameters/CameraParameters.h"

#include "logger/Logger.h"
#include "parameters/ParamBool.h"
#include "parameters/ParamEnum.h"
#include "parameters/ParamFlags.h"
#include "parameters/ParamFloat.h"
#include "parameters/ParamIPAddress.h"
#include "parameters/ParamInt.h"
#include "parameters/ParamString.h"
#include "platform/LocalTime.h"
#include "platform/Text.h"
#include "sdk/NodeMap.h"

#include <cstdio>
#include <exception>
#include <memory>

namespace Parameter_1_12 {

using platform::EqualsNoCase;

// Tests replace this pointer to record pauses. The walk and the read and write loops call it only
// while level-3 logging is on.
CameraParameters::PauseFunction CameraParameters::sPause = &platform::SleepMs;

// Matched against category names ignoring letter case. An ignored category adds no parameters, and
// categories nested inside it are never walked.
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

// Matched against the final parameter name, which is the entry-prefixed name for selected
// features. For example, "Line1_LineDebouncerTimeRaw" is LineDebouncerTimeRaw under selector entry
// Line1. ActionSelector is listed, so it never becomes a parameter itself.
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

// Parameters named here get the Volatile flag. Any feature the camera reports as RO gets it too,
// whether it is listed or not.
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

// An integer feature listed here becomes an IP address parameter whatever representation the
// camera gives it.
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

// Exact, case-sensitive category name. When that category produces parameters, two parameters are
// added to it.
constexpr const char* kActionControl = "ActionControl";
// Collapse-state parameters carry General and DriverSide, so the write passes and the read-back
// skip them. They also carry Hidden, so CreateDefaultSectionsStatus never counts them as sections.
constexpr uint32_t kCollapseStatusFlags = General | NotStored | Hidden | DriverSide; // 0x072

constexpr const char* kHelpActionGroupKey =
    "Group key used to define a group of cameras on which action commands can be executed.";
constexpr const char* kHelpActionGroupMask = "Group mask is used to filter out a sub-group of cameras. A "
                                             "logical bitwise AND operation is performed on "
                                             "this group mask and on the mask of the action command. If it "
                                             "evaluates to nonzero, and if device key and "
                                             "group key do match, the camera is activated.";

// A linear search that ignores letter case. It is used for all four name tables.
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

// Six decimals in fixed notation, used only in trace lines. For example, 0.5 gives "0.500000".
std::string FixedText(double v) {
    char text[400];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

constexpr const char* kCreateParamFunction = "CameraParameters::CreateParamFromNode";

// The features a selector selects and the ones selecting it, as trace lines.
void TraceSelectorLinks(int source, sdk::INode& node, const std::string& name) {
    constexpr const char* kFunction = kCreateParamFunction;
    // Lists, as trace lines, the features the node selects and the features selecting it, plus
    // whether it is a digit selector. It is called only while tracing.
    if (sdk::ISelector* asSelector = node.AsSelector()) {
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
    if (node.AsSelectorDigit() != nullptr) {
        LOG_TRACE(source, kFunction, "ActionSelector ISelectorDigit active for ", name);
    }
}

} // namespace

bool CameraParameters::CreateFromRoot(sdk::INodeMap& nodeMap) {
    const int source = LogSource();
    constexpr const char* kFunction = "CameraParameters::CreateFromRoot";
    LOG_TRACE(source, kFunction, "*** CreateFromRoot beginning");
    sdk::INode* rootNode = nodeMap.GetNode("Root");
    // Without a Root category, nothing is built and the walk reports failure.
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
    // Only categories directly below Root start a walk. Nested categories are reached through
    // MakeParam's category branch.
    for (sdk::INode* feature : features) {
        sdk::ICategory* category = feature != nullptr ? feature->AsCategory() : nullptr;
        if (category == nullptr) {
            continue; // features directly below the root are not used
        }
        if (TraceOn()) {
            // A 400 ms pause before each top-level category, taken only while tracing.
            sPause(400);
        }
        // Only the direct features of each top-level category count. Parameters made in its nested
        // categories are added to the list but do not make this call true.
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
    // The check is by name, ignoring letter case, before any feature is looked at.
    if (InTable(kIgnoredCategories, name)) {
        LOG_INFO2(source, kFunction, "*** Ignored category: ", name);
        return false;
    }
    const bool result = CreateFromFeatures(name, category->GetFeatures(), nullptr, nullptr);
    // The two extra parameters are plain integers with default 1 and no NodeName. ApplyParameter
    // and UpdateParameter reach them by name through the action branch.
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
    // Chunk marking is by this category's exact name. A nested category's features are built with
    // that category's own name, so they do not inherit the mark.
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
            // The same prefix CreateParamFromNode uses. For example, entry "Line1" and feature
            // "LineMode" give "Line1_LineMode", so the table and duplicate checks see the final
            // name.
            pname = entryText + "_" + pname;
            LOG_TRACE(source, kFunction, "     Selector defined for :", pname, ", entry=", entryText,
                      ", selectorName=", selector);
        }
        if (InTable(kIgnoredFeatures, pname)) {
            LOG_TRACE(source, kFunction, "--- CreateFromFeatures skips ignored property(node): ", pname);
            continue;
        }
        // The first parameter of a name wins. A later feature with the same final name is skipped
        // before any node is read.
        if (Contains(pname)) {
            LOG_TRACE(source, kFunction,
                      "--- CreateFromFeatures skips ignored node already included in the list: ", pname);
            continue;
        }
        Param* p = CreateParamFromNode(categoryName.c_str(), node, selectorName, selectorEntry);
        if (p == nullptr) {
            continue;
        }
        // Volatile comes from the table or from a read-only access mode, taken at build time.
        if (InTable(kVolatileFeatures, pname) || node->GetAccessMode() == sdk::AccessMode::RO) {
            p->mFlags |= Volatile;
        }
        if (chunk) {
            p->mFlags |= Chunk;
            LOG_TRACE(source, kFunction, "Param ", pname, " goes with chunk data");
        }
        // Only parameters the list accepted are counted toward the category's result.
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
    constexpr const char* kFunction = kCreateParamFunction;
    if (categoryName == nullptr || node == nullptr) {
        LOG_ERR(source, kFunction, "CreateParamFromNode: Wrong parameters");
        return nullptr;
    }
    std::string name;
    Param* created = nullptr;
    // The whole build runs inside CatchAndLog. If anything throws, created is never set, the
    // failure is logged and null is returned. The parameter is released only as the last step.
    const bool completed = Logger_1_3::CatchAndLog(source, "CreateParamFromNode", [&] {
        name = node->GetName();
        const std::string entryText = selectorEntry != nullptr ? selectorEntry->GetSymbolic() : std::string();
        LOG_TRACE(source, kFunction, "   * CreateParamFromNode begin ", name,
                  " /sel=", selectorName != nullptr ? selectorName : "none",
                  " /selEntry=", selectorEntry != nullptr ? entryText : std::string("none"));
        const sdk::AccessMode access = node->GetAccessMode();
        // Features the camera does not implement make no parameter.
        if (access == sdk::AccessMode::NI) {
            LOG_TRACE(source, kFunction, "   --- CreateParamFromNode: Skipping NotImplemented node ", name);
            return;
        }
        sdk::ISelector* asSelector = node->AsSelector();
        if (TraceOn()) {
            TraceSelectorLinks(source, *node, name);
        }
        // A selector that is itself selected by another feature is made only through
        // ExpandSelector with an entry, never on its own.
        if (asSelector != nullptr && selectorEntry == nullptr &&
            !asSelector->GetSelectingFeatures().empty()) {
            LOG_TRACE(source, kFunction, "   --- Skipping selector node ", name, " without selector entry");
            return;
        }
        std::string pname = name;
        if (selectorEntry != nullptr) {
            pname = entryText + "_" + name;
            LOG_TRACE(source, kFunction, "   CreateParamFromNode ", name, ", enum name: ", pname);
        }
        // The struct holds references to the local name and pname. It is used only inside this
        // lambda, while they are alive.
        const NodeToMake make{categoryName,
                              *node,
                              name,
                              pname,
                              sdk::IsReadable(node),
                              asSelector != nullptr && asSelector->IsSelector(),
                              source};
        std::unique_ptr<Param> p = MakeParam(make);
        if (p == nullptr) {
            return;
        }

        // NodeName is the bare feature name, not the prefixed one, because ApplyParameter and
        // UpdateParameter look the node up by it.
        p->SetOption("NodeName", name.c_str());
        p->SetOption("DisplayName", node->GetDisplayName().c_str());
        p->mDescription = node->GetDescription();
        SetAccessFlags(*p, *node);
        if (selectorEntry != nullptr) {
            // These two options let SelectEntryOnCamera put the camera's selector on this entry
            // before each read or write. The value is stored as decimal text.
            p->SetOption("SelectorName", selectorName != nullptr ? selectorName : "");
            p->SetOption("SelectorValue", std::to_string(selectorEntry->GetValue()).c_str());
        }
        LOG_TRACE(source, kFunction, "     OK CreateParamFromNode : ", p->ToText(),
                  " /sel=", selectorName != nullptr ? selectorName : "none",
                  " /selEntry=", selectorEntry != nullptr ? entryText : std::string("none"));
        created = p.release();
    });
    if (completed) {
        return created;
    }
    LOG_ERR(source, kFunction, "CreateParamFromNode: Parameter '", name, "' not created");
    return nullptr;
}

std::unique_ptr<Param> CameraParameters::MakeParam(const NodeToMake& make) {
    sdk::INode& node = make.node;
    // The order matters: a node is built as the first interface it answers to, the same order
    // ObjSetter and SetValue use.
    if (sdk::IInteger* integer = node.AsInteger()) {
        return MakeIntegerParam(make, *integer);
    }
    if (sdk::IBoolean* boolean = node.AsBoolean()) {
        return MakeBooleanParam(make, *boolean);
    }
    if (sdk::IFloat* floating = node.AsFloat()) {
        return MakeFloatParam(make, *floating);
    }
    if (sdk::IString* string = node.AsString()) {
        return MakeStringParam(make, *string);
    }
    if (node.AsRegister() != nullptr) {
        return MakeRegisterParam(make);
    }
    if (sdk::IEnumeration* enumeration = node.AsEnumeration()) {
        // A selector enumeration makes no parameter of its own. Each readable entry becomes a set
        // of prefixed parameters for the features it selects.
        if (make.isSelector) {
            ExpandSelector(make.category, node, *enumeration, make.pname);
            return nullptr;
        }
        return MakeEnumParam(make, *enumeration);
    }
    constexpr const char* kFunction = kCreateParamFunction;
    if (node.AsEnumEntry() != nullptr) {
        LOG_TRACE(make.source, kFunction, "--- Skipping IEnumEntry node ", make.pname);
    } else if (node.AsCommand() != nullptr) {
        LOG_TRACE(make.source, kFunction, "--- Skipping ICommand node ", make.pname);
    } else if (sdk::ICategory* category = node.AsCategory()) {
        LOG_TRACE(make.source, kFunction, "Node ", make.pname, " is category!");
        // A nested category is built in turn and its parameters are added to the list. Its result
        // does not reach the caller.
        CreateFromCategory(category);
    } else {
        LOG_ERR(make.source, kFunction, "--- Skipping ", make.name,
                " due to unsupported type:", static_cast<int>(node.GetKind()));
    }
    return nullptr;
}

std::unique_ptr<Param> CameraParameters::MakeIntegerParam(const NodeToMake& make, sdk::IInteger& integer) {
    const sdk::Representation representation = integer.GetRepresentation();
    // IP address parameters take no range, increment or unit. Their value is read only when the
    // node is readable.
    if (InTable(kIPAddressFeatures, make.pname) || representation == sdk::Representation::IPV4Address) {
        auto ip = std::make_unique<ParamIPAddress>(make.category, make.pname.c_str());
        if (make.readable) {
            ip->SetValue(static_cast<long long>(integer.GetValue()));
        }
        return ip;
    }
    // An integer selector that is not an address is dropped, and the features it selects are not
    // expanded here.
    if (make.isSelector) {
        LOG_TRACE(make.source, kCreateParamFunction,
                  "   Int selector non-empty. Skipping this special node: ", make.name);
        return nullptr;
    }
    std::unique_ptr<Param> p = std::make_unique<ParamInt>(make.category, make.pname.c_str(), 0);
    if (make.readable) {
        p->SetRange(static_cast<long long>(integer.GetMin()), static_cast<long long>(integer.GetMax()));
        // The increment is stored with the range, so Validate can check values against both.
        p->mInc.SetInt64(integer.GetInc());
        p->SetValue(static_cast<long long>(integer.GetValue()));
        p->SetUnit(integer.GetUnit().c_str());
    }
    // The hex flag makes IntegerOf read "0x" display text as a hexadecimal number when writing.
    if (representation == sdk::Representation::HexNumber ||
        representation == sdk::Representation::MACAddress) {
        p->SetHex(true);
    }
    return p;
}

std::unique_ptr<Param> CameraParameters::MakeBooleanParam(const NodeToMake& make, sdk::IBoolean& boolean) {
    std::unique_ptr<Param> p = std::make_unique<ParamBool>(make.category, make.pname.c_str(), false);
    if (make.readable) {
        p->SetValue(boolean.GetValue());
    }
    return p;
}

std::unique_ptr<Param> CameraParameters::MakeFloatParam(const NodeToMake& make, sdk::IFloat& floating) {
    std::unique_ptr<Param> p = std::make_unique<ParamFloat>(make.category, make.pname.c_str(), 0.0);
    if (make.readable) {
        // Precision and unit are set before the value, and the range is set after it. None of them
        // are set for an unreadable node.
        const int precision = static_cast<int>(floating.GetDisplayPrecision());
        const std::string unit = floating.GetUnit();
        p->SetPrecision(precision);
        p->SetUnit(unit.c_str());
        p->SetValue(floating.GetValue());
        const double min = floating.GetMin();
        const double max = floating.GetMax();
        p->SetRange(min, max);
        LOG_TRACE(make.source, kCreateParamFunction, "float set: ", make.pname, ", min=", FixedText(min),
                  ", max=", FixedText(max), ", unit=", unit, ", prec=", precision);
    }
    return p;
}

std::unique_ptr<Param> CameraParameters::MakeStringParam(const NodeToMake& make, sdk::IString& string) {
    std::unique_ptr<Param> p = std::make_unique<ParamString>(make.category, make.pname.c_str(), "");
    if (make.readable) {
        p->SetValue(string.GetValue());
    }
    return p;
}

std::unique_ptr<Param> CameraParameters::MakeRegisterParam(const NodeToMake& make) {
    // The register's bytes are taken too: an empty text would be written back over them.
    std::unique_ptr<Param> p = std::make_unique<ParamString>(make.category, make.pname.c_str(), "");
    if (make.readable) {
        p->SetValue(make.node.ToString());
    }
    return p;
}

std::unique_ptr<Param> CameraParameters::MakeEnumParam(const NodeToMake& make,
                                                       sdk::IEnumeration& enumeration) {
    auto e = std::make_unique<ParamEnum>(make.category, make.pname.c_str());
    if (make.readable) {
        // Only readable entries become choices. The current value is stored even when its entry
        // was not added.
        for (sdk::IEnumEntry* entry : enumeration.GetEntries()) {
            if (entry != nullptr && sdk::IsReadable(&entry->Node())) {
                e->AddEntry(entry->GetSymbolic(), static_cast<int>(entry->GetValue()));
            }
        }
        e->SetValue(static_cast<long long>(enumeration.GetIntValue()));
    }
    return e;
}

// For each readable entry in camera order: if the selector can be written, the camera is put on
// that entry, then the selected features are built under names prefixed with the entry. The camera
// is left on the last readable entry. When the selector cannot be written, each entry's parameters
// take the values of whatever entry is currently selected.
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
        // This selector's name is passed as SelectorName, which SelectEntryOnCamera later looks
        // for among the selected feature's selecting features.
        CreateFromFeatures(categoryName, asSelector->GetSelectedFeatures(), name.c_str(), entry);
    }
}

// RW clears both flags, RO sets ReadOnly, and WO sets NotReadable. Any other mode, such as NI,
// sets both. Each flag is cleared when allowed, so a later read can lift it again.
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
    // Sections are collected in first-seen order. Parameters with an empty section or the Hidden
    // flag are skipped.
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
        // An existing collapse-state parameter is kept as it is, so a stored state is not reset. A
        // new one, such as "AcquisitionControl_CollapseStatus", starts as true.
        if (sectionStatus.Contains(name)) {
            continue;
        }
        auto status = std::make_unique<ParamBool>("General", name.c_str(), true);
        // Assigning the flags replaces whatever flags the ParamBool constructor set.
        status->mFlags = kCollapseStatusFlags;
        status->SetOption("SectionName", section.c_str());
        sectionStatus.AddParameter(status.release());
    }
}

} // namespace Parameter_1_12
