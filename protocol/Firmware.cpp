#include "protocol/Firmware.h"

#include <algorithm>

#include "protocol/Fields.h"

namespace vrx {

namespace {
constexpr int AREA_MEMORY = 0, AREA_PARAM = 240, AREA_HEADER = 48;
constexpr int BLOCK = 64;
constexpr uint32_t NO_DEVICE_SELECTED = 0x7FFF;  // the module address while none is selected
static_assert(FirmwareUpgrade::WAIT_LIMIT_TICKS * 500 == TRANSFER_STALL_MS, "one stall limit for every transfer");

int Boot_Version(const std::array<Image_Cell, MEM_SIZE>& mem) { return mem[0x50].Value * 256 + mem[0x51].Value; }
int Boot_Version(const std::array<uint8_t, MEM_SIZE>& mem) { return mem[0x50] * 256 + mem[0x51]; }

// The code checksum over start .. end - 1, as the file's reader makes it.
int Code_Checksum(const std::array<uint8_t, MEM_SIZE>& mem, int32_t start, int32_t end) {
    unsigned sum = 0;
    for (int32_t a = std::max<int32_t>(start, 0); a < end && a < MEM_SIZE; ++a) sum += mem[static_cast<size_t>(a)];
    return 255 - static_cast<int>(sum & 0xFF);
}
}  // namespace

FirmwareUpgrade::FirmwareUpgrade(Protocol& p, FirmwareFile& file) : P(p), File(file), W(p.LinkWindow) {
    W.OpenFile.onClick([this](ui::Origin) { OpenFile_Click(); });
    W.LoadDevice.onClick([this](ui::Origin) { LoadDevice_Click(); });
    W.LoadBoot.onClick([this](ui::Origin) { LoadBoot_Click(); });
    W.FWTimer1.onTimer([this] { FWTimer1_Timer(); });
    P.After_Receive_Tick = [this] {
        Watch_Selection();
        Step_At_Once();
    };
    W.LoadDevice.Enabled = false;
    W.LoadBoot.Enabled = false;
}

int32_t FirmwareUpgrade::Boot_Base() const { return P.DeviceKind == 20 ? 0xF000 : 0x7000; }

const std::array<uint8_t, MEM_SIZE>& FirmwareUpgrade::File_Mem() const {
    return opened_ ? opened_->Code.Mem : P.Img.Mem_Copy;
}
int32_t FirmwareUpgrade::File_CodeStart() const { return opened_ ? opened_->Code.CodeStart : File.FW_CodeStart; }
int32_t FirmwareUpgrade::File_CodeEnd() const { return opened_ ? opened_->Code.CodeEnd : File.FW_CodeEnd; }
int32_t FirmwareUpgrade::File_BootLength() const { return opened_ ? opened_->Code.BootLength : File.FW_BootLength; }

bool FirmwareUpgrade::Boot_Area_Valid() const {
    return File_BootLength() > BLOCK && Boot_Base() + File_BootLength() <= MEM_SIZE;
}

// Blank version bytes (0xFF 0xFF) are no version, and a boot area of blank
// flash is no boot code: updating from it would erase the boot loader.
bool FirmwareUpgrade::File_Has_Boot_Code() const {
    const auto& mem = File_Mem();
    if (!Boot_Area_Valid() || Boot_Version(mem) == 0xFFFF) return false;
    for (int32_t a = BLOCK; a < File_BootLength(); ++a)
        if (a != 0x50 && a != 0x51 && mem[a] != 0xFF) return true;
    return false;
}

bool FirmwareUpgrade::Boot_Staging_Overlaps_Code() const {
    const int32_t first = Boot_Base() + BLOCK, end = Boot_Base() + File_BootLength();
    const int32_t codeStart = File_CodeStart(), codeEnd = File_CodeEnd();
    return first < end && codeStart < codeEnd && first < codeEnd && codeStart < end;
}

// A run writes the file as it was opened (its boot update stages the boot
// area inside its own copy), never what the edit copies hold by then.
void FirmwareUpgrade::Take_Upload_Copy() {
    if (!copy_) copy_ = std::make_unique<Upload_Copy>();
    if (opened_) {
        *copy_ = opened_->Code;
        return;
    }
    copy_->Param = P.Img.Param_Copy;
    copy_->Mem = P.Img.Mem_Copy;
    copy_->Header = P.Img.Header_Table;
    copy_->CodeStart = File.FW_CodeStart;
    copy_->CodeEnd = File.FW_CodeEnd;
    copy_->BootLength = File.FW_BootLength;
}

void FirmwareUpgrade::Keep_Opened_File(const std::string& name) {
    if (!opened_) opened_ = std::make_unique<Opened_File>();
    Opened_File& f = *opened_;
    f.Code.Param = P.Img.Param_Copy;
    f.Code.Mem = P.Img.Mem_Copy;
    f.Code.Header = P.Img.Header_Table;
    f.Code.CodeStart = File.FW_CodeStart;
    f.Code.CodeEnd = File.FW_CodeEnd;
    f.Code.BootLength = File.FW_BootLength;
    f.Name = name;
    P.File_Checksum = f.Code.Param[20];
}

void FirmwareUpgrade::Check_File_For_Selected() {
    Opened_File& f = *opened_;
    f.Address = P.Adresse_Module;
    f.Kind = P.DeviceKind;
    f.Ident = P.Device_IdentString;
    const ui::Node* node = P.Toolbox.tvwCANbus().Nodes.Find("ID" + std::to_string(P.Adresse_Module));
    std::string device = node ? std::string(node->Text) : std::string();
    const size_t cut = device.find(" / ");  // the user name the tree shows after the label
    if (cut != std::string::npos) device.resize(cut);
    f.Device = device.empty() ? f.Ident : device;
}

// The selection is the device the file was checked against: the same node,
// and once identified, the same kind and identification.
// No device selected (the bus closed, or opened and the device not met yet) is
// no other device.
bool FirmwareUpgrade::Selected_Is_Files_Device(bool& identified) const {
    identified = P.BusOpen && P.Toolbox.LabelDevice().Caption.view() != "No Device Identified";
    if (!opened_) return false;
    if (P.Adresse_Module == NO_DEVICE_SELECTED) {
        identified = false;
        return true;
    }
    if (P.Adresse_Module != opened_->Address) return false;
    return !identified || (P.DeviceKind == opened_->Kind && P.Device_IdentString == opened_->Ident);
}

void FirmwareUpgrade::Grey_Buttons(const std::string& why) {
    W.LoadDevice.Enabled = false;
    W.LoadBoot.Enabled = false;
    Log(why);
}

void FirmwareUpgrade::Watch_Selection() {
    if (Running() || !opened_ || (!W.LoadDevice.Enabled && !W.LoadBoot.Enabled)) return;
    bool identified = false;
    if (!Selected_Is_Files_Device(identified))
        Grey_Buttons("X   Another device is selected: this firmware file was checked for " + opened_->Device +
                     ". Open the file again for the device selected.");
}

bool FirmwareUpgrade::Refused_For_Device(const std::string& what) {
    if (!opened_) {
        Grey_Buttons("X   " + what + " refused: no firmware file is open.");
        return true;
    }
    if (!P.BusOpen) {
        Log("X   " + what + " refused: CAN bus not open.");
        return true;
    }
    bool identified = false;
    if (!Selected_Is_Files_Device(identified)) {
        Grey_Buttons("X   " + what + " refused: this firmware file was checked for " + opened_->Device +
                     ", another device is selected. Open the file again for the device selected.");
        return true;
    }
    if (!identified) {
        Log("X   " + what + " refused: " + opened_->Device + " is not identified now. Try again once it is.");
        return true;
    }
    return false;
}

const FirmwareUpgrade::Upload_Copy& FirmwareUpgrade::Copy() {
    if (!copy_) Take_Upload_Copy();
    return *copy_;
}

// A run going on is never started again on top of itself nor given another
// file: its buttons are refused, and said, until it ends.
bool FirmwareUpgrade::Refused_During_Run(const std::string& what) {
    if (!Running()) return false;
    P.Refused_While_Upgrading(what);
    return true;
}

// A run starts: "Load" and "Boot Update" stay greyed until a file is opened
// again after its end.
void FirmwareUpgrade::Start_Run(int state) {
    W.First_Failure.clear();
    W.LoadDevice.Enabled = false;
    W.LoadBoot.Enabled = false;
    Enter(state);
    resetOutOfBoot_ = false;
    swapped_ = false;
    cameUpInBoot_ = false;
    modeAsked_ = false;
    P.Held_Otherwise.clear();
    P.Upgrade_Name = Run_Name();
    P.Upgrade_Status = bootRun_ ? "Uploading Boot" : "Uploading Firmware";
    W.FWTimer1.Interval = 500;
    W.FWTimer1.Enabled = true;
    // From the click to its end the status says the run goes on.
    P.Show_Upgrade_Status();
}

void FirmwareUpgrade::OpenFile_Click() {
    if (Refused_During_Run("Open")) return;
    Images& img = P.Img;
    // The device's boot version as read; one whose answer was lost is not taken for 0xFF.
    const bool bootRead = img.Image_Memoire[0x50].Received && img.Image_Memoire[0x51].Received;
    W.WStatus.Text = "Boot version on Device: " +
                     (bootRead ? Version_Text(img.Image_Memoire[0x50].Value, img.Image_Memoire[0x51].Value)
                               : std::string("not read")) +
                     "\r\n";
    W.ProgressBar_Upgrade.Value = 0;

    const std::string chosen = File.Open_Firmware_File();
    std::string fileError;
    if (File.Open_Cancelled) {
        // Cancelled: the checks run again on the file open before, as it was read.
        if (!opened_) {
            Grey_Buttons("X   No firmware file open.");
            return;
        }
        NomFichier = opened_->Name;
    } else {
        NomFichier = chosen;
        fileError = P.Last_Message;
        if (fileError.empty() && !chosen.empty()) {
            Keep_Opened_File(chosen);
        } else {
            opened_.reset();
            P.File_Checksum = -1;
        }
    }
    P.Upload_Total = File_CodeEnd() - File_CodeStart();
    if (P.Upload_Total > 0) W.ProgressBar_Upgrade.Max = P.Upload_Total;

    const std::array<int16_t, PARAM_SIZE>& fileParam = opened_ ? opened_->Code.Param : img.Param_Copy;
    const std::array<uint8_t, MEM_SIZE>& fileMem = File_Mem();
    std::string fileIdent;
    for (size_t i = 0; i < 8; ++i)
        if (fileParam[i] >= 0 && fileParam[i] <= 255) fileIdent += static_cast<char>(fileParam[i]);
    if (fileIdent != P.Device_IdentString || !fileError.empty() || !opened_) {
        W.LoadDevice.Enabled = false;
        W.LoadBoot.Enabled = false;
        if (fileIdent != P.Device_IdentString)
            Log("X   File Header not match with active device");
        else
            Log("X   Error reading file " + fileError);
        return;
    }
    const int fileMajor = fileParam[8], fileMinor = fileParam[9];
    Log("File:" + NomFichier);
    Log("Header:" + fileIdent + " - FW: " + Str(fileMajor) + "." + Str(fileMinor) +
        " - Boot: " + Version_Text(fileMem[0x50], fileMem[0x51]));
    // The file is checked against the device selected now, and loaded into no other.
    Check_File_For_Selected();
    Log("For: " + opened_->Device);
    if (!P.BusOpen) {
        Log("X    CAN bus not open.");
        return;
    }
    W.LoadDevice.Enabled = true;

    const int devMajor = img.Image_Param[8].Value, devMinor = img.Image_Param[9].Value;
    auto refuse = [&](const std::string& text) {
        P.Last_Message = std::to_string(P.Svc.msg->MsgBox(text, ui::vbCritical, "WARNING"));
        Log("X    File not compatible.");
        W.LoadDevice.Enabled = false;
    };
    if (P.DeviceKind == 12 && devMajor == 4 && devMinor < 99 && fileMajor == 5) {
        refuse("Version 4.99 must be load before to update at 5.xx");
        return;
    }
    if (P.DeviceKind == 13 && devMajor == 3 && devMinor < 99 && fileMajor == 4) {
        refuse("Version 3.99 must be load before to update at 4.xx");
        return;
    }

    if (!File_Has_Boot_Code()) {
        W.LoadBoot.Enabled = false;
        Log("- No boot code in this file.");
        return;
    }
    if (!bootRead && !P.MasterMode) {
        // Whether the file's boot is newer cannot be told: said now.
        W.LoadBoot.Enabled = false;
        Log("X   The device's boot version was not read: open the file again for the boot update.");
        return;
    }
    const int deviceBoot = Boot_Version(img.Image_Memoire);
    const int fileBoot = Boot_Version(fileMem);
    const std::string fileBootText = Version_Text(fileMem[0x50], fileMem[0x51]);
    if (deviceBoot >= fileBoot && !P.MasterMode) {
        W.LoadBoot.Enabled = false;
        return;
    }
    if (devMajor == 0 || devMajor == 1) {
        W.LoadBoot.Enabled = P.MasterMode;
        if (P.DeviceKind == 7 || P.DeviceKind == 9)
            P.Last_Message = std::to_string(P.Svc.msg->MsgBox(
                "New boot version on this firmware " + fileBootText + " but the firmware must be updated before the boot.",
                ui::vbInformation, "Warning"));
        return;
    }
    W.LoadBoot.Enabled = true;
    if (P.DeviceKind == 14 && devMajor == 2 && (devMinor == 0 || devMinor == 1)) {
        P.Last_Message = std::to_string(P.Svc.msg->MsgBox(
            "New boot version on this firmware but firmware must be previuously updated", ui::vbInformation, "Info"));
        W.LoadBoot.Enabled = false;
    } else if (deviceBoot < fileBoot) {
        P.Last_Message = std::to_string(
            P.Svc.msg->MsgBox("New boot version on this firmware. " + fileBootText, ui::vbInformation, "Info"));
    }
    if (P.MasterMode) W.LoadBoot.Enabled = true;
}

// The progress bar starts every run from zero and goes back to zero when a run
// is aborted (a finished run leaves it full).
void FirmwareUpgrade::Reset_Progress() {
    succeeded_ = false;
    P.Reset_Upload_Count();
    W.ProgressBar_Upgrade.Value = 0;
}

void FirmwareUpgrade::LoadDevice_Click() {
    if (Refused_During_Run("Load")) return;
    if (Refused_For_Device("Load")) return;
    bootRequestQueued_ = false;
    if (On_Start) On_Start();
    P.Failure_Status.clear();
    P.Done_Status.clear();
    Take_Upload_Copy();
    queueFailed_ = false;
    Reset_Progress();
    Start_Run(0);
}

void FirmwareUpgrade::LoadBoot_Click() {
    if (Refused_During_Run("Boot Update")) return;
    if (Refused_For_Device("Boot Update")) return;
    // Asked in every mode: the decision rests on this answer, never on an older one.
    const int answer = P.Svc.msg->MsgBox(
        "THIS ACTION MUST BE DONE IN SAFE CONDITIONS. GOOD POWER SUPPLY, CONNECTIONS AND CANbus COMMUNICATION. DO YOU WANT TO CONTINUE?",
        ui::vbOKCancel, "Warning info");
    P.Last_Message = std::to_string(answer);
    if (answer == ui::vbCancel) {
        Log_Blank();
        Log("X   Boot update canceled by the user");
        return;
    }
    if (!Boot_Area_Valid()) {
        Log_Blank();
        Log("X   Boot area of the file not valid. Update aborted.");
        return;
    }
    if (!File_Has_Boot_Code()) {
        Log_Blank();
        Log("X   No boot code in this file. Update aborted.");
        return;
    }
    // Staged over the file's code, the boot overwrites the code the device
    // runs when it runs this firmware: after the swap it comes up in its boot
    // loader. Said before anything is sent; the user decides.
    std::string overlap;
    if (Boot_Staging_Overlaps_Code()) {
        const auto hex = [](int32_t a) { return "H" + Long_To_Hex(a, 6); };
        overlap = "The boot is staged at " + hex(Boot_Base() + BLOCK) + ".." + hex(Boot_Base() + File_BootLength() - 1) +
                  ", inside the code of this firmware file (" + hex(File_CodeStart()) + ".." + hex(File_CodeEnd() - 1) +
                  ")";
        const int go = P.Svc.msg->MsgBox(
            overlap + ". A device running this firmware has its code overwritten: after the boot swap it stays in its "
                      "boot loader until the firmware is loaded again. DO YOU WANT TO CONTINUE?",
            ui::vbYesNo | ui::vbExclamation | ui::vbDefaultButton2, "Boot update over the code");
        P.Last_Message = std::to_string(go);
        if (go != ui::vbYes) {
            Log_Blank();
            Log("X   Boot update canceled by the user");
            return;
        }
    }
    if (On_Start) On_Start();
    P.Failure_Status.clear();
    P.Done_Status.clear();
    Take_Upload_Copy();
    queueFailed_ = false;
    P.Upload_Total = File_CodeStart();
    W.ProgressBar_Upgrade.Max = std::max(1, P.Upload_Total);
    Reset_Progress();
    if (!overlap.empty()) {
        Log_Blank();
        Log("- " + overlap + ": the firmware must be loaded again after the swap.");
    }
    Start_Run(30);
}

// The upload just queued gets 100 ms before its wait looks at the ring; the
// program goes on meanwhile.
void FirmwareUpgrade::Pause_Then(int state) {
    Enter(state);
    pauseUntilMs_ = P.Svc.clock->GetTickCount() + UPLOAD_PAUSE_MS;
    pausing_ = true;
}

bool FirmwareUpgrade::Pausing() {
    if (pausing_ && static_cast<int32_t>(P.Svc.clock->GetTickCount() - pauseUntilMs_) < 0) return true;
    pausing_ = false;
    return false;
}

void FirmwareUpgrade::Enter(int state) {
    if (state == 0 && !Running()) bootRun_ = false;
    if (state == 30) bootRun_ = true;
    pausing_ = false;
    P.FW_State = state;
    waitState_ = state;
    waitTicks_ = 0;
    waitSinceMs_ = P.Svc.clock->GetTickCount();
    progressSeen_ = P.Progress_Count;
    pollingSeen_ = P.Polling_Answered;
    if (state != 4) P.Checksum_Asked = false;
}

// Counts the ticks of a wait; after the limit the run ends with its line. In a
// transfer, an answer of the device to what it was sent starts the count again
// (a block handed to the adapter, or a frame the device sends by itself, does
// not), so only a transfer that stopped moving is given up: it ends at once
// with a failure that names the adapter and what was not written. So does an
// answer to a request of the program's own polling taken from the ring (the
// re-reads of missing cells queued while the run waited for the device): the
// run's requests wait behind them, or its end waits for them, and the ring
// moves, one answer a round trip of the line. A transfer's wait is the stall
// limit on the clock, not in ticks: ticks that come late (the window held by
// a write the adapter's line would not take) never stretch it.
bool FirmwareUpgrade::Waited_Too_Long(const std::string& line, bool transfer) {
    const uint32_t now = P.Svc.clock->GetTickCount();
    if (waitState_ != P.FW_State ||
        (transfer && (progressSeen_ != P.Progress_Count || pollingSeen_ != P.Polling_Answered))) {
        waitState_ = P.FW_State;
        progressSeen_ = P.Progress_Count;
        pollingSeen_ = P.Polling_Answered;
        waitTicks_ = 0;
        waitSinceMs_ = now;
    }
    ++waitTicks_;
    if (transfer ? now - waitSinceMs_ < P.Stall_Limit_Ms : waitTicks_ <= WAIT_LIMIT_TICKS) return false;
    if (transfer) {
        const std::string detail = "X   " + Run_Name() + " stopped: " + P.Stall_Reason() + ": " + P.Unwritten_Text();
        P.Errors.Add_Text_Erreur(detail);
        Abort(line, detail);
        return true;
    }
    Log(line);
    Log_Blank();
    Enter(20);
    return true;
}

// Notes the request just queued as the one the state waits on; one that could
// not be queued ends the run.
bool FirmwareUpgrade::Queue_Request(bool queued) {
    if (!queued) {
        queueFailed_ = true;
        return !Queue_Failed();
    }
    requestSeq_ = P.Last_Queued();
    return true;
}

bool FirmwareUpgrade::Request_Stalled() {
    if (!P.Request_Stalled()) return false;
    Stop_Stalled(P.Stall_Reason());
    return true;
}

void FirmwareUpgrade::Stop_Stalled(const std::string& reason) {
    const std::string detail = "X   " + Run_Name() + " stopped: " + reason + ": " + P.Unwritten_Text();
    P.Errors.Add_Text_Erreur(detail);
    P.Errors.BringToFront();
    Abort(bootRun_ ? "X    Boot update aborted." : "X    Update aborted.", detail);
}

void FirmwareUpgrade::Boot_Request(bool queued) {
    bootRequestQueued_ = queued;
    if (queued) requestSeq_ = P.Last_Queued();
}

// The device did not enter its boot loader within the wait. When the request
// that puts it there (the boot probe, or the reset) never left the adapter, or
// the adapter gave it up unanswered, the device may never have heard it: the
// run stops naming the adapter, as a stalled transfer does. A device that got
// it and stays out of its boot loader keeps its own line.
bool FirmwareUpgrade::Boot_Wait_Too_Long() {
    const int ticks = waitState_ == P.FW_State ? waitTicks_ : 0;
    const bool last = ticks + 1 > WAIT_LIMIT_TICKS;
    // (An adapter silent or refusing now could not carry the device's answer either.)
    const bool unheard = bootRequestQueued_ && (!P.Request_Left(requestSeq_) || P.Request_Lost(requestSeq_) ||
                                                !Adapter_Trouble_Now().empty());
    if (!last || !unheard) return Waited_Too_Long("X    Device not in boot mode. Update aborted.", false);
    Protocol::Link_Trouble cause = P.Stall_Cause();
    // The adapter answering its questions all along: the probe given up while
    // replies of it came later than it is waited for (it answers late, not
    // nothing), or its replies left unsure among noise (the noise kept it from
    // the device, not the adapter's silence).
    if (cause == Protocol::Link_Trouble::None)
        cause = P.Late_Replies_Lately() ? Protocol::Link_Trouble::Adapter_Late
                : P.Noise_Lately()      ? Protocol::Link_Trouble::Line_Noise
                                        : Protocol::Link_Trouble::Adapter_Silent;
    Stop_Stalled(P.Stall_Reason(cause));
    return true;
}

bool FirmwareUpgrade::Heard_Lately() const {
    return P.Last_Answer_Ms != 0 && P.Svc.clock->GetTickCount() - P.Last_Answer_Ms < 2 * MODE_PROBE_MS;
}

bool FirmwareUpgrade::Adapter_Silent_Now() const { return P.Can.Adapter_Silent().value_or(false); }

std::string FirmwareUpgrade::Adapter_Trouble_Now() const {
    if (Heard_Lately()) return {};
    const std::string named = "CAN adapter " + P.Toolbox.Adapter_Text();
    if (Adapter_Silent_Now()) return "no answer from the " + named + ": its last questions went unanswered";
    switch (P.Stall_Cause()) {
    case Protocol::Link_Trouble::Adapter_Refusing: return "the " + named + " refuses frames";
    case Protocol::Link_Trouble::Adapter_Late: {
        const std::string late = P.Can.Line_Trouble();
        return "no answer in time from the " + named + " (" +
               (late.empty() ? std::string("the adapter answers later than it is waited for") : late) + ")";
    }
    default: return {};
    }
}

std::string FirmwareUpgrade::Adapter_Trouble_Note() const {
    const std::string trouble = Adapter_Trouble_Now();
    return trouble.empty() ? std::string() : " Now " + trouble + ".";
}

void FirmwareUpgrade::FWTimer1_Timer() {
    const Protocol::Program_Requests own(P);  // the upgrade's requests go through its own gate
    const Protocol::Upgrade_Requests run(P);  // and are its transfer, not the program's polling
    if (Request_Stalled()) return;
    const std::string log = W.WStatus.Text;
    switch (P.FW_State) {
    case 0: {
        if (Boot_Wait_Too_Long()) break;
        if (log.find("- Setting device in Boot mode") == std::string::npos)
            W.WStatus.Text = "- Setting device in Boot mode";
        if (P.Device_IdentString == "BMS_MIVO") {
            P.Send_Checksum_Invert();
            Boot_Request(P.Send_Reset());
            Log("- Force Switch ON and keep pushing.");
            P.FW_State = 255;
        } else {
            const bool first = std::string(W.WStatus.Text).find("mode.") == std::string::npos;
            W.WStatus.Text = std::string(W.WStatus.Text) + ".";
            if (first) Boot_Request(P.Send_Null_Trame());
        }
        break;
    }
    case 255:
        Boot_Wait_Too_Long();
        break;
    case 1:
        P.Toolbox.WorkInProgress().BackColor = COLOR_WIP_BUSY;
        P.Toolbox.WorkInProgress().Text = "Uploading Firmware";
        Log_Blank();
        Log("- Device is in Boot mode");
        Log("- Loading Flash code to device");
        Upload_Code_Params();
        Upload_Flash_Code();
        if (Queue_Failed()) break;
        Log("- Waiting end of upload");
        Pause_Then(2);
        break;
    case 2:
        if (Pausing()) break;
        if (P.File_Envoi_Empty() && !P.Awaiting_Confirmation()) {
            if (!Queue_Request(P.Send_Ask_Checksum())) break;
            Log("- Ask for CheckSum process.");
            Enter(4);
            P.Checksum_Asked = true;
            checksumAskedMs_ = P.Svc.clock->GetTickCount();
        } else {
            Waited_Too_Long("X    Time out upload. Update aborted.", true);
        }
        break;
    case 4:
        // The one tick for the answer starts when the question has left: one
        // the adapter refused or gave up is sent again meanwhile. The question
        // goes again only until the stall limit: one that has not left by then
        // (the ring held by requests the adapter never acknowledged) ends the
        // run as a stalled transfer does, with its cause.
        if (!P.Request_Left(requestSeq_)) {
            if (P.Svc.clock->GetTickCount() - checksumAskedMs_ >= P.Stall_Limit_Ms) Stop_Stalled(P.Stall_Reason());
            break;
        }
        if (waitState_ == 4 && waitTicks_ > 0) {
            // No answer within its tick: the device's answer may have been lost on
            // the way (noise on the adapter's line), so the question goes again
            // until the stall limit; a device that finds the code wrong says so
            // with an error answer.
            if (P.Svc.clock->GetTickCount() - checksumAskedMs_ < P.Stall_Limit_Ms) {
                // The ring waits no longer for that answer.
                P.Wait_Answer = false;
                P.Ready_Next = true;
                if (!Queue_Request(P.Send_Ask_Checksum())) break;
                Log("- No answer yet. Ask for CheckSum again.");
                waitState_ = -1;
                break;
            }
            Log("X   Device Timeout confirmation. Maybe CheckSum problem");
            Enter(20);
        } else {
            waitState_ = 4;
            waitTicks_ = 1;
            Log("- Waiting for CheckSum test result");
        }
        break;
    case 3: {
        // The device's code checksum is the file's, or what went in is not the
        // file's code: the run ends failed, whatever the device said of it.
        const Upload_Copy& c = Copy();
        const int device = P.Img.Image_Param[20].Value, file = c.Param[20];
        const int computed = Code_Checksum(c.Mem, c.CodeStart, c.CodeEnd);
        if (device != file || file != computed) {
            Log("X    The device's code checksum " + Str(device) + " is not the firmware file's " + Str(computed) +
                ". Update aborted.");
            Enter(20);
            break;
        }
        Log("- Loading E2PROM/Flash data to device");
        Upload_Params();
        if (P.DeviceKind == 20) Upload_Flash_Data();
        if (Queue_Failed()) break;
        Log("- Waiting end of upload data");
        Enter(5);
        break;
    }
    case 5:
        if (P.File_Envoi_Empty() && !P.Awaiting_Confirmation()) {
            Log("- E2PROM/Flash data wrote");
            Enter(6);
        } else {
            Waited_Too_Long("X    Time out upload data. Update aborted.", true);
        }
        break;
    case 6:
        if (!Queue_Request(P.Send_Reset())) break;
        Enter(7);
        break;
    case 7:
        // The reset goes once. Given up unanswered by the adapter, it may or
        // may not have reached the device: the device is asked whether it runs
        // its code, as after a boot swap.
        if (P.Request_Lost(requestSeq_)) {
            Log("- Final reset not confirmed by the CAN adapter. Asking the device whether it runs its code.");
            resetLeftMs_ = P.Svc.clock->GetTickCount();
            modeAsked_ = false;
            Enter(8);
            break;
        }
        if (!P.Request_Left(requestSeq_)) break;
        End_Of_Upgrade();
        break;
    case 8:
        Check_Runs_Its_Code();
        break;
    case 20: {
        // The device is read and reset either way; only a run that succeeded
        // says it terminated, any other says it failed, last.
        if (succeeded_) {
            Log("- Read and reset device for finish update.");
            Log("- Process Terminated.");
        } else {
            Log_Failed();
        }
        Log_Blank();
        P.Demande_Identification();
        P.Toolbox.ReadAll_Click();
        P.Send_Reset();
        if (!succeeded_) Say_Failed();
        W.FWTimer1.Enabled = false;
        W.LoadBoot.Enabled = false;
        W.LoadDevice.Enabled = false;
        if (succeeded_) Say_Done();
        // A finished upgrade shows a full bar until the next run starts.
        if (succeeded_) {
            P.Reset_Upload_Count();
            W.ProgressBar_Upgrade.Value = W.ProgressBar_Upgrade.Max;
        } else {
            Reset_Progress();
        }
        Enter(0);
        copy_.reset();
        break;
    }
    case 30:
        Log_Blank();
        Log("- Uploading Boot code to device");
        Upload_Boot();
        if (Queue_Failed()) break;
        Pause_Then(31);
        break;
    case 31:
        if (Pausing()) break;
        if (P.File_Envoi_Empty() && !P.Awaiting_Confirmation()) {
            P.Reset_Upload_Count();
            Log("- Boot Uploaded. Reading for verify.");
            Read_Back_Boot();
            Enter(32);
        } else {
            Waited_Too_Long("X    Time out upload boot. Update aborted.", true);
        }
        break;
    case 32:
        if (P.File_Envoi_Empty() && !P.Awaiting_Confirmation()) {
            Log("- Boot read. Check if ok for update.");
            Enter(33);
        } else {
            Waited_Too_Long("X    Time out read flash. Update aborted.", true);
        }
        break;
    case 33:
        if (Boot_Read_Complete()) {
            if (Compare_Boot()) {
                Log("- Verification Ok. Writing Boot to flash.");
                Log_Blank();
                if (!Queue_Request(P.Send_SwapBoot())) break;
                Enter(34);
                break;
            }
            Log("X    Verification failled. Update aborted.");
            Log_Blank();
            P.Img.Clear_Pending(static_cast<uint32_t>(Boot_Base()), 4095);
            Enter(20);
        } else if (waitState_ == 33 && waitTicks_ > 0) {
            Log("X    Time out read flash. Update aborted.");
            Log_Blank();
            P.Img.Clear_Pending(static_cast<uint32_t>(Boot_Base()), 4095);
            Enter(20);
        } else {
            waitState_ = 33;
            waitTicks_ = 1;
            Log("- waiting end of read.....");
            Log_Blank();
        }
        break;
    case 34:
        // "SWAPBOOT" the adapter gave up unanswered may or may not have reached
        // the device: it is not sent again, and the run cannot say it succeeded.
        if (P.Request_Lost(requestSeq_)) {
            Log("- Boot swap not confirmed by the CAN adapter. Asking the device which boot loader it holds.");
            P.Img.Forget_Mem(0x50, 2);
            swapAskedMs_ = P.Svc.clock->GetTickCount();
            probeMs_ = swapAskedMs_ - MODE_PROBE_MS;
            Enter(37);
        } else if (P.Request_Left(requestSeq_)) {
            // The new boot loader is in place; the run ends well only once the
            // device, reset, runs its code again.
            Swapped_Reset();
        }
        break;
    case 37:
        Ask_Boot_Version();
        break;
    case 35: {
        // The reset goes once. Given up unanswered by the adapter (it may have
        // held it, and carry it later), it may or may not have reached the
        // device: the device is asked whether it runs its code, its answers
        // carrying its mode, as after an upgrade's final reset.
        if (P.Request_Lost(requestSeq_)) {
            resetUnsure_ = true;
            Log("- Reset after the boot swap not confirmed by the CAN adapter. Asking the device whether it runs its "
                "code.");
        } else if (!P.Request_Left(requestSeq_)) {
            break;
        }
        resetLeftMs_ = P.Svc.clock->GetTickCount();
        modeAsked_ = false;
        Log("- Waiting for the device to run its code.");
        Enter(36);
        break;
    }
    case 36:
        Check_Runs_Its_Code();
        break;
    default:
        break;
    }
}

// The boot-mode bit of the device's answers after its reset is its word: one
// without it, at any time within the wait, runs its code. A boot loader checks
// the code before it starts it and may answer meanwhile, for seconds: a device
// whose last answer still carries the bit at the end of the MODE_WAIT_MS wait
// (and BOOT_LOADER_MS after its first such answer, when that came late) stays
// in its boot loader. Answers before MODE_SETTLE_MS may be from before the
// reset and count for nothing. The device is asked (a read of its code
// checksum) once a second, its own announcement counting as well.
// The run has ended well once the final reset has reached the device, unless
// the device holds bytes of it otherwise: it runs the verified code, out of its
// boot loader, and the run ends failed naming them.
void FirmwareUpgrade::End_Of_Upgrade() {
    if (!P.Held_Otherwise.empty()) {
        resetOutOfBoot_ = true;
        for (const Protocol::Held_Byte& h : P.Held_Otherwise)
            Log("X    The device holds another value than written: " + Protocol::Held_Text(h));
        Enter(20);
        return;
    }
    Log("- End of upgrade");
    succeeded_ = true;
    Enter(20);
}

// "SWAPBOOT" given up unanswered by the adapter may or may not have reached
// the device; it is never sent again. The device's boot version says which
// boot loader it holds: the file's, and the run goes on as after a swap that
// left; its old one, and the run ends saying the device keeps it.
void FirmwareUpgrade::Ask_Boot_Version() {
    const uint32_t now = P.Svc.clock->GetTickCount();
    const Upload_Copy& c = Copy();
    if (P.Img.Mem_Received(0x50, 2)) {
        const uint8_t hi = P.Img.Image_Memoire[0x50].Value, lo = P.Img.Image_Memoire[0x51].Value;
        if (hi == c.Mem[0x50] && lo == c.Mem[0x51]) {
            Log("- The device holds the new boot loader (" + Version_Text(hi, lo) + "): the boot swap went through.");
            Swapped_Reset();
        } else {
            Log("X    Boot swap not confirmed: the CAN adapter " + P.Toolbox.Adapter_Text() +
                " gave it up unanswered; the device's boot version is still " + Version_Text(hi, lo) +
                ": it keeps its old boot loader.");
            Enter(20);
        }
        return;
    }
    if (now - swapAskedMs_ >= P.Stall_Limit_Ms) {
        swapped_ = true;  // not known: it may hold either
        Log("X    Boot swap not confirmed: the CAN adapter " + P.Toolbox.Adapter_Text() +
            " gave it up unanswered, and the device did not say which boot loader it holds." + Adapter_Trouble_Note());
        Enter(20);
        return;
    }
    // Asked again while no answer came; a read goes as often as needed.
    if (now - probeMs_ >= MODE_PROBE_MS && P.File_Envoi_Level() == 0 && !P.Request_Held()) {
        probeMs_ = now;
        P.Send_Read(0x000050, 2);
    }
}

// The boot swap has left: the device is reset (once) to start its code.
void FirmwareUpgrade::Swapped_Reset() {
    swapped_ = true;
    Log("- Boot swapped. Resetting the device.");
    resetUnsure_ = false;
    if (!Queue_Request(P.Send_Reset())) return;
    Enter(35);
}

void FirmwareUpgrade::Check_Runs_Its_Code() {
    const uint32_t now = P.Svc.clock->GetTickCount();
    const uint32_t since = now - resetLeftMs_;
    if (since < MODE_SETTLE_MS) return;
    if (!modeAsked_) {
        modeAsked_ = true;
        modeAnswers_ = P.Answer_Count;
        probeMs_ = now - MODE_PROBE_MS;
        // The first request not gone at the start of the wait: the device is
        // asked once it (or any after it) left the adapter.
        askedSeq_ = P.Last_Queued();
        while (askedSeq_ > 0 && !P.Request_Left(askedSeq_)) --askedSeq_;
        ++askedSeq_;
        bootHeard_ = false;
    }
    const bool heard = P.Answer_Count != modeAnswers_;
    if (heard && !P.Last_Answer_Boot) {
        Log("- The device runs its code.");
        if (!bootRun_) {
            End_Of_Upgrade();
            return;
        }
        succeeded_ = true;
        Enter(20);
        return;
    }
    const bool stays = heard && P.Last_Answer_Boot;
    if (stays && !bootHeard_) {
        bootHeard_ = true;
        bootHeardMs_ = P.Last_Answer_Ms;
    }
    // The adapter silent now (the port's word), the device heard within the
    // wait's length: replies later than the port waits for look like silence
    // until they come, the device's answers among them. The verdict waits for
    // them until the device has said nothing for the whole wait, or speaks.
    const bool lateWordDue =
        Adapter_Silent_Now() && !Heard_Lately() && P.Last_Answer_Ms != 0 && now - P.Last_Answer_Ms < MODE_WAIT_MS;
    if (stays && since >= MODE_WAIT_MS && now - bootHeardMs_ >= BOOT_LOADER_MS && !lateWordDue) {
        if (bootRun_)
            Log("X    After the boot swap the device came up in its boot loader: it stays in its boot loader, upgrade "
                "its firmware." + Adapter_Trouble_Note());
        else
            Log("X    The device is still in its boot loader: the final reset did not reach it. Power it off and on." +
                Adapter_Trouble_Note());
        cameUpInBoot_ = bootRun_;
        Enter(20);
        return;
    }
    const std::string after = bootRun_ ? "the boot swap and its reset" : "the final reset";
    if (!stays && since >= MODE_WAIT_MS) {
        const std::string wait = std::to_string(MODE_WAIT_MS / 1000) + " s";
        // The last word counts: a question (its own, or the program's polling)
        // that has not left the adapter for longer than its reply time (and a
        // second) since it was first tried (held unacknowledged, or given up
        // unanswered and waiting to go again) says the adapter is silent now,
        // whatever left it before: the device's answers could not come through since.
        const bool lastHeld = P.Request_Held_Ms() > std::max(MODE_PROBE_MS, P.Reply_Time_Ms());
        // Held while the adapter answers its own questions (the port's word),
        // with no trouble known: a slow line still carrying it, and the
        // device's answer may follow. It is waited for (held for the stall
        // limit, it ends the run as any stalled request of the run does).
        if (lastHeld && P.Can.Adapter_Silent() == false && P.Stall_Cause() == Protocol::Link_Trouble::None) return;
        if (P.Last_Queued() >= askedSeq_ && P.Request_Left(askedSeq_) && !lastHeld &&
            Adapter_Trouble_Now().empty()) {
            if (bootRun_ && resetUnsure_)
                Log("X    Reset after the boot swap not confirmed: the CAN adapter " + P.Toolbox.Adapter_Text() +
                    " gave it up unanswered, and no answer from the device for " + wait +
                    " since: the new boot loader is in place, and the device may not have been reset.");
            else
                Log("X    No answer from the device for " + wait + " after " + after + ".");
        } else {
            // Nothing left the adapter during the wait (the device was never
            // asked), or its last question has not: the device's silence says nothing of it.
            const std::string named = "CAN adapter " + P.Toolbox.Adapter_Text();
            std::string why;
            switch (P.Stall_Cause()) {
            case Protocol::Link_Trouble::Adapter_Refusing:
                why = "the " + named + " kept refusing frames for " + wait;
                break;
            case Protocol::Link_Trouble::Adapter_Late:
                why = "no answer in time from the " + named + " for " + wait + " (" + P.Can.Line_Trouble() + ")";
                break;
            case Protocol::Link_Trouble::Line_Noise:
                why = "no sure reply from the " + named + " for " + wait + " (noise on its serial line)";
                break;
            default:
                // The adapter answering its questions all along, the frames'
                // replies left unsure among noise: no silence of it.
                if (P.Stall_Cause() == Protocol::Link_Trouble::None && P.Noise_Lately())
                    why = "no sure reply from the " + named + " for " + wait + " (noise on its serial line)";
                else
                    why = "no answer from the " + named + " for " + wait;
                break;
            }
            Log("X    After " + after + ", " + why + ": the device could not be asked whether it runs its code.");
        }
        Enter(20);
        return;
    }
    if (now - probeMs_ >= MODE_PROBE_MS && P.File_Envoi_Level() == 0 && !P.Request_Held()) {
        probeMs_ = now;
        P.Send_Read(0xF00014, 1);
    }
}

void FirmwareUpgrade::Write_Block(int area, int32_t index, int count) {
    const Upload_Copy& c = Copy();
    Data_Buffer d;
    uint32_t address = 0;
    for (int i = 1; i <= count; ++i) {
        const int32_t k = index + i - 1;
        switch (area) {
        case AREA_MEMORY:
            if (k < 0 || k >= MEM_SIZE) return;
            d(i) = c.Mem[k];
            address = static_cast<uint32_t>(index);
            break;
        case AREA_PARAM:
            if (k < 0 || k >= PARAM_SIZE) return;
            d(i) = static_cast<uint8_t>(c.Param[k] & 0xFF);
            address = 0xF00000 + static_cast<uint32_t>(index);
            break;
        case AREA_HEADER:
            if (k < 0 || k >= HEADER_SIZE) return;
            d(i) = static_cast<uint8_t>(c.Header[k] & 0xFF);
            address = 0x300000 + static_cast<uint32_t>(index);
            break;
        default:
            return;
        }
    }
    if (!P.Send_Upgrade_Write(address, count, d)) queueFailed_ = true;
}

void FirmwareUpgrade::Upload_Code_Params() { Write_Block(AREA_PARAM, 16, 5); }

void FirmwareUpgrade::Upload_Flash_Code() {
    const Upload_Copy& c = Copy();
    for (int32_t a = c.CodeStart; a < c.CodeEnd && a < MEM_SIZE && !queueFailed_; a += BLOCK)
        Write_Block(AREA_MEMORY, a, std::min(BLOCK, MEM_SIZE - a));
}

void FirmwareUpgrade::Upload_Params() {
    const Upload_Copy& c = Copy();
    for (int i = 0; i < PARAM_SIZE && !queueFailed_; ++i)
        if (c.Param[i] != COPY_UNDEFINED) Write_Block(AREA_PARAM, i, 1);
}

void FirmwareUpgrade::Upload_Flash_Data() {
    const Upload_Copy& c = Copy();
    for (int32_t block = 0xE000; block <= 0xF000 && !queueFailed_; block += BLOCK) {
        bool blank = true;
        for (int i = 0; i < BLOCK; ++i)
            if (c.Mem[block + i] != 0xFF) blank = false;
        if (!blank) Write_Block(AREA_MEMORY, block, BLOCK);
    }
}

// Stages the file's boot area (64 .. boot length - 1) at the staging base.
void FirmwareUpgrade::Upload_Boot() {
    Copy();
    Upload_Copy& c = *copy_;
    const int32_t base = Boot_Base();
    if (c.BootLength <= BLOCK || base + c.BootLength > MEM_SIZE) return;
    for (int32_t a = BLOCK; a < c.BootLength; ++a) c.Mem[base + a] = c.Mem[a];
    for (int32_t a = base + BLOCK; a < base + c.BootLength && !queueFailed_; a += BLOCK)
        Write_Block(AREA_MEMORY, a, std::min(BLOCK, base + c.BootLength - a));
}

// Reads the staged boot back. The cells are forgotten first, so only bytes the
// device sends now count as read.
void FirmwareUpgrade::Read_Back_Boot() {
    const int32_t base = Boot_Base();
    const int32_t length = Copy().BootLength;
    P.Img.Clear_Pending(static_cast<uint32_t>(base), static_cast<uint32_t>(length));
    P.Img.Forget_Mem(base, length);
    for (int32_t a = base + BLOCK; a < base + length; a += BLOCK)
        P.Send_Read(static_cast<uint32_t>(a), static_cast<uint32_t>(std::min(BLOCK, base + length - a)));
}

bool FirmwareUpgrade::Boot_Read_Complete() {
    const int32_t base = Boot_Base();
    const int32_t length = Copy().BootLength;
    for (int32_t a = base + BLOCK; a < base + length; ++a) {
        if (!P.Img.Image_Memoire[a].Received) {
            Log("X    Flash not fully read yet.");
            return false;
        }
    }
    return true;
}

bool FirmwareUpgrade::Compare_Boot() {
    const Upload_Copy& c = Copy();
    const int32_t base = Boot_Base();
    if (c.BootLength <= BLOCK || base + c.BootLength > MEM_SIZE) return false;
    for (int32_t a = base + BLOCK; a < base + c.BootLength; ++a)
        if (P.Img.Image_Memoire[a].Value != c.Mem[a]) return false;
    return true;
}

// The states that wait for the device or for the ring move on as soon as what
// they wait for holds, not at the next 500 ms tick: each runs as its tick would.
// The finish state and the waits with a time-out of one tick keep to the timer.
void FirmwareUpgrade::Step_At_Once() {
    if (!Running() || !Moves_At_Once || stepping_ || W.FWTimer1.inTick()) return;
    stepping_ = true;
    for (int guard = 0; guard < 8; ++guard) {
        const int state = P.FW_State;
        bool ready = false;
        switch (state) {
        case 1:  // boot mode reached
        case 3:  // the checksum answer came
        case 6:  // the data are written
            ready = true;
            break;
        case 7:   // the final reset has left
        case 34:  // "SWAPBOOT" has left, or was lost
            ready = P.Request_Left(requestSeq_) || P.Request_Lost(requestSeq_);
            break;
        case 35:  // the reset after the swap has left, or was lost
            ready = P.Request_Left(requestSeq_) || P.Request_Lost(requestSeq_);
            break;
        case 8:
        case 36:  // the device answered after its reset: it runs its code, or its boot loader spoke first
            ready = modeAsked_ && P.Answer_Count != modeAnswers_ && (!P.Last_Answer_Boot || !bootHeard_);
            break;
        case 37:  // the device said which boot loader it holds
            ready = P.Img.Mem_Received(0x50, 2);
            break;
        case 2:
        case 31:
            ready = P.Ring_Write == P.Ring_Read && !P.Awaiting_Confirmation() && !Pausing();
            break;
        case 5:
        case 32:
            ready = P.Ring_Write == P.Ring_Read && !P.Awaiting_Confirmation();
            break;
        default:
            break;
        }
        if (!ready) break;
        FWTimer1_Timer();
        if (P.FW_State == state || !Running()) break;
    }
    stepping_ = false;
}

bool FirmwareUpgrade::Queue_Failed() {
    if (!queueFailed_) return false;
    Log("X   Upload could not be sent to the device. Update aborted.");
    Log_Blank();
    Enter(20);
    return true;
}

// The one end of a run that fails on the way: nothing more of it is sent (the
// ring and what the adapter still holds are dropped, nothing is awaited), the
// log says why, the bar goes back to zero and the toolbox no longer says the
// firmware is uploading. The device is neither reset nor read: the link that
// failed would not carry it.
void FirmwareUpgrade::Log_Failed() {
    // A firmware run may have put the device into its boot loader; so may a
    // boot update whose swap has left (unless its log already said the device
    // came up there). One stopped before its swap leaves the old boot loader.
    if ((!bootRun_ && !resetOutOfBoot_) || (bootRun_ && swapped_ && !cameUpInBoot_))
        Log("X   The device may stay in its boot loader until the firmware is loaded again.");
    Log(bootRun_ ? "X   Boot update failed." : "X   Upgrade failed.");
}

void FirmwareUpgrade::Say_Failed() {
    const std::string what = bootRun_ ? "Boot update" : "Upgrade";
    const std::string& line = W.First_Failure;
    const size_t from = line.find_first_not_of("X ");
    const std::string cause = from == std::string::npos ? std::string() : line.substr(from);
    P.Errors.Add_Text_Erreur("X   " + what + " failed" + (cause.empty() ? std::string(".") : ": " + cause));
    P.Errors.BringToFront();
    // Said until the next transfer or selection, also over the Read All of the run's end.
    P.Failure_Status = what + " failed" + (cameUpInBoot_ ? ": device in its boot loader" : "");
    ui::TextBox& wip = P.Toolbox.WorkInProgress();
    wip.BackColor = COLOR_WIP_BUSY;
    wip.Text = P.Failure_Status;
}

void FirmwareUpgrade::Say_Done() {
    // Said until the next transfer or selection, also over the Read All of the run's end.
    P.Done_Status = Run_Name() + " done";
    ui::TextBox& wip = P.Toolbox.WorkInProgress();
    wip.BackColor = COLOR_WIP_DONE;
    wip.Text = P.Done_Status;
}

void FirmwareUpgrade::Abort(const std::string& line, const std::string& detail) {
    if (!Running()) return;
    if (!detail.empty()) Log(detail);
    Log(line);
    Log_Failed();
    Log_Blank();
    P.Clear_File_Envoi();
    P.Can.Drop_Pending_Sends();
    P.Wait_Answer = false;
    P.Ready_Next = true;
    P.Checksum_Asked = false;
    W.FWTimer1.Enabled = false;
    W.LoadBoot.Enabled = false;
    W.LoadDevice.Enabled = false;
    Reset_Progress();
    P.Failure_Status = Run_Name() + " aborted";
    ui::TextBox& wip = P.Toolbox.WorkInProgress();
    wip.BackColor = COLOR_WIP_BUSY;
    wip.Text = P.Failure_Status;
    Enter(0);
    copy_.reset();
}

std::string FirmwareUpgrade::Aborted_Line(const std::string& why) const {
    return std::string(bootRun_ ? "X   Boot update aborted: " : "X   Firmware upgrade aborted: ") + why + ".";
}

void FirmwareUpgrade::Abort_Because(const std::string& why) {
    if (!Running()) return;
    Abort(Aborted_Line(why));
}

void FirmwareUpgrade::Stop_By_User(const std::string& why) {
    if (!Running()) return;
    // What was not written is named before the ring is emptied.
    const std::string detail = "X   " + Run_Name() + " stopped: " + why + ": " + P.Unwritten_Text();
    P.Errors.Add_Text_Erreur(detail);
    P.Errors.BringToFront();
    Abort(Aborted_Line(why), detail);
}

}  // namespace vrx
