// The handlebar unit's page against a simulated unit of kind 240: what Read All
// asks, what the fields show, their Enter rule, and the bytes Write All puts
// into the unit.
#include <gtest/gtest.h>

#include <vector>

#include "ShellWorld.h"
#include "pages/handlebar/Form_HNDqMOD.h"

namespace vrx::testing {
namespace {

struct Request {
    uint8_t Command;
    uint32_t Address;
    int Count;  // read: bytes asked; write: frames left including this one
    uint8_t Value;
    friend bool operator==(const Request&, const Request&) = default;
};

// The requests of one command the device received, but for the code checksum
// the toolbox asks for twice a second.
std::vector<Request> Requests(const devsim::SimDevice& d, int command) {
    std::vector<Request> out;
    for (const TrameCAN& f : d.requests()) {
        if (f.Data[0] != command) continue;
        const bool poll = f.Data[1] == 0xF0 && f.Data[2] == 0x00 && f.Data[3] == 0x14;
        if (poll) continue;  // the toolbox's identification poll, twice a second
        out.push_back({f.Data[0], uint32_t(f.Data[1]) << 16 | uint32_t(f.Data[2]) << 8 | f.Data[3],
                       f.Data[4] * 256 + f.Data[5], f.Data[6]});
    }
    return out;
}

const std::vector<Request> READ_ALL = {{0, 0xF00016, 1, 0}, {0, 0xF00018, 8, 0}, {0, 0xF00022, 4, 0}};

// A handlebar unit alone on the bus, selected, identified and read.
struct Handlebar {
    ShellWorld w;
    devsim::SimDevice& dev;
    explicit Handlebar(bool start = true) : dev(w.sim.add(240, 7)) {
        Register_Handlebar_Page(w.V());
        dev.setUserName("Bar 1");
        const uint8_t timings[] = {10, 20, 30, 15};
        for (int i = 0; i < 4; ++i) dev.setParam(0x22 + i, timings[i]);
        if (!start) return;
        w.openBus();
        w.announce(dev);
        w.run(3000);
    }
    Form_HNDqMOD& page() { return *w.V().Pages.Get_As<Form_HNDqMOD>(PAGE_HNDQMOD); }
};

TEST(HandlebarPage, ReadAllAsksTheThreeAreasAndPaintsWhatArrived) {
    Handlebar h;
    ASSERT_TRUE(h.w.P().Device_Identified());
    Form_HNDqMOD& p = h.page();
    EXPECT_TRUE(p.Visible);
    const char* shown[] = {"10", "20", "30", "15"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.Field(i).Text.get(), shown[i]) << i;
        EXPECT_EQ(p.Field(i).BackColor, 0xC8FFC8u) << i;
    }
    EXPECT_EQ(h.w.tb().DeviceName.Text.get(), "Bar 1");
    EXPECT_EQ(p.Caption.get(), "HND qMOD");
    EXPECT_GE(p.Left.get(), h.w.tb().Width.get());

