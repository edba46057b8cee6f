// Frame records of the four adapters and the CANUSB text lines.
#include <gtest/gtest.h>

#include "link/CanusbAscii.h"
#include "link/VendorRecords.h"
#include "tests/link/AdapterTestSupport.h"

namespace vrx {
namespace {

using test::Frame;

const std::vector<TrameCAN>& SampleFrames() {
    static const std::vector<TrameCAN> frames = {
        Frame(0x1FFFFFFF, true, {1, 2, 3, 4, 5, 6, 7, 8}),
        Frame(0x18070001, true, {0x00, 0xF0, 0x00, 0x16, 0x00, 0x00, 0xFF, 0xFA}),
        Frame(0x10000000, true, {}),
        Frame(0x7FF, false, {0xAA, 0xBB, 0xCC}),
        Frame(0x000, false, {9, 8, 7, 6, 5, 4, 3, 2}),
    };
    return frames;
}

TEST(linkConversions, EveryFrameRoundTripsThroughEveryRecord) {
    for (TrameCAN f : SampleFrames()) {
        SCOPED_TRACE(f.ID);
        f.TimeStamp = 0x12345678;  // never carried by a conversion
        TrameCAN expected = f;
        expected.TimeStamp = 0;

        const PCAN_Msg p = TrameCAN_To_PCAN(f);
        EXPECT_EQ(p.MSGTYPE, f.extended() ? 2 : 0);
        EXPECT_EQ(p.LEN, f.DLC);
        EXPECT_EQ(PCAN_To_TrameCAN(p), expected);

        const Skynam_Msg s = TrameCAN_To_Skynam(f);
        EXPECT_EQ(s.Extended, f.extended() ? 1u : 0u);
        EXPECT_EQ(s.DLC, f.DLC);
        EXPECT_EQ(Skynam_To_TrameCAN(s), expected);

        const Inno_Frame i = Inno_Tx_Frame(f, 4);
        EXPECT_EQ(i.canId(), f.ID | (f.extended() ? 0x80000000u : 0u));
        EXPECT_EQ(i.dlc(), f.DLC);
    }
}

TEST(linkConversions, OnlyAPlainExtendedRecordGivesA29BitFrame) {
    struct Case {
        uint8_t msgType;
        uint8_t flags;
    } cases[] = {{0, 0}, {1, 0}, {2, 0x80}, {3, 0}};  // 3 = extended remote: not 29-bit
    for (auto c : cases) {
        PCAN_Msg m;
        m.ID = 0x18070001;
        m.MSGTYPE = c.msgType;
        m.LEN = 8;
        EXPECT_EQ(PCAN_To_TrameCAN(m).Flags, c.flags) << "MSGTYPE " << int(c.msgType);
    }
    struct SCase {
        uint32_t extended;
        uint32_t dlc;
        uint8_t flags;
        uint8_t DLC;
    } scases[] = {{1, 8, 0x80, 8}, {0, 3, 0, 3}, {2, 8, 0, 8}, {1, 0x108, 0x80, 8}};
    for (auto c : scases) {
        Skynam_Msg m;
        m.Extended = c.extended;
        m.DLC = c.dlc;
        TrameCAN f = Skynam_To_TrameCAN(m);
        EXPECT_EQ(f.Flags, c.flags);
        EXPECT_EQ(f.DLC, c.DLC);  // the low byte of the length field
    }
}

TEST(linkConversions, InnoMakerSendRecordIsLaidOutByteForByte) {
    const Inno_Frame r = Inno_Tx_Frame(Frame(0x18070001, true, {1, 2, 3, 4, 5, 6, 7, 8}), 3);
    const std::array<uint8_t, 24> expected = {3, 0, 0, 0, 0x01, 0x00, 0x07, 0x98, 8, 0, 0, 0,
                                              1, 2, 3, 4, 5,    6,    7,    8,    0, 0, 0, 0};
    EXPECT_EQ(r.Bytes, expected);
    EXPECT_EQ(Inno_Tx_Frame(Frame(0x123, false, {0xAB}), 9).Bytes[7], 0x00);
}

TEST(linkCanusbAscii, FramesBecomeLinesAndBack) {
    struct Case {
        TrameCAN frame;
        const char* line;
    } cases[] = {
        {Frame(0x18070001, true, {0x00, 0xF0, 0x00, 0x16, 0x00, 0x00, 0xFF, 0xFA}), "T18070001800F000160000FFFA"},
        {Frame(0x123, false, {0xAA, 0x0B}), "t1232AA0B"},
        {Frame(0x7FF, false, {}), "t7FF0"},
        {Frame(0x1FFFFFFF, true, {1}), "T1FFFFFFF101"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(canusb_ascii::encodeFrame(c.frame).value_or("?"), c.line);
        auto back = canusb_ascii::decodeFrame(c.line);
        ASSERT_TRUE(back) << c.line;
        EXPECT_EQ(*back, c.frame);
    }
    std::optional<uint16_t> stamp;
    auto stamped = canusb_ascii::decodeFrame("t1231AA1F40", &stamp);
    ASSERT_TRUE(stamped);
    EXPECT_EQ(stamped->DLC, 1);
    EXPECT_EQ(stamp, 0x1F40);
}

TEST(linkCanusbAscii, MalformedLinesAndUnsendableFramesAreRefused) {
    for (const char* line : {"t1239AABBCCDDEEFF0011", "T18000001F0102030405060708", "t12", "tXYZ0", "t1232AA",
                             "T200000000", "t8000", "t1231AAB", "x1230", ""})
        EXPECT_FALSE(canusb_ascii::decodeFrame(line)) << line;

    TrameCAN nine = Frame(0x123, false, {1, 2, 3, 4, 5, 6, 7, 8});
    nine.DLC = 9;
    EXPECT_FALSE(canusb_ascii::encodeFrame(nine));
    EXPECT_FALSE(canusb_ascii::encodeFrame(Frame(0x800, false, {})));
    EXPECT_FALSE(canusb_ascii::encodeFrame(Frame(0x20000000, true, {})));
}

// Every character of an extended frame line in turn, replaced by each hex digit
// (either case) or by a byte next to the digit ranges: the digit gives the value
// it stands for, anything else (or an identifier above 29 bits) refuses the line.
TEST(linkCanusbAscii, EveryDigitPositionTakesEveryHexDigitAndNothingElse) {
    const std::string base = "T0A1B2C3D8F0E1D2C3B4A59687";  // id 0A1B2C3D, length 8, data F0 .. 87
    const std::string hexDigits = "0123456789ABCDEFabcdef";
    const std::string others = std::string("/:@G`g \x10\x1A\x7F\x80\xC1\xE6", 13);
    auto value = [](std::string_view s) { return static_cast<uint32_t>(std::stoul(std::string(s), nullptr, 16)); };
    for (size_t pos = 1; pos < base.size(); ++pos) {
        if (pos == 9) continue;  // the length digit
        for (char c : hexDigits + others) {
            std::string line = base;
            line[pos] = c;
            const auto f = canusb_ascii::decodeFrame(line);
            const bool digit = hexDigits.find(c) != std::string::npos;
            if (!digit || value(std::string_view(line).substr(1, 8)) > 0x1FFFFFFF) {  // 29 bits at most
                EXPECT_FALSE(f) << "position " << pos << " byte " << int(uint8_t(c));
                continue;
            }
            ASSERT_TRUE(f) << line;
            EXPECT_EQ(f->ID, value(std::string_view(line).substr(1, 8))) << line;
            EXPECT_EQ(f->DLC, 8);
            for (size_t i = 0; i < 8; ++i)
                EXPECT_EQ(f->Data[i], value(std::string_view(line).substr(10 + 2 * i, 2))) << line;
        }
    }
}

TEST(linkCanusbAscii, SplitterKeepsPartialLinesAcrossFeeds) {
    canusb_ascii::LineSplitter s;
    std::vector<std::string> lines;
    int bells = 0;
    auto line = [&](std::string_view l) { lines.emplace_back(l); };
    auto bell = [&](bool alone) { bells += alone ? 1 : 100; };
    s.feed("T18070", line, bell);
    EXPECT_TRUE(lines.empty());
    s.feed("0018\r\az\r\n\r", line, bell);
    s.feed(std::string(100, '1') + "\rt0010\r", line, bell);  // an overlong line is dropped whole
    EXPECT_EQ(lines, (std::vector<std::string>{"T180700018", "z", "", "t0010"}));
    EXPECT_EQ(bells, 1) << "the BEL between two lines stands alone";
}

// However the bytes are cut into reads, the same lines come out: the longest
// line kept is 40 characters, a line feed or NUL inside a line is skipped, and a
// BEL inside a line is reported, not alone, without cutting it: the line says it
// had one.
TEST(linkCanusbAscii, SplitterGivesTheSameLinesWhereverTheReadsEnd) {
    const std::string forty(40, 'A');
    // Skipped and bell bytes both in short lines and amid long runs of plain bytes.
    const std::string stream = "t0010\r" + forty + "\r" + forty + "B\r" + std::string("t00\n20\0\r", 8) + "T1\a8\r\r" +
                               std::string("T180700018\n0102\0" "03040506\a0708\r", 30);
    const std::vector<std::string> expected{"t0010", forty, "t0020", "T18", "", "T18070001801020304050607" "08"};
    for (size_t cut1 = 0; cut1 <= stream.size(); ++cut1)
        for (size_t cut2 = cut1; cut2 <= stream.size(); cut2 += 7) {
            canusb_ascii::LineSplitter s;
            std::vector<std::string> lines;
            int bells = 0;
            std::vector<std::string> belled;
            auto line = [&](std::string_view l) {
                lines.emplace_back(l);
                if (s.lineHadBell()) belled.emplace_back(l);
            };
            auto bell = [&](bool alone) { bells += alone ? 100 : 1; };
            s.feed(std::string_view(stream).substr(0, cut1), line, bell);
            s.feed(std::string_view(stream).substr(cut1, cut2 - cut1), line, bell);
            s.feed(std::string_view(stream).substr(cut2), line, bell);
            EXPECT_EQ(lines, expected) << "reads cut at " << cut1 << " and " << cut2;
            EXPECT_EQ(bells, 2);
            EXPECT_EQ(belled, (std::vector<std::string>{"T18", expected.back()}));
            EXPECT_FALSE(s.hasPartial());
        }
}

}  // namespace
}  // namespace vrx
