// The seeded fault explorer over a fixed set of seeds, in chunks that run side
// by side: each seed a fresh program on a CANUSB adapter line with the seed's
// faults, doing the seed's piece of work (Read All, Write All of edited
// values typed, after a Read All or from a configuration file, an upgrade, its
// window or the bus closed midway, a boot update, resets, device clicks on one
// box or between two, the bus closed during a Read All or a Write All, the bus
// opened). Any range of seeds: scripts/explore.sh
// COUNT FIRST.
// And the explorer catches what it looks for: faults planted in the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Explorer.h"
#include "link/CanusbAscii.h"

namespace vrx::testing::explore {
namespace {

constexpr uint64_t CHUNK = 50;  // seeds a case
#if defined(__SANITIZE_ADDRESS__)
// The sanitizers make a run about ten times slower: half the seeds there.
constexpr uint64_t CHUNKS = 8;
#else
constexpr uint64_t CHUNKS = 16;
#endif

// Seeds that the program still fails: each stays here, with what it finds,
// until its fault is mended, then joins the found ones (scripts/explore.sh 1
// SEED tells what goes wrong).
const std::vector<uint64_t> STILL_FAILING = {
    // A boot update on a line 0.75 s late with 30 % refusals for good and the
    // swap held as it came ran 39 minutes; after a hang at its end a frame
    // was said carried that never reached the bus.
    731062866,
    // The bus opened, the adapter hung for good under marker-shaped noise
    // after a line 3 s late: only the device's identification time-out said.
    731087163,
    // Resets, the reset held as it came, the device's answers lost 10-48 s
    // among stray replies: the device not identified again for the next click.
    731095230,
    // A boot update on a line breaking 14 % of its CRs, the device's answers
    // lost 5-20 s: the stop blames the device's silence while it answered.
    731097117,
    // A Write All across a hang of 28 s (its first second with the channel
    // closed), nothing else on the line: the stop names noise, not the hang
    // (since replies held through a hang no longer measure lateness).
    741012945,
    // The bus opened on a line malforming 8 % of its frame lines: one taken
    // for the device's error word ("Unknow error code.").
    751015143,
};

bool Still_Failing(uint64_t seed) {
    return std::find(std::begin(STILL_FAILING), std::end(STILL_FAILING), seed) != std::end(STILL_FAILING);
}

class Explorer : public ::testing::TestWithParam<uint64_t> {};

TEST_P(Explorer, EveryRunEndsRightAndTheLinkGoesOn) {
    const uint64_t first = 1 + GetParam() * CHUNK;
    for (uint64_t seed = first; seed < first + CHUNK; ++seed) {
        if (Still_Failing(seed)) continue;
        SeedRun run(seed);
        const std::string report = run.go();
        EXPECT_TRUE(report.empty()) << report << "replay: scripts/explore.sh 1 " << seed;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, Explorer, ::testing::Range<uint64_t>(0, CHUNKS),
                         [](const ::testing::TestParamInfo<uint64_t>& i) {
                             const uint64_t first = 1 + i.param * CHUNK;
                             return "From" + std::to_string(first) + "To" + std::to_string(first + CHUNK - 1);
                         });

// Seeds beyond the set that once found a fault, each run again: the set-up
// under noise that never goes quiet (the wait for the markers' last replies
// held the program for ever), a pull within the millisecond of a set-up.
constexpr uint64_t FOUND[] = {5580, 7369, 17121, 18425, 26474, 38686, 41243, 55131, 61624, 63602, 71351, 91106,
                              // The bus opened again after it was closed during a Read All: the
                              // toolbox took the identification before the answer with the kind
                              // byte came, the kind from the blank image, and Read All read nothing.
                              5292, 19569, 29367, 37038, 53798, 71535,
                              // the same at the bus opening (its Read All started on no page)
                              1296, 8545, 16460, 21968, 22730, 22732, 23244, 47100, 47975, 49826, 51918, 55364,
                              61358, 65407, 66107, 67648, 86403, 86770,
                              // the bus opened again after a selection's set-up failed, its device
                              // never selected by itself
                              7253, 9045, 9959, 12356, 12833, 16007, 18194, 29077, 38025, 41847, 44590, 46329,
                              53864, 78837, 80012, 85346,
                              // resets on a line slower than the keep-alive's tick (a poll queued
                              // behind the one out, for good)
                              51121,
                              // an adapter hung after the boot swap, its silence said as the device's
                              20963, 23924, 23980, 24882, 30065, 94569,
                              // a hung adapter said late on noise that ends like a marker's reply
                              9471, 17499, 20329, 40867, 62037, 69688, 80855, 85322,
                              // a Write All under refusals and a slow line, longer than the bound
                              // allowed; a keep-alive held after a stopped Read All
                              52176, 74125, 97800,
                              // the adapter's set-up at a click or at the bus opening, the adapter answering
                              5740, 5985, 7087, 12126, 15525, 20315, 21268, 21456, 22858, 40558, 41610, 42709, 44443,
                              44593, 45258, 46249, 48695, 54627, 55658, 56069, 60755, 75515, 78672, 79078, 79669,
                              85044, 89210, 96113, 97967, 41061,
                              // "SWAPBOOT" written again on a stray reply; boot updates and upgrades
                              // slowed by the adapter's refusals past a bound that did not count them
                              58618, 29398, 43049, 57986, 87949,
                              // an adapter hung at the swap, said as "no answer from the adapter";
                              // every marker reply of a set-up's first round lost; an upgrade on
                              // replies 3 s late, said so, past a bound that did not count it
                              4454, 65392, 66626, 57027, 89272,
                              // an upgrade under damaged replies and long runs of refusals: a
                              // marker's reply with a byte damaged taken for lost (the time-out
                              // each time, and 4 s without a marker when two came so in a row)
                              3001608,
                              // an upgrade under lost markers' replies and refusals, past a bound
                              // that counted a refusal's round trip as on a clean line
                              3019832,
                              // a boot update and a Read All under long refusal runs among
                              // damaged lines: past the bound until damaged marker replies
                              // kept the port in step
                              4024793, 4076866,
                              // a boot update under noise that ends like a marker's reply, its adapter
                              // hung: the clean reply of a marker answered so first was taken for a
                              // newer marker's, and a frame written into the hang counted carried
                              2006739, 3031706, 4068970,
                              // device clicks under dense run-into noise, late replies: the device's
                              // first answers selected it again (a second set-up, what came thrown
                              // away), and its identification bytes lost were asked again only once
                              // the whole Read All of the selection had ended
                              22638, 2073030,
                              // a click's set-up: the markers' replies lost in every asking while
                              // noise lines came (the answers beside them never taken); a damaged
                              // marker reply read twice alike, taken for a second reply
                              2085223, 3055849,
                              // device clicks and the bus opening under replies 600 to 800 ms late and
                              // stray replies: a set-up time too short to ask again, and a failure
                              // that did not name the stray replies as noise
                              7001516, 52463, 56236,
                              // device clicks and the bus opening under dense damage, lost marker
                              // replies or run-into noise with replies 800 ms late: the set-up
                              // failed while the adapter answered
                              4027651, 4079609, 4084125, 4096589, 5019716};

// The same, for seeds that found their fault as seeds now run (the stray replies paired
// with lost or refused ones: a stray reply standing in for a frame's reply
// the line lost (or for a refusal) read as a window in step, and a frame the
// adapter carried taken for refused, or a reset sent twice, after the line
// had shown it adds replies; a recovery that began while replies sent late
// under a delay were still coming.
constexpr uint64_t FOUND_WITH_PAIRS[] = {
    1272, 58618, 90190, 90746, 90887, 91480, 91820, 91986, 4001286, 4001780,
    // the device's answers all lost on the line, then the adapter hung for good:
    // the device blamed, not the hang (frames that left before it went silent
    // spoke for the silence after); a hang's held replies said late
    400301, 401496, 401124, 4001219, 10549327, 10549399, 10549412, 10549553, 20000375,
    // the device's answers all lost at the bus opening: the bound taken once,
    // before the fault began
    10548214, 20001108,
    // the device's answers lost among dense noise (or refusals among noise):
    // the adapter said silent while it answered its markers, or the device
    // blamed while the adapter refused
    31471, 31581, 4076866, 10002107, 20000540, 20001943, 20004987, 30002718, 40000106, 40003134,
    // a frame given up "not sent" after a refusal that was a stray reply standing in for its own
    40002376,
    // an adapter back from a hang with its channel closed, its refusals unnamed
    7000567, 7000891, 31000364, 31000977,
    // a device silent beyond the stall limit on a noisy line said as the adapter's silence;
    // an adapter hung for good after the device's answers were lost, said as the device's silence
    24389568,
    // a Write All on replies 1.9 s late among refusal runs: the adapter said
    // silent, then the device, while the adapter refused
    74125,
    // a cell the device holds otherwise, its answers coming before the adapter's
    // reply to the frame sent once more: sent again for ever, then the device blamed
    500000968, 500001042,
    // two power boxes, the work ended (or the bus opened again) with the other
    // one selected: the last Read All read it, and was held against the first
    500001524, 500004867, 500005880, 500006787, 500010429,
    // an upgrade's final reset refused, a stray carried reply in place of its
    // own (given up unsure), then the device's answers lost among noise lines:
    // the device could not be asked, said as the adapter's silence
    73522167,
    // an adapter back from a hang with its channel closed, its refusals made unsure by
    // stray replies or bell noise: the device blamed on a frame that left before the
    // hang, or on a refused frame taken for one that left as it was reported with
    // the window given up behind it
    198, 7001737,
    // refusal runs among 400 lines a second of noise made like a marker's reply, replies
    // up to 1.7 s late: every window closed by such a line before its refusals came, the
    // refusals that came after counted nowhere, and the stop blamed the device's silence
    2836733,
    // frames and markers written into a 30 s hang, answered in order when it ended: a
    // marker taken for lost during the silence had its reply taken for a newer marker's
    // of its kind, and a refusal counted for a frame the adapter carried
    50000461,
    // a marker answered by a line of noise made like its reply (or made like the
    // reply of a lone marker written after it), taken for lost within the reply
    // time last measured while the line had turned slower (or the adapter held it
    // in a hang): its clean reply, come later, was taken for a newer marker's of
    // its kind, a window one reply off, a frame said carried or refused wrongly
    950087133, 950033858, 950011925, 4672438,
    // an upgrade's write of the code checksum cell whose frame sent once more was
    // refused unsure: the device announcing itself taken for its word on that cell
    500000314, 500006254, 500006816,
    // a set-up under a flood of binary bytes with a CR or BEL in every round
    // trip: its failure, noise on the line, taken for one while the adapter answered
    500006424, 500011444,
    // a boot update's reset given up in a hang, the device's answers then lost on
    // the line, the adapter hung for good before the wait for its word ended: the
    // last question held unacknowledged, the end blamed the device
    500003619,
    // an upgrade's checksum cell whose write was refused unsure among stray replies:
    // the device announcing itself taken for its word on that cell
    47721939, 58832678, 731000101, 845001197,
    // an adapter back from a hang with its channel closed among noise: the device blamed
    58830927, 701146098,
    // refusal runs among marker-shaped noise (for good, through a boot update): the
    // device, or the adapter's silence, blamed while the adapter refused
    701144554, 701146113,
    // an adapter back from a hang with its channel closed, the stop blaming the
    // device: refusals unsure each (stray replies lately) yet running for one
    // frame; no frame of the run known to have left since its last progress
    // (given up on time-outs, or on noise made like a marker's reply); one
    // sure refusal the adapter's last word; a hang's late replies said late
    500003777, 500006040, 500008991, 500010783, 500010998, 500009819, 731001743,
    // the same among bell noise, stray replies, late replies or lost marker replies
    // (the adapter back closed, or refusal runs): the device blamed, or the adapter
    // said silent while it refused; between two power boxes, the box written
    // read back after the faults
    500009362, 47718893, 500002205, 701145106, 500003737, 1131163567, 1131163494, 1131164026,
    // the device silent on a line whose replies come later than the port waits
    // (with noise now and then): frames given up on time-outs said as the
    // adapter's silence, the lateness forgotten between two sendings 8 s apart
    620000390, 620000510, 620001118, 620001809, 620001966, 620002415, 620002554, 620002965,
    620003012, 620003221, 620003230, 620003732, 620003819, 620004573, 620004825, 620005982,
    // an adapter pulled and plugged back between two looks of the program: the tty it
    // held went on as if nothing happened (the adapter back powered down, refusing
    // every frame after the faults) where a real one is gone until opened again
    700052207, 700087792, 860003851,
    // a boot swap the hung adapter held through the work and carried after it: the
    // swap's faults drawn then put back the hang for good the recovery had ended
    700030904, 700051114,
    // the bus closed where the Read All clicked had not started (the device timed out
    // under the faults, Read All disabled): a stop looked for where nothing ran
    700010816,
    // resets under the device's answers all lost for longer than the work's bound:
    // its identification awaited before the first click within a bound that left
    // that silence out
    700002360, 700015966,
    // three resets clicked on an adapter hung for good: each held until the stall
    // limit said it not sent, within a bound of one stall for them all
    700002148,
    // an upgrade's or boot update's end resting on the device's last word (or silence)
    // after a reset or boot swap given up unsure, or on the wait for the boot loader,
    // while the adapter had gone silent, closed (refusing every frame) or late for
    // good since: the adapter never named
    620000176, 700027919, 700021049, 700076176, 700076263, 700046778, 700076057,
    // (the explorer's own:) an adapter back closed from a hang across the bus opening or a
    // device click, whose set-up then opened the channel, taken for one closed for good; a
    // hang for good begun less than a port's time to tell it before a stop, taken for the
    // stall's cause
    700004726, 700021701, 700030485, 700051398, 700012916, 700032130, 700061197, 700062037,
    700062627, 700037856, 700071263, 700089977,
    // a reset clicked while the device's answers were lost, queued behind the
    // keep-alive: dropped unsaid by the selection the identification's time-out led to
    700037565,
    // lone markers the adapter's full buffer never took, taken for lost: the
    // replies to newer markers of their kinds taken for theirs, "the adapter
    // answers N ms late" said of a line on time
    700065330, 700011439,
    // the bound: resets on a line failing for good (hung, or back with its
    // channel closed), each click's reset stalling in turn behind the keep-alive
    // held; a Write All on a slow line losing a third of the device's answers;
    // a boot update's last new request confirmed through a run of refusals
    700037733, 700096333, 700070883, 700096397,
    // the device silent under noise (run-into noise, floods of binary bytes, bell noise, noise
    // lines, noise made like a marker's reply, broken CRs), the adapter answering all along:
    // its markers' replies damaged or drowned a few in a row, or the boot probe's replies
    // unsure, said as the adapter's silence; a set-up whose time ran out among stray
    // replies while the answer to "O" was on its way, said "no answer from the adapter"
    700008699, 700009922, 700064945, 700092607, 700086849, 700019178, 700058028, 700073491, 700002150,
    700014713, 700099171, 58830184, 712677419, 1131163202, 620002302, 620005489, 620002107, 620004883,
    620001510,
    // a device click reopening the adapter: the frame lines' form forgotten, the first
    // line read after it, its length digit changed by noise, taken for a stamped frame
    // of six bytes and so for the device's error word ("Unknow error code.")
    700055125, 700075345, 700089559,
    // the device's answer to a copy damaged on the line (checksum wrong): the next copy
    // waited the reply time learnt behind a long read's answers, 1.5 to 3.5 s
    700014722, 700086025, 700099229, 700059934,
    // replies 2 to 3 s late among noise made like markers' replies: a marker answered
    // by such a line forgotten within the longest time-out, its late clean reply taken
    // for a newer marker's of its kind, and every window after it one reply off
    700020258, 700067365, 850000294,
    // the device silent on a line whose replies come 2.4 to 3.7 s late (among noise made
    // like markers' replies, stray replies, a held frame or refusals): frames given up on
    // time-outs said as the adapter's silence, its late replies since the last progress
    // counted nowhere (an upgrade's boot probe too), a few stray bytes taken for a busy
    // line that hid its lateness; an adapter turned late just before the stop blamed for
    // a stall the device's silence made
    700016526, 700036263, 700041981, 700055749, 700064202, 700066096, 700093921,
    700064416, 700088961, 700051864, 700078818, 700038440, 700055993, 810001180,
    // replies turning 3 to 6 s late (more than a marker is kept), the adapter
    // refusing some frames, or hung among stray replies: a marker taken for lost
    // while the bus's frames kept coming, its late reply taken for a newer
    // marker's of its kind, and each window after it one reply off (the keep-alive
    // read said carried or refused against what the adapter did; one said
    // refused, 4.5 s late under run-into noise, once left failing)
    950053055, 950045493, 950014881, 950095003, 700098016,
    // a write lost to a pulled adapter left out of the line's record, the writes
    // after it matched to the wrong ones: frames said carried "never written"
    950065011,
    // (once left failing, each with what it found; passing since the mends of the
    // adapter's blame on late and noisy lines, hangs named, damaged answers and recoveries:)
    // A Read All under damaged replies and answers (1 %), lost frame replies and
    // the device's answers lost: a damaged answer not asked again within 1.7 s.
    830002705,
    // A Write All and an upgrade stopped "no answer from the CAN adapter" while it answered.
    39235772, 39235891,
    // Between two boxes, a damaged answer not asked again within 1.95 s.
    39237453,
    // Resets: after the faults, the reset "Not sent" as answering 32 s late.
    39237576,
    // An adapter back from a hang with its channel closed, among noise lines,
    // marker-shaped noise or stray replies, the device's answers lost: the stop
    // blames the device's silence (a boot update, the bus opening, an upgrade).
    860001867, 860002493,
    // The adapter hung for good at an upgrade's final reset held as it came:
    // "Not sure the device got the reset", the hang never named.
    860001381,
    // A Write All between two boxes under a flood, bell noise and replies 2.2 s
    // late, the device's answers lost: the adapter said silent while it answered.
    860001925,
    // After a boot swap under broken CRs and damaged replies, replies late and the
    // device's answers lost: "no answer from the CAN adapter" while it answered.
    119284617,
    // An upgrade's boot probe under noise lines, a held reset and the device's
    // answers lost: the stop says the adapter's silence while it answered.
    119285608,
    // The adapter hung for good among noise lines after the firmware window was
    // closed mid-upgrade ("No"): "Not sure the device got the reset", the hang never named.
    820002008,
    // A boot update between hangs and replies 2 s late: the Read All after the
    // faults ended did not end within 45 s.
    820000831,
    // The adapter pulled and plugged back after a boot update: the Read All after
    // the faults ended stopped "kept refusing frames".
    900112071,
    // The device silent, the adapter's replies late under noise made like
    // markers' replies: the real replies taken for noise, the stop blames the
    // adapter's silence (a hang under such noise is said so too: the port cannot tell).
    700000768, 700098879,
    // The device's answers lost, then the adapter hung (or came back from a hang
    // with its channel closed) 5 to 8 s before the stop: a silence no longer than
    // a late line's, the device blamed; the explorer took any hang from 5 s before
    // the stop for its cause, though the line's own delays run to 6 s.
    950044808, 950028129, 950048396, 950083232, 950083474, 950098545, 444073229, 444077130,
    // the same over an upgrade on a late line, and a reset among stray replies
    950091913, 950012881, 950038485,
    // a click on a greyed Read All (the device's answers lost before it) taken
    // for a run, judged done once the device's time-out selected it again; a
    // set-up stopped at teardown while it closed the adapter opened it again
    // and spun on a clock that no longer moved
    555006019, 555029748,
    // the bus opened among stray replies, the answers to "S8" lost: a stray BEL
    // in their place twice taken for the adapter's refusal
    555001720,
    // a reset given up unsure, then the device selected again by itself before the
    // reset was said: the ring emptied, its fate never said
    950080047,
    // replies about 4 s late, beyond the wait for a marker's reply, and a hang: a reset
    // counted carried on an older marker's late reply, refused when the adapter came
    // back with its channel closed, nothing said
    700064885,
    // The adapter's replies turned 1.5 to 3 s late in the last seconds of a stall the
    // device's silence or noise made (a boot update, a Write All, an upgrade's closing
    // note after the firmware window closed, "No"): said silent before they could come.
    950057458, 950075039, 950024258, 950032563,
    // A set-up's second round of "V" and "N" replies all lost: never asked again, the
    // open failed "no answer from the adapter to N" while the adapter answered.
    950011159,
    // A boot update, the device's answers lost among noise while the adapter's full
    // buffer held up writes: the upgrade's timer ticked late and its stall limit,
    // counted in ticks, stopped the run 36 s after the last answer.
    950008016,
    // A Write All clicked as the device timed out under noise already on the line and
    // its answers lost: the button greyed took no click, and was judged done.
    444080420,
    // The same between two devices (the Write All greyed, judged done, the device
    // holding its old values); a Read All or Write All greyed by an adapter pulled
    // out just before the click, its status "CAN adapter lost" not taken for a why.
    777032552, 777010002, 777027696,
    // An upgrade's "Load" clicked as the device timed out under the faults: refused
    // at once, said on top of its log ("not identified now"), and judged as an
    // upgrade done with the code never written.
    888035151,
    // An upgrade: the identification read while it owned the ring, one answer
    // damaged, held to the resend rule of a Read All.
    950023365,
    // A boot update through refusal runs up to 122 long and broken CRs for good: the
    // last new requests confirmed 16.5 s after they reached the device (their copies'
    // windows given up unsure, one refusal run after another), the next new request 27 s
    // after that; progress counted from new requests alone flagged a gap the program's
    // stall limit (from the last confirmation) rightly did not stop.
    700050768,
    // A boot update (or its device's answers lost) as the adapter hangs for good
    // less than 9 s before the stop: a silence no longer than the line's latest
    // replies, the device blamed (the hang counted from 5 s before)
    850003833, 820003537,
    // An upgrade on a line 1.5 s late with refusals, the device clicked before its
    // load: the program's re-reads of 263 settings cells went ahead of the run's
    // own writes, one a round trip, and the run stopped after 30 s blaming the
    // device's silence while the device answered every read.
    777044079,
    // The bus opening: stray replies among markers' replies lost, each lost one
    // kept as held (the channel closed, no bus frame to say otherwise) and taking
    // a later asking's own marker's reply: "no answer to S8" while it answered.
    // And replies turned 3 to 5.8 s late as the bit rate was asked: said silent,
    // its answer coming just after the set-up time (now said late).
    777032278, 777012754,
    // The bus opening on a line 848 ms late, 30 % of the markers' replies lost:
    // two rounds of markers asked again and the bit rate's marker's reply lost
    // spent a set-up time sized for a fast line's askings again, and "O" was cut
    // off with its answer still on its way.
    777083473,
    // An upgrade on a line 2.5 s late, the device's answers lost, the adapter
    // hung for good 14 s before the stop: lone markers went only when the
    // program sent again, two into the hang, so the port never took the
    // adapter for silent; the stop blamed damaged answers (and, with a third
    // marker, said the adapter late rather than hung).
    444097318,
    // A Write All and a Read All on lines 2.7 to 3.25 s late under run-into
    // noise, the device's answers lost: with lone markers going at once on
    // every time-out, the adapter was said silent beyond its lateness though
    // its damaged replies kept coming.
    444092002, 444095953,
    // An upgrade on a line 3.1 s late, the device's answers lost: one
    // marker's reply lost, the stop came before the lone markers written
    // after it could be answered, and the adapter was said silent though it
    // had answered all along.
    888097929,
    // A device clicked after a Write All, its answers lost under noise for
    // 40 s: its identification read, held with a copy left and nothing
    // answered, kept the time-out unsaid for 30 s, then was dropped unsaid
    // (now the time-out is said at once, the read still held)
    731039440,
    // (the explorer's own:) the same, the time-out said and the device's
    // identification asked on outside any transfer, the status saying it
    // timed out all along, taken for a stall with nothing said
    731063792, 731095310,
    // (the explorer's own:) a Read All clicked just after the adapter was pulled,
    // greyed with the status "CAN adapter lost", taken for a click greyed with
    // no why
    444080120,
    // An adapter back from a hang with its channel closed, its refusals never
    // sure (noise made like a marker's reply, stray replies, corrupted lines):
    // frames given up unsure until the stop blamed the device's silence or its
    // boot loader (a Write All, a Read All, an upgrade, one whose final reset
    // was given up unsure before); the channel is now checked with "F" and
    // opened again
    700003136, 444027939, 444077386, 860002564, 183438370, 555023755,
    // A Write All among stray replies (BELs among them) and noise lines, the
    // device's answers lost: a stray BEL beside noise, the status lost, was
    // taken twice for the closed channel's answer; "O" went to the open
    // channel and the stop said the adapter kept refusing frames
    888090577,
    // A Read All under refusals and stray replies with write stalls: the
    // channel's "F" stalled, its marker was left waiting, and a refusal kept
    // for it held every frame behind it for good (after the stop, the program
    // stayed busy with a request it could never send)
    888067887,
    // The reboot question answered after a Write All between two boxes, on a
    // line adding stray replies: the adapter set up again for the device
    // clicked forgot them, and the reset's reply lost with a stray BEL in its
    // place was taken for a sure refusal: the reset went again and reset the
    // device twice
    515003083,
    // A device click under a flood of random bytes, "O"'s marker's reply lost:
    // every status asked to make "O" sure came with the flood run into its
    // front, the set-up failed saying the adapter did not answer "O" (the
    // channel open, its status read each time)
    515035221,
    // A Write All on a line breaking a fifth of its lines' CRs: a frame line
    // split into a piece like a status reply was taken for the status
    // marker's reply, 10.9 s late, and the stop said the adapter answers late
    444083824,
    // An upgrade waiting for the code checksum, the device's answers lost and
    // every reply of the adapter left unsure by noise lines: the last question
    // asked again never left (the identification read ahead of it sent again
    // and again), and the run waited 35 s saying nothing, past its stall limit
    888008180,
    // (the explorer's own:) a Read All whose damaged answer's copy waited for the
    // port to regain step, two markers' replies lost in a row (a lone marker's
    // among them): held to the resend gap of a line in step
    888068453,
    // An adapter back from a hang with its channel closed, the device's answers
    // lost: among 400 lines a second made like the markers' replies and stray
    // replies, each "F" got its BEL beside them and none was taken for the
    // closed channel's answer; on a line 0.8 s late, the check made in the hang
    // heard nothing yet waited twice as long for the next, and the requests
    // going 5.5 s apart, each refused, never made a run. The stop blamed the
    // device's silence, the channel never opened again.
    515005792, 888050181,
    // An upgrade whose final reset was given up unsure, its replies turned 3 s
    // late (up to 5.6 s): the end said the device stays in its boot loader and
    // "Now no answer from the CAN adapter" before the late replies came
    717008323,
    // A boot update's wait for the device's word after its reset, the device's
    // answers lost, then the adapter's replies 1 s late: its last question still
    // held at the wait's end, the stop said "no answer from the CAN adapter"
    717008572,
    // A Read All on a line 1.9 s late whose device answered a read with an
    // error: the read, its fate unknown, went again while the error was on its
    // way, and the copy the adapter still held was written after the error had
    // stopped the run (the device got it 6 s after its error)
    718009271,
    // Resets on a line 2.4 to 4.2 s late under marker-shaped noise and
    // refusals: a marker taken for lost once a line made like its reply had
    // answered it, its kind written again, and its clean reply, come behind
    // a refusal of its own window, taken for the newer marker's: a frame the
    // adapter carried was said refused
    717006163,
    // After a flood of 900 KB/s on a line 2.3 s late with markers' replies lost,
    // the device's answers lost too, ended: every marker whose reply never came
    // was kept as one the adapter may hold, each lone marker's reply went to the
    // oldest of them, and the recovery's Read All stopped "no sure reply ...
    // noise" on a clean line
    515047308,
    // A Write All on a line 2.4 s late, the adapter hung for good 26 s before
    // the stop under 400 lines of noise a second: the stop named the noise
    // (and the device's damaged answers), never the adapter's silence
    616011724,
    // A Write All under marker-shaped noise whose replies turned 3 to 4.8 s late
    // 4.3 s before the stop: said silent before its first late reply could come
    888013148,
    // The bus opened again (the adapter pulled and plugged back) on a line 2003 ms
    // late: nothing heard within the first set-up time, the set-up failed
    // "answers 1983 ms late" with the adapter's answers on their way
    722041730,
    // A Read All among stray replies and refusals, a marker's reply lost: a
    // line of noise made like it judged its window with the next read's reply
    // in front, and a stray BEL come before that read's own marker's reply was
    // said its refusal (the adapter had carried it)
    719010999,
    // A Write All with markers' replies lost and bytes damaged, the adapter
    // hung 16.5 s: the first reply it held, sent back with the rest back to
    // back, was taken for how late it answers (14 s), the port kept waiting
    // that long for each lone marker and the stop said the adapter late
    722013853,
    // A Read All on an adapter hung 25 s, refusing frames once back: the
    // replies it held, sent back after the hang, were counted as noise on its
    // line, and the stop said "no sure reply ... noise" on a clean line
    731045263};

TEST(ExplorerRuns, SeedsThatOnceFoundAFaultAmongStrayReplies) {
    for (uint64_t seed : FOUND_WITH_PAIRS) {
        SeedRun run(seed);
        const std::string report = run.go();
        EXPECT_TRUE(report.empty()) << report << "replay: scripts/explore.sh 1 " << seed;
    }
}

TEST(ExplorerRuns, SeedsThatOnceFoundAFault) {
    for (uint64_t seed : FOUND) {
        if (Still_Failing(seed)) continue;
        Options o;
        o.pairs = false;  // each as it ran when it found its fault
        o.variants = false;
        o.receive = 0;
        SeedRun run(seed, o);
        const std::string report = run.go();
        EXPECT_TRUE(report.empty()) << report << "replay: scripts/explore.sh 1 " << seed;
    }
}

// A seed that never ends, also where no step of its run can look (its
// teardown), ends the explorer naming the seed: it never hangs it.
TEST(ExplorerRuns, ASeedPastItsRealTimeEndsTheExplorerNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SeedWatch watch(4242, std::chrono::milliseconds(100));
            // (bounded: a watch that never fires fails the test, never hangs it)
            std::this_thread::sleep_for(std::chrono::seconds(5));
        },
        ::testing::ExitedWithCode(3), "seed 4242 hung");
}

// The same seed gives the same run: the same bytes on the line, whether the
// program receives on arrival at its descriptor or polls.
TEST(ExplorerRuns, TheSameSeedGivesTheSameRun) {
    for (int receive : {1, 0})
        for (uint64_t seed : {13u, 5u, 2u}) {  // Read All, Write All, an upgrade
            SCOPED_TRACE(receive ? "received on arrival" : "receive polled");
            std::string bytes[2];
            uint64_t calls[2] = {};
            for (int i = 0; i < 2; ++i) {
                Options o;
                o.receive = receive;
                SeedRun run(seed, o);
                EXPECT_EQ(run.go(), "") << seed;
                bytes[i] = run.lineBytes();
                calls[i] = run.arrivalCalls();
            }
            EXPECT_GT(bytes[0].size(), 500u) << seed;  // a run that did its work
            EXPECT_EQ(bytes[0], bytes[1]) << seed;
            EXPECT_EQ(calls[0], calls[1]) << seed;
            EXPECT_EQ(calls[0] > 0, receive == 1) << seed;
        }
}

// The power box's reset request as the adapter reads it.
bool Is_Reset_Command(std::string_view cmd) {
    const auto f = canusb_ascii::decodeFrame(cmd);
    return f && f->DLC == 8 && f->Data[0] == 2 && f->ID == 0x10000000u + (7u << 16 | KRM_SERIAL);
}

// A device whose outputs' settings go back to what they held when the work
// began, once it has answered a write of them.
std::shared_ptr<void> Losing_Output_Writes(SerialWorld& s) {
    devsim::SimDevice* krm = s.krm;
    auto held = std::make_shared<std::vector<uint8_t>>();
    for (size_t i = 0; i < devsim::SimDevice::PARAMS; ++i) held->push_back(krm->param(i));
    std::shared_ptr<VirtualBus::Node> tap = s.line->bus().attachNode([krm, held](const TrameCAN& f) {
        if (f.DLC != 8 || f.Data[0] != 1 || f.Data[1] != 0xF0) return;
        const size_t cell = size_t(f.Data[2]) << 8 | f.Data[3];
        if (cell >= 0x90 && cell < 0xC0) krm->setParam(cell, (*held)[cell]);
    });
    return std::shared_ptr<void>(std::make_shared<std::pair<std::shared_ptr<VirtualBus::Node>, decltype(held)>>(tap, held));
}

// Faults planted in the simulated adapter or device, on a clean line: the
// explorer names each.
TEST(ExplorerRuns, CatchesFaultsPlantedInTheSimulator) {
    struct Case {
        const char* name;
        Work work;
        std::function<std::shared_ptr<void>(SerialWorld&)> plant;
        const char* said;  // what the report must say
        Variant variant = Variant::None;
        uint32_t lateMs = 0;  // the schedule: every reply this late, and nothing else
    } cases[] = {
        {"an adapter that carries the reset twice", Work::Resets,
         [](SerialWorld& s) {
             std::shared_ptr<VirtualBus::Node> tap = s.line->bus().attachNode([](const TrameCAN&) {});
             s.line->engine().replyOverride = [tap](std::string_view cmd) -> std::optional<std::string> {
                 if (Is_Reset_Command(cmd)) tap->transmit(*canusb_ascii::decodeFrame(cmd));
                 return std::nullopt;
             };
             return std::shared_ptr<void>(tap);
         },
         "clicks reset the device 2 times"},
        {"an adapter that acknowledges the reset and drops it", Work::Resets,
         [](SerialWorld& s) {
             s.line->engine().replyOverride = [](std::string_view cmd) -> std::optional<std::string> {
                 if (Is_Reset_Command(cmd)) return std::string("Z\r");
                 return std::nullopt;
             };
             return std::shared_ptr<void>();
         },
         "reset the device 0 times, and nothing says why"},
        {"a device that changes a cell of its own as Write All writes", Work::WriteAll,
         [](SerialWorld& s) {
             devsim::SimDevice* krm = s.krm;
             std::shared_ptr<VirtualBus::Node> tap = s.line->bus().attachNode([krm](const TrameCAN& f) {
                 if (f.Data[0] == 1) krm->setParam(0x3FE, uint8_t(krm->param(0x3FE) + 1));
             });
             return std::shared_ptr<void>(tap);
         },
         "Write All changed cells nobody edited: 1022:"},
        {"a device whose boot loader keeps a byte of its own after the swap", Work::BootUpdate,
         [](SerialWorld& s) {
             devsim::SimDevice* krm = s.krm;
             const size_t swaps = krm->swapBootCount();
             std::shared_ptr<VirtualBus::Node> tap = s.line->bus().attachNode([krm, swaps](const TrameCAN&) {
                 if (krm->swapBootCount() > swaps) krm->setMem(100, uint8_t(~krm->mem(100 + 0x7000)));
             });
             return std::shared_ptr<void>(tap);
         },
         "boot update done, but 1 bytes of the boot loader differ on the device"},
        {"an adapter that answers a write it did not carry as carried", Work::WriteAll,
         [](SerialWorld& s) {
             auto writes = std::make_shared<int>(0);
             s.line->engine().replyOverride = [writes](std::string_view cmd) -> std::optional<std::string> {
                 const auto f = canusb_ascii::decodeFrame(cmd);
                 if (f && f->DLC == 8 && f->Data[0] == 1 && ++*writes == 3) return std::string("Z\r");
                 return std::nullopt;
             };
             return std::shared_ptr<void>(writes);
         },
         "carried, but the adapter did not put it on the bus"},
        // The adapter leaves the Read All's requests unanswered while the
        // schedule holds no fault: its silence, named, is excused nowhere.
        {"an adapter silent that the schedule says answered", Work::ReadAll,
         [](SerialWorld& s) {
             s.line->engine().replyOverride = [](std::string_view cmd) -> std::optional<std::string> {
                 const auto f = canusb_ascii::decodeFrame(cmd);
                 if (f && f->DLC == 8 && f->Data[0] == 0 && f->Data[1] == 0xF0 && f->Data[2] >= 1) return std::string();
                 return std::nullopt;
             };
             return std::shared_ptr<void>();
         },
         "answered all along, but a stop blames its silence"},
        // The device never gets the Read All's requests though the adapter
        // says it carried them, and the program's stall limit is put off:
        // nothing is said for longer than the stall limit.
        {"a transfer stuck with nothing said", Work::ReadAll,
         [](SerialWorld& s) {
             s.P().Stall_Limit_Ms = 600000;
             s.line->engine().replyOverride = [](std::string_view cmd) -> std::optional<std::string> {
                 const auto f = canusb_ascii::decodeFrame(cmd);
                 if (f && f->DLC == 8 && f->Data[0] == 0 && f->Data[1] == 0xF0 && f->Data[2] >= 1) return std::string("Z\r");
                 return std::nullopt;
             };
             return std::shared_ptr<void>();
         },
         "no progress for"},
        // A device that loses what was written to its outputs' settings (the
        // bytes it held before come back), after answering each write.
        {"a device that loses several edited values", Work::WriteAll, Losing_Output_Writes,
         "done, but the device does not hold what was asked", Variant::ManyEdits},
        {"a device that loses a configuration file's values", Work::WriteAll, Losing_Output_Writes,
         "done, but the device does not hold what was asked", Variant::ConfigFile},
        // A device that shows an output's inhibition time one higher while the
        // Read All reads it, and holds it as it was once the Write All begins: the
        // Write All writes what was read, a value the device did not hold.
        {"a device read one higher than it holds", Work::WriteAll,
         [](SerialWorld& s) {
             devsim::SimDevice* krm = s.krm;
             auto was = std::make_shared<int>(-1);
             s.line->engine().replyOverride = [krm, was](std::string_view cmd) -> std::optional<std::string> {
                 const auto f = canusb_ascii::decodeFrame(cmd);
                 if (!f || f->DLC != 8 || f->Data[1] != 0xF0) return std::nullopt;
                 const size_t first = size_t(f->Data[2]) << 8 | f->Data[3], count = size_t(f->Data[4]) << 8 | f->Data[5];
                 if (f->Data[0] == 0 && *was < 0 && first <= 0x92 && 0x92 < first + count) {
                     *was = krm->param(0x92);
                     krm->setParam(0x92, uint8_t(*was + 1));
                 } else if (f->Data[0] == 1 && *was >= 0) {
                     krm->setParam(0x92, uint8_t(*was));
                     *was = 1000;
                 }
                 return std::nullopt;
             };
             return std::shared_ptr<void>(was);
         },
         "changed cells nobody edited", Variant::AfterReadAll},
        // The adapter carries each reset to the other power box as well.
        {"an adapter that resets the device never written", Work::DeviceClicks,
         [](SerialWorld& s) {
             std::shared_ptr<VirtualBus::Node> tap = s.line->bus().attachNode([](const TrameCAN&) {});
             s.line->engine().replyOverride = [tap](std::string_view cmd) -> std::optional<std::string> {
                 if (Is_Reset_Command(cmd)) {
                     TrameCAN f = *canusb_ascii::decodeFrame(cmd);
                     f.ID = 0x10000000u + (7u << 16 | 2u);
                     tap->transmit(f);
                 }
                 return std::nullopt;
             };
             return std::shared_ptr<void>(tap);
         },
         "the device never written was reset", Variant::TwoDevices},
        // The adapter answers the upgrade's closing reset as carried and keeps
        // it back: the run says the upgrade done while the device is still in
        // its boot loader, the reset never on the bus.
        {"an adapter that acknowledges the upgrade's closing reset and keeps it back", Work::Upgrade,
         [](SerialWorld& s) {
             s.line->engine().replyOverride = [](std::string_view cmd) -> std::optional<std::string> {
                 if (Is_Reset_Command(cmd)) return std::string("Z\r");
                 return std::nullopt;
             };
             return std::shared_ptr<void>();
         },
         "\"- End of upgrade\" at"},
        // The schedule says every reply 3 s late, but the line is on time and
        // the device silent: the stop names the device's silence, which a
        // line that late never is.
        {"a line on time that the schedule says is late, the device silent", Work::ReadAll,
         [](SerialWorld& s) {
             devsim::LineFault silent{devsim::LineFault::DropFrames};
             silent.fromUs = s.nowMs() * 1000;
             silent.ppm = 1'000'000;
             s.line->setFaults(One_Fault(silent));
             return std::shared_ptr<void>();
         },
         "later than the port waits all through the stall, but a stop blames the device's silence", Variant::None,
         3000},
        // The line damages the last answer of a read of the Read All (beyond
        // the cells read as the device was met), and the
        // adapter refuses every read that asks that cell again for 6 s (the
        // schedule says nothing of either): the cell is not asked again at the
        // resend gap.
        {"a damaged answer whose copies sent again the adapter refuses", Work::ReadAll,
         [](SerialWorld& s) {
             auto damaged = std::make_shared<uint32_t>(0);
             const uint32_t answerId = s.krm->answerId();
             s.line->damageIf = [damaged, answerId](std::string_view line) {
                 const auto f = canusb_ascii::decodeFrame(line);
                 if (*damaged || !f || f->ID != answerId || f->Data[0] != 0 || f->Data[1] != 0xF0 || f->Data[2] < 1 ||
                     f->Data[4] || f->Data[5])
                     return false;
                 *damaged = uint32_t(f->Data[1]) << 16 | uint32_t(f->Data[2]) << 8 | f->Data[3];
                 return true;
             };
             auto firstMs = std::make_shared<uint64_t>(0);
             SerialWorld* w = &s;
             s.line->engine().replyOverride = [damaged, firstMs, w](std::string_view cmd) -> std::optional<std::string> {
                 const auto f = canusb_ascii::decodeFrame(cmd);
                 if (!*damaged || !f || f->DLC != 8 || f->Data[0] != 0 ||
                     (uint32_t(f->Data[1]) << 16 | uint32_t(f->Data[2]) << 8 | f->Data[3]) != *damaged)
                     return std::nullopt;
                 if (!*firstMs) *firstMs = w->nowMs();
                 if (w->nowMs() > *firstMs + 6000) return std::nullopt;
                 return std::string("\a");
             };
             return std::shared_ptr<void>(firstMs);
         },
         "was not asked again within"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o;
        o.clean = true;
        o.work = int(c.work);
        o.plant = c.plant;
        o.variant = int(c.variant);
        o.delayOnlyMs = c.lateMs;
        SeedRun run(1, o);
        const std::string report = run.go();
        EXPECT_NE(report.find(c.said), std::string::npos) << report;
    }
}

}  // namespace
}  // namespace vrx::testing::explore
