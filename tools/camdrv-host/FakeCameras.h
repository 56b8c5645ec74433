// SPDX-License-Identifier: MIT
#pragma once
// Aravis's fake GigE cameras (arv-fake-gv-camera-0.8), one process per address, owned by the demo
// host: started before the driver enumerates, killed to lose one (as a pulled cable loses a
// camera) and started again to restore it. Each dies with the host. Only for a private network
// namespace (the run script's unshare -n): the cameras answer discovery broadcasts.

#include <string>
#include <sys/types.h>
#include <vector>

namespace camdrvhost {

class FakeCameras {
public:
    FakeCameras() = default;
    ~FakeCameras();
    FakeCameras(const FakeCameras&) = delete;
    FakeCameras& operator=(const FakeCameras&) = delete;

    // "address=serial", e.g. "127.0.0.2=DEMO0002". False when the text is not of that form.
    bool Add(const std::string& addressAndSerial);
    bool Empty() const { return mCameras.empty(); }
    // The cameras' addresses, in the order added.
    std::vector<std::string> Addresses() const;
    bool Has(const std::string& serial) const;

    // Starts every camera and waits (bounded) until each answers a discovery.
    bool StartAll();
    // Kills the camera with that serial at once (SIGKILL): it vanishes from the network.
    bool Lose(const std::string& serial);
    // Starts it again and waits until it answers.
    bool Restore(const std::string& serial);

private:
    struct Camera {
        std::string address;
        std::string serial;
        pid_t pid = -1;
    };
    Camera* Find(const std::string& serial);
    static bool Start(Camera& camera);
    static void Stop(Camera& camera, int signal);

    std::vector<Camera> mCameras;
};

} // namespace camdrvhost
