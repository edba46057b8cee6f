// Receive throughput of the adapter layer, read as the receive tick reads it (one
// Read_CAN_Msg a frame): frames a peer put on the SocketCAN interface, read through
// the PEAK adapter; and the same frames as the CANUSB adapter's lines on a
// pseudo-terminal, read through the LAWICEL adapter. Each round, untimed, the
// peer puts a batch of frames in place and they wait in the kernel; the timed
// part reads them all.
// Run inside the test machine ($VRX_CAN_IF = vcan0), where both paths share one
// kernel and one emulated processor.
#include <benchmark/benchmark.h>
#include <linux/can.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "link/CanAdapters.h"
#include "link/SerialCanusbPort.h"
#include "link/SocketCanPort.h"
#include "tools/devsim/PtyServer.h"

namespace vrx {
namespace {

constexpr int BATCH = 100;

TrameCAN Sample(int i) {
    TrameCAN f;
    f.ID = 0x18070001;
    f.Flags = TrameCAN::EXTENDED;
    f.DLC = 8;
    f.Data = {0x00, 0xF0, 0x00, uint8_t(i), 0x00, uint8_t(BATCH - i), uint8_t(i * 3), 0x5A};
    return f;
}

// Reads a batch; false when frames stay missing for a second.
bool ReadBatch(CanAdapters& a) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (int got = 0, idle = 0; got < BATCH;) {
        TrameCAN f;
        if (a.Read_CAN_Msg(f) == 1) {
            ++got;
        } else if (++idle % 1024 == 0 && std::chrono::steady_clock::now() > deadline) {
            return false;
        }
    }
    return true;
}

void BM_Receive_SocketCan(benchmark::State& state) {
    const std::string iface = SocketCanPort::defaultInterface();
    CanAdapters a;
    a.TypeCable = CanAdapters::PEAK;
    a.PCAN_Channel = PcanApi::USB_CHANNEL_1;
    if (a.Peak.CAN_Initialize(uint16_t(a.PCAN_Channel), 0x0014, 0, 0, 0) != PcanApi::Ok) {
        state.SkipWithError(("no SocketCAN interface " + iface).c_str());
        return;
    }
    const int peer = ::socket(PF_CAN, SOCK_RAW, CAN_RAW);
    sockaddr_can addr{};
    addr.can_family = AF_CAN;
    addr.can_ifindex = int(::if_nametoindex(iface.c_str()));
    ::bind(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    can_frame frames[BATCH];
    for (int i = 0; i < BATCH; ++i) {
        const TrameCAN t = Sample(i);
        frames[i] = can_frame{};
        frames[i].can_id = t.ID | CAN_EFF_FLAG;
        frames[i].len = t.DLC;
        std::memcpy(frames[i].data, t.Data.data(), 8);
    }
    int64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const can_frame& f : frames)
            if (::write(peer, &f, sizeof f) != ssize_t(sizeof f)) state.SkipWithError("peer write failed");
        state.ResumeTiming();
        if (!ReadBatch(a)) {
            state.SkipWithError("frames lost");
            break;
        }
        read += BATCH;
    }
    state.SetItemsProcessed(read);
    ::close(peer);
    a.Peak.CAN_Uninitialize(uint16_t(a.PCAN_Channel));
}
BENCHMARK(BM_Receive_SocketCan)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Receive_PseudoTerminal(benchmark::State& state) {
    devsim::PtyServer server;
    std::string error;
    if (!server.open(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    server.setLive(false);
    server.start();  // answers the adapter's open on its thread, then stops
    VirtualBus spare;
    AdapterBackends b = AdapterBackends::Virtual(spare);
    b.lawicel = std::make_unique<SerialCanusbPort>(server.slavePath(), std::chrono::milliseconds(1000));
    CanAdapters a(std::move(b));
    a.TypeCable = CanAdapters::LAWICEL;
    a.Handle_CANUSB = a.Lawicel.canusb_Open("", "1000", 0, 0xFFFFFFFF, LawicelApi::FLAG_TIMESTAMP);
    server.stop();
    if (!LawicelApi::Handle_Valid(a.Handle_CANUSB)) {
        state.SkipWithError(("adapter did not open: " + a.lastError()).c_str());
        return;
    }
    std::string lines;
    for (int i = 0; i < BATCH; ++i) {
        const TrameCAN t = Sample(i);
        char line[40];
        std::snprintf(line, sizeof line, "T%08X8", t.ID);
        lines += line;
        for (uint8_t d : t.Data) {
            std::snprintf(line, sizeof line, "%02X", d);
            lines += line;
        }
        lines += '\r';
    }
    // A look at the line from beside the adapter: how many bytes wait to be read.
    const int probe = ::open(server.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    auto waiting = [probe] {
        int n = 0;
        return ::ioctl(probe, FIONREAD, &n) == 0 ? n : -1;
    };
    int64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        server.inject(lines);
        server.step(0);  // written to the line (a batch fits the terminal's buffer)
        // Timed from when the whole batch waits to be read, as on the socket.
        for (int i = 0; i < 100000 && waiting() >= 0 && waiting() < int(lines.size()); ++i) std::this_thread::yield();
        state.ResumeTiming();
        if (!ReadBatch(a)) {
            state.SkipWithError("frames lost");
            break;
        }
        read += BATCH;
    }
    state.SetItemsProcessed(read);
    ::close(probe);
    a.Lawicel.canusb_Close(a.Handle_CANUSB);
}
BENCHMARK(BM_Receive_PseudoTerminal)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace vrx

BENCHMARK_MAIN();
