#pragma once
// Firmware and boot upgrade: the firmware window's buttons and the state
// machine its 500 ms timer steps. The answer decoder moves the state on when
// the device enters boot mode, reports its code checksum or reports an error.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "protocol/IntelHex.h"
#include "protocol/Protocol.h"

namespace vrx {

class FirmwareUpgrade {
public:
    FirmwareUpgrade(Protocol& p, FirmwareFile& file);

    Protocol& P;
    FirmwareFile& File;
    ProtCAN_VRX& W;

    std::string NomFichier;  // full name of the loaded firmware file

    // Ticks a wait may last before the run is given up: 30 s of 500 ms ticks.
    // A wait for the device to confirm the upload counts from its last
    // progress, up to the protocol's stall limit.
    static constexpr int WAIT_LIMIT_TICKS = 60;
    // How long an upload just queued is left before its end is looked for.
    static constexpr uint32_t UPLOAD_PAUSE_MS = 100;
    // After the boot swap the device is reset and asked whether it runs its
    // code again. Answers within the first MODE_SETTLE_MS after the reset left
    // may still be from before it; the device is asked every MODE_PROBE_MS. Its
    // boot loader may answer a while before it starts the code: a device whose
    // last word still carries the boot-mode bit at the end of the MODE_WAIT_MS
    // wait, and at least BOOT_LOADER_MS after its first such answer, stays in
    // its boot loader; one that says nothing for MODE_WAIT_MS ends the run.
    static constexpr uint32_t MODE_SETTLE_MS = 500;
    static constexpr uint32_t MODE_PROBE_MS = 1000;
    static constexpr uint32_t BOOT_LOADER_MS = 2000;
    static constexpr uint32_t MODE_WAIT_MS = 10000;

    // An upgrade or boot update is running (from its button until the finish state).
    bool Running() const { return W.FWTimer1.Enabled; }
    // Ends a running upgrade at once with a failure: its "X ..." line on top of
    // the log (`detail`, when given, beneath it), nothing more sent or awaited,
    // the bar at zero, the toolbox's status "Upgrade aborted". Used whenever a
    // run cannot go on (the adapter vanished or keeps refusing frames, the
    // transfer stalled).
    void Abort(const std::string& line, const std::string& detail = {});
    // Ends a running upgrade or boot update at once because of `why` (the
    // program is closing): its log says it was aborted and why.
    void Abort_Because(const std::string& why);
    // The user agreed to stop the running upgrade or boot update (closing the
    // bus, the firmware window or the program): it ends at once as any other
    // stop, said in its log, the error log ("X   Upgrade stopped: <why>: <what
    // was not written>") and the toolbox status ("Upgrade aborted").
    void Stop_By_User(const std::string& why);
    // The run is a boot update (not a firmware upgrade).
    bool Boot_Run() const { return P.FW_State >= 30 && P.FW_State <= 37; }
    // The boot update's "SWAPBOOT" has left: the device holds the new boot
    // loader, and until it is known to run its code again it may stay in it.
    bool Boot_Swapped() const { return Running() && bootRun_ && swapped_; }

    // Runs when "Load" or "Boot Update" starts a run, before its first request:
    // the shell tells every page, whose own frames stop.
    std::function<void()> On_Start;

    void OpenFile_Click();
    void LoadDevice_Click();
    void LoadBoot_Click();
    void FWTimer1_Timer();
    // Runs the state at once when what it waits for holds (after each receive tick).
    void Step_At_Once();
    bool Moves_At_Once = true;  // off: the 500 ms tick alone moves the state

    void Write_Block(int area, int32_t index, int count);
    void Upload_Code_Params();
    void Upload_Flash_Code();
    void Upload_Params();
    void Upload_Flash_Data();
    void Upload_Boot();
    void Read_Back_Boot();
    bool Boot_Read_Complete();
    bool Compare_Boot();

    // Memory base of the boot staging area: 0xF000 for kind 20, 0x7000 otherwise.
    int32_t Boot_Base() const;
    // The boot area of the loaded file can be staged and read back inside the memory.
    bool Boot_Area_Valid() const;
    // The loaded file holds boot code: a real boot version and a boot area that
    // is not blank.
    bool File_Has_Boot_Code() const;
    // The boot update's staging area (base + 64 .. base + boot length - 1)
    // shares bytes with the code of the loaded file (code start .. code end - 1):
    // staging it overwrites that code in the device.
    bool Boot_Staging_Overlaps_Code() const;

    // Called after each receive tick: a file opened for one device is not
    // loaded into another selected since; its buttons grey, and the log says why.
    void Watch_Selection();

private:
    // What a run uploads: the file as it was read.
    struct Upload_Copy {
        std::array<int16_t, PARAM_SIZE> Param{};
        std::array<uint8_t, MEM_SIZE> Mem{};
        std::array<int16_t, HEADER_SIZE> Header{};
        int32_t CodeStart = 0, CodeEnd = 0, BootLength = 0;
    };
    // The firmware file as opened, kept apart from the edit copies (Write All,
    // Compare, a configuration file and a selection fill those with the
    // device's bytes), and the device it was checked against.
    struct Opened_File {
        Upload_Copy Code;
        std::string Name;
        uint32_t Address = 0;
        uint8_t Kind = 0;
        std::string Ident;
        std::string Device;  // its node's text in the tree
    };
    std::unique_ptr<Opened_File> opened_;
    // The code and boot checks read the open file (or, while none is open, the
    // edit copies the last file operation left).
    const std::array<uint8_t, MEM_SIZE>& File_Mem() const;
    int32_t File_CodeStart() const;
    int32_t File_CodeEnd() const;
    int32_t File_BootLength() const;
    // Keeps the file just read from the edit copies, for the device selected now.
    void Keep_Opened_File(const std::string& name);
    // Notes the device selected now as the one the open file is checked for.
    void Check_File_For_Selected();
    // "Load" or "Boot Update" is refused, and said, when no file is open, the
    // bus is closed, no device is identified or another device is selected.
    bool Refused_For_Device(const std::string& what);
    // Greys both buttons, saying why on top of the log.
    void Grey_Buttons(const std::string& why);
    bool Selected_Is_Files_Device(bool& identified) const;
    void Take_Upload_Copy();
    // True (and said) when a run is going: `what` is not done.
    bool Refused_During_Run(const std::string& what);
    void Start_Run(int state);
    const Upload_Copy& Copy();
    std::unique_ptr<Upload_Copy> copy_;
    bool queueFailed_ = false;  // a write of the run could not be queued
    bool succeeded_ = false;    // the run reached its end without an error (the bar stays full)
    bool stepping_ = false;
    uint64_t progressSeen_ = 0;
    uint64_t pollingSeen_ = 0;  // the program's polling answered, as last seen by a transfer's wait

