// SPDX-License-Identifier: MIT
// Writing a camera's parameter list to the camera and reading it back. Writing runs in passes over
// the whole list, because a written feature can change others (bounds, availability, dependent
// values); only values that differ from the camera's are written, and the passes stop when one
// pass finds nothing left to write.
//
// The action-command features (ActionGroupKey, ActionGroupMask below ActionSelector) are reached
// through the device node map by name; a camera whose node map lacks ActionSelector has none (USB
// cameras).
#include "parameters/CameraParameters.h"

#include "logger/Logger.h"
#include "parameters/ParamFlags.h"
#include "platform/Text.h"
#include "sdk/NodeMap.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <stdexcept>

namespace Parameter_1_12 {

using platform::EqualsNoCase;

namespace {

// The mask that both the write passes and the read-back use with HasFlags to leave out driver-wide
// and driver-side parameters, which have no camera feature behind them.
constexpr uint32_t kNotOnCamera = General | DriverSide; // 0x042
// While level-3 logging is on, sPause is called before the camera call whose running count is 0,
// 50, 100 and so on. With 120 parameters in one pass, the pauses come before the 1st, 51st and
// 101st parameter.
constexpr int kPauseEvery = 50;
constexpr uint32_t kPauseMs = 200;

// This is asked once for each parameter, not once for each run, so logging that is switched on
// partway through a run starts the pauses at once.
bool TraceOn() {
    return Logger_1_3::Logger::IsEnabled(3);
}

// Action features are matched by parameter name, ignoring letter case, and not through a NodeName
// option. The parameters that CreateFromCategory adds to ActionControl carry no NodeName at all,
// so they can only be reached this way.
bool IsActionFeature(const std::string& name) {
    return EqualsNoCase(name, "ActionGroupKey") || EqualsNoCase(name, "ActionGroupMask");
}

// Throws when the name is missing from the node map or is not an integer node. ApplyParameter and
// UpdateParameter catch this in their outer catch, log it and go on to the next parameter.
sdk::IInteger& IntegerNode(sdk::INodeMap& nodeMap, const char* name) {
    sdk::INode* node = nodeMap.GetNode(name);
    sdk::IInteger* integer = node != nullptr ? node->AsInteger() : nullptr;
    if (integer == nullptr) {
        throw std::runtime_error(std::string("Node '") + name + "' not found");
    }
    return *integer;
}

// The number an integer parameter stands for. A hexadecimal display text ("0x1f", as stored in
// parameter files) reads as 0 through the value's integer view; the text is the value then. An
// IP address parameter stands for its packed address.
int64_t IntegerOf(const Param& param) {
    // The address is cast through uint32_t, so a high address stays positive. For example, a
    // GetInt of -1 becomes 4294967295 and not -1.
    if (param.mType == static_cast<int>(ParamType::IP)) {
        return static_cast<int64_t>(static_cast<uint32_t>(param.GetInt()));
    }
    const std::string& text = param.mValue.text;
    // Needs the hex flag, a "0x" or "0X" prefix and at least one digit after it, so "0x1f" gives
    // 31. Trailing characters or an out-of-range number (errno set) fall through to GetInt64.
    if (param.mValue.hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long bits = std::strtoull(text.c_str() + 2, &end, 16);
        if (errno == 0 && end != nullptr && *end == '\0') {
            return static_cast<int64_t>(bits);
        }
    }
    return param.GetInt64();
}

} // namespace

// When the node map implements ActionSelector, the camera is taken to be a GigE camera that has
// action commands.
bool CameraParameters::HasGigEActionFeatures(sdk::INodeMap& nodeMap) {
    return sdk::IsImplemented(nodeMap.GetNode("ActionSelector"));
}

sdk::IInteger* CameraParameters::SelectActionFeature(sdk::INodeMap& nodeMap, const std::string& name) {
    if (!HasGigEActionFeatures(nodeMap)) {
        return nullptr;
    }
    // The selector is set to 1 before every access, so only action index 1's key and mask are ever
    // read or written.
    IntegerNode(nodeMap, "ActionSelector").SetValue(1);
    return &IntegerNode(nodeMap, name.c_str());
}

// Among the node's selecting features, looks for the one named by SelectorName. It stops at the
// first match by name, whether or not that match could be set: the value is written only when the
// match is a writable enumeration and SelectorValue is present. Parameters without SelectorName,
// and nodes that are not selectors, are left alone.
void CameraParameters::SelectEntryOnCamera(sdk::INode& node, const Param* param) {
    std::string selectorName;
    if (param == nullptr || !param->GetOption("SelectorName", selectorName)) {
        return;
    }
    sdk::ISelector* selector = node.AsSelector();
    if (selector == nullptr) {
        return;
    }
    for (sdk::INode* selecting : selector->GetSelectingFeatures()) {
        if (selecting == nullptr || selecting->GetName() != selectorName) {
            continue;
        }
        sdk::IEnumeration* enumeration = selecting->AsEnumeration();
        std::string selectorValue;
        if (enumeration != nullptr && param->GetOption("SelectorValue", selectorValue) &&
            sdk::IsWritable(selecting)) {
            // SelectorValue is the decimal text that CreateParamFromNode stored from the entry's
            // value. It is parsed back here and cut to 32 bits for SetIntValue.
            const int64_t value = ParamValue::ParseInteger(selectorValue);
            enumeration->SetIntValue(static_cast<int32_t>(static_cast<uint32_t>(value)));
        }
        return;
    }
}

bool CameraParameters::ApplyParameters_(sdk::INodeMap& nodeMap, int maxPasses) {
    const int source = LogSource();
    constexpr const char* kFunction = "CameraParameters::ApplyParameters_";
    // With no passes allowed, nothing is written and success is reported anyway.
    if (maxPasses <= 0) {
        return true;
    }
    // Counts calls over all the passes, so the pause rhythm carries on from one pass to the next
    // instead of starting again.
    int calls = 0;
    for (int pass = 0;;) {
        if (pass > 0) {
            LOG_INFO1(source, kFunction, "Apply Parameters, iteration:", pass + 1, "/", maxPasses);
        }
        int written = 0;
        // Writing never adds or removes parameters; the snapshot keeps the pointers alive anyway.
        const std::vector<std::shared_ptr<Param>> params = mParams;
        for (const std::shared_ptr<Param>& p : params) {
            // NotReadable parameters are skipped because ObjSetter must read the camera's value to
            // compare it, so write-only features are never written here.
            if (!p || p->HasFlags(NotReadable) || p->HasFlags(kNotOnCamera)) {
                continue;
            }
            if (TraceOn() && (calls++ % kPauseEvery) == 0) {
                sPause(kPauseMs);
            }
            bool w = false;
            // The refusal result is ignored. Only w counts, so a parameter the camera keeps
            // refusing does not keep the passes going.
            ApplyParameter(nodeMap, p.get(), &w);
            written += w ? 1 : 0;
        }
        // The node map is invalidated after every pass, before the next round of comparisons or
        // the final return.
        nodeMap.InvalidateNodes();
        // A first pass that writes nothing returns true without the success line. Passes after the
        // first log it.
        if (written == 0) {
            if (pass > 0) {
                LOG_INFO1(source, kFunction, "Apply Parameters: Success");
            }
            return true;
        }
        ++pass;
        // With maxPasses 5: if passes 1 to 5 each write at least one value, the result is false,
        // even though the last pass's writes were never checked by another pass.
        if (pass >= maxPasses) {
            return false;
        }
    }
}

bool CameraParameters::ApplyParameter(sdk::INodeMap& nodeMap, Param* param, bool* written) {
    const int source = LogSource();
    constexpr const char* kFunction = "CameraParameters::ApplyParameter";
    bool dummy = false;
    // Callers may pass a null written; the flag then goes to a local that is thrown away.
    bool& result = written != nullptr ? *written : dummy;
    result = false;
    if (param == nullptr) {
        return true;
    }
    const std::string& name = param->mName;
    try {
        // Action features are handled before any NodeName lookup. A camera without ActionSelector
        // gets no write and the answer is true.
        if (IsActionFeature(name)) {
            sdk::IInteger* feature = SelectActionFeature(nodeMap, name);
            if (feature == nullptr) {
                return true;
            }
            const int64_t before = feature->GetValue();
            const int64_t value = param->GetInt64();
            feature->SetValue(value);
            const int64_t after = feature->GetValue();
            LOG_TRACE(source, kFunction, name, " value=", value,
                      " written to camera. Camera reports=", after);
            // The value is always written. Written only records whether the camera's old value was
            // different, so an equal value does not start another pass.
            result = before != value;
            return true;
        }
        std::string nodeName;
        // A parameter without NodeName counts as accepted, so driver-made parameters never fail an
        // apply.
        if (!param->GetOption("NodeName", nodeName)) {
            LOG_TRACE(source, kFunction, "ApplyParameter: Parameter '", name, "' has no node name, skipping");
            return true;
        }
        sdk::INode* node = nodeMap.GetNode(nodeName);
        if (node == nullptr) {
            LOG_ERR(source, kFunction, "Apply parameter. Could not find node by name of '", name,
                    "'. Skipping.");
            return false;
        }
        try {
            // The selector goes to the parameter's entry first, so the access checks and the
            // comparison below see the feature as it is under that entry.
            SelectEntryOnCamera(*node, param);
        } catch (...) {
            LOG_ERR(source, kFunction, "ApplyParameter skipping because of failure to set selector for ",
                    name);
            return false;
        }
        // A writable feature that cannot be read is refused as well, because ObjSetter compares
        // against the camera's current value before it writes.
        if (!sdk::IsWritable(node)) {
            LOG_INFO2(source, kFunction, "ApplyParameter: Skipping non writable node: ", name);
            return false;
        }
        if (!sdk::IsReadable(node)) {
            LOG_INFO1(source, kFunction, "ApplyParameter: Skipping non readable node: ", name);
            return false;
        }
        LOG_TRACE(source, kFunction, "ApplyParameter ", name, ": ", param->GetString(), "(",
                  param->TypeName(), ")");
        try {
            // The constructor of this temporary does the comparison and the write. If a setter
            // throws, the flag is cleared again and the parameter counts as refused.
            ObjSetter(*node, param, &result, source);
        } catch (...) {
            result = false;
            LOG_ERR(source, kFunction, "ApplyParameter: Skipped '", name,
                    "' due to error while setting value");
            return false;
        }
    } catch (...) {
        // Catches what escapes the inner blocks, such as a missing action node from IntegerNode or
        // a throw from the action feature's SetValue.
        result = false;
        LOG_ERR(source, kFunction, "ApplyParameter: unrecognized exception");
        return false;
    }
    return true;
}

// The node's interfaces are tried in a fixed order: integer, boolean, float, string, register,
// enumeration, enum entry. The first one the node answers decides how the values are compared and
// written.
CameraParameters::ObjSetter::ObjSetter(sdk::INode& node, const Param* param, bool* written, int logSource) {
    constexpr const char* kFunction = "CameraParameters::ObjSetter";
    bool dummy = false;
    bool& result = written != nullptr ? *written : dummy;
    result = false;
    if (param == nullptr) {
        return;
    }
    const std::string& name = param->mName;
    // The camera's text is taken before any write. It is used in the log line and in the text
    // comparison for integers and registers.
    const std::string oldText = node.ToString();
    bool write = false;
    if (sdk::IInteger* integer = node.AsInteger()) {
        const int64_t current = integer->GetValue();
        const int64_t value = IntegerOf(*param);
        // An integer is written only when both the numbers and the texts differ. For example,
        // camera 31 shown as "0x1F" against a parameter of 31 shown as "0x1f" is equal by number,
        // so it is skipped.
        if (current != value) {
            if (node.GetName() == "GevCurrentIPConfiguration") {
                LOG_TRACE(logSource, kFunction, "****** ", node.GetName(), " ", name, " cval=", current, " ",
                          oldText, " param=", value, " ", param->GetText());
            }
            if (!EqualsNoCase(oldText, param->GetText())) {
                integer->SetValue(value);
                write = true;
            }
        }
    } else if (sdk::IBoolean* boolean = node.AsBoolean()) {
        if (boolean->GetValue() != param->GetBool()) {
            boolean->SetValue(param->GetBool());
            write = true;
        }
    } else if (sdk::IFloat* floating = node.AsFloat()) {
        // An absolute tolerance of 0.001: a camera value of 10.0 against a parameter of 10.0005 is
        // not written, but against 10.002 it is.
        if (std::fabs(floating->GetValue() - param->GetDouble()) >= 0.001) {
            floating->SetValue(param->GetDouble());
            write = true;
        }
    } else if (sdk::IString* string = node.AsString()) {
        // Letter case is ignored, so "Cam1" on the camera and "cam1" in the parameter count as
        // equal and nothing is written.
        if (!EqualsNoCase(string->GetValue(), param->GetText())) {
            string->SetValue(param->GetText());
            write = true;
        }
    } else if (node.AsRegister() != nullptr) {
        // A register is compared as its text and written back through FromString. This is the same
        // text that MakeRegisterParam and SetValue store.
        if (!EqualsNoCase(oldText, param->GetText())) {
            node.FromString(param->GetText());
            write = true;
        }
    } else if (sdk::IEnumeration* enumeration = node.AsEnumeration()) {
        // Enumerations are compared and written by the entry's integer value, never by its
        // symbolic name.
        if (enumeration->GetIntValue() != static_cast<int64_t>(param->GetInt())) {
            enumeration->SetIntValue(param->GetInt());
            write = true;
        }
    } else if (node.AsEnumEntry() != nullptr) {
        LOG_INFO1(logSource, kFunction, "Skipped '", name, "' EnumEntry");
    } else {
        LOG_INFO1(logSource, kFunction, "Skipped '", name, "' due to unsupported type");
    }
    // The flag is set only after a setter has returned. A setter that throws leaves it false and
    // the exception reaches ApplyParameter.
    if (write) {
        LOG_INFO1(logSource, kFunction, "Write to camera: ", name, "; ", oldText, " -> ", param->GetString());
        result = true;
    }
}

void CameraParameters::UpdateParameters_(sdk::INodeMap& nodeMap, int mode) {
    const int source = LogSource();
    constexpr const char* kFunction = "CameraParameters::UpdateParameters_";
    // Any nonzero mode reads only the parameters that carry the Chunk flag, not just mode 1.
    const bool chunkOnly = mode != 0;
    // The node map is invalidated before the loop.
    nodeMap.InvalidateNodes();
    int calls = 0;
    // Reading back never adds or removes parameters, so the list is walked in place: the chunk
    // read-back runs for every image and must not copy it.
    for (const std::shared_ptr<Param>& p : mParams) {
        // Unlike the write passes, NotReadable parameters are visited here, so their access flags
        // are refreshed and a feature that has become readable can clear the flag.
        if (!p || p->HasFlags(kNotOnCamera)) {
            continue;
        }
        if (chunkOnly) {
            if (!p->HasFlags(Chunk)) {
                continue;
            }
            LOG_TRACE(source, kFunction, "Updating chunk parameter : ", p->mName);
        }
        if (TraceOn() && (calls++ % kPauseEvery) == 0) {
            sPause(kPauseMs);
        }
        UpdateParameter(nodeMap, p.get());
    }
}

void CameraParameters::UpdateParameter(sdk::INodeMap& nodeMap, Param* param) {
    const int source = LogSource();
    constexpr const char* kFunction = "CameraParameters::UpdateParameter";
    if (param == nullptr) {
        return;
    }
    const std::string& name = param->mName;
    try {
        // Action features are read by name. On a camera without ActionSelector, the parameter
        // keeps its value.
        if (IsActionFeature(name)) {
            sdk::IInteger* feature = SelectActionFeature(nodeMap, name);
            if (feature == nullptr) {
                return;
            }
            const int64_t value = feature->GetValue();
            param->SetValue(static_cast<long long>(value));
            LOG_TRACE(source, kFunction, name, " value received=", value);
            return;
        }
        const std::string* nodeNameOption = param->FindOption("NodeName");
        // Here a missing NodeName is logged as an error, while ApplyParameter only traces it and
        // returns true.
        if (nodeNameOption == nullptr) {
            LOG_ERR(source, kFunction, "UpdateParameter: Parameter '", name, "' has no node name. Skipping.");
            return;
        }
        const std::string& nodeName = *nodeNameOption;
        sdk::INode* node = nodeMap.GetNode(nodeName);
        if (node == nullptr) {
            // A missing node is only traced for chunk parameters and logged as an error for the
            // others. Either way, the parameter keeps its value and flags.
            if (param->HasFlags(Chunk)) {
                LOG_TRACE(source, kFunction, "UpdateParameter: Could not find node ", nodeName,
                          " for parameter ", name);
            } else {
                LOG_ERR(source, kFunction, "UpdateParameter: Could not find node ", nodeName,
                        " for parameter ", name);
            }
            return;
        }
        try {
            SelectEntryOnCamera(*node, param);
        } catch (...) {
            LOG_ERR(source, kFunction, "UpdateParameter: Failed to set selector for '", name, "' ");
            return;
        }
        // Readability is taken before the flags are refreshed, so access flags are updated even
        // for a node that cannot be read now.
        const bool readable = sdk::IsReadable(node);
        SetAccessFlags(*param, *node);
        if (!readable) {
            LOG_TRACE(source, kFunction, "UpdateParameter: Skipped non-readable parameter ", name);
            return;
        }
        // A failed copy is logged and the steps below still run, using whatever value the
        // parameter already held.
        try {
            SetValue(param, *node);
            LOG_TRACE(source, kFunction, "UpdateParameter: ", name, ": ", param->GetString(),
                      ",type=", param->TypeName(), ", range: ", param->mMin.text, " .. ", param->mMax.text);
        } catch (const std::exception& e) {
            LOG_ERR(source, kFunction, "UpdateParameter: Setting value to parameter '", name, "' failed ",
                    e.what());
        }
        // The atomic follows every successful read of this parameter. If ChunkModeActive cannot be
        // read, the function has already returned, so the atomic keeps its last value.
        if (EqualsNoCase(name, "ChunkModeActive")) {
            mChunkModeActive = param->GetBool();
        }
        // Any name containing "NetworkInterface" (a case-sensitive substring match) is made
        // read-only after SetAccessFlags. This overrides what the camera reports, for example for
        // "NetworkInterface0_GevCurrentIPAddress".
        if (name.find("NetworkInterface") != std::string::npos) {
            param->mFlags |= ReadOnly;
        }
    } catch (const std::exception& e) {
        LOG_ERR(source, kFunction, "UpdateParameter: '", name, "' failed ", e.what());
    } catch (...) {
        LOG_ERR(source, kFunction, "UpdateParameter: unrecognized exception");
    }
}

void CameraParameters::SetValue(Param* param, sdk::INode& node) {
    const int source = LogSource();
    constexpr const char* kFunction = "CameraParameters::SetValue";
    if (param == nullptr) {
        return;
    }
    // An unavailable node answers no value: only its access is taken then.
    const bool readable = sdk::IsReadable(&node);
    if (!readable) {
        // nothing to copy
    } else if (sdk::IInteger* integer = node.AsInteger()) {
        // Integers and floats take their range from the node before their value. Booleans,
        // strings, registers and enumerations carry no range.
        param->SetRange(static_cast<long long>(integer->GetMin()), static_cast<long long>(integer->GetMax()));
        param->SetValue(static_cast<long long>(integer->GetValue()));
    } else if (sdk::IBoolean* boolean = node.AsBoolean()) {
        param->SetValue(boolean->GetValue());
    } else if (sdk::IFloat* floating = node.AsFloat()) {
        param->SetRange(floating->GetMin(), floating->GetMax());
        param->SetValue(floating->GetValue());
    } else if (sdk::IString* string = node.AsString()) {
        param->SetValue(string->GetValue().c_str());
    } else if (node.AsRegister() != nullptr) {
        param->SetValue(node.ToString().c_str());
    } else if (sdk::IEnumeration* enumeration = node.AsEnumeration()) {
        // An enumeration stores its entry's integer value, which is what ObjSetter compares
        // against GetIntValue.
        param->SetValue(static_cast<long long>(enumeration->GetIntValue()));
    } else if (node.AsEnumEntry() != nullptr) {
        LOG_INFO1(source, kFunction, "CameraParameters::SetValue: Skipped '", param->mName, "' EnumEntry");
    } else {
        LOG_INFO1(source, kFunction, "CameraParameters::SetValue: Skipped '", param->mName,
                  "' due to unsupported type");
    }
    // Access flags are refreshed for every node kind, including the kinds skipped above and nodes
    // that cannot be read.
    SetAccessFlags(*param, node);
    if (!readable) {
        LOG_INFO2(source, kFunction, "Node ", node.GetName(), " becomes unreadable (==unavailable)");
    }
}

} // namespace Parameter_1_12
