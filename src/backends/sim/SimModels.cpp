// SPDX-License-Identifier: MIT
// The built-in camera models as feature tables, and the model builder.
#include "camsim/CamSim.h"

#include <algorithm>
#include <stdexcept>

namespace camsim {

using sdk::AccessMode;
using sdk::Representation;

namespace {

// Entries numbered 0, 1, 2... in order.
std::vector<EntryDef> Numbered(const std::vector<std::string>& symbols) {
    std::vector<EntryDef> entries;
    for (size_t k = 0; k < symbols.size(); ++k) {
        entries.push_back({symbols[k], static_cast<int64_t>(k), true});
    }
    return entries;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ModelBuilder

ModelBuilder::ModelBuilder(std::string modelName, std::string deviceClass, std::string vendorName) {
    mModel.modelName = std::move(modelName);
    mModel.deviceClass = std::move(deviceClass);
    mModel.vendorName = std::move(vendorName);
}

ModelBuilder::ModelBuilder(CameraModel base) : mModel(std::move(base)) {}

ModelBuilder& ModelBuilder::Add(FeatureDef feature) {
    mModel.features.push_back(std::move(feature));
    return *this;
}

ModelBuilder& ModelBuilder::Category(const std::string& name, const std::string& parent) {
    return Add({.kind = FeatureKind::Category, .name = name, .category = parent, .access = AccessMode::RO});
}

ModelBuilder& ModelBuilder::Integer(const std::string& name, int64_t value, int64_t min, int64_t max,
                                    int64_t inc, const std::string& parent) {
    return Add({.kind = FeatureKind::Integer,
                .name = name,
                .category = parent,
                .intValue = value,
                .intMin = min,
                .intMax = max,
                .intInc = inc});
}

ModelBuilder& ModelBuilder::Float(const std::string& name, double value, double min, double max,
                                  const std::string& parent) {
    return Add({.kind = FeatureKind::Float,
                .name = name,
                .category = parent,
                .floatValue = value,
                .floatMin = min,
                .floatMax = max});
}

ModelBuilder& ModelBuilder::Boolean(const std::string& name, bool value, const std::string& parent) {
    return Add({.kind = FeatureKind::Boolean, .name = name, .category = parent, .boolValue = value});
}

ModelBuilder& ModelBuilder::String(const std::string& name, const std::string& value,
                                   const std::string& parent) {
    return Add({.kind = FeatureKind::String, .name = name, .category = parent, .stringValue = value});
}

ModelBuilder& ModelBuilder::Register(const std::string& name, int64_t address, std::vector<uint8_t> bytes,
                                     const std::string& parent) {
    return Add({.kind = FeatureKind::Register,
                .name = name,
                .category = parent,
                .address = address,
                .bytes = std::move(bytes)});
}

ModelBuilder& ModelBuilder::Enumeration(const std::string& name, const std::vector<std::string>& entries,
                                        const std::string& value, const std::string& parent) {
    return Add({.kind = FeatureKind::Enumeration,
                .name = name,
                .category = parent,
                .entries = Numbered(entries),
                .enumValue = value.empty() && !entries.empty() ? entries.front() : value});
}

ModelBuilder& ModelBuilder::Command(const std::string& name, const std::string& parent) {
    return Add({.kind = FeatureKind::Command, .name = name, .category = parent, .access = AccessMode::WO});
}

ModelBuilder& ModelBuilder::Rule(RuleDef rule) {
    mModel.rules.push_back(std::move(rule));
    return *this;
}

ModelBuilder& ModelBuilder::Remove(const std::string& name) {
    auto& f = mModel.features;
    f.erase(std::remove_if(f.begin(), f.end(), [&](const FeatureDef& d) { return d.name == name; }), f.end());
    auto& r = mModel.rules;
    r.erase(std::remove_if(r.begin(), r.end(), [&](const RuleDef& d) { return d.target == name; }), r.end());
    return *this;
}

FeatureDef& ModelBuilder::Last() {
    if (mModel.features.empty()) {
        throw std::out_of_range("ModelBuilder::Last: no feature yet");
    }
    return mModel.features.back();
}

FeatureDef& ModelBuilder::Feature(const std::string& name) {
    for (auto& f : mModel.features) {
        if (f.name == name) {
            return f;
        }
    }
    throw std::out_of_range("ModelBuilder::Feature: no feature " + name);
}

CameraModel ModelBuilder::Build() const {
    return mModel;
}

// ---------------------------------------------------------------------------------------------
// The tables

namespace {

using enum FeatureKind;
using enum AccessMode;
using enum RuleKind;

// One category of a model table: its features in camera order (their category is the group's)
// and the rules that belong with them.
struct Group {
    std::string name;
    std::string parent = "Root";
    std::vector<FeatureDef> rows;
    std::vector<RuleDef> rules;
};

CameraModel Assemble(const std::string& modelName, const std::string& deviceClass,
                     const std::vector<Group>& groups) {
    ModelBuilder b(modelName, deviceClass);
    for (const Group& group : groups) {
        b.Category(group.name, group.parent);
        for (FeatureDef row : group.rows) {
            row.category = group.name;
            b.Add(std::move(row));
        }
        for (const RuleDef& rule : group.rules) {
            b.Rule(rule);
        }
    }
    return b.Build();
}

template <typename T> std::vector<T> Join(std::vector<T> first, const std::vector<T>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

EntryDef Px(const std::string& symbol, bool available = true) {
    return {symbol, static_cast<int64_t>(sdk::PixelTypeFromName(symbol)), available};
}

std::vector<uint8_t> Zeros(size_t length) {
    return std::vector<uint8_t>(length, 0);
}

struct Sensor {
    int64_t width;
    int64_t height;
    double maxFps;
    bool color;
    std::vector<EntryDef> pixelFormats;
    std::string defaultFormat;
    std::string colorFilter; // "BayerBG", "BayerRG" or "None"
};

// Who the device is: the first features of its first category.
struct Identity {
    std::string model;
    std::string version;
    std::string firmware;
    std::string serialFeature; // filled in with the serial number per camera
    int64_t sfncMajor;
    int64_t sfncMinor;
};

std::vector<FeatureDef> IdentityRows(const Identity& id) {
    return {
        {.kind = String, .name = "DeviceVendorName", .access = RO, .stringValue = "Corvane"},
        {.kind = String, .name = "DeviceModelName", .access = RO, .stringValue = id.model},
        {.kind = String, .name = "DeviceManufacturerInfo", .access = RO, .stringValue = "none"},
        {.kind = String, .name = "DeviceVersion", .access = RO, .stringValue = id.version},
        {.kind = String, .name = "DeviceFirmwareVersion", .access = RO, .stringValue = id.firmware},
        {.kind = String, .name = id.serialFeature, .access = RO},
        {.kind = String, .name = "DeviceUserID", .maxLength = 16},
        {.kind = Enumeration,
         .name = "DeviceScanType",
         .access = RO,
         .entries = Numbered({"Areascan"}),
         .enumValue = "Areascan"},
        {.kind = Integer,
         .name = "DeviceSFNCVersionMajor",
         .access = RO,
         .intValue = id.sfncMajor,
         .intMin = id.sfncMajor,
         .intMax = id.sfncMajor},
        {.kind = Integer,
         .name = "DeviceSFNCVersionMinor",
         .access = RO,
         .intValue = id.sfncMinor,
         .intMin = id.sfncMinor,
         .intMax = id.sfncMinor},
    };
}

// The sensor's size.
std::vector<FeatureDef> SensorRows(int64_t width, int64_t height) {
    return {
        {.kind = Integer,
         .name = "SensorWidth",
         .access = RO,
         .unit = "px",
         .intValue = width,
         .intMin = width,
         .intMax = width},
        {.kind = Integer,
         .name = "SensorHeight",
         .access = RO,
         .unit = "px",
         .intValue = height,
         .intMin = height,
         .intMax = height},
        {.kind = Integer,
         .name = "WidthMax",
         .access = RO,
         .unit = "px",
         .intValue = width,
         .intMin = width,
         .intMax = width},
        {.kind = Integer,
         .name = "HeightMax",
         .access = RO,
         .unit = "px",
         .intValue = height,
         .intMin = height,
         .intMax = height},
    };
}

// The area of interest within the sensor, and its bounds.
std::vector<FeatureDef> AreaRows(int64_t width, int64_t height, int64_t heightInc) {
    return {
        {.kind = Integer,
         .name = "Width",
         .unit = "px",
         .intValue = width,
         .intMin = 64,
         .intMax = width,
         .intInc = 4,
         .lockedWhileGrabbing = true},
        {.kind = Integer,
         .name = "Height",
         .unit = "px",
         .intValue = height,
         .intMin = 64,
         .intMax = height,
         .intInc = heightInc,
         .lockedWhileGrabbing = true},
        {.kind = Integer,
         .name = "OffsetX",
         .unit = "px",
         .intValue = 0,
         .intMin = 0,
         .intMax = width - 64,
         .intInc = 4},
        {.kind = Integer,
         .name = "OffsetY",
         .unit = "px",
         .intValue = 0,
         .intMin = 0,
         .intMax = height - 64,
         .intInc = heightInc},
        {.kind = Boolean, .name = "CenterX"},
        {.kind = Boolean, .name = "CenterY"},
    };
}

const std::vector<RuleDef> kAreaRules = {
    {.kind = MaxIsDifference, .target = "Width", .a = "WidthMax", .b = "OffsetX"},
    {.kind = MaxIsDifference, .target = "Height", .a = "HeightMax", .b = "OffsetY"},
    {.kind = MaxIsDifference, .target = "OffsetX", .a = "WidthMax", .b = "Width"},
    {.kind = MaxIsDifference, .target = "OffsetY", .a = "HeightMax", .b = "Height"},
};

// The rate the camera reaches: the sensor's at full height (the feature's maximum), up to four
// times faster with fewer rows, no faster than one frame per exposure, and within the wanted rate
// when that is enabled.
std::vector<RuleDef> FrameRateRules(const std::string& resulting, const std::string& exposure,
                                    const std::string& wanted) {
    return {
        {.kind = RowRate, .target = resulting, .a = "HeightMax", .b = "Height", .value = "4"},
        {.kind = AtMostReciprocal, .target = resulting, .a = exposure, .value = "1e6"},
        {.kind = AtMostWhen,
         .target = resulting,
         .a = wanted,
         .b = "AcquisitionFrameRateEnable",
         .value = "1"},
    };
}

// The chunk switches and one chunk feature per name, available while chunk mode is active.
std::vector<Group> ChunkGroups(const std::string& category, const std::vector<std::string>& chunks,
                               const std::vector<EntryDef>& formats) {
    Group control{
        .name = category,
        .rows =
            {
                {.kind = Boolean, .name = "ChunkModeActive"},
                {.kind = Enumeration,
                 .name = "ChunkSelector",
                 .entries = Numbered(chunks),
                 .enumValue = chunks.front()},
                {.kind = Boolean, .name = "ChunkEnable", .selector = "ChunkSelector"},
            },
        .rules = {
            {.kind = AvailableWhen, .target = "ChunkSelector", .a = "ChunkModeActive", .value = "1"},
            {.kind = AvailableWhen, .target = "ChunkEnable", .a = "ChunkModeActive", .value = "1"},
        }};
    Group data{.name = "ChunkData"};
    for (const auto& chunk : chunks) {
        const std::string name = "Chunk" + chunk;
        if (chunk == "ExposureTime") {
            data.rows.push_back({.kind = Float,
                                 .name = name,
                                 .access = RO,
                                 .unit = "us",
                                 .floatValue = 0,
                                 .floatMin = 0,
                                 .floatMax = 1e7,
                                 .isVolatile = true});
        } else if (chunk == "PixelFormat") {
            data.rows.push_back({.kind = Enumeration,
                                 .name = name,
                                 .access = RO,
                                 .entries = formats,
                                 .enumValue = formats.front().symbol,
                                 .isVolatile = true});
        } else {
            data.rows.push_back({.kind = Integer,
                                 .name = name,
                                 .access = RO,
                                 .intValue = 0,
                                 .intMin = 0,
                                 .intMax = INT64_MAX,
                                 .isVolatile = true});
        }
        data.rules.push_back({.kind = AvailableWhen, .target = name, .a = "ChunkModeActive", .value = "1"});
    }
    return {control, data};
}

// Only the factory set exists: loading it restores every writable feature.
Group UserSetGroup(const std::string& defaultSelector) {
    const std::vector<EntryDef> sets = Numbered({"Default", "UserSet1", "UserSet2", "UserSet3"});
    return {.name = "UserSetControl",
            .rows =
                {
                    {.kind = Enumeration, .name = "UserSetSelector", .entries = sets, .enumValue = "Default"},
                    {.kind = Command, .name = "UserSetLoad", .access = WO},
                    {.kind = Command, .name = "UserSetSave", .access = NA},
                    {.kind = Enumeration, .name = defaultSelector, .entries = sets, .enumValue = "Default"},
                },
            .rules = {{.kind = LoadsDefaults, .target = "UserSetLoad", .a = "UserSetSelector"}}};
}

CameraModel GigEModel(const std::string& modelName, const Sensor& s) {
    const std::string colorFilter = s.colorFilter.empty() ? "None" : s.colorFilter;
    const AccessMode binning = s.color ? NA : RW;
    std::vector<Group> groups = {
        {.name = "DeviceInformation",
         .rows = Join(IdentityRows({modelName, "900130-01", "V3.17.2-0", "DeviceID", 1, 5}), {
            {.kind = Enumeration, .name = "TemperatureSelector", .entries = Numbered({"Sensorboard", "Coreboard", "Framegrabberboard"}), .enumValue = "Coreboard"},
            {.kind = Float, .name = "TemperatureAbs", .access = RO, .unit = "C", .floatValue = 42.5, .floatMin = -40.0, .floatMax = 120.0, .precision = 1, .selector = "TemperatureSelector", .valuesFor = {{"Sensorboard", "38.25"}, {"Framegrabberboard", "45"}}, .isVolatile = true},
            {.kind = Enumeration, .name = "TemperatureState", .access = RO, .entries = Numbered({"Ok", "Critical", "Error"}), .enumValue = "Ok", .isVolatile = true},
            {.kind = Command, .name = "DeviceReset", .access = WO},
            {.kind = Register, .name = "DeviceUserData", .address = 0x10F00, .bytes = Zeros(16)},
         })},
        {.name = "ImageFormatControls",
         .rows = {
            {.kind = Enumeration, .name = "PixelFormat", .entries = s.pixelFormats, .enumValue = s.defaultFormat, .lockedWhileGrabbing = true},
            {.kind = Enumeration, .name = "PixelSize", .access = RO, .entries = {{"Bpp8", 8}, {"Bpp10", 10}, {"Bpp12", 12}, {"Bpp16", 16}, {"Bpp24", 24}}, .enumValue = "Bpp8"},
            {.kind = Enumeration, .name = "PixelColorFilter", .access = RO, .entries = Numbered({colorFilter}), .enumValue = colorFilter},
            {.kind = Integer, .name = "PixelDynamicRangeMin", .access = RO, .intValue = 0, .intMin = 0, .intMax = 0},
            {.kind = Integer, .name = "PixelDynamicRangeMax", .access = RO, .intValue = 255, .intMin = 255, .intMax = 65535},
            {.kind = Boolean, .name = "ReverseX"},
            {.kind = Enumeration, .name = "TestImageSelector", .entries = Numbered({"Off", "Testimage1", "Testimage2"}), .enumValue = "Off"},
         }},
        {.name = "AOI",
         .rows = Join(Join(AreaRows(s.width, s.height, s.color ? 2 : 1), {
            {.kind = Integer, .name = "BinningHorizontal", .access = binning, .intValue = 1, .intMin = 1, .intMax = 4, .lockedWhileGrabbing = true},
            {.kind = Integer, .name = "BinningVertical", .access = binning, .intValue = 1, .intMin = 1, .intMax = 4, .lockedWhileGrabbing = true},
         }), SensorRows(s.width, s.height)),
         .rules = kAreaRules},
        {.name = "AnalogControls",
         .rows = {
            {.kind = Enumeration, .name = "GainAuto", .entries = Numbered({"Off", "Once", "Continuous"}), .enumValue = "Off"},
            {.kind = Enumeration, .name = "GainSelector", .entries = {{"All", 0}, {"AnalogAll", 1, false}, {"DigitalAll", 2, false}}, .enumValue = "All"},
            {.kind = Integer, .name = "GainRaw", .intValue = 136, .intMin = 136, .intMax = 542, .selector = "GainSelector"},
            {.kind = Enumeration, .name = "BlackLevelSelector", .entries = Numbered({"All"}), .enumValue = "All"},
            {.kind = Integer, .name = "BlackLevelRaw", .intValue = 0, .intMin = 0, .intMax = 511, .selector = "BlackLevelSelector"},
            {.kind = Boolean, .name = "GammaEnable"},
            {.kind = Enumeration, .name = "GammaSelector", .entries = Numbered({"User", "sRGB"}), .enumValue = "User"},
            {.kind = Float, .name = "Gamma", .floatValue = 1.0, .floatMin = 0.0, .floatMax = 3.99998, .precision = 5},
            {.kind = Integer, .name = "DigitalShift", .intValue = 0, .intMin = 0, .intMax = 4},
         },
         .rules = {
            {.kind = ReadOnlyUnless, .target = "GainRaw", .a = "GainAuto", .value = "Off"},
            {.kind = AvailableWhen, .target = "Gamma", .a = "GammaEnable", .value = "1"},
         }},
    };
    if (s.color) {
        groups.push_back(
            {.name = "ColorImprovementsControl",
             .rows = {
                 {.kind = Enumeration,
                  .name = "BalanceWhiteAuto",
                  .entries = Numbered({"Off", "Once", "Continuous"}),
                  .enumValue = "Off"},
                 {.kind = Enumeration,
                  .name = "BalanceRatioSelector",
                  .entries = Numbered({"Red", "Green", "Blue"}),
                  .enumValue = "Red"},
                 {.kind = Float,
                  .name = "BalanceRatioAbs",
                  .floatValue = 1.0,
                  .floatMin = 0.0,
                  .floatMax = 15.98438,
                  .precision = 5,
                  .selector = "BalanceRatioSelector",
                  .valuesFor = {{"Red", "1.5"}, {"Blue", "1.75"}}},
                 {.kind = Integer,
                  .name = "BalanceRatioRaw",
                  .intValue = 64,
                  .intMin = 0,
                  .intMax = 1023,
                  .selector = "BalanceRatioSelector"},
                 {.kind = Enumeration,
                  .name = "LightSourceSelector",
                  .entries = Numbered({"Off", "Custom", "Daylight", "Tungsten", "Daylight6500K"}),
                  .enumValue = "Daylight6500K"},
                 {.kind = Boolean, .name = "ColorAdjustmentEnable"},
             }});
    }
    const std::vector<Group> rest = {
        {.name = "AcquisitionTrigger",
         .rows =
             {
                 {.kind = Enumeration,
                  .name = "AcquisitionMode",
                  .entries = Numbered({"SingleFrame", "MultiFrame", "Continuous"}),
                  .enumValue = "Continuous"},
                 {.kind = Command, .name = "AcquisitionStart", .access = WO},
                 {.kind = Command, .name = "AcquisitionStop", .access = WO},
                 {.kind = Integer,
                  .name = "AcquisitionFrameCount",
                  .intValue = 1,
                  .intMin = 1,
                  .intMax = 255},
                 {.kind = Enumeration,
                  .name = "TriggerSelector",
                  .entries = Numbered({"AcquisitionStart", "FrameStart"}),
                  .enumValue = "FrameStart"},
                 {.kind = Enumeration,
                  .name = "TriggerMode",
                  .entries = Numbered({"Off", "On"}),
                  .enumValue = "Off",
                  .selector = "TriggerSelector"},
                 {.kind = Command, .name = "TriggerSoftware", .access = WO, .selector = "TriggerSelector"},
                 {.kind = Enumeration,
                  .name = "TriggerSource",
                  .entries = {{"Software", 0}, {"Line1", 1}, {"Line2", 2, false}, {"Action1", 3}},
                  .enumValue = "Line1",
                  .selector = "TriggerSelector"},
                 {.kind = Enumeration,
                  .name = "TriggerActivation",
                  .entries = Numbered({"RisingEdge", "FallingEdge"}),
                  .enumValue = "RisingEdge",
                  .selector = "TriggerSelector"},
                 {.kind = Float,
                  .name = "TriggerDelayAbs",
                  .unit = "us",
                  .floatValue = 0.0,
                  .floatMin = 0.0,
                  .floatMax = 1e6},
                 {.kind = Enumeration,
                  .name = "ExposureMode",
                  .entries = Numbered({"Timed", "TriggerWidth"}),
                  .enumValue = "Timed"},
                 {.kind = Enumeration,
                  .name = "ExposureAuto",
                  .entries = Numbered({"Off", "Once", "Continuous"}),
                  .enumValue = "Off"},
                 {.kind = Integer, .name = "ExposureTimeRaw", .intValue = 350, .intMin = 1, .intMax = 35000},
                 {.kind = Float,
                  .name = "ExposureTimeBaseAbs",
                  .access = RO,
                  .unit = "us",
                  .floatValue = 20.0,
                  .floatMin = 20.0,
                  .floatMax = 20.0},
                 {.kind = Float,
                  .name = "ExposureTimeAbs",
                  .unit = "us",
                  .floatValue = 7000.0,
                  .floatMin = 20.0,
                  .floatMax = 700000.0,
                  .precision = 1},
                 {.kind = Boolean, .name = "AcquisitionFrameRateEnable"},
                 {.kind = Float,
                  .name = "AcquisitionFrameRateAbs",
                  .unit = "Hz",
                  .floatValue = s.maxFps,
                  .floatMin = 0.1,
                  .floatMax = 1000.0,
                  .precision = 3},
                 {.kind = Float,
                  .name = "ResultingFrameRateAbs",
                  .access = RO,
                  .unit = "Hz",
                  .floatValue = s.maxFps,
                  .floatMin = 0.0,
                  .floatMax = s.maxFps,
                  .precision = 3},
                 {.kind = Enumeration,
                  .name = "AcquisitionStatusSelector",
                  .entries = Numbered({"FrameTriggerWait", "AcquisitionActive"}),
                  .enumValue = "FrameTriggerWait"},
                 {.kind = Boolean,
                  .name = "AcquisitionStatus",
                  .access = RO,
                  .selector = "AcquisitionStatusSelector",
                  .isVolatile = true},
                 {.kind = Boolean, .name = "EnableBurstAcquisition", .access = NI},
             },
         .rules = Join(
             {
                 {.kind = ReadOnlyUnless, .target = "ExposureTimeRaw", .a = "ExposureAuto", .value = "Off"},
                 {.kind = ReadOnlyUnless, .target = "ExposureTimeAbs", .a = "ExposureAuto", .value = "Off"},
                 {.kind = ScaledInteger,
                  .target = "ExposureTimeAbs",
                  .a = "ExposureTimeRaw",
                  .b = "ExposureTimeBaseAbs"},
             },
             FrameRateRules("ResultingFrameRateAbs", "ExposureTimeAbs", "AcquisitionFrameRateAbs"))},
        {.name = "DigitalIO",
         .rows =
             {
                 {.kind = Enumeration,
                  .name = "LineSelector",
                  .entries = Numbered({"Line1", "Out1"}),
                  .enumValue = "Line1"},
                 {.kind = Enumeration,
                  .name = "LineMode",
                  .access = RO,
                  .entries = Numbered({"Input", "Output"}),
                  .enumValue = "Input",
                  .selector = "LineSelector",
                  .valuesFor = {{"Out1", "Output"}}},
                 {.kind = Enumeration,
                  .name = "LineSource",
                  .entries = Numbered({"Off", "ExposureActive", "UserOutput1", "TimerActive"}),
                  .enumValue = "Off",
                  .selector = "LineSelector",
                  .onlyFor = {"Out1"}},
                 {.kind = Boolean, .name = "LineInverter", .selector = "LineSelector"},
                 {.kind = Integer,
                  .name = "LineDebouncerTimeRaw",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 20000,
                  .selector = "LineSelector",
                  .onlyFor = {"Line1"}},
                 {.kind = Boolean,
                  .name = "LineStatus",
                  .access = RO,
                  .selector = "LineSelector",
                  .isVolatile = true},
                 {.kind = Integer,
                  .name = "LineStatusAll",
                  .access = RO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 3,
                  .representation = Representation::HexNumber,
                  .isVolatile = true},
                 {.kind = Enumeration,
                  .name = "UserOutputSelector",
                  .entries = Numbered({"UserOutput1", "UserOutput2"}),
                  .enumValue = "UserOutput1"},
                 {.kind = Boolean, .name = "UserOutputValue", .selector = "UserOutputSelector"},
                 {.kind = Integer,
                  .name = "UserOutputValueAll",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 3,
                  .representation = Representation::HexNumber},
             }},
        {.name = "TimerControls",
         .rows =
             {
                 {.kind = Enumeration,
                  .name = "TimerSelector",
                  .entries = Numbered({"Timer1"}),
                  .enumValue = "Timer1"},
                 {.kind = Float,
                  .name = "TimerDurationAbs",
                  .unit = "us",
                  .floatValue = 0.0,
                  .floatMin = 0.0,
                  .floatMax = 65535 * 20.0,
                  .selector = "TimerSelector"},
                 {.kind = Float,
                  .name = "TimerDelayAbs",
                  .unit = "us",
                  .floatValue = 0.0,
                  .floatMin = 0.0,
                  .floatMax = 65535 * 20.0,
                  .selector = "TimerSelector"},
                 {.kind = Enumeration,
                  .name = "TimerTriggerSource",
                  .entries = Numbered({"Off", "ExposureStart"}),
                  .enumValue = "Off",
                  .selector = "TimerSelector"},
             }},
        {.name = "LUTControls",
         .rows =
             {
                 {.kind = Boolean, .name = "LUTEnable"},
                 {.kind = Enumeration,
                  .name = "LUTSelector",
                  .entries = Numbered({"Luminance"}),
                  .enumValue = "Luminance"},
                 {.kind = Integer,
                  .name = "LUTIndex",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 4095,
                  .intInc = 8,
                  .selector = "LUTSelector"},
                 {.kind = Integer,
                  .name = "LUTValue",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 4095,
                  .selector = "LUTSelector"},
                 {.kind = Register,
                  .name = "LUTValueAll",
                  .address = 0x30000,
                  .bytes = Zeros(2048),
                  .selector = "LUTSelector"},
             }},
        {.name = "TransportLayer",
         .rows =
             {
                 {.kind = Integer,
                  .name = "PayloadSize",
                  .access = RO,
                  .unit = "B",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = INT32_MAX},
                 {.kind = Enumeration,
                  .name = "GevStreamChannelSelector",
                  .entries = Numbered({"StreamChannel0"}),
                  .enumValue = "StreamChannel0"},
                 {.kind = Integer,
                  .name = "GevSCPSPacketSize",
                  .unit = "B",
                  .intValue = 1500,
                  .intMin = 220,
                  .intMax = 16404,
                  .intInc = 4,
                  .selector = "GevStreamChannelSelector"},
                 {.kind = Integer,
                  .name = "GevSCPD",
                  .unit = "ticks",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 65535,
                  .selector = "GevStreamChannelSelector"},
                 {.kind = Integer,
                  .name = "GevSCFTD",
                  .unit = "ticks",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 65535,
                  .selector = "GevStreamChannelSelector"},
                 {.kind = Integer,
                  .name = "GevSCBWR",
                  .unit = "%",
                  .intValue = 10,
                  .intMin = 0,
                  .intMax = 100,
                  .selector = "GevStreamChannelSelector"},
                 {.kind = Integer,
                  .name = "GevSCBWRA",
                  .intValue = 1,
                  .intMin = 1,
                  .intMax = 100,
                  .selector = "GevStreamChannelSelector"},
                 {.kind = Integer,
                  .name = "GevSCBWA",
                  .access = RO,
                  .unit = "B/s",
                  .intValue = 125000000,
                  .intMin = 0,
                  .intMax = 125000000,
                  .selector = "GevStreamChannelSelector"},
                 {.kind = Integer,
                  .name = "GevVersionMajor",
                  .access = RO,
                  .intValue = 1,
                  .intMin = 1,
                  .intMax = 1},
                 {.kind = Integer,
                  .name = "GevVersionMinor",
                  .access = RO,
                  .intValue = 2,
                  .intMin = 2,
                  .intMax = 2},
                 {.kind = Boolean, .name = "GevDeviceModeIsBigEndian", .access = RO, .boolValue = true},
                 {.kind = Enumeration,
                  .name = "GevInterfaceSelector",
                  .entries = Numbered({"NetworkInterface0"}),
                  .enumValue = "NetworkInterface0"},
                 {.kind = Integer,
                  .name = "GevMACAddress",
                  .access = RO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 0xFFFFFFFFFFFFLL,
                  .representation = Representation::MACAddress,
                  .selector = "GevInterfaceSelector"},
                 {.kind = Integer,
                  .name = "GevCurrentIPConfiguration",
                  .intValue = 6,
                  .intMin = 0,
                  .intMax = 7,
                  .selector = "GevInterfaceSelector"},
                 {.kind = Integer,
                  .name = "GevCurrentIPAddress",
                  .access = RO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 0xFFFFFFFFLL,
                  .representation = Representation::IPV4Address,
                  .selector = "GevInterfaceSelector"},
                 {.kind = Integer,
                  .name = "GevCurrentSubnetMask",
                  .access = RO,
                  .intValue = 0xFFFFFF00LL,
                  .intMin = 0,
                  .intMax = 0xFFFFFFFFLL,
                  .representation = Representation::IPV4Address,
                  .selector = "GevInterfaceSelector"},
                 {.kind = Integer,
                  .name = "GevCurrentDefaultGateway",
                  .access = RO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 0xFFFFFFFFLL,
                  .representation = Representation::IPV4Address,
                  .selector = "GevInterfaceSelector"},
                 {.kind = Integer,
                  .name = "GevPersistentIPAddress",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 0xFFFFFFFFLL,
                  .representation = Representation::IPV4Address,
                  .selector = "GevInterfaceSelector"},
                 {.kind = Integer,
                  .name = "GevPersistentSubnetMask",
                  .intValue = 0xFFFFFF00LL,
                  .intMin = 0,
                  .intMax = 0xFFFFFFFFLL,
                  .representation = Representation::IPV4Address,
                  .selector = "GevInterfaceSelector"},
                 {.kind = Integer,
                  .name = "GevLinkSpeed",
                  .access = RO,
                  .unit = "Mbps",
                  .intValue = 1000,
                  .intMin = 0,
                  .intMax = 10000,
                  .selector = "GevInterfaceSelector"},
                 {.kind = Integer,
                  .name = "GevHeartbeatTimeout",
                  .unit = "ms",
                  .intValue = 3000,
                  .intMin = 500,
                  .intMax = 4294967},
                 {.kind = Integer,
                  .name = "GevTimestampTickFrequency",
                  .access = RO,
                  .unit = "Hz",
                  .intValue = 1000000000,
                  .intMin = 1000000000,
                  .intMax = 1000000000},
                 {.kind = Command, .name = "GevTimestampControlLatch", .access = WO},
                 {.kind = Integer,
                  .name = "GevTimestampValue",
                  .access = RO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = INT64_MAX,
                  .isVolatile = true},
                 {.kind = Integer,
                  .name = "GevPrimaryApplicationSwitchoverKey",
                  .access = WO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 0xFFFFFFFFLL,
                  .representation = Representation::HexNumber},
             },
         .rules =
             {
                 {.kind = ImageBytes,
                  .target = "PayloadSize",
                  .a = "Width",
                  .b = "Height",
                  .c = "PixelFormat"},
             }},
        {.name = "ActionControl",
         .rows =
             {
                 {.kind = Integer,
                  .name = "ActionDeviceKey",
                  .access = WO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 0xFFFFFFFFLL,
                  .representation = Representation::HexNumber},
                 {.kind = Integer, .name = "ActionSelector", .intValue = 1, .intMin = 1, .intMax = 1},
                 {.kind = Integer,
                  .name = "ActionGroupKey",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 0xFFFFFFFFLL,
                  .representation = Representation::HexNumber,
                  .selector = "ActionSelector"},
                 {.kind = Integer,
                  .name = "ActionGroupMask",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 0xFFFFFFFFLL,
                  .representation = Representation::HexNumber,
                  .selector = "ActionSelector"},
             }},
    };
    groups.insert(groups.end(), rest.begin(), rest.end());
    const std::vector<Group> chunks =
        ChunkGroups("ChunkDataStreams",
                    {"Timestamp", "Framecounter", "ExposureTime", "GainAll", "LineStatusAll", "Width",
                     "Height", "OffsetX", "OffsetY", "PixelFormat", "PayloadCRC16"},
                    s.pixelFormats);
    groups.insert(groups.end(), chunks.begin(), chunks.end());
    const std::vector<Group> last = {
        {.name = "EventControl",
         .rows =
             {
                 {.kind = Enumeration,
                  .name = "EventSelector",
                  .entries = Numbered({"ExposureEnd", "FrameStartOvertrigger", "CriticalTemperature"}),
                  .enumValue = "ExposureEnd"},
                 {.kind = Enumeration,
                  .name = "EventNotification",
                  .entries = Numbered({"Off", "GenICamEvent"}),
                  .enumValue = "Off",
                  .selector = "EventSelector"},
             }},
        {.name = "EventExposureEndData",
         .parent = "EventControl",
         .rows =
             {
                 {.kind = Integer,
                  .name = "ExposureEndEventStreamChannelIndex",
                  .access = RO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 0},
                 {.kind = Integer,
                  .name = "ExposureEndEventFrameID",
                  .access = RO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 65535},
                 {.kind = Integer,
                  .name = "ExposureEndEventTimestamp",
                  .access = RO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = INT64_MAX},
             }},
        UserSetGroup("UserSetDefaultSelector"),
        {.name = "FileAccessControl",
         .rows =
             {
                 {.kind = Enumeration,
                  .name = "FileSelector",
                  .entries = Numbered({"UserData", "UserSet1"}),
                  .enumValue = "UserData"},
                 {.kind = Enumeration,
                  .name = "FileOperationSelector",
                  .entries = Numbered({"Open", "Close", "Read", "Write"}),
                  .enumValue = "Open"},
                 {.kind = Command, .name = "FileOperationExecute", .access = WO},
             }},
        {.name = "DeviceControl",
         .rows =
             {
                 {.kind = Boolean, .name = "TLParamsLocked", .access = RO},
                 {.kind = Boolean, .name = "ShadingEnable", .access = NI},
             },
         .rules =
             {
                 {.kind = ShowsGrabbing, .target = "TLParamsLocked"},
             }},
    };
    groups.insert(groups.end(), last.begin(), last.end());
    return Assemble(modelName, sdk::kDeviceClassGigE, groups);
}

} // namespace

CameraModel GigEMonoModel() {
    return GigEModel("QX-1300GM", {1296,
                                      966,
                                      30.0,
                                      false,
                                      {Px("Mono8"), Px("Mono10"), Px("Mono10Packed"), Px("Mono12"),
                                       Px("Mono12Packed"), Px("Mono16"), Px("Mono10p"), Px("Mono12p")},
                                      "Mono8",
                                      ""});
}

CameraModel GigEColorModel() {
    return GigEModel("QX-1300GC",
                     {1296,
                      966,
                      30.0,
                      true,
                      {Px("Mono8"), Px("BayerBG8"), Px("BayerBG10"), Px("BayerBG10Packed"), Px("BayerBG12"),
                       Px("BayerBG12Packed"), Px("BayerBG10p"), Px("BayerBG12p"), Px("RGB8Packed"),
                       Px("BGR8Packed"), Px("YUV422Packed"), Px("YUV422_YUYV_Packed"), Px("Mono12", false)},
                      "BayerBG8",
                      "BayerBG"});
}

CameraModel UsbColorModel() {
    const int64_t w = 1920, h = 1200;
    const double fps = 41.0;
    const std::vector<EntryDef> formats = {
        Px("Mono8"),     Px("Mono12"),     Px("Mono12p"), Px("BayerRG8"), Px("BayerRG10"), Px("BayerRG10p"),
        Px("BayerRG12"), Px("BayerRG12p"), Px("RGB8"),    Px("BGR8"),     Px("YCbCr422_8")};
    std::vector<Group> groups = {
        {.name = "DeviceControl",
         .rows =
             Join(IdentityRows({"QX-1920UC", "900192-01", "V1.1-0", "DeviceSerialNumber", 2, 1}),
                  {
                      {.kind = Enumeration,
                       .name = "DeviceLinkSelector",
                       .entries = Numbered({"Link0"}),
                       .enumValue = "Link0"},
                      {.kind = Integer,
                       .name = "DeviceLinkSpeed",
                       .access = RO,
                       .unit = "B/s",
                       .intValue = 500000000,
                       .intMin = 0,
                       .intMax = 1000000000,
                       .selector = "DeviceLinkSelector"},
                      {.kind = Enumeration,
                       .name = "DeviceLinkThroughputLimitMode",
                       .entries = Numbered({"Off", "On"}),
                       .enumValue = "Off",
                       .selector = "DeviceLinkSelector"},
                      {.kind = Integer,
                       .name = "DeviceLinkThroughputLimit",
                       .unit = "B/s",
                       .intValue = 360000000,
                       .intMin = 8000000,
                       .intMax = 360000000,
                       .selector = "DeviceLinkSelector"},
                      {.kind = Enumeration,
                       .name = "DeviceTemperatureSelector",
                       .entries = Numbered({"Coreboard"}),
                       .enumValue = "Coreboard"},
                      {.kind = Float,
                       .name = "DeviceTemperature",
                       .access = RO,
                       .unit = "C",
                       .floatValue = 40.0,
                       .floatMin = -40.0,
                       .floatMax = 120.0,
                       .precision = 1,
                       .selector = "DeviceTemperatureSelector",
                       .isVolatile = true},
                      {.kind = Enumeration,
                       .name = "TemperatureState",
                       .access = RO,
                       .entries = Numbered({"Ok", "Critical", "Error"}),
                       .enumValue = "Ok",
                       .isVolatile = true},
                      {.kind = Command, .name = "DeviceReset", .access = WO},
                      {.kind = Command, .name = "TimestampLatch", .access = WO},
                      {.kind = Integer,
                       .name = "TimestampLatchValue",
                       .access = RO,
                       .unit = "ns",
                       .intValue = 0,
                       .intMin = 0,
                       .intMax = INT64_MAX,
                       .isVolatile = true},
                      {.kind = Register, .name = "DeviceUserData", .address = 0x10F00, .bytes = Zeros(16)},
                  }),
         .rules =
             {
                 {.kind = LatchesClock, .target = "TimestampLatch", .a = "TimestampLatchValue"},
             }},
        {.name = "ImageFormatControl",
         .rows =
             Join(Join(SensorRows(w, h), AreaRows(w, h, 2)),
                  {
                      {.kind = Enumeration,
                       .name = "PixelFormat",
                       .entries = formats,
                       .enumValue = "BayerRG8",
                       .lockedWhileGrabbing = true},
                      {.kind = Enumeration,
                       .name = "PixelSize",
                       .access = RO,
                       .entries = {{"Bpp8", 8}, {"Bpp10", 10}, {"Bpp12", 12}, {"Bpp16", 16}, {"Bpp24", 24}},
                       .enumValue = "Bpp8"},
                      {.kind = Enumeration,
                       .name = "PixelColorFilter",
                       .access = RO,
                       .entries = Numbered({"BayerRG"}),
                       .enumValue = "BayerRG"},
                      {.kind = Integer,
                       .name = "PixelDynamicRangeMin",
                       .access = RO,
                       .intValue = 0,
                       .intMin = 0,
                       .intMax = 0},
                      {.kind = Integer,
                       .name = "PixelDynamicRangeMax",
                       .access = RO,
                       .intValue = 255,
                       .intMin = 255,
                       .intMax = 4095},
                      {.kind = Boolean, .name = "ReverseX"},
                      {.kind = Boolean, .name = "ReverseY"},
                      {.kind = Enumeration,
                       .name = "TestPattern",
                       .entries = Numbered({"Off", "GreyDiagonalSawtooth8"}),
                       .enumValue = "Off"},
                      {.kind = Enumeration,
                       .name = "TestImageSelector",
                       .entries = Numbered({"Off", "Testimage1", "Testimage2"}),
                       .enumValue = "Off"},
                  }),
         .rules = kAreaRules},
        {.name = "AnalogControl",
         .rows =
             {
                 {.kind = Enumeration,
                  .name = "GainAuto",
                  .entries = Numbered({"Off", "Once", "Continuous"}),
                  .enumValue = "Off"},
                 {.kind = Enumeration,
                  .name = "GainSelector",
                  .entries = Numbered({"All"}),
                  .enumValue = "All"},
                 {.kind = Float,
                  .name = "Gain",
                  .unit = "dB",
                  .floatValue = 0.0,
                  .floatMin = 0.0,
                  .floatMax = 24.0,
                  .selector = "GainSelector"},
                 {.kind = Enumeration,
                  .name = "BlackLevelSelector",
                  .entries = Numbered({"All"}),
                  .enumValue = "All"},
                 {.kind = Float,
                  .name = "BlackLevel",
                  .unit = "DN",
                  .floatValue = 0.0,
                  .floatMin = 0.0,
                  .floatMax = 31.9,
                  .selector = "BlackLevelSelector"},
                 {.kind = Float,
                  .name = "Gamma",
                  .floatValue = 1.0,
                  .floatMin = 0.0,
                  .floatMax = 3.99998,
                  .precision = 5},
             },
         .rules =
             {
                 {.kind = ReadOnlyUnless, .target = "Gain", .a = "GainAuto", .value = "Off"},
             }},
        {.name = "ColorImprovementsControl",
         .rows =
             {
                 {.kind = Enumeration,
                  .name = "BalanceWhiteAuto",
                  .entries = Numbered({"Off", "Once", "Continuous"}),
                  .enumValue = "Off"},
                 {.kind = Enumeration,
                  .name = "BalanceRatioSelector",
                  .entries = Numbered({"Red", "Green", "Blue"}),
                  .enumValue = "Red"},
                 {.kind = Float,
                  .name = "BalanceRatio",
                  .floatValue = 1.0,
                  .floatMin = 1.0,
                  .floatMax = 15.98,
                  .precision = 5,
                  .selector = "BalanceRatioSelector"},
                 {.kind = Enumeration,
                  .name = "LightSourcePreset",
                  .entries = Numbered({"Off", "Daylight5000K", "Daylight6500K", "Tungsten2800K"}),
                  .enumValue = "Daylight5000K"},
             }},
        {.name = "AcquisitionControl",
         .rows =
             {
                 {.kind = Enumeration,
                  .name = "AcquisitionMode",
                  .entries = Numbered({"SingleFrame", "Continuous"}),
                  .enumValue = "Continuous"},
                 {.kind = Command, .name = "AcquisitionStart", .access = WO},
                 {.kind = Command, .name = "AcquisitionStop", .access = WO},
                 {.kind = Integer,
                  .name = "AcquisitionBurstFrameCount",
                  .intValue = 1,
                  .intMin = 1,
                  .intMax = 255},
                 {.kind = Enumeration,
                  .name = "TriggerSelector",
                  .entries = Numbered({"FrameBurstStart", "FrameStart"}),
                  .enumValue = "FrameStart"},
                 {.kind = Enumeration,
                  .name = "TriggerMode",
                  .entries = Numbered({"Off", "On"}),
                  .enumValue = "Off",
                  .selector = "TriggerSelector"},
                 {.kind = Command, .name = "TriggerSoftware", .access = WO, .selector = "TriggerSelector"},
                 {.kind = Enumeration,
                  .name = "TriggerSource",
                  .entries = {{"Software", 0},
                              {"Line1", 1},
                              {"Line3", 3},
                              {"Line4", 4},
                              {"SoftwareSignal1", 5, false}},
                  .enumValue = "Line1",
                  .selector = "TriggerSelector"},
                 {.kind = Enumeration,
                  .name = "TriggerActivation",
                  .entries = Numbered({"RisingEdge", "FallingEdge"}),
                  .enumValue = "RisingEdge",
                  .selector = "TriggerSelector"},
                 {.kind = Float,
                  .name = "TriggerDelay",
                  .unit = "us",
                  .floatValue = 0.0,
                  .floatMin = 0.0,
                  .floatMax = 1e6,
                  .selector = "TriggerSelector"},
                 {.kind = Enumeration,
                  .name = "ExposureMode",
                  .entries = Numbered({"Timed", "TriggerWidth"}),
                  .enumValue = "Timed"},
                 {.kind = Enumeration,
                  .name = "ExposureAuto",
                  .entries = Numbered({"Off", "Once", "Continuous"}),
                  .enumValue = "Off"},
                 {.kind = Float,
                  .name = "ExposureTime",
                  .unit = "us",
                  .floatValue = 5000.0,
                  .floatMin = 34.0,
                  .floatMax = 1e7,
                  .precision = 1},
                 {.kind = Boolean, .name = "AcquisitionFrameRateEnable"},
                 {.kind = Float,
                  .name = "AcquisitionFrameRate",
                  .unit = "Hz",
                  .floatValue = 100.0,
                  .floatMin = 0.1,
                  .floatMax = 1000.0,
                  .precision = 3},
                 {.kind = Float,
                  .name = "ResultingFrameRate",
                  .access = RO,
                  .unit = "Hz",
                  .floatValue = fps,
                  .floatMin = 0.0,
                  .floatMax = fps,
                  .precision = 3},
                 {.kind = Float,
                  .name = "SensorReadoutTime",
                  .access = RO,
                  .unit = "us",
                  .floatValue = 22000.0,
                  .floatMin = 0.0,
                  .floatMax = 1e6},
                 {.kind = Enumeration,
                  .name = "AcquisitionStatusSelector",
                  .entries = Numbered({"FrameTriggerWait", "FrameBurstTriggerWait", "AcquisitionActive"}),
                  .enumValue = "FrameTriggerWait"},
                 {.kind = Boolean,
                  .name = "AcquisitionStatus",
                  .access = RO,
                  .selector = "AcquisitionStatusSelector",
                  .isVolatile = true},
             },
         .rules = Join(
             {
                 {.kind = ReadOnlyUnless, .target = "ExposureTime", .a = "ExposureAuto", .value = "Off"},
             },
             FrameRateRules("ResultingFrameRate", "ExposureTime", "AcquisitionFrameRate"))},
        {.name = "DigitalIOControl",
         .rows =
             {
                 {.kind = Enumeration,
                  .name = "LineSelector",
                  .entries = {{"Line1", 1}, {"Line2", 2}, {"Line3", 3}, {"Line4", 4}},
                  .enumValue = "Line1"},
                 {.kind = Enumeration,
                  .name = "LineMode",
                  .entries = Numbered({"Input", "Output"}),
                  .enumValue = "Input",
                  .selector = "LineSelector",
                  .valuesFor = {{"Line2", "Output"}}},
                 {.kind = Enumeration,
                  .name = "LineFormat",
                  .access = RO,
                  .entries = Numbered({"OptoCoupled", "LVTTL"}),
                  .enumValue = "OptoCoupled",
                  .selector = "LineSelector"},
                 {.kind = Enumeration,
                  .name = "LineSource",
                  .entries = Numbered({"Off", "ExposureActive", "UserOutput1", "UserOutput2"}),
                  .enumValue = "Off",
                  .selector = "LineSelector"},
                 {.kind = Boolean, .name = "LineInverter", .selector = "LineSelector"},
                 {.kind = Float,
                  .name = "LineDebouncerTime",
                  .unit = "us",
                  .floatValue = 0.0,
                  .floatMin = 0.0,
                  .floatMax = 20000.0,
                  .selector = "LineSelector"},
                 {.kind = Boolean,
                  .name = "LineStatus",
                  .access = RO,
                  .selector = "LineSelector",
                  .isVolatile = true},
                 {.kind = Integer,
                  .name = "LineStatusAll",
                  .access = RO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 15,
                  .representation = Representation::HexNumber,
                  .isVolatile = true},
                 {.kind = Enumeration,
                  .name = "UserOutputSelector",
                  .entries = Numbered({"UserOutput1", "UserOutput2", "UserOutput3"}),
                  .enumValue = "UserOutput1"},
                 {.kind = Boolean, .name = "UserOutputValue", .selector = "UserOutputSelector"},
                 {.kind = Integer,
                  .name = "UserOutputValueAll",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 7,
                  .representation = Representation::HexNumber},
             }},
        {.name = "LUTControl",
         .rows =
             {
                 {.kind = Enumeration,
                  .name = "LUTSelector",
                  .entries = Numbered({"Luminance"}),
                  .enumValue = "Luminance"},
                 {.kind = Boolean, .name = "LUTEnable", .selector = "LUTSelector"},
                 {.kind = Integer,
                  .name = "LUTIndex",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 4095,
                  .intInc = 8,
                  .selector = "LUTSelector"},
                 {.kind = Integer,
                  .name = "LUTValue",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = 4095,
                  .selector = "LUTSelector"},
             }},
        {.name = "TransportLayerControl",
         .rows =
             {
                 {.kind = Integer,
                  .name = "PayloadSize",
                  .access = RO,
                  .unit = "B",
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = INT32_MAX},
             },
         .rules =
             {
                 {.kind = ImageBytes,
                  .target = "PayloadSize",
                  .a = "Width",
                  .b = "Height",
                  .c = "PixelFormat"},
             }},
    };
    const std::vector<Group> chunks =
        ChunkGroups("ChunkDataControl",
                    {"Timestamp", "CounterValue", "ExposureTime", "Gain", "LineStatusAll", "Width", "Height",
                     "PixelFormat", "PayloadCRC16"},
                    formats);
    groups.insert(groups.end(), chunks.begin(), chunks.end());
    const std::vector<Group> last = {
        {.name = "EventControl",
         .rows =
             {
                 {.kind = Enumeration,
                  .name = "EventSelector",
                  .entries = Numbered({"ExposureEnd", "FrameStartOvertrigger", "CriticalTemperature"}),
                  .enumValue = "ExposureEnd"},
                 {.kind = Enumeration,
                  .name = "EventNotification",
                  .entries = Numbered({"Off", "On"}),
                  .enumValue = "Off",
                  .selector = "EventSelector"},
             }},
        {.name = "EventExposureEndData",
         .parent = "EventControl",
         .rows =
             {
                 {.kind = Integer,
                  .name = "EventExposureEndFrameID",
                  .access = RO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = INT64_MAX},
                 {.kind = Integer,
                  .name = "EventExposureEndTimestamp",
                  .access = RO,
                  .intValue = 0,
                  .intMin = 0,
                  .intMax = INT64_MAX},
             }},
        UserSetGroup("UserSetDefault"),
        {.name = "TransportLayer",
         .rows =
             {
                 {.kind = Boolean, .name = "TLParamsLocked", .access = RO},
             },
         .rules =
             {
                 {.kind = ShowsGrabbing, .target = "TLParamsLocked"},
             }},
    };
    groups.insert(groups.end(), last.begin(), last.end());
    return Assemble("QX-1920UC", sdk::kDeviceClassUsb, groups);
}

} // namespace camsim