    void Log(const std::string& line) { W.Log_On_Top(line); }
    // A run that ended without success says so outside its log too: the error
    // log names the cause (the run's first failure line), the toolbox status
    // says it failed.
    void Say_Failed();
    // A run that ended well says so in the toolbox status too.
    void Say_Done();
    // "X   Firmware upgrade aborted: <why>." or "X   Boot update aborted: <why>.".
    std::string Aborted_Line(const std::string& why) const;
    void Log_Blank() { W.WStatus.Text = "\r\n" + std::string(W.WStatus.Text); }
    // The last lines of a run that failed: for a firmware run, that the device
    // may stay in its boot loader; then that the run failed.
    void Log_Failed();
    bool bootRun_ = false;  // the run is a boot update
    // The run's verified code went in and the device was reset out of its boot
    // loader: a failure after that (bytes the device holds otherwise) leaves it
    // running that code.
    bool resetOutOfBoot_ = false;
    // The boot swap has left (the device may now stay in its boot loader), and
    // the device was found in its boot loader after it (said by its own line).
    bool swapped_ = false;
    bool cameUpInBoot_ = false;
    // After the swap: when the reset left, whether the device has been asked
    // yet, the answer count then, when it was last asked.
    uint32_t resetLeftMs_ = 0;
    // The reset after the swap was given up unanswered by the adapter: the
    // device is asked whether it runs its code all the same.
    bool resetUnsure_ = false;
    bool modeAsked_ = false;
    uint64_t modeAnswers_ = 0;
    uint32_t probeMs_ = 0;
    // The first request of the wait for the device's word (a question, or the
    // program's own polling): until it left the adapter, the device's silence
    // is not its own.
    uint64_t askedSeq_ = 0;
    // The first answer after the reset that carried the boot-mode bit: heard, and when.
    bool bootHeard_ = false;
    uint32_t bootHeardMs_ = 0;
    // Waits for the device's word on its mode after the swap and reset, or
    // after the upgrade's final reset whose fate is unknown.
    void Check_Runs_Its_Code();
    void End_Of_Upgrade();
    // After "SWAPBOOT" whose fate is unknown: asks the device its boot version.
    void Ask_Boot_Version();
    uint32_t swapAskedMs_ = 0;
    void Swapped_Reset();
    // "Upgrade" or "Boot update", as its failure lines name it.
    std::string Run_Name() const { return bootRun_ ? "Boot update" : "Upgrade"; }
    void Enter(int state);
    void Pause_Then(int state);
    bool Pausing();
    bool pausing_ = false;
    uint32_t pauseUntilMs_ = 0;
    bool Waited_Too_Long(const std::string& line, bool transfer);
    bool Queue_Failed();  // logs and finishes the run when a write could not be queued
    void Reset_Progress();
    int waitTicks_ = 0;   // ticks spent in the current state
    uint32_t waitSinceMs_ = 0;  // when they began to be counted
    // The run's own request its state waits on (the checksum question, the
    // final reset, "SWAPBOOT"), numbered as the send ring numbers it: a wait for
    // its answer counts from when it has left.
    uint64_t requestSeq_ = 0;
    bool Queue_Request(bool queued);
    // A request of the run that the adapter would not carry for the stall limit
    // ends it, naming the adapter.
    bool Request_Stalled();
    // Ends the run stalled for `reason`: its log, the error log (brought to the
    // front) and the status say so, with what was not written.
    void Stop_Stalled(const std::string& reason);
    // The request the wait for the boot loader waits on (the boot probe, or the
    // reset of a device that enters it so), once queued.
    void Boot_Request(bool queued);
    bool bootRequestQueued_ = false;
    // The wait for the boot loader, counted as Waited_Too_Long counts; at its
    // end, a request that never left the adapter names the adapter.
    bool Boot_Wait_Too_Long();
    // The adapter answers nothing now (the port's word: its questions
    // unanswered beyond its reply time): the device's silence, or its last
    // word before, says nothing of what it does since.
    bool Adapter_Silent_Now() const;
    // The device answered within two of its probes: its word is fresh.
    bool Heard_Lately() const;
    // What keeps the device's answers away now, where it has not been heard
    // for two of its probes: the adapter silent, refusing frames or answering
    // later than it is waited for ("no answer from the CAN adapter ..."); empty
    // otherwise.
    std::string Adapter_Trouble_Now() const;
    // Said beside an end that rests on the device's last word (or its
    // silence): what the adapter does now; empty while it carries.
    std::string Adapter_Trouble_Note() const;
    int waitState_ = -1;  // the state they were counted in
    uint32_t checksumAskedMs_ = 0;  // when the checksum question was first asked
};

}  // namespace vrx
