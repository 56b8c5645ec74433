// SPDX-License-Identifier: MIT
#include "genicam/Errors.h"
#include "genicam/Port.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// MemoryPort acts as a sparse byte store: bytes never written read as 0, and a write may span a 4
// KiB boundary. Load fills it from text lines of the form "address: hex bytes", with "#" comments,
// blank lines, either 0x or 0X, and CRLF endings. Only Read and Write calls are counted, and a
// malformed line throws PortError naming its line number.
TEST(MemoryPort, ReadsWhatWasWrittenAcrossPagesAndZeroElsewhere) {
    genicam::MemoryPort port;
    const std::array<uint8_t, 6> bytes{1, 2, 3, 4, 5, 6};
    port.Write(4093, bytes.data(), bytes.size()); // crosses a 4 KiB page
    std::array<uint8_t, 10> read{};
    read.fill(0xee);
    port.Read(4091, read.data(), read.size());
    EXPECT_EQ(read, (std::array<uint8_t, 10>{0, 0, 1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(port.Reads(), 1u);
    EXPECT_EQ(port.Writes(), 1u);
}

TEST(MemoryPort, LoadsTheTextForm) {
    genicam::MemoryPort port;
    port.Load("# image\n0x00000a00: 00 00 02 00   # width\n\n  0XFFFFFFFF00: ab CD\r\n");
    std::array<uint8_t, 4> width{};
    port.Read(0xa00, width.data(), width.size());
    EXPECT_EQ(width, (std::array<uint8_t, 4>{0, 0, 2, 0}));
    std::array<uint8_t, 2> high{};
    port.Read(0xFFFFFFFF00ull, high.data(), high.size());
    EXPECT_EQ(high, (std::array<uint8_t, 2>{0xab, 0xcd}));
    EXPECT_EQ(port.Reads(), 2u); // loading is not counted
    EXPECT_EQ(port.Writes(), 0u);
}

TEST(MemoryPort, RefusesMalformedLinesNamingTheLine) {
    for (const char* text : {"0xa00 00", "0xzz: 00", "0xa00: 0", "0xa00: 000", "0xa00: g0", "0x11112222333344445: 00"}) {
        genicam::MemoryPort port;
        try {
            port.Load(std::string("\n") + text);
            ADD_FAILURE() << text;
        } catch (const genicam::PortError& error) {
            EXPECT_NE(std::string(error.what()).find("line 2"), std::string::npos) << error.what();
        }
    }
}

} // namespace
