// SPDX-License-Identifier: MIT
// The exported functions that read and write properties by name, run text commands and open a
// camera's configuration. The log thresholds and the parameter file selection are the driver's
// own; every other name goes to the camera bound to the port.
#include "camdrv/driver_api.h"

#include "camera/ActionCommandArguments.h"
#include "camera/CameraList.h"
#include "driver/CommandParameter.h"
#include "driver/ExportGuard.h"
#include "globals/Globals.h"
#include "logger/Logger.h"
#include "parameters/ParamValue.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using driver::Guarded;
using Parameter_1_12::ParamValue;
using platform::EqualsNoCase;

namespace {

// Every message these exports log is written under the driver's own source.
constexpr int kSource = Logger_1_3::kDriverSource;

// The two spellings mean one level and match without case; getProperty, setProperty, get and set
// all test this before they look up a camera, so a camera property of either name is never
// reached.
bool IsDebugViewName(std::string_view name) {
    return EqualsNoCase(name, "debugview") || EqualsNoCase(name, "logdebugview");
}

// At most answerSize - 1 characters and the terminating zero; nothing without a buffer.
void Answer(char* answer, int answerSize, std::string_view text) {
    // A size of 0 has to stop here, because static_cast<size_t>(0) - 1 would wrap to the largest
    // size_t and the copy would have no bound.
    if (answer == nullptr || answerSize <= 0) {
        return;
    }
    // For example, answerSize 6 and "camera not found" (16 characters) give length 5, so the host
    // gets "camer" and the zero.
    const size_t length = std::min(text.size(), static_cast<size_t>(answerSize) - 1);
    std::memcpy(answer, text.data(), length);
    answer[length] = '\0';
}

// Keeps the low 32 bits through unsigned steps: 4294967301 (2^32 + 5) gives 5, and -1 stays -1.
int32_t Low32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The named arguments of an "ActionCommand" text; those not given keep their defaults.
ActionCommandArguments ActionArgumentsOf(const CommandParameter& parameter) {
    // A field whose name is absent from the text keeps the value ActionCommandArguments starts
    // with.
    ActionCommandArguments arguments;
    int number = 0;
    // Each number is cast to uint32_t, so a negative one wraps: mask=-1 becomes 4294967295.
    if (parameter.GetInt("key", number)) {
        arguments.deviceKey = static_cast<uint32_t>(number);
    }
    if (parameter.GetInt("group", number)) {
        arguments.groupKey = static_cast<uint32_t>(number);
    }
    if (parameter.GetInt("mask", number)) {
        arguments.groupMask = static_cast<uint32_t>(number);
    }
    // The time is read as 64 bits and kept whole, unlike the 32-bit keys.
    int64_t time = 0;
    if (parameter.GetInt64("time", time)) {
        arguments.actionTime = time;
    }
    std::string address;
    // The address stays text; the camera reads it.
    if (parameter.GetString("ip", address)) {
        arguments.address = address;
    }
    return arguments;
}

// The get command; answers 1 when the value was read.
int ExecuteGet(Globals& globals, int portNo, const CommandParameter& parameter, char* answer,
               int answerSize) {
    // The camera may fill entryText as well as value; a non-empty entryText is what the host gets.
    ParamValue value;
    ParamValue entryText;
    const std::string& name = parameter.Name();
    // The driver's own names are answered from Globals, so they work on a port without a camera.
    if (IsDebugViewName(name)) {
        value.SetInt(globals.GetDebugViewLevel());
    } else if (EqualsNoCase(name, "logLevel")) {
        value.SetInt(globals.GetLogLevel());
    } else if (EqualsNoCase(name, "ActiveIniFile") || EqualsNoCase(name, "IniFile")) {
        value.SetText(globals.GetIniFile());
    } else if (EqualsNoCase(name, "DefaultIniFile")) {
        value.SetText(globals.DefaultIniFile());
    } else {
        // Any other name needs a camera on the port. With no camera, or a failed read, the answer
        // stays as execCmd cleared it.
        Camera* camera = CameraList::Instance().GetByPort(portNo);
        if (camera == nullptr || !camera->GetProperty(name.c_str(), value, entryText)) {
            return 0;
        }
    }
    // This gives entryText when the camera filled it, and otherwise the value's text.
    Answer(answer, answerSize, !entryText.text.empty() ? entryText.text : value.text);
    return 1;
}

// The set command; answers 1 when done.
int ExecuteSet(Globals& globals, int portNo, CommandParameter& parameter, const ParamValue& value,
               char* answer, int answerSize) {
    static constexpr const char* kFunction = "execCmd";
    const std::string& name = parameter.Name();
    LOG_TRACE(kSource, kFunction, "execCmd set name=", name, ", val=", value.text);
    // Describe() is only built when level 2 logging is on and there are named pairs to show.
    if (!parameter.Pairs().empty() && Logger_1_3::Logger::IsEnabled(2)) {
        LOG_INFO2(kSource, kFunction, "execCmd with {}:", parameter.Describe());
    }
    if (IsDebugViewName(name)) {
        // The level is the low 32 bits of the value's integer. It is written to the field
        // directly, while get reads it through an accessor.
        const int32_t level = Low32(value.intValue);
        globals.debugViewLevel = level;
        LOG_INFO1(kSource, kFunction, "DebugView level set to ", level);
        return 1;
    }
    if (EqualsNoCase(name, "loglevel")) {
        const int32_t level = Low32(value.intValue);
        globals.logLevel = level;
        LOG_INFO1(kSource, kFunction, "Log level set to ", level);
        return 1;
    }
    if (EqualsNoCase(name, "IniFile")) {
        LOG_INFO2(kSource, kFunction, "Setting camera ini file to: ", value.text);
        // Only a refused file choice writes a reason; success leaves the answer empty.
        if (!globals.SetIniFile_(value.text.c_str())) {
            Answer(answer, answerSize, "set ini failed");
            return 0;
        }
        return 1;
    }
    // A camera is looked up only from here, after the driver's own names are handled.
    Camera* camera = CameraList::Instance().GetByPort(portNo);
    if (camera == nullptr) {
        Answer(answer, answerSize, "camera not found");
        return 0;
    }
    if (EqualsNoCase(name, "ActionCommand")) {
        std::string reply;
        // The camera gets the named pairs of the parameter, not its value. Its reply text becomes
        // the answer only when the command fails.
        if (!camera->ExecuteActionCommand(ActionArgumentsOf(parameter), reply)) {
            Answer(answer, answerSize, reply);
            return 0;
        }
        return 1;
    }
    // The camera is not checked for being open here. The last argument is true here, while the
    // setProperty export passes false.
    if (!camera->SetProperty(name.c_str(), value, true)) {
        Answer(answer, answerSize, "setProperty error");
        return 0;
    }
    return 1;
}

// "save" and "load": the camera's property of that name with the value's text as file choice.
int ExecuteFileCommand(int portNo, const char* property, const ParamValue& value, char* answer,
                       int answerSize, const char* failure) {
    Camera* camera = CameraList::Instance().GetByPort(portNo);
    // The same failure text covers a missing camera and a refused property.
    if (camera == nullptr || !camera->SetProperty(property, value, true)) {
        Answer(answer, answerSize, failure);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

CAMDRV_EXPORT int CAMDRV_CALL getProperty(int /*grabberNo*/, int portNo, const char* property, int* value) {
    static constexpr const char* kFunction = "getProperty";
    return Guarded(kFunction, 0, [&] {
        Globals& globals = Globals::Instance();
        // Both pointers must be given: the name is compared, and the result is written through
        // value.
        if (property == nullptr || value == nullptr) {
            LOG_ERR(kSource, kFunction,
                    "getProperty: ", property == nullptr ? "no property name" : "no value pointer",
                    ", portNo=", static_cast<unsigned>(portNo));
            return 0;
        }
        // Driver levels are answered before any camera lookup, and without a port.
        if (IsDebugViewName(property)) {
            *value = globals.GetDebugViewLevel();
            return 1;
        }
        if (EqualsNoCase(property, "logLevel")) {
            *value = globals.GetLogLevel();
            return 1;
        }
        LOG_TRACE(kSource, kFunction, "getProperty, portNo=", static_cast<unsigned>(portNo),
                  ", prop=", property);
        // Unlike setProperty, this path does not require the camera to be open.
        Camera* camera = CameraList::Instance().GetByPort(portNo);
        if (camera == nullptr) {
            return 0;
        }
        ParamValue read;
        ParamValue entryText;
        // entryText is read but not used; only the integer reaches the host.
        if (!camera->GetProperty(property, read, entryText)) {
            return 0;
        }
        *value = Low32(read.intValue);
        return 1;
    });
}

CAMDRV_EXPORT int CAMDRV_CALL setProperty(int /*grabberNo*/, int portNo, const char* property, int value) {
    static constexpr const char* kFunction = "setProperty";
    return Guarded(kFunction, 0, [&] {
        Globals& globals = Globals::Instance();
        if (property == nullptr) {
            LOG_ERR(kSource, kFunction,
                    "setProperty: no property name, portNo=", static_cast<unsigned>(portNo));
            return 0;
        }
        // The host's int is stored as the level unchanged, with no range check.
        if (IsDebugViewName(property)) {
            globals.debugViewLevel = value;
            LOG_INFO1(kSource, kFunction, "DebugView level set to ", value);
            return 1;
        }
        if (EqualsNoCase(property, "loglevel")) {
            globals.logLevel = value;
            LOG_INFO1(kSource, kFunction, "Log level set to ", value);
            return 1;
        }
        LOG_TRACE(kSource, kFunction, "setProperty: ", property, ", value= ", value,
                  ", portNo=", static_cast<unsigned>(portNo));
        Camera* camera = CameraList::Instance().GetByPort(portNo);
        // A closed camera refuses every write through this export.
        if (camera == nullptr || !camera->IsOpen()) {
            return 0;
        }
        ParamValue written;
        written.SetInt(value);
        return camera->SetProperty(property, written, false) ? 1 : 0;
    });
}

CAMDRV_EXPORT int CAMDRV_CALL getPropertyRange(int grabberNo, int portNo, const char* property, int* minimum,
                                               int* maximum) {
    static constexpr const char* kFunction = "getPropertyRange";
    return Guarded(kFunction, 0, [&] {
        Globals::Instance();
        LOG_TRACE(kSource, kFunction,
                  "getPropertyRange entering grabberNo=", static_cast<unsigned>(grabberNo),
                  "   portNo=", static_cast<unsigned>(portNo));
        if (property == nullptr || minimum == nullptr || maximum == nullptr) {
            LOG_ERR(kSource, kFunction, "getPropertyRange: ",
                    property == nullptr ? "no property name" : "no minimum or maximum pointer",
                    ", portNo=", static_cast<unsigned>(portNo));
            return 0;
        }
        Camera* camera = CameraList::Instance().GetByPort(portNo);
        if (camera == nullptr) {
            return 0;
        }
        // The host's minimum and maximum stay untouched unless the camera reports a range.
        int32_t low = 0;
        int32_t high = 0;
        if (!camera->GetRange(property, low, high)) {
            return 0;
        }
        *minimum = low;
        *maximum = high;
        LOG_TRACE(kSource, kFunction, "getPropertyRange leaving grabberNo=", static_cast<unsigned>(grabberNo),
                  "   portNo=", static_cast<unsigned>(portNo));
        return 1;
    });
}

CAMDRV_EXPORT int CAMDRV_CALL execCmd(int /*grabberNo*/, int portNo, const char* command,
                                      const char* parameter, char* answer, int answerSize) {
    static constexpr const char* kFunction = "execCmd";
    // -1 marks a caught exception: the answer is "error" then.
    const int result = Guarded(kFunction, -1, [&] {
        Globals& globals = Globals::Instance();
        // The command and its parameter are read before the answer is written: a host may pass
        // one buffer for them and the answer. A host without a parameter text means an empty one.
        CommandParameter parsed(parameter != nullptr ? std::string_view(parameter) : std::string_view());
        // The command text is copied before the answer is cleared, since the answer may share the
        // command's buffer.
        const std::string commandText = command != nullptr ? std::string(command) : std::string();
        // The answer is cleared first, so any path below that writes nothing leaves the host an
        // empty text.
        Answer(answer, answerSize, "");
        if (command == nullptr) {
            LOG_ERR(kSource, kFunction, "ExecuteCmd: no command, portNo=", static_cast<unsigned>(portNo));
            Answer(answer, answerSize, "error");
            return 0;
        }
        // From here the command points at the copy, because the host's buffer may now hold the
        // cleared answer.
        command = commandText.c_str();
        // Describe() is built only when trace level 3 is on.
        if (Logger_1_3::Logger::IsEnabled(3)) {
            LOG_TRACE(kSource, kFunction, "execCmd ", command, " ", parsed.Source(),
                      ", parsed param: ", parsed.Describe());
        }
        // get returns before a value is built, because it reads and does not use one.
        if (EqualsNoCase(command, "get")) {
            return ExecuteGet(globals, portNo, parsed, answer, answerSize);
        }
        ParamValue value;
        // A parameter without a value part sets integer 1, so a bare "set Name" writes 1.
        if (!parsed.Value().empty()) {
            value.SetText(parsed.Value());
        } else {
            value.SetInt(1);
        }
        if (EqualsNoCase(command, "set")) {
            return ExecuteSet(globals, portNo, parsed, value, answer, answerSize);
        }
        // save and load hand the same value to the camera property of that name.
        if (EqualsNoCase(command, "save")) {
            return ExecuteFileCommand(portNo, "save", value, answer, answerSize, "save error");
        }
        if (EqualsNoCase(command, "load")) {
            return ExecuteFileCommand(portNo, "load", value, answer, answerSize, "load error");
        }
        LOG_ERR(kSource, kFunction, "ExecuteCmd unrecognized cmd:", command);
        Answer(answer, answerSize, "Unrecognized cmd");
        return 0;
    });
    // Here the guard has already logged the exception; the host gets "error" and 0.
    if (result < 0) {
        Answer(answer, answerSize, "error");
        return 0;
    }
    return result;
}

// Here the camera is chosen by name, not by port, so it need not be bound to one.
CAMDRV_EXPORT int CAMDRV_CALL configureCamera(CamdrvWindowHandle parent, const char* cameraName) {
    static constexpr const char* kFunction = "configureCamera";
    return Guarded(kFunction, 0, [&] {
        Globals::Instance();
        // name is only used for logging; the lookup gets cameraName itself.
        const char* name = cameraName != nullptr ? cameraName : "";
        LOG_INFO2(kSource, kFunction, "configureCamera entering, cameraName=", name);
        Camera* camera = CameraList::Instance().GetByName(cameraName);
        if (camera == nullptr) {
            LOG_ERR(kSource, kFunction, "configureCamera: cannot find camera by name: ", name);
            return 0;
        }
        // The camera logs why when the dialog cannot be shown.
        if (!camera->Configure(parent)) {
            return 0;
        }
        LOG_INFO2(kSource, kFunction, "configureCamera leaving: ", name);
        return 1;
    });
}

} // extern "C"
