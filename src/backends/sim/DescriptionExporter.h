// SPDX-License-Identifier: MIT
#pragma once
// A camera model as a GenICam device: the register layout that puts every feature of the model at
// an address, the description file (GenICam XML) that maps the features onto those registers, and
// the bytes of each register as a camera's node map holds them. Internal to libcamsim; the public
// entries are camsim::ExportDescription and camsim::RegisterPort (CamSim.h).
//
// Thread use: a layout is immutable once made; the register functions run under the node map's
// mutex, which they take themselves.

#include "camsim/CamSim.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace camsim::detail {

class SimNodeMap;

// What a register of the layout holds.
enum class RegisterRole {
    Value,    // the feature's value for one selector slot
    Packed,   // one bit each of several booleans (MaskedIntReg)
    FloatMin, // the float's minimum as the rules set it (read-only)
    FloatMax, // the float's maximum as the rules set it (read-only)
    Grabbing, // 1 while the camera grabs (read-only)
    Zero,     // always 0: the switch of what is not implemented or not available (read-only)
};

struct LayoutRegister {
    RegisterRole role = RegisterRole::Value;
    uint64_t address = 0;
    uint32_t length = 0;
    std::string feature; // Value, FloatMin, FloatMax
    size_t slot = 0;     // Value: the selector slot (SimNodeMap's numbering)
    // Packed: the booleans and their bit numbers (GenICam numbering: from the most significant bit
    // in big-endian registers, from the least significant one in little-endian registers).
    std::vector<std::pair<std::string, uint32_t>> bits;
};

// Where one feature's value lives, as the description file addresses it.
struct FeaturePlace {
    std::string node;     // the register node's name ("WidthReg"; the feature itself for strings
                          // and registers)
    uint64_t address = 0; // the Address element: slot registers lie at address + index * length
    uint32_t length = 0;
    bool indexed = false; // addressed through pIndex on the selector
    int bit = -1;         // packed booleans: the bit number
    std::string minNode;  // floats whose bounds the rules move: the registers of the bounds
    std::string maxNode;
};

class RegisterLayout {
public:
    // Lays out the registers of `model`: registers of the model at their own addresses, every other
    // register in one block above them. Throws sdk::InvalidArgumentException when a selector's
    // values are too far apart to index registers by.
    explicit RegisterLayout(const CameraModel& model);

    bool BigEndian() const { return mBigEndian; }
    const std::vector<LayoutRegister>& Registers() const { return mRegisters; } // address order
    const FeaturePlace* Place(const std::string& feature) const;
    uint64_t GrabbingAddress() const { return mGrabbing; }
    uint64_t ZeroAddress() const { return mZero; }
    // The register that holds `address`, or null.
    const LayoutRegister* Find(uint64_t address) const;
    // The first register that ends after `address`, or null.
    const LayoutRegister* Next(uint64_t address) const;

    // The bytes of a register as the node map holds them now (device values, no access checks).
    std::vector<uint8_t> Bytes(const LayoutRegister& reg, SimNodeMap& map) const;
    // Writes a whole register through the node map's own checks and rules. Throws the node map's
    // sdk exceptions (a refused value, a feature not writable) or sdk::AccessException for a
    // read-only register.
    void Write(const LayoutRegister& reg, SimNodeMap& map, const uint8_t* data) const;
    // The register image (MemoryPort's text form) of the node map now; all-zero registers omitted.
    std::string Image(SimNodeMap& map) const;

private:
    bool mBigEndian = true;
    std::vector<LayoutRegister> mRegisters;
    std::map<uint64_t, size_t> mByAddress;
    std::map<std::string, FeaturePlace> mPlaces;
    uint64_t mGrabbing = 0;
    uint64_t mZero = 0;
};

// The description file of `model` over `layout`.
std::string DescriptionXml(const CameraModel& model, const RegisterLayout& layout);

} // namespace camsim::detail
