// SPDX-License-Identifier: MIT
#include "parameters/CameraParameters.h"

#include "globals/Globals.h"
#include "logger/Logger.h"
#include "parameters/IniSection.h"
#include "parameters/ParamBool.h"
#include "parameters/ParamFlags.h"
#include "parameters/ParamInt.h"
#include "parameters/ParamString.h"
#include "platform/ProfileFile.h"
#include "platform/Text.h"

#include <optional>
#include <system_error>

namespace Parameter_1_12 {

using platform::EqualsNoCase;

namespace {

constexpr const char* kGeneralSection = "General";
constexpr const char* kCameraKey = "$Camera";
constexpr uint32_t kDialogFlags = General | Hidden | DriverSide; // 0x062
constexpr uint32_t kReconnectFlags = General | DriverSide;       // 0x042

// Whether text names an entry of an enumeration parameter (any letter case); true for other kinds.
bool NamesEntry(const Param& p, const std::string& text) {
    // A parameter with no enumeration entries counts as naming any text, so only enumeration
    // values are ever reported as unknown.
    const int count = p.GetEnumCount();
    if (count == 0) {
        return true;
    }
    for (int i = 0; i < count; ++i) {
        if (EqualsNoCase(p.GetEnumName(i), text)) {
            return true;
        }
    }
    return false;
}

// A list of parameter names separated by spaces. The constructor writes it into lib_Favourites
// once every general parameter exists.
constexpr const char* kDefaultFavourites =
    "All_GainRaw Gamma DigitalShift Width Height OffsetX OffsetY AcquisitionStart_TriggerMode "
    "AcquisitionStart_TriggerSource AcquisitionStart_TriggerActivation FrameStart_TriggerMode "
    "FrameStart_TriggerSource FrameStart_TriggerActivation FrameStart_TriggerDelayAbs ExposureAuto "
    "ExposureTimeAbs ShutterMode AcquisitionFrameRateEnable AcquisitionFrameRateAbs ResultingFramePeriodAbs "
    "ResultingFrameRateAbs DeviceVendorName DeviceModelName DeviceVersion DeviceFirmwareVersion DeviceID "
    "DeviceUserID SensorWidth SensorHeight WidthMax HeightMax ChunkModeActive "
    "NetworkInterface0_GevMACAddress "
    "NetworkInterface0_GevCurrentIPAddress NetworkInterface0_GevCurrentSubnetMask "
    "NetworkInterface0_GevCurrentDefaultGateway GevHeartbeatTimeout StreamChannel0_GevSCPSPacketSize";

// These help texts reach the parameters through SetDescription, in CreateGeneralParameters and its
// reconnect lambda.
constexpr const char* kHelpUseBGR =
    "Veltaris expects colors be ordered as BGR. Disable this should you require an RGB order.";
constexpr const char* kHelpInhibitSdkTerminate =
    "If enabled the camera SDK's terminate function will not be called. Enable only when several drivers built "
    "on the same camera SDK share one profile, for example a line scan driver together with area scan GigE or "
    "FireWire cameras";
constexpr const char* kHelpBufferCount = "SDK image queue size for each camera.";
constexpr const char* kHelpReconnectOnLoss =
    "Enable camera reconnect when heartbeat timeout disconnects camera.\nHeartbeat value can be adjusted by "
    "GevGVCPHeartbeatDisable and GevHeartbeatTimeout parameters in Transport Layer section.";
constexpr const char* kHelpReconnectTryCount =
    "Number of attempts to reopen camera.\n0 or negative value means indefinite attempts.";
constexpr const char* kHelpReconnectWaitSeconds = "Period in seconds to wait before attempting next reopen. "
                                                  "The value can be fractional, e.g. 1.5 (equals to "
                                                  "1500ms)";
constexpr const char* kHelpReconnectSendMsg =
    "Send KVXcmd message to Veltaris System Log when connection is lost or restored.\nPlease enable 'Active' "
    "in "
    "Service/TCPIP tab in this Veltaris profile and make sure ListenPort matches the port specified below.";
constexpr const char* kHelpReconnectMsgPort = "Veltaris port that will listen to incoming messages.\nEnable "
                                              "ReconnectSendMsg above and put the same port "
                                              "as in ListenPort field of Veltaris Service/TCPIP tab";
constexpr const char* kHelpVersion = "Version of this driver";

} // namespace

// The seven lib_Dialog... parameters are created first, so they lead the creation order that every
// loop over mParams follows. They are made before mCamera is set, and CreateParameter does not use
// it.
CameraParameters::CameraParameters(ParameterOwner* owner) {
    // Created with an empty text; it is given kDefaultFavourites at the end of the constructor.
    CreateParameter("lib_Favourites", kGeneralSection, "", kDialogFlags);
    CreateParameter("lib_DialogWidth", kGeneralSection, 600, kDialogFlags);
    CreateParameter("lib_DialogHeight", kGeneralSection, 400, kDialogFlags);
    CreateParameter("lib_DialogFontSize", kGeneralSection, 80, kDialogFlags);
    CreateParameter("lib_DialogFavMode", kGeneralSection, false, kDialogFlags);
    CreateParameter("lib_Dialogcol0ratio", kGeneralSection, 0.3, kDialogFlags);
    CreateParameter("lib_Dialogcol1ratio", kGeneralSection, 0.4, kDialogFlags);
    // Null is allowed here: LogSource, CameraName, ApplyParameters, UpdateParameters, Restore and
    // Save each test it before using the owner.
    mCamera = owner;
    mChunkModeActive = false;
    CreateGeneralParameters();
    Find("lib_Favourites")->SetValue(kDefaultFavourites);
}

void CameraParameters::CreateGeneralParameters() {
    // Each local is configured fully before AddCopy, because the list keeps a clone. Changes made
    // to the local afterwards would not reach the list, and AddCopy adds nothing when the name is
    // already present.
    ParamInt logLevel(kGeneralSection, "LogLevel", 1);
    logLevel.SetRange(0, 4);
    logLevel.mFlags = General | NotStored | Hidden; // 0x032
    AddCopy(logLevel);

    ParamBool useBgr(kGeneralSection, "UseBGR", true);
    useBgr.mFlags = General;
    useBgr.SetDescription(kHelpUseBGR);
    AddCopy(useBgr);

    ParamBool inhibit(kGeneralSection, "InhibitSdkTerminate", false);
    inhibit.mFlags = General;
    inhibit.SetDescription(kHelpInhibitSdkTerminate);
    AddCopy(inhibit);

    ParamInt bufferCount(kGeneralSection, "BufferCount", 5);
    bufferCount.SetRange(1, 500);
    bufferCount.mFlags = General;
    bufferCount.SetDescription(kHelpBufferCount);
    AddCopy(bufferCount);

    // The reconnect parameters are made in the list through the name-only form, which answers an
    // existing parameter of that name unchanged in class. The lambda then sets section and
    // description and ORs kReconnectFlags into whatever flags the parameter already had.
    auto reconnect = [this](Param* p, const char* help) {
        p->mSection = kGeneralSection;
        p->SetDescription(help);
        p->mFlags |= kReconnectFlags;
        return p;
    };
    reconnect(CreateParameter<ParamBool>("ReconnectOnLoss"), kHelpReconnectOnLoss)->SetValue(true);
    // The long literal selects the long form of SetValue, as 8700L does below.
    reconnect(CreateParameter<ParamInt>("ReconnectTryCount"), kHelpReconnectTryCount)->SetValue(0L);
    Param* wait = reconnect(CreateParameter<ParamInt>("ReconnectWaitSeconds"), kHelpReconnectWaitSeconds);
    wait->SetValue(10.0);
    wait->SetRange(1.0, 3600.0);
    wait->SetUnit("s");
    wait->SetPrecision(1);
    reconnect(CreateParameter<ParamBool>("ReconnectSendMsg"), kHelpReconnectSendMsg)->SetValue(true);
    reconnect(CreateParameter<ParamInt>("ReconnectMsgPort"), kHelpReconnectMsgPort)->SetValue(8700L);

    // The value starts as the driver's version text. NotStored keeps this parameter out of both
    // reading and saving the parameter file.
    ParamString version(kGeneralSection, "Version", Globals::kDriverVersion);
    version.SetRange(1000, 300000);
    version.mFlags = General | ReadOnly | NotStored; // 0x016
    version.SetDescription(kHelpVersion);
    AddCopy(version);
}

// Without an owner, lines go out under the driver source 99.
int CameraParameters::LogSource() const {
    return mCamera != nullptr ? mCamera->OwnerLogSource() : Logger_1_3::kDriverSource;
}

std::string CameraParameters::CameraName() const {
    return mCamera != nullptr ? mCamera->OwnerName() : std::string();
}

bool CameraParameters::ApplyParameters() {
    // Answers true only when there is an owner, WithOwnerNodeMap answers true and ApplyParameters_
    // reported success. Since applied starts false, a body that never ran also gives false. The
    // read-back runs after the write whatever the write answered.
    bool applied = false;
    // False without an open camera to write to.
    return mCamera != nullptr && mCamera->WithOwnerNodeMap([&](sdk::INodeMap& nodeMap) {
               applied = ApplyParameters_(nodeMap, kApplyPasses);
               UpdateParameters_(nodeMap, 0);
           }) && applied;
}

void CameraParameters::UpdateParameters() {
    // Without an owner nothing is read, and the values stay as they are.
    if (mCamera != nullptr) {
        mCamera->WithOwnerNodeMap([&](sdk::INodeMap& nodeMap) { UpdateParameters_(nodeMap, 0); });
    }
}

bool CameraParameters::Restore(const char* file) {
    // A null file becomes an empty name. Without an owner the port is -1, so RestoreFromFile logs
    // an error and answers false.
    return RestoreFromFile(file != nullptr ? file : "", mCamera != nullptr ? mCamera->OwnerPort() : -1);
}

bool CameraParameters::Save(const char* file) {
    // As in Restore: a null file becomes an empty name, and port -1 makes SaveToFile refuse and
    // write nothing.
    return SaveToFile(file != nullptr ? file : "", mCamera != nullptr ? mCamera->OwnerPort() : -1);
}

std::string CameraParameters::GetIniFileName() {
    // The answer depends on Globals alone, not on this list.
    return Globals::Instance().GetIniFile();
}

bool CameraParameters::SectionExists(const platform::ProfileDocument& document, const std::string& name) {
    // Every name, however long the list: a port section after many others is still found.
    for (const std::string& section : document.SectionNames()) {
        // Section names are compared without letter case, like parameter names in the list.
        if (EqualsNoCase(section, name)) {
            return true;
        }
    }
    return false;
}

bool CameraParameters::SectionExists(const std::string& file, const std::string& name) const {
    // Loads the file on every call. Do_ReadParameters loads it once and uses the document forms
    // instead.
    platform::ProfileDocument document;
    document.Load(file);
    return SectionExists(document, name);
}

std::string CameraParameters::FindCameraSection(const platform::ProfileDocument& document,
                                                const std::string& file, int port) const {
    const IniSection portSection(file, port);
    const std::string name = CameraName();
    // The port section takes precedence: when it exists but names another camera, the result is
    // empty, even if a section named after this camera exists too.
    if (SectionExists(document, portSection.Name())) {
        const std::string stored = portSection.Read(document, kCameraKey, "");
        // Example: for the name "Cam A (42)" paren is 6, so the first six characters "Cam A " are
        // compared. A stored "cam a (17)" then matches, while a stored "Cam" (3 < 6) does not.
        const size_t paren = name.find('(');
        bool same;
        if (paren != std::string::npos) {
            // Vendor and model only: the serial number in parentheses is not compared. A stored
            // name shorter than that prefix differs.
            same = stored.size() >= paren && EqualsNoCase(std::string_view(name).substr(0, paren),
                                                          std::string_view(stored).substr(0, paren));
        } else {
            same = EqualsNoCase(name, stored);
        }
        return same ? portSection.Name() : std::string();
    }
    // Without a port section the search falls back to a section named by the full camera name,
    // serial number included.
    return SectionExists(document, name) ? name : std::string();
}

std::string CameraParameters::FindCameraSection(const std::string& file, int port) const {
    platform::ProfileDocument document;
    document.Load(file);
    return FindCameraSection(document, file, port);
}

bool CameraParameters::Do_ReadParameters(const std::string& file, int port, bool isGeneral) {
    // The source is taken once, so the owner is not asked again for each line of this read.
    const int source = LogSource();
    LOG_TRACE(source, "CameraParameters::Do_ReadParameters", "Do_ReadParameters from ", file, ", port=", port,
              ", isGeneral=", isGeneral ? 1 : 0);
    platform::ProfileDocument document;
    // The outcome of the load is inspected only through State() below. A file that cannot be used
    // is read like one that has no section for this camera.
    document.Load(file);
    if (isGeneral) {
        // Said once per read of the file (the general values are read first): a file that is
        // there but cannot be used leaves every value at its default.
        if (document.State() == platform::ProfileFileState::kUnreadable) {
            LOG_ERR(source, "CameraParameters::Do_ReadParameters",
                    "Error: Parameter file could not be read: ", file);
        } else if (document.State() == platform::ProfileFileState::kNotText) {
            LOG_ERR(source, "CameraParameters::Do_ReadParameters",
                    "Error: Parameter file holds binary data: ", file);
        }
    }
    const std::string section = FindCameraSection(document, file, port);
    // With no matching section nothing is read and every value keeps its current setting. The
    // answer is still true, as on every path of this method.
    if (section.empty()) {
        return true;
    }
    // General values come from the shared General section, but only once a section for this camera
    // has been found. The conditional yields a std::string copy either way, and the reference
    // keeps it alive.
    const std::string& readSection = isGeneral ? std::string(kGeneralSection) : section;
    for (const std::shared_ptr<Param>& p : mParams) {
        // Each pass reads only its own half: parameters flagged General on the general pass, the
        // rest on the camera pass, and NotStored ones never.
        if (p->HasFlags(NotStored) || p->HasFlags(General) != isGeneral) {
            continue;
        }
        const std::optional<std::string> stored = document.Get(readSection, p->mName, IniSection::kReadSize);
        // A missing key sets the parameter again from its own current text.
        const std::string value = stored ? *stored : p->GetString();
        p->SetValue(value.c_str());
        // This is tested after SetValue, so GetString in the line below reports the entry that was
        // kept.
        if (stored && !NamesEntry(*p, *stored)) {
            // Selection by an unknown name keeps the current entry; say so once, here.
            LOG_ERR(source, "CameraParameters::Do_ReadParameters", "Do_ReadParameters: '", *stored,
                    "' is no entry of ", p->mName, ", keeping ", p->GetString());
        }
    }
    LOG_TRACE(source, "CameraParameters::Do_ReadParameters", "Do_ReadParameters ends");
    return true;
}

bool CameraParameters::ReadGeneralParameters(const std::string& file, int port) {
    // The answer of the read is ignored. ApplyGeneralParameters runs even when nothing was read,
    // and hands Globals the values as they stand.
    Do_ReadParameters(file, port, true);
    Globals::Instance().ApplyGeneralParameters(*this);
    return true;
}

bool CameraParameters::ReadCameraParameters(const std::string& file, int port) {
    return Do_ReadParameters(file, port, false);
}

bool CameraParameters::RestoreFromFile(const std::string& file, int port) {
    if (port < 0) {
        LOG_ERR(LogSource(), "CameraParameters::RestoreFromFile",
                "Error: Parameter restore on unassigned port");
        return false;
    }
    // The general values come first, so Globals has applied them before the camera values are
    // read. Each read loads the file anew, and both answers are ignored.
    ReadGeneralParameters(file, port);
    ReadCameraParameters(file, port);
    return true;
}

bool CameraParameters::SaveToFile(const std::string& file, int port) {
    if (port < 0) {
        LOG_ERR(LogSource(), "CameraParameters::SaveToFile", "Error: Parameter save on unassigned port");
        return false;
    }
    // The file is read, changed and replaced under its lock, so that cameras (of this or another
    // process) saving to the same file at once lose none of each other's sections. An existing
    // file that cannot be read is never replaced by a document holding only this camera's keys.
    const IniSection portSection(file, port);
    const std::string cameraName = CameraName();
    const platform::ProfileUpdate result =
        platform::UpdateProfileFile(file, [&](platform::ProfileDocument& document) {
            // This $Camera key is what FindCameraSection compares on the next read for this port.
            document.Set(portSection.Name(), kCameraKey, cameraName);
            for (const std::shared_ptr<Param>& p : mParams) {
                // The same NotStored rule as in reading applies. A parameter with an empty name
                // has no key and is skipped.
                if (p->HasFlags(NotStored) || p->mName.empty()) {
                    continue;
                }
                // Values flagged General go to the General section shared by every port in the
                // file, so the camera that saves last sets them for all.
                document.Set(p->HasFlags(General) ? kGeneralSection : portSection.Name(), p->mName,
                             p->GetString());
            }
        });
    // kUnwritable breaks out of the switch to the final error line, and so does any value not
    // listed here.
    switch (result) {
    case platform::ProfileUpdate::kWritten:
    case platform::ProfileUpdate::kUnchanged: // the file holds every value already: left untouched
        return true;
    case platform::ProfileUpdate::kUnreadable:
        LOG_ERR(LogSource(), "CameraParameters::SaveToFile",
                "Error: Parameter file could not be read: ", file);
        return false;
    case platform::ProfileUpdate::kBusy:
        LOG_ERR(LogSource(), "CameraParameters::SaveToFile",
                "Error: Parameter file is locked by another writer: ", file);
        return false;
    case platform::ProfileUpdate::kUnwritable:
        break;
    }
    LOG_ERR(LogSource(), "CameraParameters::SaveToFile",
            "Error: Parameter file could not be written: ", file);
    return false;
}

} // namespace Parameter_1_12