    h.dev.clearRequests();
    h.w.tb().ReadAll_.userClick();
    h.w.run(1000);
    EXPECT_EQ(Requests(h.dev, 0), READ_ALL);
}

TEST(HandlebarPage, EnterClampsTheFieldAndSendsNothing) {
    Handlebar h;
    Form_HNDqMOD& p = h.page();
    struct Case {
        int field;
        const char* typed;
        const char* shown;
    } cases[] = {
        {3, "300", " 255"}, {0, "-5", " 0"},    {1, "200", " 127"}, {1, "12.5", " 12.5"},
        {2, "12.5", " 12"}, {2, "13.5", " 14"}, {0, "abc", " 0"},   {2, "128", " 127"},
    };
    h.dev.clearRequests();
    for (const Case& c : cases) {
        ASSERT_TRUE(p.Field(c.field).userType(c.typed));
        EXPECT_EQ(p.Field(c.field).BackColor, 0xC0C0FFu) << c.typed;
        p.Field(c.field).userKeyPress(13);
        EXPECT_EQ(p.Field(c.field).Text.get(), c.shown) << c.field << " " << c.typed;
    }
    h.w.run(400);
    EXPECT_TRUE(Requests(h.dev, 1).empty());
}

TEST(HandlebarPage, WriteAllSendsOneBlockOfFourThenReadsBack) {
    Handlebar h;
    Form_HNDqMOD& p = h.page();
    ASSERT_TRUE(p.P2Prampe.userType("12.5"));
    p.P2Prampe.userKeyPress(13);
    p.P2Ppwm.Text.set("300", ui::Origin::User);  // typed, never confirmed: Write All applies the field's rule
    h.dev.clearRequests();
    h.w.tb().WriteAll_.userClick();
    h.w.run(2000);

    const std::vector<Request> writes = {
        {1, 0xF00022, 4, 10}, {1, 0xF00023, 3, 12}, {1, 0xF00024, 2, 30}, {1, 0xF00025, 1, 255}};
    EXPECT_EQ(Requests(h.dev, 1), writes);
    EXPECT_EQ(Requests(h.dev, 0), READ_ALL);
    EXPECT_EQ(h.dev.param(0x23), 12);
    EXPECT_EQ(h.dev.param(0x25), 255);
    EXPECT_EQ(p.P2Ppwm.Text.get(), "255");  // as read back
    EXPECT_EQ(p.P2Prampe.Text.get(), "12");
}

TEST(HandlebarPage, WriteAllRefusesFieldsThatHoldNoValue) {
    Handlebar h;
    Form_HNDqMOD& p = h.page();
    p.Select_Form(240, false);  // a new selection: nothing of this unit was painted yet
    ASSERT_TRUE(p.P2Ppwm.userType("40"));
    h.dev.clearRequests();
    h.w.msg.clear();
    bool SaveFile = false;
    p.WriteAll_HNDqMOD(SaveFile);
    h.w.run(500);
    ASSERT_EQ(h.w.msg.count(), 1u);
    EXPECT_EQ(h.w.msg.last().text,
              "Nothing written: no value read from the device, loaded from a file or typed for STL Delay (10ms/bit), "
              "P2P Ramp (10ms/b), P2P Periode (10ms/b).");
    EXPECT_TRUE(Requests(h.dev, 1).empty());
}

TEST(HandlebarPage, ConfigurationFileWithoutADevice) {
    Handlebar h(false);
    Images& img = h.w.P().Img;
    const uint8_t timings[] = {7, 8, 9, 250};
    for (int i = 0; i < 4; ++i) {
        img.Image_Param[0x22 + i].Value = timings[i];
        img.Image_Param[0x22 + i].Received = true;
    }
    img.Image_Param[0x38].Value = 0x0C;  // 125 kbit/s
    img.Image_Param[0x38].Received = true;
    uint8_t kind = 240;
    std::string file = "bar.HND";
    h.w.V().MDIForm1.LoadFormulaire(kind, file);
    Form_HNDqMOD& p = h.page();
    EXPECT_TRUE(p.Visible);
    EXPECT_EQ(p.P2Ppwm.Text.get(), "250");
    EXPECT_EQ(p.P2Ppwm.BackColor, 0xFFC0C0u);
    EXPECT_EQ(h.w.tb().Baudrate(1).ListIndex, 3);

    bool SaveFile = false;
    h.w.msg.clear();
    p.WriteAll_HNDqMOD(SaveFile);
    ASSERT_EQ(h.w.msg.count(), 1u);
    EXPECT_EQ(h.w.msg.last().text, "Bus not open or Device not identified");
    EXPECT_EQ(h.w.msg.last().title, "Cde not valid");

    ASSERT_TRUE(p.STLdelay.userType("999"));
    SaveFile = true;
    p.WriteAll_HNDqMOD(SaveFile);
    EXPECT_EQ(p.STLdelay.Text.get(), " 255");
    const uint8_t saved[] = {255, 8, 9, 250};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(img.Image_Param[0x22 + i].Value, saved[i]) << i;
    EXPECT_EQ(h.dev.requestTotal(), 0u);
}

}  // namespace
}  // namespace vrx::testing
