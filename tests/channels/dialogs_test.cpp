// The bit-position and true-table dialogs, driven as the user would drive them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "channels/CANStartLength.h"
#include "channels/TrueTable.h"
#include "ui/testing/Testing.h"

namespace vrx {
namespace {

using ::testing::ElementsAre;

// ---- Bit-position dialog ----

class BitDialog : public ::testing::Test {
protected:
    // Shows the dialog modally with the caller's bytes; `user` acts while it is open.
    void Run(uint8_t start, uint8_t length, uint8_t byteOrder, std::function<void()> user) {
        // The exchange is filled before Show because the dialog loads from it. Show(true) returns
        // once `user` closes the dialog, which each caller must do; the Loaded check confirms that
        // it did.
        x.BitStart = start;
        x.BitLength = length;
        x.ByteOrder = byteOrder;
        reg.setModalRunner([user](ui::Form&) { user(); });
        dlg.Show(true);
        EXPECT_FALSE(dlg.Loaded());
    }

    ui::FormRegistry reg;
    ui::ScriptedMsgBox msg;
    StartLength_Exchange x;
    CANStartLength dlg{reg, msg, x};
};

TEST_F(BitDialog, LoadDrawsTheBytesInTheOrderOfTheFormat) {
    // ByteOrder 1 is Intel: rows are listed from byte 7 down to byte 0. The sliders hold negated
    // bit numbers: the start slider -12, and the length slider the negated end bit, -(12 + 4 - 1)
    // = -15.
    Run(12, 4, 1, [&] {
        EXPECT_EQ(dlg.myByteOrder(0).Text.get(), "7      Byte7         0");
        EXPECT_EQ(dlg.myByteOrder(7).Text.get(), "7      Byte0         0");
        EXPECT_EQ(dlg.myByteOrder(7).BackColor, 0x101080u);  // byte 0 on the right
        EXPECT_EQ(dlg.myByteOrder(0).BackColor, 0x1010F0u);
        EXPECT_EQ(dlg.myByteOrder(3).ForeColor, ui::colors::White);
        EXPECT_EQ(dlg.Comment.Caption.get(), "Intel format. FIRST byte received is the RIGHT one. LAST recieved the LEFT one.");
        EXPECT_EQ(dlg.Txt_BitStart.Text.get(), "12");
        EXPECT_EQ(dlg.Txt_BitLength.Text.get(), "4");
        EXPECT_EQ(dlg.TextCANbox_VectorPos.Text.get(), "12");
        EXPECT_EQ(dlg.Slider_Start.Value, -12);
        EXPECT_EQ(dlg.Slider_Length.Value, -15);
        dlg.BitApply.userClick();
    });
    // Apply in Intel format raises one warning box; the Motorola run below raises none.
    ASSERT_EQ(msg.count(), 1u);
    EXPECT_EQ(msg.last().text, "Intel format. FIRST byte received is the RIGHT one. LAST received the LEFT one.");
    EXPECT_EQ(msg.last().style, ui::vbExclamation);
    EXPECT_EQ(msg.last().title, "Warning");
    EXPECT_EQ(dlg.Caption.get(), "Bits Selection tool");

    msg.clear();
    // In Motorola format the position field shows the DBC position, 52 for start 12.
    Run(12, 4, 0, [&] {
        EXPECT_EQ(dlg.myByteOrder(0).Text.get(), "7      Byte0         0");
        EXPECT_EQ(dlg.myByteOrder(7).Text.get(), "7      Byte7         0");
        EXPECT_EQ(dlg.myByteOrder(0).BackColor, 0x801010u);
        EXPECT_EQ(dlg.myByteOrder(7).BackColor, 0xF01010u);
        EXPECT_EQ(dlg.Comment.Caption.get(), "Motorola format. FIRST byte received is the LEFT one. LAST recieved the RIGHT one.");
        EXPECT_EQ(dlg.TextCANbox_VectorPos.Text.get(), "52");
        dlg.BitApply.userClick();
    });
    EXPECT_EQ(msg.count(), 0u);
}

TEST_F(BitDialog, DbcPositionForIntelAndMotorola) {
    struct Case {
        int start;
        int motorola;
    } cases[] = {{7, 63}, {0, 56}, {63, 7}, {8, 48}, {20, 44}, {56, 0}};
    // For Motorola the byte index is mirrored and the bit within the byte kept: 20 is byte 2 bit
    // 4, which becomes byte 5 bit 4 = 44. For Intel the start itself is returned.
    for (const Case& k : cases) {
        EXPECT_EQ(CANStartLength::DBC_Position(k.start, false), k.motorola) << k.start;
        EXPECT_EQ(CANStartLength::DBC_Position(k.start, true), k.start) << k.start;
    }
    // The field follows the start slider.
    Run(0, 1, 0, [&] {
        dlg.Slider_Start.userSlide(-7);
        EXPECT_EQ(dlg.TextCANbox_VectorPos.Text.get(), "63");
        dlg.BitApply.userClick();
    });
    Run(0, 1, 1, [&] {
        dlg.Slider_Start.userSlide(-7);
        EXPECT_EQ(dlg.TextCANbox_VectorPos.Text.get(), "7");
        dlg.BitApply.userClick();
    });
}

TEST_F(BitDialog, SlidersMoveStartAndLength) {
    Run(8, 4, 0, [&] {
        // The end follows the start; the length is kept.
        dlg.Slider_Start.userSlide(-20);
        EXPECT_EQ(x.BitStart, 20);
        EXPECT_EQ(x.BitLength, 4);
        EXPECT_EQ(dlg.Slider_Length.Value, -23);
        EXPECT_EQ(dlg.Txt_BitStart.Text.get(), "20");
        EXPECT_EQ(dlg.TextCANbox_VectorPos.Text.get(), "44");

        struct Step {
            int to, slider, length;
        } steps[] = {
            {-30, -30, 11},
            {-40, -35, 16},   // at most 16 bits: pulled back to start + 15
            {-10, -20, 1},    // before the start: snaps back to it
            {-20, -20, 1},
            {-27, -27, 8},
        };
        // Each step sets the end bit and derives the length as end - start + 1: -30 gives 11, -40
        // is capped at 20 + 15 (length 16), and -10 snaps back to the start (length 1).
        for (const Step& s : steps) {
            dlg.Slider_Length.userSlide(s.to);
            EXPECT_EQ(dlg.Slider_Length.Value, s.slider) << s.to;
            EXPECT_EQ(x.BitLength, s.length) << s.to;
            EXPECT_EQ(dlg.Txt_BitLength.Text.get(), std::to_string(s.length));
        }
        // Dragging acts as it goes.
        dlg.Slider_Length.userScroll(-25);
        EXPECT_EQ(x.BitLength, 6);
        dlg.Slider_Start.userScroll(-22);
        EXPECT_EQ(x.BitStart, 22);
        EXPECT_EQ(dlg.Slider_Length.Value, -27);
        dlg.BitApply.userClick();
    });
    EXPECT_EQ(x.BitStart, 22);
    EXPECT_EQ(x.BitLength, 6);
}

TEST_F(BitDialog, TheLengthNeverRunsPastBit63) {
    Run(10, 8, 0, [&] {
        // An end of 60 + 8 - 1 = 67 would pass bit 63, so the end is held at 63 and the length
        // shrinks to 4.
        dlg.Slider_Start.userSlide(-60);
        EXPECT_EQ(dlg.Slider_Length.Value, -63);
        EXPECT_EQ(x.BitLength, 4);
        EXPECT_EQ(dlg.Txt_BitLength.Text.get(), "4");
        dlg.BitApply.userClick();
    });
    EXPECT_EQ(x.BitStart, 60);
    EXPECT_EQ(x.BitLength, 4);

    // Given a field that would run past the frame, the dialog shows and returns what fits.
    Run(60, 16, 0, [&] {
        EXPECT_EQ(dlg.Txt_BitLength.Text.get(), "4");
        EXPECT_EQ(dlg.Slider_Length.Value, -63);
        dlg.BitApply.userClick();
    });
    EXPECT_EQ(x.BitLength, 4);
    // Start 70 is clamped to 63 and length 0 raised to 1; the close box keeps these shown values.
    Run(70, 0, 0, [&] {
        EXPECT_EQ(dlg.Txt_BitStart.Text.get(), "63");
        EXPECT_EQ(dlg.Txt_BitLength.Text.get(), "1");
        dlg.userClose();
    });
    EXPECT_EQ(x.BitStart, 63);
    EXPECT_EQ(x.BitLength, 1);
}

TEST_F(BitDialog, CancelAndEscapeRestoreOkAndCloseBoxKeep) {
    struct Case {
        const char* how;
        std::function<void(CANStartLength&)> close;
        int start, length;
    } cases[] = {
        {"CANCEL", [](CANStartLength& d) { d.BitCancel.userClick(); }, 8, 4},
        {"Escape", [](CANStartLength& d) { d.Txt_BitStart.userKeyPress(ui::vbKeyEscape); }, 8, 4},
        {"OK", [](CANStartLength& d) { d.BitApply.userClick(); }, 30, 5},
        {"close box", [](CANStartLength& d) { d.userClose(); }, 30, 5},
    };
    // Both sliders are moved to start 30 and end 34 (length 5). Cancel and Escape restore the
    // caller's 8 and 4, while OK and the close box keep the new values.
    for (const Case& k : cases) {
        Run(8, 4, 0, [&] {
            dlg.Slider_Start.userSlide(-30);
            dlg.Slider_Length.userSlide(-34);
            k.close(dlg);
        });
        EXPECT_EQ(x.BitStart, k.start) << k.how;
        EXPECT_EQ(x.BitLength, k.length) << k.how;
    }
    // Cancel gives back exactly what the caller gave, even what the sliders could not show.
    Run(60, 16, 0, [&] { dlg.BitCancel.userClick(); });
    EXPECT_EQ(x.BitStart, 60);
    EXPECT_EQ(x.BitLength, 16);
}

// ---- True-table dialog ----

class TrueTableDialog : public ::testing::Test {
protected:
    void Run(uint8_t value, bool isOff, std::function<void()> user) {
        x.TrueTable_Value = value;
        x.TrueTable_IsOff = isOff;
        reg.setModalRunner([user](ui::Form&) { user(); });
        dlg.Show(true);
        EXPECT_FALSE(dlg.Loaded());
    }
    // Rebuilds the byte from the rows: combo i's ListIndex (0 Keep State, 1 Put ON/OFF) becomes
    // bit i.
    int Rows() {
        int bits = 0;
        for (int i = 0; i < 8; ++i) bits |= dlg.Combo_TrueTable(i).ListIndex << i;
        return bits;
    }

