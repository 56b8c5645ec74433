// SPDX-License-Identifier: MIT
// The built-in camera models as feature tables, and the model builder.
#include "sdk/sim/CamSim.h"

#include <algorithm>
#include <stdexcept>

namespace camsim {

using sdk::AccessMode;
using sdk::Representation;

// ---------------------------------------------------------------------------------------------
// ModelBuilder

ModelBuilder::ModelBuilder(std::string modelName, std::string deviceClass, std::string vendorName) {
    // A new builder starts with no features and no rules; every other field keeps its CameraModel
    // default.
    mModel.modelName = std::move(modelName);
    mModel.deviceClass = std::move(deviceClass);
    mModel.vendorName = std::move(vendorName);
}

// The builder works on its own copy, so edits leave base unchanged.
ModelBuilder::ModelBuilder(CameraModel base) : mModel(std::move(base)) {}

// Names are not checked for duplicates. Feature() and Table's helpers see the first and the last
// match respectively.
ModelBuilder& ModelBuilder::Add(FeatureDef feature) {
    mModel.features.push_back(std::move(feature));
    return *this;
}

ModelBuilder& ModelBuilder::Category(const std::string& name, const std::string& parent) {
    // Categories are read-only. The designated initializers leave all other fields at the
    // FeatureDef defaults, for example intInc 1 and precision 2.
    return Add({.kind = FeatureKind::Category, .name = name, .category = parent, .access = AccessMode::RO});
}

ModelBuilder& ModelBuilder::Integer(const std::string& name, int64_t value, int64_t min, int64_t max,
                                    int64_t inc, const std::string& parent) {
    // Whether value lies between min and max, or on the increment grid, is not checked here.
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
    // floatInc stays 0 (no increment), and precision stays 2 unless it is changed afterwards.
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

// Entries are numbered by position, so {"Off", "On"} gives Off = 0 and On = 1. An empty value
// picks the first entry; with no entries it stays "".
ModelBuilder& ModelBuilder::Enumeration(const std::string& name, const std::vector<std::string>& entries,
                                        const std::string& value, const std::string& parent) {
    std::vector<EntryDef> numbered;
    for (size_t k = 0; k < entries.size(); ++k)
        numbered.push_back({entries[k], static_cast<int64_t>(k), true});
    return Add({.kind = FeatureKind::Enumeration,
                .name = name,
                .category = parent,
                .entries = std::move(numbered),
                .enumValue = value.empty() && !entries.empty() ? entries.front() : value});
}

ModelBuilder& ModelBuilder::Command(const std::string& name, const std::string& parent) {
    // Commands are added write-only.
    return Add({.kind = FeatureKind::Command, .name = name, .category = parent, .access = AccessMode::WO});
}

ModelBuilder& ModelBuilder::Rule(RuleDef rule) {
    mModel.rules.push_back(std::move(rule));
    return *this;
}

// Every feature with this name is removed, along with the rules that target it. Rules that name it
// only as a or b stay.
ModelBuilder& ModelBuilder::Remove(const std::string& name) {
    auto& f = mModel.features;
    f.erase(std::remove_if(f.begin(), f.end(), [&](const FeatureDef& d) { return d.name == name; }), f.end());
    auto& r = mModel.rules;
    r.erase(std::remove_if(r.begin(), r.end(), [&](const RuleDef& d) { return d.target == name; }), r.end());
    return *this;
}

// The reference is valid only until the next Add grows the vector, so the Table helpers adjust a
// feature right after adding it.
FeatureDef& ModelBuilder::Last() {
    if (mModel.features.empty())
        throw std::out_of_range("ModelBuilder::Last: no feature yet");
    return mModel.features.back();
}

// Returns the first feature with the name. The reference has the same lifetime as Last's.
FeatureDef& ModelBuilder::Feature(const std::string& name) {
    for (auto& f : mModel.features)
        if (f.name == name)
            return f;
    throw std::out_of_range("ModelBuilder::Feature: no feature " + name);
}

CameraModel ModelBuilder::Build() const {
    // Returns a copy, so the builder can be used again afterwards.
    return mModel;
}

// ---------------------------------------------------------------------------------------------
// The tables

namespace {

// Terse table writing: the current category, and the last feature for adjustments.
class Table {
public:
    // cat is the category that the following helper calls put their features under.
    Table(const std::string& model, const std::string& deviceClass) : b(model, deviceClass) {}

    // Every feature added after Cat goes under this category. After Cat("EventExposureEndData",
    // "EventControl"), the next features become members of EventExposureEndData.
    void Cat(const std::string& name, const std::string& parent = "Root") {
        b.Category(name, parent);
        cat = name;
    }
    // The helpers return the feature so callers can adjust a field in place, as in
    // .lockedWhileGrabbing = true.
    FeatureDef& Int(const std::string& name, int64_t v, int64_t min, int64_t max, int64_t inc = 1,
                    AccessMode access = AccessMode::RW, const std::string& unit = "") {
        b.Integer(name, v, min, max, inc, cat);
        auto& f = b.Last();
        f.access = access;
        f.unit = unit;
        return f;
    }
    // Read-only, with min, max and value all equal, so only that one value is possible.
    FeatureDef& RoInt(const std::string& name, int64_t v) { return Int(name, v, v, v, 1, AccessMode::RO); }
    FeatureDef& Flt(const std::string& name, double v, double min, double max, const std::string& unit = "",
                    AccessMode access = AccessMode::RW, int64_t precision = 2) {
        b.Float(name, v, min, max, cat);
        auto& f = b.Last();
        f.unit = unit;
        f.access = access;
        f.precision = precision;
        return f;
    }
    FeatureDef& Bool(const std::string& name, bool v, AccessMode access = AccessMode::RW) {
        b.Boolean(name, v, cat);
        b.Last().access = access;
        return b.Last();
    }
    // Unlike the other helpers, strings default to read-only.
    FeatureDef& Str(const std::string& name, const std::string& v, AccessMode access = AccessMode::RO) {
        b.String(name, v, cat);
        b.Last().access = access;
        return b.Last();
    }
    // An empty enumeration is added and then given the caller's entries with their own values,
    // such as Px entries valued by pixel type rather than by position. value is not checked
    // against them.
    FeatureDef& EnumE(const std::string& name, std::vector<EntryDef> entries, const std::string& value,
                      AccessMode access = AccessMode::RW) {
        b.Enumeration(name, {}, "", cat);
        auto& f = b.Last();
        f.entries = std::move(entries);
        f.enumValue = value;
        f.access = access;
        return f;
    }
    // Entries numbered in order.
    FeatureDef& Enum(const std::string& name, const std::vector<std::string>& symbols,
                     const std::string& value, AccessMode access = AccessMode::RW) {
        // Entries are numbered by position, as in ModelBuilder::Enumeration.
        b.Enumeration(name, symbols, value, cat);
        b.Last().access = access;
        return b.Last();
    }
    FeatureDef& Cmd(const std::string& name) {
        b.Command(name, cat);
        return b.Last();
    }
    // The register starts as length zero bytes.
    FeatureDef& Reg(const std::string& name, int64_t address, size_t length) {
        b.Register(name, address, std::vector<uint8_t>(length, 0), cat);
        return b.Last();
    }
    void Rule(RuleKind kind, const std::string& target, const std::string& a, const std::string& bName = "",
              const std::string& value = "", const std::string& c = "") {
        // Copies the arguments into a RuleDef in order: kind, target, a, b, value, c.
        b.Rule({kind, target, a, bName, value, c});
    }

    ModelBuilder b;
    std::string cat = "Root";
};

// An empty onlyFor leaves the feature available for every value of the selector.
FeatureDef& Selected(FeatureDef& f, const std::string& selector, std::vector<std::string> onlyFor = {}) {
    f.selector = selector;
    f.onlyFor = std::move(onlyFor);
    return f;
}

// The entry's value comes from sdk::PixelTypeFromName. available false keeps the entry listed but
// unavailable.
EntryDef Px(const std::string& symbol, bool available = true) {
    return {symbol, static_cast<int64_t>(sdk::PixelTypeFromName(symbol)), available};
}

struct Sensor {
    int64_t width;
    int64_t height;
    double maxFps;
    bool color;
    std::vector<EntryDef> pixelFormats;
    std::string defaultFormat;
    // The field comment names three filters, but GigEModel also accepts an empty string and turns
    // it into "None".
    std::string colorFilter; // "BayerBG", "BayerRG" or "None"
};

void AddSizeRules(Table& t) {
    // Each size and its offset bound each other. With WidthMax 1296 and OffsetX 16, Width may be
    // at most 1280; with Width 1296, OffsetX may be at most 0.
    t.Rule(RuleKind::MaxIsDifference, "Width", "WidthMax", "OffsetX");
    t.Rule(RuleKind::MaxIsDifference, "Height", "HeightMax", "OffsetY");
    t.Rule(RuleKind::MaxIsDifference, "OffsetX", "WidthMax", "Width");
    t.Rule(RuleKind::MaxIsDifference, "OffsetY", "HeightMax", "Height");
}

// Who the device is: the first features of its first category.
struct Identity {
    std::string category;
    std::string model;
    std::string version;
    std::string firmware;
    std::string serialFeature; // filled in with the serial number per camera
    int64_t sfncMajor;
    int64_t sfncMinor;
};

void AddIdentity(Table& t, const Identity& id) {
    // The identity category is added first, so these features open the model. The serial feature
    // starts empty and DeviceUserID is the only writable one, limited to 16 characters.
    t.Cat(id.category);
    t.Str("DeviceVendorName", "Basler");
    t.Str("DeviceModelName", id.model);
    t.Str("DeviceManufacturerInfo", "none");
    t.Str("DeviceVersion", id.version);
    t.Str("DeviceFirmwareVersion", id.firmware);
    t.Str(id.serialFeature, "");
    t.Str("DeviceUserID", "", AccessMode::RW).maxLength = 16;
    t.Enum("DeviceScanType", {"Areascan"}, "Areascan", AccessMode::RO);
    t.RoInt("DeviceSFNCVersionMajor", id.sfncMajor);
    t.RoInt("DeviceSFNCVersionMinor", id.sfncMinor);
}

// Only the factory set exists: loading it restores every writable feature.
void AddUserSets(Table& t, const std::string& defaultSelector) {
    // The selector and the default selector share these four set names, and both start at Default.
    const std::vector<std::string> sets = {"Default", "UserSet1", "UserSet2", "UserSet3"};
    t.Cat("UserSetControl");
    t.Enum("UserSetSelector", sets, "Default");
    t.Cmd("UserSetLoad");
    // The LoadsDefaults rule ties UserSetLoad to UserSetSelector.
    t.Rule(RuleKind::LoadsDefaults, "UserSetLoad", "UserSetSelector");
    // Saving is not available, because only the factory set exists.
    t.Cmd("UserSetSave").access = AccessMode::NA;
    t.Enum(defaultSelector, sets, "Default");
}

// The rate the camera reaches: the sensor's at full height (the feature's maximum), up to four
// times faster with fewer rows, no faster than one frame per exposure, and within the wanted rate
// when that is enabled.
void AddFrameRateRules(Table& t, const std::string& resulting, const std::string& exposure,
                       const std::string& wanted) {
    // The first rule passes 4 as the speed-up limit for fewer rows. For the second, an exposure in
    // microseconds gives 1e6 divided by it in Hz: 7000 us gives about 142.9 Hz, above a 30 Hz
    // sensor, so the sensor rate stays the limit.
    t.Rule(RuleKind::RowRate, resulting, "HeightMax", "Height", "4");
    t.Rule(RuleKind::AtMostReciprocal, resulting, exposure, "", "1e6");
    // The wanted rate limits the result only while AcquisitionFrameRateEnable reads 1.
    t.Rule(RuleKind::AtMostWhen, resulting, wanted, "AcquisitionFrameRateEnable", "1");
}

void AddChunks(Table& t, bool gige, const std::vector<std::string>& chunks,
               const std::vector<EntryDef>& formats) {
    // The category name depends on the transport. The selector and ChunkEnable stay unavailable
    // until ChunkModeActive reads 1.
    t.Cat(gige ? "ChunkDataStreams" : "ChunkDataControl");
    t.Bool("ChunkModeActive", false);
    // chunks.front() requires at least one chunk name.
    t.Enum("ChunkSelector", chunks, chunks.front());
    Selected(t.Bool("ChunkEnable", false), "ChunkSelector");
    t.Rule(RuleKind::AvailableWhen, "ChunkSelector", "ChunkModeActive", "", "1");
    t.Rule(RuleKind::AvailableWhen, "ChunkEnable", "ChunkModeActive", "", "1");
    t.Cat("ChunkData");
    for (const auto& chunk : chunks) {
        // Each chunk becomes a read-only "Chunk" feature: ExposureTime is a float in us,
        // PixelFormat an enumeration with the camera's formats, and anything else an integer. Each
        // is volatile and unavailable without ChunkModeActive.
        const std::string name = "Chunk" + chunk;
        if (chunk == "ExposureTime")
            t.Flt(name, 0, 0, 1e7, "us", AccessMode::RO);
        else if (chunk == "PixelFormat")
            t.EnumE(name, formats, formats.front().symbol, AccessMode::RO);
        else
            t.Int(name, 0, 0, INT64_MAX, 1, AccessMode::RO);
        t.b.Last().isVolatile = true;
        t.Rule(RuleKind::AvailableWhen, name, "ChunkModeActive", "", "1");
    }
}

CameraModel GigEModel(const std::string& modelName, const Sensor& s) {
    Table t(modelName, sdk::kDeviceClassGigE);
    // Sizes and offsets step by 4 horizontally, and vertically by 2 on colour sensors and by 1 on
    // mono ones.
    const int64_t sizeInc = 4;
    const int64_t heightInc = s.color ? 2 : 1;

    // The fields go in Identity's order: category, model, version, firmware, serial feature name,
    // SFNC major 1, minor 5.
    AddIdentity(t, {"DeviceInformation", modelName, "106758-14", "V3.17.2-0", "DeviceID", 1, 5});
    t.Enum("TemperatureSelector", {"Sensorboard", "Coreboard", "Framegrabberboard"}, "Coreboard");
    // Coreboard is the initial selection and has no entry in valuesFor; the other two boards get
    // their own initial readings. The value is volatile, so it is read again after
    // InvalidateNodes.
    Selected(t.Flt("TemperatureAbs", 42.5, -40, 120, "C", AccessMode::RO, 1), "TemperatureSelector")
        .isVolatile = true;
    t.b.Last().valuesFor = {{"Sensorboard", "38.25"}, {"Framegrabberboard", "45"}};
    t.Enum("TemperatureState", {"Ok", "Critical", "Error"}, "Ok", AccessMode::RO).isVolatile = true;
    t.Cmd("DeviceReset");
    t.Reg("DeviceUserData", 0x10F00, 16);

    t.Cat("ImageFormatControls");
    // Like Width, Height and binning, the pixel format is read-only while grabbing.
    t.EnumE("PixelFormat", s.pixelFormats, s.defaultFormat).lockedWhileGrabbing = true;
    t.EnumE("PixelSize", {{"Bpp8", 8}, {"Bpp10", 10}, {"Bpp12", 12}, {"Bpp16", 16}, {"Bpp24", 24}}, "Bpp8",
            AccessMode::RO);
    // A mono sensor has an empty colorFilter, which gives a single "None" entry.
    t.Enum("PixelColorFilter", {s.colorFilter.empty() ? "None" : s.colorFilter},
           s.colorFilter.empty() ? "None" : s.colorFilter, AccessMode::RO);
    t.Int("PixelDynamicRangeMin", 0, 0, 0, 1, AccessMode::RO);
    t.Int("PixelDynamicRangeMax", 255, 255, 65535, 1, AccessMode::RO);
    t.Bool("ReverseX", false);
    t.Enum("TestImageSelector", {"Off", "Testimage1", "Testimage2"}, "Off");

    t.Cat("AOI");
    // For 1296 by 966 on a colour sensor, 1296 is a multiple of 4 and 966 of 2, so full size lies
    // on the grid. OffsetX may go up to 1296 - 64 = 1232.
    t.Int("Width", s.width, 64, s.width, sizeInc, AccessMode::RW, "px").lockedWhileGrabbing = true;
    t.Int("Height", s.height, 64, s.height, heightInc, AccessMode::RW, "px").lockedWhileGrabbing = true;
    t.Int("OffsetX", 0, 0, s.width - 64, sizeInc, AccessMode::RW, "px");
    t.Int("OffsetY", 0, 0, s.height - 64, heightInc, AccessMode::RW, "px");
    t.Bool("CenterX", false);
    t.Bool("CenterY", false);
    // Binning is not available on colour sensors.
    t.Int("BinningHorizontal", 1, 1, 4, 1, s.color ? AccessMode::NA : AccessMode::RW).lockedWhileGrabbing =
        true;
    t.Int("BinningVertical", 1, 1, 4, 1, s.color ? AccessMode::NA : AccessMode::RW).lockedWhileGrabbing =
        true;
    t.Int("SensorWidth", s.width, s.width, s.width, 1, AccessMode::RO, "px");
    t.Int("SensorHeight", s.height, s.height, s.height, 1, AccessMode::RO, "px");
    t.Int("WidthMax", s.width, s.width, s.width, 1, AccessMode::RO, "px");
    t.Int("HeightMax", s.height, s.height, s.height, 1, AccessMode::RO, "px");
    AddSizeRules(t);

    t.Cat("AnalogControls");
    t.Enum("GainAuto", {"Off", "Once", "Continuous"}, "Off");
    // AnalogAll and DigitalAll are listed but unavailable, so only All can be chosen.
    t.EnumE("GainSelector", {{"All", 0}, {"AnalogAll", 1, false}, {"DigitalAll", 2, false}}, "All");
    Selected(t.Int("GainRaw", 136, 136, 542), "GainSelector");
    // GainRaw is writable only while GainAuto reads Off.
    t.Rule(RuleKind::ReadOnlyUnless, "GainRaw", "GainAuto", "", "Off");
    t.Enum("BlackLevelSelector", {"All"}, "All");
    Selected(t.Int("BlackLevelRaw", 0, 0, 511), "BlackLevelSelector");
    t.Bool("GammaEnable", false);
    t.Enum("GammaSelector", {"User", "sRGB"}, "User");
    t.Flt("Gamma", 1.0, 0.0, 3.99998, "", AccessMode::RW, 5);
    // A boolean reads "1" when true, so Gamma exists only while GammaEnable is on.
    t.Rule(RuleKind::AvailableWhen, "Gamma", "GammaEnable", "", "1");
    t.Int("DigitalShift", 0, 0, 4);

    // This category exists only on colour models.
    if (s.color) {
        t.Cat("ColorImprovementsControl");
        t.Enum("BalanceWhiteAuto", {"Off", "Once", "Continuous"}, "Off");
        t.Enum("BalanceRatioSelector", {"Red", "Green", "Blue"}, "Red");
        Selected(t.Flt("BalanceRatioAbs", 1.0, 0.0, 15.98438, "", AccessMode::RW, 5), "BalanceRatioSelector");
        // Green has no entry in valuesFor; Red and Blue get their own initial ratios.
        t.b.Last().valuesFor = {{"Red", "1.5"}, {"Blue", "1.75"}};
        Selected(t.Int("BalanceRatioRaw", 64, 0, 1023), "BalanceRatioSelector");
        t.Enum("LightSourceSelector", {"Off", "Custom", "Daylight", "Tungsten", "Daylight6500K"},
               "Daylight6500K");
        t.Bool("ColorAdjustmentEnable", false);
    }

    t.Cat("AcquisitionTrigger");
    t.Enum("AcquisitionMode", {"SingleFrame", "MultiFrame", "Continuous"}, "Continuous");
    t.Cmd("AcquisitionStart");
    t.Cmd("AcquisitionStop");
    t.Int("AcquisitionFrameCount", 1, 1, 255);
    t.Enum("TriggerSelector", {"AcquisitionStart", "FrameStart"}, "FrameStart");
    Selected(t.Enum("TriggerMode", {"Off", "On"}, "Off"), "TriggerSelector");
    Selected(t.Cmd("TriggerSoftware"), "TriggerSelector");
    // The values are explicit: Line2 is listed but unavailable, and Action1 has the value 3.
    Selected(t.EnumE("TriggerSource", {{"Software", 0}, {"Line1", 1}, {"Line2", 2, false}, {"Action1", 3}},
                     "Line1"),
             "TriggerSelector");
    Selected(t.Enum("TriggerActivation", {"RisingEdge", "FallingEdge"}, "RisingEdge"), "TriggerSelector");
    t.Flt("TriggerDelayAbs", 0, 0, 1e6, "us");
    t.Enum("ExposureMode", {"Timed", "TriggerWidth"}, "Timed");
    t.Enum("ExposureAuto", {"Off", "Once", "Continuous"}, "Off");
    // The defaults agree with the time base of 20 us: 350 × 20 = 7000 us for the default, and
    // 35000 × 20 = 700000 us for the maximum.
    t.Int("ExposureTimeRaw", 350, 1, 35000, 1);
    t.Flt("ExposureTimeBaseAbs", 20, 20, 20, "us", AccessMode::RO);
    t.Flt("ExposureTimeAbs", 7000, 20, 700000, "us", AccessMode::RW, 1);
    t.Rule(RuleKind::ReadOnlyUnless, "ExposureTimeRaw", "ExposureAuto", "", "Off");
    t.Rule(RuleKind::ReadOnlyUnless, "ExposureTimeAbs", "ExposureAuto", "", "Off");
    // The ScaledInteger rule ties ExposureTimeAbs to ExposureTimeRaw and ExposureTimeBaseAbs.
    t.Rule(RuleKind::ScaledInteger, "ExposureTimeAbs", "ExposureTimeRaw", "ExposureTimeBaseAbs");
    t.Bool("AcquisitionFrameRateEnable", false);
    // The wanted rate starts at the sensor's maximum. The resulting rate is read-only and capped
    // by that same maximum.
    t.Flt("AcquisitionFrameRateAbs", s.maxFps, 0.1, 1000, "Hz", AccessMode::RW, 3);
    t.Flt("ResultingFrameRateAbs", s.maxFps, 0, s.maxFps, "Hz", AccessMode::RO, 3);
    AddFrameRateRules(t, "ResultingFrameRateAbs", "ExposureTimeAbs", "AcquisitionFrameRateAbs");
    t.Enum("AcquisitionStatusSelector", {"FrameTriggerWait", "AcquisitionActive"}, "FrameTriggerWait");
    Selected(t.Bool("AcquisitionStatus", false, AccessMode::RO), "AcquisitionStatusSelector").isVolatile =
        true;
    // Listed with access NI.
    t.Bool("EnableBurstAcquisition", false, AccessMode::NI);

    t.Cat("DigitalIO");
    t.Enum("LineSelector", {"Line1", "Out1"}, "Line1");
    // LineMode is read-only. Out1 reads Output through valuesFor; Line1 takes the entry Input.
    Selected(t.Enum("LineMode", {"Input", "Output"}, "Input", AccessMode::RO), "LineSelector");
    t.b.Last().valuesFor = {{"Out1", "Output"}};
    // LineSource exists only for Out1, and LineDebouncerTimeRaw only for Line1.
    Selected(t.Enum("LineSource", {"Off", "ExposureActive", "UserOutput1", "TimerActive"}, "Off"),
             "LineSelector", {"Out1"});
    Selected(t.Bool("LineInverter", false), "LineSelector");
    Selected(t.Int("LineDebouncerTimeRaw", 0, 0, 20000), "LineSelector", {"Line1"});
    Selected(t.Bool("LineStatus", false, AccessMode::RO), "LineSelector").isVolatile = true;
    t.Int("LineStatusAll", 0, 0, 3, 1, AccessMode::RO, "").isVolatile = true;
    t.b.Last().representation = Representation::HexNumber;
    t.Enum("UserOutputSelector", {"UserOutput1", "UserOutput2"}, "UserOutput1");
    Selected(t.Bool("UserOutputValue", false), "UserOutputSelector");
    t.Int("UserOutputValueAll", 0, 0, 3).representation = Representation::HexNumber;

    t.Cat("TimerControls");
    t.Enum("TimerSelector", {"Timer1"}, "Timer1");
    // 65535 × 20 gives 1310700 us as the upper bound for both timer times.
    Selected(t.Flt("TimerDurationAbs", 0, 0, 65535 * 20, "us"), "TimerSelector");
    Selected(t.Flt("TimerDelayAbs", 0, 0, 65535 * 20, "us"), "TimerSelector");
    Selected(t.Enum("TimerTriggerSource", {"Off", "ExposureStart"}, "Off"), "TimerSelector");

    t.Cat("LUTControls");
    t.Bool("LUTEnable", false);
    t.Enum("LUTSelector", {"Luminance"}, "Luminance");
    // LUTIndex steps by 8 over 0 to 4095.
    Selected(t.Int("LUTIndex", 0, 0, 4095, 8), "LUTSelector");
    Selected(t.Int("LUTValue", 0, 0, 4095), "LUTSelector");
    // The whole LUT is one 2048-byte register, zero at the start.
    Selected(t.Reg("LUTValueAll", 0x30000, 2048), "LUTSelector");

    t.Cat("TransportLayer");
    t.Int("PayloadSize", 0, 0, INT32_MAX, 1, AccessMode::RO, "B");
    // PayloadSize starts at 0; the ImageBytes rule derives it from Width, Height and PixelFormat.
    t.Rule(RuleKind::ImageBytes, "PayloadSize", "Width", "Height", "", "PixelFormat");
    t.Enum("GevStreamChannelSelector", {"StreamChannel0"}, "StreamChannel0");
    // The packet size ranges from 220 to 16404 bytes in steps of 4, starting at 1500.
    Selected(t.Int("GevSCPSPacketSize", 1500, 220, 16404, 4, AccessMode::RW, "B"),
             "GevStreamChannelSelector");
    Selected(t.Int("GevSCPD", 0, 0, 65535, 1, AccessMode::RW, "ticks"), "GevStreamChannelSelector");
    Selected(t.Int("GevSCFTD", 0, 0, 65535, 1, AccessMode::RW, "ticks"), "GevStreamChannelSelector");
    Selected(t.Int("GevSCBWR", 10, 0, 100, 1, AccessMode::RW, "%"), "GevStreamChannelSelector");
    Selected(t.Int("GevSCBWRA", 1, 1, 100), "GevStreamChannelSelector");
    Selected(t.Int("GevSCBWA", 125000000, 0, 125000000, 1, AccessMode::RO, "B/s"),
             "GevStreamChannelSelector");
    t.RoInt("GevVersionMajor", 1);
    t.RoInt("GevVersionMinor", 2);
    t.Bool("GevDeviceModeIsBigEndian", true, AccessMode::RO);
    t.Enum("GevInterfaceSelector", {"NetworkInterface0"}, "NetworkInterface0");
    // The MAC address fits in 48 bits and starts at 0 in the table.
    Selected(t.Int("GevMACAddress", 0, 0, 0xFFFFFFFFFFFFLL, 1, AccessMode::RO), "GevInterfaceSelector")
        .representation = Representation::MACAddress;
    Selected(t.Int("GevCurrentIPConfiguration", 6, 0, 7), "GevInterfaceSelector");
    Selected(t.Int("GevCurrentIPAddress", 0, 0, 0xFFFFFFFFLL, 1, AccessMode::RO), "GevInterfaceSelector")
        .representation = Representation::IPV4Address;
    Selected(t.Int("GevCurrentSubnetMask", 0xFFFFFF00LL, 0, 0xFFFFFFFFLL, 1, AccessMode::RO),
             "GevInterfaceSelector")
        .representation = Representation::IPV4Address;
    Selected(t.Int("GevCurrentDefaultGateway", 0, 0, 0xFFFFFFFFLL, 1, AccessMode::RO), "GevInterfaceSelector")
        .representation = Representation::IPV4Address;
    Selected(t.Int("GevPersistentIPAddress", 0, 0, 0xFFFFFFFFLL), "GevInterfaceSelector").representation =
        Representation::IPV4Address;
    Selected(t.Int("GevPersistentSubnetMask", 0xFFFFFF00LL, 0, 0xFFFFFFFFLL), "GevInterfaceSelector")
        .representation = Representation::IPV4Address;
    Selected(t.Int("GevLinkSpeed", 1000, 0, 10000, 1, AccessMode::RO, "Mbps"), "GevInterfaceSelector");
    t.Int("GevHeartbeatTimeout", 3000, 500, 4294967, 1, AccessMode::RW, "ms");
    t.Int("GevTimestampTickFrequency", 1000000000, 1000000000, 1000000000, 1, AccessMode::RO, "Hz");
    t.Cmd("GevTimestampControlLatch");
    t.Int("GevTimestampValue", 0, 0, INT64_MAX, 1, AccessMode::RO).isVolatile = true;
    t.Int("GevPrimaryApplicationSwitchoverKey", 0, 0, 0xFFFFFFFFLL, 1, AccessMode::WO).representation =
        Representation::HexNumber;

    t.Cat("ActionControl");
    // ActionDeviceKey is write-only. ActionSelector allows only 1, so the group key and mask below
    // have a single slot.
    t.Int("ActionDeviceKey", 0, 0, 0xFFFFFFFFLL, 1, AccessMode::WO).representation =
        Representation::HexNumber;
    t.Int("ActionSelector", 1, 1, 1);
    Selected(t.Int("ActionGroupKey", 0, 0, 0xFFFFFFFFLL), "ActionSelector").representation =
        Representation::HexNumber;
    Selected(t.Int("ActionGroupMask", 0, 0, 0xFFFFFFFFLL), "ActionSelector").representation =
        Representation::HexNumber;

    // Eleven chunks, with the same pixel formats as the camera's PixelFormat.
    AddChunks(t, true,
              {"Timestamp", "Framecounter", "ExposureTime", "GainAll", "LineStatusAll", "Width", "Height",
               "OffsetX", "OffsetY", "PixelFormat", "PayloadCRC16"},
              s.pixelFormats);

    t.Cat("EventControl");
    t.Enum("EventSelector", {"ExposureEnd", "FrameStartOvertrigger", "CriticalTemperature"}, "ExposureEnd");
    Selected(t.Enum("EventNotification", {"Off", "GenICamEvent"}, "Off"), "EventSelector");
    // EventExposureEndData is nested under EventControl, and the following three integers go into
    // it.
    t.Cat("EventExposureEndData", "EventControl");
    t.Int("ExposureEndEventStreamChannelIndex", 0, 0, 0, 1, AccessMode::RO);
    t.Int("ExposureEndEventFrameID", 0, 0, 65535, 1, AccessMode::RO);
    t.Int("ExposureEndEventTimestamp", 0, 0, INT64_MAX, 1, AccessMode::RO);

    // The GigE models call the default selector UserSetDefaultSelector.
    AddUserSets(t, "UserSetDefaultSelector");

    t.Cat("FileAccessControl");
    t.Enum("FileSelector", {"UserData", "UserSet1"}, "UserData");
    t.Enum("FileOperationSelector", {"Open", "Close", "Read", "Write"}, "Open");
    t.Cmd("FileOperationExecute");

    t.Cat("DeviceControl");
    t.Bool("TLParamsLocked", false, AccessMode::RO);
    // TLParamsLocked is read-only, and the ShowsGrabbing rule is attached to it.
    t.Rule(RuleKind::ShowsGrabbing, "TLParamsLocked", "");
    t.Bool("ShadingEnable", false, AccessMode::NI);

    return t.b.Build();
}

} // namespace

// The mono sensor has 8 formats, defaults to Mono8, and has an empty colour filter, which the
// model shows as "None".
CameraModel GigEMonoModel() {
    return GigEModel("acA1300-30gm", {1296,
                                      966,
                                      30.0,
                                      false,
                                      {Px("Mono8"), Px("Mono10"), Px("Mono10Packed"), Px("Mono12"),
                                       Px("Mono12Packed"), Px("Mono16"), Px("Mono10p"), Px("Mono12p")},
                                      "Mono8",
                                      ""});
}

// The colour sensor lists Mono12 but marks it unavailable. It defaults to BayerBG8.
CameraModel GigEColorModel() {
    return GigEModel("acA1300-30gc",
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

// The USB model is written out in full rather than through GigEModel. Its feature names and
// categories differ, and it uses the sensor numbers below.
CameraModel UsbColorModel() {
    Table t("acA1920-40uc", sdk::kDeviceClassUsb);
    const int64_t w = 1920, h = 1200;
    const double fps = 41.0;

    // Identity goes into DeviceControl, with DeviceSerialNumber as the serial feature and SFNC
    // version 2.1.
    AddIdentity(t, {"DeviceControl", "acA1920-40uc", "107208-09", "V1.1-0", "DeviceSerialNumber", 2, 1});
    t.Enum("DeviceLinkSelector", {"Link0"}, "Link0");
    Selected(t.Int("DeviceLinkSpeed", 500000000, 0, 1000000000, 1, AccessMode::RO, "B/s"),
             "DeviceLinkSelector");
    Selected(t.Enum("DeviceLinkThroughputLimitMode", {"Off", "On"}, "Off"), "DeviceLinkSelector");
    Selected(t.Int("DeviceLinkThroughputLimit", 360000000, 8000000, 360000000, 1, AccessMode::RW, "B/s"),
             "DeviceLinkSelector");
    t.Enum("DeviceTemperatureSelector", {"Coreboard"}, "Coreboard");
    Selected(t.Flt("DeviceTemperature", 40.0, -40, 120, "C", AccessMode::RO, 1), "DeviceTemperatureSelector")
        .isVolatile = true;
    t.Enum("TemperatureState", {"Ok", "Critical", "Error"}, "Ok", AccessMode::RO).isVolatile = true;
    t.Cmd("DeviceReset");
    t.Cmd("TimestampLatch");
    t.Int("TimestampLatchValue", 0, 0, INT64_MAX, 1, AccessMode::RO, "ns").isVolatile = true;
    t.Rule(RuleKind::LatchesClock, "TimestampLatch", "TimestampLatchValue");
    t.Reg("DeviceUserData", 0x10F00, 16);

    t.Cat("ImageFormatControl");
    t.Int("SensorWidth", w, w, w, 1, AccessMode::RO, "px");
    t.Int("SensorHeight", h, h, h, 1, AccessMode::RO, "px");
    t.Int("WidthMax", w, w, w, 1, AccessMode::RO, "px");
    t.Int("HeightMax", h, h, h, 1, AccessMode::RO, "px");
    // 1920 is a multiple of 4 and 1200 of 2, so full size lies on the grid. The offsets may go up
    // to 1856 and 1136.
    t.Int("Width", w, 64, w, 4, AccessMode::RW, "px").lockedWhileGrabbing = true;
    t.Int("Height", h, 64, h, 2, AccessMode::RW, "px").lockedWhileGrabbing = true;
    t.Int("OffsetX", 0, 0, w - 64, 4, AccessMode::RW, "px");
    t.Int("OffsetY", 0, 0, h - 64, 2, AccessMode::RW, "px");
    t.Bool("CenterX", false);
    t.Bool("CenterY", false);
    // The size rules are added only after all four sizes and both maxima exist.
    AddSizeRules(t);
    // Unlike the GigE models, the sizes come before PixelFormat in this category.
    t.EnumE("PixelFormat",
            {Px("Mono8"), Px("Mono12"), Px("Mono12p"), Px("BayerRG8"), Px("BayerRG10"), Px("BayerRG10p"),
             Px("BayerRG12"), Px("BayerRG12p"), Px("RGB8"), Px("BGR8"), Px("YCbCr422_8")},
            "BayerRG8")
        .lockedWhileGrabbing = true;
    t.EnumE("PixelSize", {{"Bpp8", 8}, {"Bpp10", 10}, {"Bpp12", 12}, {"Bpp16", 16}, {"Bpp24", 24}}, "Bpp8",
            AccessMode::RO);
    t.Enum("PixelColorFilter", {"BayerRG"}, "BayerRG", AccessMode::RO);
    t.Int("PixelDynamicRangeMin", 0, 0, 0, 1, AccessMode::RO);
    t.Int("PixelDynamicRangeMax", 255, 255, 4095, 1, AccessMode::RO);
    t.Bool("ReverseX", false);
    t.Bool("ReverseY", false);
    t.Enum("TestPattern", {"Off", "GreyDiagonalSawtooth8"}, "Off");
    t.Enum("TestImageSelector", {"Off", "Testimage1", "Testimage2"}, "Off");

    t.Cat("AnalogControl");
    t.Enum("GainAuto", {"Off", "Once", "Continuous"}, "Off");
    t.Enum("GainSelector", {"All"}, "All");
    // Gain is a float in dB, selected by GainSelector, and writable only while GainAuto reads Off.
    Selected(t.Flt("Gain", 0.0, 0.0, 24.0, "dB", AccessMode::RW, 2), "GainSelector");
    t.Rule(RuleKind::ReadOnlyUnless, "Gain", "GainAuto", "", "Off");
    t.Enum("BlackLevelSelector", {"All"}, "All");
    Selected(t.Flt("BlackLevel", 0.0, 0.0, 31.9, "DN", AccessMode::RW, 2), "BlackLevelSelector");
    t.Flt("Gamma", 1.0, 0.0, 3.99998, "", AccessMode::RW, 5);

    t.Cat("ColorImprovementsControl");
    t.Enum("BalanceWhiteAuto", {"Off", "Once", "Continuous"}, "Off");
    t.Enum("BalanceRatioSelector", {"Red", "Green", "Blue"}, "Red");
    // The ratio's minimum is 1.0 here, where the GigE colour model allows 0.0.
    Selected(t.Flt("BalanceRatio", 1.0, 1.0, 15.98, "", AccessMode::RW, 5), "BalanceRatioSelector");
    t.Enum("LightSourcePreset", {"Off", "Daylight5000K", "Daylight6500K", "Tungsten2800K"}, "Daylight5000K");

    t.Cat("AcquisitionControl");
    t.Enum("AcquisitionMode", {"SingleFrame", "Continuous"}, "Continuous");
    t.Cmd("AcquisitionStart");
    t.Cmd("AcquisitionStop");
    t.Int("AcquisitionBurstFrameCount", 1, 1, 255);
    t.Enum("TriggerSelector", {"FrameBurstStart", "FrameStart"}, "FrameStart");
    Selected(t.Enum("TriggerMode", {"Off", "On"}, "Off"), "TriggerSelector");
    Selected(t.Cmd("TriggerSoftware"), "TriggerSelector");
    // The source values are explicit and skip 2: 0, 1, 3, 4, and 5 for SoftwareSignal1, which is
    // listed but unavailable.
    Selected(
        t.EnumE("TriggerSource",
                {{"Software", 0}, {"Line1", 1}, {"Line3", 3}, {"Line4", 4}, {"SoftwareSignal1", 5, false}},
                "Line1"),
        "TriggerSelector");
    Selected(t.Enum("TriggerActivation", {"RisingEdge", "FallingEdge"}, "RisingEdge"), "TriggerSelector");
    Selected(t.Flt("TriggerDelay", 0, 0, 1e6, "us"), "TriggerSelector");
    t.Enum("ExposureMode", {"Timed", "TriggerWidth"}, "Timed");
    t.Enum("ExposureAuto", {"Off", "Once", "Continuous"}, "Off");
    t.Flt("ExposureTime", 5000, 34, 1e7, "us", AccessMode::RW, 1);
    t.Rule(RuleKind::ReadOnlyUnless, "ExposureTime", "ExposureAuto", "", "Off");
    t.Bool("AcquisitionFrameRateEnable", false);
    // The wanted rate starts at 100 Hz, above the 41 Hz sensor, but it limits the result only
    // while AcquisitionFrameRateEnable is 1. The default exposure of 5000 us allows 200 Hz, so 41
    // Hz stays the result.
    t.Flt("AcquisitionFrameRate", 100, 0.1, 1000, "Hz", AccessMode::RW, 3);
    t.Flt("ResultingFrameRate", fps, 0, fps, "Hz", AccessMode::RO, 3);
    AddFrameRateRules(t, "ResultingFrameRate", "ExposureTime", "AcquisitionFrameRate");
    t.Flt("SensorReadoutTime", 22000, 0, 1e6, "us", AccessMode::RO);
    t.Enum("AcquisitionStatusSelector", {"FrameTriggerWait", "FrameBurstTriggerWait", "AcquisitionActive"},
           "FrameTriggerWait");
    Selected(t.Bool("AcquisitionStatus", false, AccessMode::RO), "AcquisitionStatusSelector").isVolatile =
        true;

    t.Cat("DigitalIOControl");
    // The lines carry explicit values 1 to 4.
    t.EnumE("LineSelector", {{"Line1", 1}, {"Line2", 2}, {"Line3", 3}, {"Line4", 4}}, "Line1");
    Selected(t.Enum("LineMode", {"Input", "Output"}, "Input"), "LineSelector");
    // Here LineMode is writable; Line2 starts as Output, the other lines as Input.
    t.b.Last().valuesFor = {{"Line2", "Output"}};
    Selected(t.Enum("LineFormat", {"OptoCoupled", "LVTTL"}, "OptoCoupled", AccessMode::RO), "LineSelector");
    Selected(t.Enum("LineSource", {"Off", "ExposureActive", "UserOutput1", "UserOutput2"}, "Off"),
             "LineSelector");
    Selected(t.Bool("LineInverter", false), "LineSelector");
    Selected(t.Flt("LineDebouncerTime", 0, 0, 20000, "us"), "LineSelector");
    Selected(t.Bool("LineStatus", false, AccessMode::RO), "LineSelector").isVolatile = true;
    t.Int("LineStatusAll", 0, 0, 15, 1, AccessMode::RO).isVolatile = true;
    t.b.Last().representation = Representation::HexNumber;
    t.Enum("UserOutputSelector", {"UserOutput1", "UserOutput2", "UserOutput3"}, "UserOutput1");
    Selected(t.Bool("UserOutputValue", false), "UserOutputSelector");
    t.Int("UserOutputValueAll", 0, 0, 7).representation = Representation::HexNumber;

    t.Cat("LUTControl");
    t.Enum("LUTSelector", {"Luminance"}, "Luminance");
    // Unlike the GigE models, LUTEnable is selected by LUTSelector.
    Selected(t.Bool("LUTEnable", false), "LUTSelector");
    Selected(t.Int("LUTIndex", 0, 0, 4095, 8), "LUTSelector");
    Selected(t.Int("LUTValue", 0, 0, 4095), "LUTSelector");

    t.Cat("TransportLayerControl");
    t.Int("PayloadSize", 0, 0, INT32_MAX, 1, AccessMode::RO, "B");
    t.Rule(RuleKind::ImageBytes, "PayloadSize", "Width", "Height", "", "PixelFormat");

    // Nine chunks. The chunk PixelFormat enumeration takes its entries from the model's
    // PixelFormat feature.
    AddChunks(t, false,
              {"Timestamp", "CounterValue", "ExposureTime", "Gain", "LineStatusAll", "Width", "Height",
               "PixelFormat", "PayloadCRC16"},
              t.b.Feature("PixelFormat").entries);

    t.Cat("EventControl");
    t.Enum("EventSelector", {"ExposureEnd", "FrameStartOvertrigger", "CriticalTemperature"}, "ExposureEnd");
    Selected(t.Enum("EventNotification", {"Off", "On"}, "Off"), "EventSelector");
    t.Cat("EventExposureEndData", "EventControl");
    t.Int("EventExposureEndFrameID", 0, 0, INT64_MAX, 1, AccessMode::RO);
    t.Int("EventExposureEndTimestamp", 0, 0, INT64_MAX, 1, AccessMode::RO);

    // The USB model calls its default selector UserSetDefault.
    AddUserSets(t, "UserSetDefault");

    t.Cat("TransportLayer");
    // As on GigE, TLParamsLocked is read-only and carries the ShowsGrabbing rule; here it sits in
    // a TransportLayer category at the end.
    t.Bool("TLParamsLocked", false, AccessMode::RO);
    t.Rule(RuleKind::ShowsGrabbing, "TLParamsLocked", "");

    return t.b.Build();
}

} // namespace camsim
