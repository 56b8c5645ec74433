// SPDX-License-Identifier: MIT
#pragma once
// libcamsim: the simulated camera platform, and its control API for hosts and tests in the same
// process (choose the cameras, unplug and replug, inject write failures, set action answers).
//
// Thread use: every function may be called from any thread.

#include "sdk/Sdk.h"

#include <cstdint>
#include <string>
#include <vector>

#define CAMSIM_API __attribute__((visibility("default")))

namespace camsim {

// The simulated SDK back end (one per process).
CAMSIM_API sdk::ISystem& System();

// ---------------------------------------------------------------------------------------------
// Camera models as data. A model is a table of features (categories, values, enumerations,
// commands, registers) plus the rules that tie features together. The frame engine and the
// built-in behaviours look features up by their usual names (Width, Height, OffsetX, OffsetY,
// PixelFormat, PayloadSize, TriggerSelector/TriggerMode/TriggerSource, AcquisitionFrameRate...,
// ExposureTime..., ChunkModeActive, ActionDeviceKey...), so a custom model gets them by naming
// its features the same way.

enum class FeatureKind { Category, Integer, Float, Boolean, String, Register, Enumeration, Command };

struct EntryDef {
    std::string symbol;
    int64_t value = 0;
    bool available = true;
};

// One node of a model. Fields that do not apply to the kind are ignored.
struct FeatureDef {
    FeatureKind kind = FeatureKind::Integer;
    std::string name;
    std::string category = "Root"; // parent category
    std::string displayName;       // empty: the name
    std::string description;
    sdk::AccessMode access = sdk::AccessMode::RW;
    std::string unit;
    // Integer
    int64_t intValue = 0;
    int64_t intMin = 0;
    int64_t intMax = 0;
    int64_t intInc = 1;
    sdk::Representation representation = sdk::Representation::Linear;
    // Float
    double floatValue = 0;
    double floatMin = 0;
    double floatMax = 0;
    double floatInc = 0; // 0: no increment
    int64_t precision = 2;
    // Boolean
    bool boolValue = false;
    // String
    std::string stringValue;
    int64_t maxLength = 64;
    // Register
    int64_t address = 0;
    std::vector<uint8_t> bytes;
    // Enumeration: entries in camera order, the current entry's symbol
    std::vector<EntryDef> entries;
    std::string enumValue;
    // Selection: the feature (enumeration or integer) that selects this one; the selector values
    // for which it is available (empty: all); initial values per selector value ({symbol, text}).
    std::string selector;
    std::vector<std::string> onlyFor;
    std::vector<std::pair<std::string, std::string>> valuesFor;
    // Changes on the device by itself (temperatures, line status): read again only after
    // InvalidateNodes.
    bool isVolatile = false;
    // Read-only while the camera grabs (image size and format).
    bool lockedWhileGrabbing = false;
};

enum class RuleKind {
    MaxIsDifference, // target's maximum = value of a - value of b (Width <= WidthMax - OffsetX)
    ReadOnlyUnless,  // target is RO unless feature a reads `value` (ExposureTime RO unless ExposureAuto is Off)
    AvailableWhen,   // target is NA unless feature a reads `value` (ChunkEnable needs ChunkModeActive 1)
};

struct RuleDef {
    RuleKind kind = RuleKind::MaxIsDifference;
    std::string target;
    std::string a;
    std::string b;
    std::string value;
};

struct CameraModel {
    std::string vendorName = "Basler";
    std::string modelName;
    std::string deviceClass = sdk::kDeviceClassGigE;
    std::vector<FeatureDef> features; // definition order; categories before their members
    std::vector<RuleDef> rules;
};

// The built-in models.
CAMSIM_API CameraModel GigEMonoModel();  // "acA1300-30gm": GigE, 1296 x 966, mono
CAMSIM_API CameraModel GigEColorModel(); // "acA1300-30gc": GigE, 1296 x 966, Bayer BG
CAMSIM_API CameraModel UsbColorModel();  // "acA1920-40uc": USB, 1920 x 1200, Bayer RG

// Builds small models for tests, or edits a copy of a built-in one.
class CAMSIM_API ModelBuilder {
public:
    ModelBuilder(std::string modelName, std::string deviceClass, std::string vendorName = "Basler");
    explicit ModelBuilder(CameraModel base);

    ModelBuilder& Category(const std::string& name, const std::string& parent = "Root");
    ModelBuilder& Integer(const std::string& name, int64_t value, int64_t min, int64_t max, int64_t inc = 1,
                          const std::string& parent = "Root");
    ModelBuilder& Float(const std::string& name, double value, double min, double max,
                        const std::string& parent = "Root");
    ModelBuilder& Boolean(const std::string& name, bool value, const std::string& parent = "Root");
    ModelBuilder& String(const std::string& name, const std::string& value, const std::string& parent = "Root");
    ModelBuilder& Register(const std::string& name, int64_t address, std::vector<uint8_t> bytes,
                           const std::string& parent = "Root");
    // entries: symbols numbered 0, 1, 2... in order; value: the current symbol (empty: the first)
    ModelBuilder& Enumeration(const std::string& name, const std::vector<std::string>& entries,
                              const std::string& value = "", const std::string& parent = "Root");
    ModelBuilder& Command(const std::string& name, const std::string& parent = "Root");
    ModelBuilder& Add(FeatureDef feature);
    ModelBuilder& Rule(RuleDef rule);
    // Removes a feature (and rules naming it as target).
    ModelBuilder& Remove(const std::string& name);

    // The feature last added, or a feature by name (throws std::out_of_range when missing), to
    // adjust fields the shorthand does not cover.
    FeatureDef& Last();
    FeatureDef& Feature(const std::string& name);

    CameraModel Build() const;

private:
    CameraModel mModel;
};

// ---------------------------------------------------------------------------------------------
// The set of cameras.

struct CameraSpec {
    CameraModel model;
    std::string serialNumber;
    std::string ipAddress;  // GigE; empty: derived from the position in the set
    std::string macAddress; // GigE; empty: derived from the serial number
};

// The default set: two GigE cameras (mono 21000001, colour 21000002) and one USB colour
// camera (22000003).
CAMSIM_API std::vector<CameraSpec> DefaultCameras();

// Chooses the cameras. Takes effect at once for enumeration; cameras open at the time keep
// running until closed. Throws sdk::InvalidArgumentException on duplicate or empty serials.
CAMSIM_API void SetCameras(const std::vector<CameraSpec>& cameras);
// Back to the default set, with every fault and setting cleared.
CAMSIM_API void ResetToDefault();

} // namespace camsim
