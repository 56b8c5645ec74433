// SPDX-License-Identifier: MIT
#pragma once
// Pixel types, numbered as in the GenICam pixel format naming convention (PFNC), with the
// conversions between a PixelFormat entry's symbolic name and the type.

#include <cstdint>
#include <string_view>

namespace sdk {

enum class PixelType : int32_t {
    Undefined = -1,
    Mono8 = 0x01080001,
    Mono10 = 0x01100003,
    Mono10Packed = 0x010C0004, // GigE Vision packing: 2 pixels in 3 bytes
    Mono12 = 0x01100005,
    Mono12Packed = 0x010C0006, // GigE Vision packing: 2 pixels in 3 bytes
    Mono16 = 0x01100007,
    Mono10p = 0x010A0046, // LSB-first bit stream: 4 pixels in 5 bytes
    Mono12p = 0x010C0047, // LSB-first bit stream: 2 pixels in 3 bytes
    BayerGR8 = 0x01080008,
    BayerRG8 = 0x01080009,
    BayerGB8 = 0x0108000A,
    BayerBG8 = 0x0108000B,
    BayerGR10 = 0x0110000C,
    BayerRG10 = 0x0110000D,
    BayerGB10 = 0x0110000E,
    BayerBG10 = 0x0110000F,
    BayerGR12 = 0x01100010,
    BayerRG12 = 0x01100011,
    BayerGB12 = 0x01100012,
    BayerBG12 = 0x01100013,
    BayerGR10Packed = 0x010C0026,
    BayerRG10Packed = 0x010C0027,
    BayerGB10Packed = 0x010C0028,
    BayerBG10Packed = 0x010C0029,
    BayerGR12Packed = 0x010C002A,
    BayerRG12Packed = 0x010C002B,
    BayerGB12Packed = 0x010C002C,
    BayerBG12Packed = 0x010C002D,
    BayerBG10p = 0x010A0052,
    BayerGB10p = 0x010A0054,
    BayerGR10p = 0x010A0056,
    BayerRG10p = 0x010A0058,
    BayerBG12p = 0x010C0053,
    BayerGB12p = 0x010C0055,
    BayerGR12p = 0x010C0057,
    BayerRG12p = 0x010C0059,
    RGB8 = 0x02180014,
    BGR8 = 0x02180015,
    YUV422_UYVY = 0x0210001F, // "YUV422Packed" on GigE cameras, "YUV422_8_UYVY" in PFNC
    YUV422_YUYV = 0x02100032, // "YUV422_YUYV_Packed" on GigE cameras, "YUV422_8" / "YCbCr422_8" on USB
};

struct PixelTypeName {
    std::string_view name;
    PixelType type;
};

// Every PixelFormat symbol the back ends know, aliases included. The first name of a type is its
// canonical name.
inline constexpr PixelTypeName kPixelTypeNames[] = {
    {"Mono8", PixelType::Mono8},
    {"Mono10", PixelType::Mono10},
    {"Mono10Packed", PixelType::Mono10Packed},
    {"Mono12", PixelType::Mono12},
    {"Mono12Packed", PixelType::Mono12Packed},
    {"Mono16", PixelType::Mono16},
    {"Mono10p", PixelType::Mono10p},
    {"Mono12p", PixelType::Mono12p},
    {"BayerGR8", PixelType::BayerGR8},
    {"BayerRG8", PixelType::BayerRG8},
    {"BayerGB8", PixelType::BayerGB8},
    {"BayerBG8", PixelType::BayerBG8},
    {"BayerGR10", PixelType::BayerGR10},
    {"BayerRG10", PixelType::BayerRG10},
    {"BayerGB10", PixelType::BayerGB10},
    {"BayerBG10", PixelType::BayerBG10},
    {"BayerGR12", PixelType::BayerGR12},
    {"BayerRG12", PixelType::BayerRG12},
    {"BayerGB12", PixelType::BayerGB12},
    {"BayerBG12", PixelType::BayerBG12},
    {"BayerGR10Packed", PixelType::BayerGR10Packed},
    {"BayerRG10Packed", PixelType::BayerRG10Packed},
    {"BayerGB10Packed", PixelType::BayerGB10Packed},
    {"BayerBG10Packed", PixelType::BayerBG10Packed},
    {"BayerGR12Packed", PixelType::BayerGR12Packed},
    {"BayerRG12Packed", PixelType::BayerRG12Packed},
    {"BayerGB12Packed", PixelType::BayerGB12Packed},
    {"BayerBG12Packed", PixelType::BayerBG12Packed},
    {"BayerBG10p", PixelType::BayerBG10p},
    {"BayerGB10p", PixelType::BayerGB10p},
    {"BayerGR10p", PixelType::BayerGR10p},
    {"BayerRG10p", PixelType::BayerRG10p},
    {"BayerBG12p", PixelType::BayerBG12p},
    {"BayerGB12p", PixelType::BayerGB12p},
    {"BayerGR12p", PixelType::BayerGR12p},
    {"BayerRG12p", PixelType::BayerRG12p},
    {"RGB8", PixelType::RGB8},
    {"RGB8Packed", PixelType::RGB8},
    {"BGR8", PixelType::BGR8},
    {"BGR8Packed", PixelType::BGR8},
    {"YUV422Packed", PixelType::YUV422_UYVY},
    {"YUV422_8_UYVY", PixelType::YUV422_UYVY},
    {"YUV422_YUYV_Packed", PixelType::YUV422_YUYV},
    {"YUV422_8", PixelType::YUV422_YUYV},
    {"YCbCr422_8", PixelType::YUV422_YUYV},
};

// The type of a PixelFormat symbol (exact spelling), Undefined for an unknown name.
constexpr PixelType PixelTypeFromName(std::string_view name) {
    for (const auto& entry : kPixelTypeNames) {
        if (entry.name == name) {
            return entry.type;
        }
    }
    return PixelType::Undefined;
}

// The canonical name of a type, "" for Undefined or an unknown value.
constexpr std::string_view PixelTypeToName(PixelType type) {
    for (const auto& entry : kPixelTypeNames) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    return {};
}

// Bits each pixel takes in the buffer (PFNC bits 16..23).
constexpr int BitsPerPixel(PixelType type) {
    return type == PixelType::Undefined ? 0 : (static_cast<int32_t>(type) >> 16) & 0xFF;
}

// Bits of image data each pixel carries (8, 10, 12 or 16; 8 for the colour types).
constexpr int DataBits(PixelType type) {
    switch (type) {
    case PixelType::Mono10:
    case PixelType::Mono10Packed:
    case PixelType::Mono10p:
    case PixelType::BayerGR10:
    case PixelType::BayerRG10:
    case PixelType::BayerGB10:
    case PixelType::BayerBG10:
    case PixelType::BayerGR10Packed:
    case PixelType::BayerRG10Packed:
    case PixelType::BayerGB10Packed:
    case PixelType::BayerBG10Packed:
    case PixelType::BayerBG10p:
    case PixelType::BayerGB10p:
    case PixelType::BayerGR10p:
    case PixelType::BayerRG10p:
        return 10;
    case PixelType::Mono12:
    case PixelType::Mono12Packed:
    case PixelType::Mono12p:
    case PixelType::BayerGR12:
    case PixelType::BayerRG12:
    case PixelType::BayerGB12:
    case PixelType::BayerBG12:
    case PixelType::BayerGR12Packed:
    case PixelType::BayerRG12Packed:
    case PixelType::BayerGB12Packed:
    case PixelType::BayerBG12Packed:
    case PixelType::BayerBG12p:
    case PixelType::BayerGB12p:
    case PixelType::BayerGR12p:
    case PixelType::BayerRG12p:
        return 12;
    case PixelType::Mono16:
        return 16;
    case PixelType::Undefined:
        return 0;
    default:
        return 8;
    }
}

constexpr bool IsMono(PixelType type) {
    return type == PixelType::Mono8 || type == PixelType::Mono10 || type == PixelType::Mono10Packed ||
           type == PixelType::Mono12 || type == PixelType::Mono12Packed || type == PixelType::Mono16 ||
           type == PixelType::Mono10p || type == PixelType::Mono12p;
}

constexpr bool IsBayer(PixelType type) {
    const auto n = PixelTypeToName(type);
    return n.size() > 5 && n.substr(0, 5) == "Bayer";
}

constexpr bool IsRgbOrBgr(PixelType type) {
    return type == PixelType::RGB8 || type == PixelType::BGR8;
}

constexpr bool IsYuv422(PixelType type) {
    return type == PixelType::YUV422_UYVY || type == PixelType::YUV422_YUYV;
}

// Colour sources: Bayer, RGB/BGR and YUV.
constexpr bool IsColorSource(PixelType type) {
    return IsBayer(type) || IsRgbOrBgr(type) || IsYuv422(type);
}

// Bytes of one row of `width` pixels (packed types round up to whole bytes).
constexpr int64_t RowBytes(PixelType type, int64_t width) {
    return (width * BitsPerPixel(type) + 7) / 8;
}

} // namespace sdk
