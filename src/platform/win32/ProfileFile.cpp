// SPDX-License-Identifier: MIT
// The key-by-key profile calls on Windows: the system's own GetPrivateProfileStringA,
// WritePrivateProfileStringA and GetPrivateProfileSectionNamesA. (ProfileDocument, which reads and
// writes a file once, is the portable one in ProfileFile.cpp and reads the same files.)
//
// Writes hold the same locks as UpdateProfileFile (FileAccess.h, WriteUnderProfileLock), so that a
// key written here is not lost to a whole-file update of another thread or process.
//
// A name without a folder would make Windows look in the Windows folder: names are made full
// (GetFullPathNameA) first, so that a relative name means the same file as on Linux.
#include "platform/ProfileFile.h"
#include "platform/FileAccess.h"
#include "platform/Text.h"

#include <windows.h>
#undef WriteProfileString // windows.h names its own (for win.ini) so

#include <string_view>
#include <vector>

namespace platform {
namespace {

std::string FullPath(const std::string& fileName) {
    if (fileName.empty()) {
        return fileName;
    }
    const DWORD needed = ::GetFullPathNameA(fileName.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return fileName;
    }
    std::string full(needed, '\0');
    const DWORD length = ::GetFullPathNameA(fileName.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return fileName;
    }
    full.resize(length);
    return full;
}

// True when the line "key=value" reads back as that key: no '=' in the key, not empty, not a
// comment, not a header such as "[a=b]".
bool KeyLineReadsBack(const std::string& key) {
    return !key.empty() && key.find('=') == std::string::npos && key.front() != ';' && key.front() != '[';
}

} // namespace

std::string ReadProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                              const std::string& defaultValue, size_t bufferSize) {
    if (bufferSize == 0) {
        return {};
    }
    std::vector<char> buffer(bufferSize, '\0');
    const DWORD length =
        ::GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), buffer.data(),
                                   static_cast<DWORD>(bufferSize), FullPath(fileName).c_str());
    return std::string(buffer.data(), length < bufferSize ? length : bufferSize - 1);
}

bool WriteProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                        const char* value) {
    const std::string sectionName(Trim(OneLine(section)));
    const std::string keyName(Trim(OneLine(key)));
    if (value != nullptr && !KeyLineReadsBack(keyName)) {
        return false;
    }
    const std::string newValue = value != nullptr ? OneLine(value) : std::string();
    const std::string fullName = FullPath(fileName);
    return detail::WriteUnderProfileLock(fullName, [&] {
        return ::WritePrivateProfileStringA(sectionName.c_str(), keyName.c_str(),
                                            value != nullptr ? newValue.c_str() : nullptr,
                                            fullName.c_str()) != 0;
    });
}

namespace {

// The zero-separated names of a list that the system wrote into buffer, length characters long.
std::vector<std::string> SplitNames(const std::vector<char>& buffer, DWORD length) {
    std::vector<std::string> names;
    const size_t bufferSize = buffer.size();
    size_t at = 0;
    while (at < length && at < bufferSize && buffer[at] != '\0') {
        std::string name(buffer.data() + at);
        at += name.size() + 1;
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace

std::vector<std::string> ReadProfileSectionNames(const std::string& fileName) {
    // A list cut to its buffer comes back as the buffer's size - 2; a list that fits is shorter
    // (a list of exactly that length reads once more, which changes nothing).
    constexpr size_t kLargest = size_t{1} << 28;
    const std::string fullName = FullPath(fileName);
    std::vector<char> buffer;
    DWORD length = 0;
    for (size_t size = kProfileSectionNamesBuffer;; size *= 2) {
        buffer.assign(size, '\0');
        length = ::GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(size), fullName.c_str());
        if (static_cast<size_t>(length) + 2 < size || size >= kLargest) {
            break;
        }
    }
    return SplitNames(buffer, length);
}

std::vector<std::string> ReadProfileSectionNames(const std::string& fileName, size_t bufferSize) {
    if (bufferSize < 2) {
        return {};
    }
    std::vector<char> buffer(bufferSize, '\0');
    const DWORD length = ::GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(bufferSize),
                                                          FullPath(fileName).c_str());
    return SplitNames(buffer, length);
}

} // namespace platform
