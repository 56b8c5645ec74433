// SPDX-License-Identifier: MIT
#pragma once
// Register ports: where a node map's registers live. The transport supplies the device's port;
// chunk data supplies another; tests use MemoryPort.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace genicam {

class Port {
public:
    virtual ~Port() = default;
    // Reads or writes length bytes at address. Throws PortError when the device does not answer or
    // refuses. Called with the node map's lock held, from whichever thread uses the node map.
    virtual void Read(uint64_t address, void* data, size_t length) = 0;
    virtual void Write(uint64_t address, const void* data, size_t length) = 0;
};

// A sparse byte memory: bytes never written read as 0. Any thread; takes its own mutex.
//
// Its text form (register images of the tests and of genicam-dump), one run of bytes per line:
//     # a comment
//     0x00000a00: 00 00 02 00        bytes in address order, in hex, separated by blanks
// Blank lines and text after '#' are ignored.
class MemoryPort : public Port {
public:
    void Read(uint64_t address, void* data, size_t length) override;
    void Write(uint64_t address, const void* data, size_t length) override;

    // Adds the bytes of a register image in the text form. Throws PortError naming the line on a
    // malformed line.
    void Load(std::string_view text);

    // How many reads and writes were made (for tests of caching).
    uint64_t Reads() const;
    uint64_t Writes() const;

private:
    mutable std::mutex mMutex;
    std::map<uint64_t, std::vector<uint8_t>> mPages; // 4 KiB pages by page address
    uint64_t mReads = 0;
    uint64_t mWrites = 0;
};

} // namespace genicam
