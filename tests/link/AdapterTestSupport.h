#pragma once
// Helpers shared by the adapter and simulator tests: open or close an adapter the
// way the toolbox does, build frames, collect frames within a time limit.
#include <chrono>
#include <initializer_list>
#include <thread>
#include <vector>

#include "link/CanAdapters.h"

namespace vrx::test {

inline TrameCAN Frame(uint32_t id, bool extended, std::initializer_list<uint8_t> data) {
    TrameCAN f;
    f.ID = id;
    f.Flags = extended ? TrameCAN::EXTENDED : 0;
    f.DLC = uint8_t(data.size());
    size_t i = 0;
    for (uint8_t b : data) f.Data[i++] = b;
    return f;
}

// A request frame of the maker's protocol with its checksum byte.
inline TrameCAN Request(uint32_t id, uint8_t cmd, uint32_t address, uint16_t count, uint8_t value = 0,
                        bool extended = true) {
    TrameCAN f = Frame(id, extended,
                       {cmd, uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address), uint8_t(count >> 8),
                        uint8_t(count), value, 0});
    unsigned s = 0;
    for (int i = 0; i < 7; ++i) s += f.Data[size_t(i)];
    f.Data[7] = uint8_t(0xFF - (s & 0xFF));
    return f;
}

inline TrameCAN WithoutStamp(TrameCAN f) {
    f.TimeStamp = 0;
    return f;
}

inline const char* AdapterName(int type) {
    static const char* names[] = {"Lawicel", "Skynam", "Peak", "InnoMaker"};
    return type >= 0 && type < 4 ? names[type] : "Unknown";
}

// Opens the adapter of that type at 1000 kbit/s as the toolbox's open button does.
inline bool OpenAdapter(CanAdapters& a, int type) {
    a.TypeCable = type;
    switch (type) {
        case CanAdapters::LAWICEL:
            a.Handle_CANUSB = a.Lawicel.canusb_Open("", "1000", 0, 0xFFFFFFFF, LawicelApi::FLAG_TIMESTAMP);
            return LawicelApi::Handle_Valid(a.Handle_CANUSB);
        case CanAdapters::SKYNAM:
            a.Set_Skynam_Name();
            if (a.Skynam.WC_Init(a.Skynam_Name_Buf) != SkynamApi::WC_OK) return false;
            a.Set_Skynam_Bitrate(0);
            return a.Skynam.WC_Open(a.Skynam_Open_Buf) == SkynamApi::WC_OK;
        case CanAdapters::PEAK:
            a.PCAN_Channel = PcanApi::USB_CHANNEL_1;
            return a.Peak.CAN_Initialize(uint16_t(a.PCAN_Channel), 0x0014, 0, 0, 0) == PcanApi::Ok;
        case CanAdapters::INNOMAKER:
            a.Inno_Device = 0;
            a.Inno_Lib = a.Inno.VB_CreateInnoMakerUsb2CanLib();
            a.Inno_TxContext = a.Inno.VB_CreateInnoMakerCan();
            a.Inno.VB_Setup(a.Inno_Lib);
            return a.Init_InnoMaker(15) != 0;
        default:
            return false;
    }
}

inline void CloseAdapter(CanAdapters& a) {
    switch (a.TypeCable) {
        case CanAdapters::LAWICEL:
            a.Lawicel.canusb_Flush(a.Handle_CANUSB, 1);
            a.Lawicel.canusb_Close(a.Handle_CANUSB);
            break;
        case CanAdapters::SKYNAM: a.Skynam.WC_Close(a.Skynam_Name_Buf); break;
        case CanAdapters::PEAK: a.Peak.CAN_Uninitialize(uint16_t(a.PCAN_Channel)); break;
        case CanAdapters::INNOMAKER: a.Close_InnoMaker(); break;
    }
}

// Frames from the bus (own echoes skipped) until n have come or nothing came
// for the whole wait; the wait only matters when a real tty is involved.
inline std::vector<TrameCAN> ReadFrames(CanAdapters& a, size_t n,
                                        std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    std::vector<TrameCAN> got;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (got.size() < n) {
        TrameCAN f;
        int r = a.Read_CAN_Msg(f);
        if (r == 1) {
            got.push_back(WithoutStamp(f));
            continue;
        }
        if (r == 2) continue;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

// Runs `step` every `pace` until `done` holds or `wait` has passed, and says whether it
// holds. Tests on real descriptors and processes wait with this: a busy machine
// slows them down, and a count of turns would end the wait too early.
template <class Done, class Step>
bool Eventually(Done done, Step step, std::chrono::milliseconds pace = std::chrono::milliseconds(2),
                std::chrono::milliseconds wait = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        step();
        std::this_thread::sleep_for(pace);
    }
    return true;
}

}  // namespace vrx::test