    ui::FormRegistry reg;
    TrueTable_Exchange x;
    Check_TrueTable_Bit dlg{reg, x};
};

TEST_F(TrueTableDialog, ValueShowsInTheRowsAndComesBackUntouched) {
    for (int value : {0x00, 0xFF, 0xA5, 0x01, 0x80}) {
        // Closing without changes must return the value exactly, so every byte shown is also
        // checked to round-trip.
        Run(static_cast<uint8_t>(value), false, [&] {
            EXPECT_EQ(Rows(), value);
            for (int i = 0; i < 8; ++i) {
                ASSERT_EQ(dlg.Combo_TrueTable(i).ListCount(), 2);
                EXPECT_EQ(dlg.Combo_TrueTable(i).List(0), "Keep State");
                EXPECT_EQ(dlg.Combo_TrueTable(i).List(1), "Put ON");
            }
            EXPECT_EQ(dlg.Combo_TrueTable(0).Text.get(), value & 1 ? "Put ON" : "Keep State");
            dlg.userClose();
        });
        EXPECT_EQ(x.TrueTable_Value, value);
    }
}

TEST_F(TrueTableDialog, PutOnAndPutOffSetTheRowsBits) {
    x.TrueTable_Ch1Name = "RPM";
    x.TrueTable_Ch2Name = "Oil P";
    x.TrueTable_Ch3Name = "Ton OUT1";
    // With IsOff the second item reads "Put OFF". Labels 11, 10 and 9 take the three channel
    // names. From 0x05, setting row 6 and clearing row 0 gives 0x44.
    Run(0x05, true, [&] {
        for (int i = 0; i < 8; ++i) EXPECT_EQ(dlg.Combo_TrueTable(i).List(1), "Put OFF");
        EXPECT_EQ(dlg.Label_TrueTable_1(11).Caption.get(), "RPM");
        EXPECT_EQ(dlg.Label_TrueTable_1(10).Caption.get(), "Oil P");
        EXPECT_EQ(dlg.Label_TrueTable_1(9).Caption.get(), "Ton OUT1");
        dlg.Combo_TrueTable(6).userSelect(1);  // True True False: Put OFF
        dlg.Combo_TrueTable(0).userSelect(0);  // False False False: Keep State
        dlg.Combo_TrueTable(6).userKeyPress('x');  // any key closes
    });
    EXPECT_EQ(x.TrueTable_Value, 0x44);

    // Opened on 0x44 with IsOff false: setting row 1 and clearing row 6 gives 0x06.
    Run(0x44, false, [&] {
        EXPECT_EQ(dlg.Combo_TrueTable(6).Text.get(), "Put ON");
        dlg.Combo_TrueTable(1).userSelect(1);
        dlg.Combo_TrueTable(6).userSelect(0);
        dlg.userClose();
    });
    EXPECT_EQ(x.TrueTable_Value, 0x06);
}

TEST_F(TrueTableDialog, LabelsAsDesigned) {
    // These captions are checked without showing the dialog; label i + 1 describes row i, so label
    // 1 is row 0 and label 8 is row 7.
    EXPECT_EQ(dlg.Caption.get(), "TrueTable");
    EXPECT_EQ(dlg.Label_TrueTable_1(0).Caption.get(), "Result");
    EXPECT_EQ(dlg.Label_TrueTable_1(1).Caption.get(), "False            False            False");
    EXPECT_EQ(dlg.Label_TrueTable_1(6).Caption.get(), "True              False            True");
    EXPECT_EQ(dlg.Label_TrueTable_1(8).Caption.get(), "True              True              True");
    EXPECT_EQ(dlg.Label_TrueTable_1(9).Caption.get(), "Condition3");
    EXPECT_EQ(dlg.Label_TrueTable_1(11).Caption.get(), "Condition1");
}

}  // namespace
}  // namespace vrx
