// SPDX-License-Identifier: MIT
// profile-exchange write FILE | check FILE
//
// "write" builds a parameter file with the platform's key-by-key profile calls (the system's own
// on Windows); "check" reads it back with those calls and with ProfileDocument and prints every
// difference (exit 1). A file written by the Linux build is checked by the Windows build under
// Wine, and the other way round.
#include "platform/ProfileFile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Entry {
    const char* section;
    const char* key;      // as written
    const char* value;    // as written
    const char* readKey;  // as read (another letter case)
    const char* expected; // as read back
};

const std::string kLong(300, 'x');

const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = {
        {"General", "LogLevel", "3", "loglevel", "3"},
        {"General", "HostMessagePort", "5555", "HOSTMESSAGEPORT", "5555"},
        {"Camera 1 (21912345)", "ExposureTime", "10000.5", "exposuretime", "10000.5"},
        {"Camera 1 (21912345)", "PixelFormat", "BayerRG8", "PixelFormat", "BayerRG8"},
        {"Camera 1 (21912345)", "DeviceUserID", "\"line one\"", "DeviceUserID", "line one"},
        {"Camera 1 (21912345)", "Equation", "a=b=c", "equation", "a=b=c"},
        {"Camera 1 (21912345)", "Empty", "", "Empty", ""},
        {"camera 2", "GevCurrentIPAddress", "192.168.10.20", "GevCurrentIPAddress", "192.168.10.20"},
        {"camera 2", "Long", kLong.c_str(), "Long", kLong.c_str()},
    };
    return entries;
}

int Write(const std::string& file) {
    int failures = 0;
    for (const Entry& e : Entries()) {
        if (!platform::WriteProfileString(file, e.section, e.key, e.value)) {
            std::printf("write failed: [%s] %s\n", e.section, e.key);
            ++failures;
        }
    }
    // A changed value, and a key that is written and then removed.
    failures += platform::WriteProfileString(file, "General", "LogLevel", "4") ? 0 : 1;
    failures += platform::WriteProfileString(file, "camera 2", "Removed", "1") ? 0 : 1;
    failures += platform::WriteProfileString(file, "camera 2", "Removed", nullptr) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}

int Check(const std::string& file) {
    int failures = 0;
    platform::ProfileDocument document;
    if (!document.Load(file)) {
        std::printf("cannot load %s\n", file.c_str());
        return 1;
    }
    const auto expect = [&](const char* what, const std::string& got, const std::string& wanted) {
        if (got != wanted) {
            std::printf("%s: got \"%s\", expected \"%s\"\n", what, got.c_str(), wanted.c_str());
            ++failures;
        }
    };
    for (const Entry& e : Entries()) {
        const std::string wanted = std::string(e.key) == "LogLevel" ? "4" : e.expected;
        const std::string name = std::string("[") + e.section + "] " + e.readKey;
        expect(name.c_str(), platform::ReadProfileString(file, e.section, e.readKey, "<missing>"), wanted);
        expect((name + " (document)").c_str(), document.Get(e.section, e.readKey, "<missing>"), wanted);
    }
    expect("removed key", platform::ReadProfileString(file, "camera 2", "Removed", "<missing>"), "<missing>");
    expect("cut to the buffer", platform::ReadProfileString(file, "camera 2", "Long", "", 11), "xxxxxxxxxx");
    expect("default", platform::ReadProfileString(file, "nowhere", "nothing", "fallback  "), "fallback");

    std::string names;
    for (const std::string& name : platform::ReadProfileSectionNames(file)) {
        names += name + ";";
    }
    expect("section names", names, "General;Camera 1 (21912345);camera 2;");
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "write") {
        return Write(argv[2]);
    }
    if (argc == 3 && std::string(argv[1]) == "check") {
        const int result = Check(argv[2]);
        std::printf("%s: %s\n", argv[2], result == 0 ? "reads the same" : "differs");
        return result;
    }
    std::fprintf(stderr, "usage: profile-exchange write FILE | check FILE\n");
    return 2;
}
