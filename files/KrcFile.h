#pragma once
// Old power-box configuration text files (".KRC"), read only. Each line that
// starts with a known key carries ";"-separated fields; the reader turns them
// into an ordered list of values for named controls of the power-box page, the
// channel editor and the toolbox. The windows apply that list through
// Krc_Target with their own change handlers, in file order.
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace vrx {

// The controls a file fills, by their names in the windows, grouped by window
// (Krc_Window_Of relies on the groups' order).
enum class Krc_Control {
    // toolbox
    Baudrate,            // text of the device bit-rate list, element 1
    DeviceName,
    // power-box page
    ID, RecurrenceTX, Tpwm,
    Iovl, I2t, Vmin, Vmax, PWM0,
    VminCheck, VmaxCheck, AutoRearmCheck, TOcanCheck, PermanentCheck,
    OutName,
    Combo_Mode, Combo_KRMindex, Combo_Drive, Combo_KeyPad, Combo_KeyPadNumMsg,
    // channel editor
    Name_CANmsg, ID_CANmsg,
    Ch_Name, Ch_NumMsg, Check_Intel, Ch_BStart, Ch_BLength, Check_Signed,
    Ch_CoefA, Ch_CoefB, Ch_CoefC, Check_Toggle,
    Combo_StratType,
    Combo_Ch1, Combo_Cond1, Seuil1, Combo_OpLogique,
    Combo_Ch2, Combo_Cond2, Seuil2, Combo_OpLogique2,
    Combo_Ch3, Combo_Cond3, Seuil3, Delai,
    Check_IGN, Check_KILL,
};

// The control's name as the windows spell it ("Iovl", "Combo_Mode" ...).
std::string_view Krc_Control_Name(Krc_Control c);

// The window that holds a control.
enum class Krc_Window { Toolbox, PowerBox, Channels };
Krc_Window Krc_Window_Of(Krc_Control c);

enum class Krc_Kind {
    Text,           // the text as it stands in the file
    Check,          // check box value: 1 for exactly "YES", else 0
    List,           // list index; a number that is no item of the list leaves the list as it is
    Clamped_List,   // list index; a number below 0 or not below the item count selects item 0
};

struct Krc_Value {
    Krc_Control Control{};
    int Index = 0;        // element of the control array (0 for a single control)
    Krc_Kind Kind = Krc_Kind::Text;
    std::string Text;     // Text
    int Number = 0;       // Check: 0 or 1; lists: the field's number rounded to an integer
    friend bool operator==(const Krc_Value&, const Krc_Value&) = default;
};

constexpr uint8_t KRC_KIND_STD = 7;   // standard power box
constexpr uint8_t KRC_KIND_HP = 9;    // high-current power box: some overload threshold >= 26

struct Krc_File {
    std::vector<Krc_Value> Values;          // in file order
    uint8_t FileDeviceKind = KRC_KIND_STD;
};

// True when the file name's extension is ".KRC" (upper case, as the old files carry it).
bool Is_KRC_Path(const std::filesystem::path& path);

// Reads the lines of a file. A line without a known key is ignored; a line
// whose output (1..6), message row (0..13), channel (0..15) or condition row
// (0..11) lies outside its range gives no value.
Krc_File Read_KRC(std::istream& in);

// The same from a file; false with `error` when it cannot be opened or read.
bool Read_KRC_File(const std::filesystem::path& path, Krc_File& out, std::string& error);

// What a window implements to take the values: controls are named by
// Krc_Control and the element index.
class Krc_Target {
public:
    virtual ~Krc_Target() = default;
    virtual void Set_Text(Krc_Control c, int index, const std::string& text) = 0;
    virtual void Set_Value(Krc_Control c, int index, int value) = 0;  // check box 0 / 1
    virtual int List_Count(Krc_Control c, int index) const = 0;       // items of the list
    virtual void Set_List_Index(Krc_Control c, int index, int item) = 0;
};

// The item a list value selects in a list of `count` items, or -1 when the
// list keeps its selection.
int Krc_List_Item(const Krc_Value& v, int count);

// Hands every value to the target in order; list values only when they select
// an item (Krc_List_Item).
void Apply_KRC(const Krc_File& file, Krc_Target& target);

}  // namespace vrx
