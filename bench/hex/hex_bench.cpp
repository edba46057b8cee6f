// Reading a 1 MB Intel-HEX firmware file, against srec_cat converting the same
// file to a binary image. The file holds six 64 KB areas of 16-byte data
// records (0x000000 .. 0x05FFFF): the memory area is stored, the five areas
// above it are checked and passed over by our reader; srec_cat reads them all
// and crops to the first 64 KB. A parameter area gives the code range.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "protocol/IntelHex.h"

namespace {

namespace fs = std::filesystem;

// Digit table, indexed by one 4-bit nibble.
const char* HEX = "0123456789ABCDEF";

// Appends the low byte of b as two upper-case hex digits, high nibble first, and adds b to the
// running record checksum.
void Put_Byte(std::string& out, unsigned b, unsigned& sum) {
    out += HEX[(b >> 4) & 0xF];
    out += HEX[b & 0xF];
    sum += b;
}

// Writes one Intel-HEX line: count, 16-bit address, type, data and checksum. For the end record (n
// 0, address 0, type 1) the sum is 1, so the checksum is 0xFF and the line is ":00000001FF".
void Put_Record(std::string& out, unsigned type, unsigned address, const uint8_t* data, unsigned n) {
    unsigned sum = 0;
    out += ':';
    Put_Byte(out, n, sum);
    Put_Byte(out, address >> 8, sum);
    Put_Byte(out, address & 0xFF, sum);
    Put_Byte(out, type, sum);
    for (unsigned i = 0; i < n; ++i) Put_Byte(out, data[i], sum);
    // The checksum byte is not part of its own sum, so it goes to a throwaway accumulator.
    unsigned ignored = 0;
    // The outer mask turns 0x100, from a sum whose low byte is 0, into 0x00.
    Put_Byte(out, (0x100 - (sum & 0xFF)) & 0xFF, ignored);
    out += '\n';
}

std::string Make_File() {
    std::string text;
    text.reserve(1 << 21);
    uint8_t data[16];
    // Each area opens with a type-4 record that sets the upper 16 address bits, so area 2 starts
    // at 0x020000; 4096 data records of 16 bytes then fill its 64 KB.
    for (unsigned area = 0; area < 6; ++area) {
        const uint8_t upper[2] = {uint8_t(area >> 8), uint8_t(area)};
        Put_Record(text, 4, 0, upper, 2);
        for (unsigned a = 0; a < 0x10000; a += 16) {
            // Adding `area` makes each area's bytes differ from the others'.
            for (unsigned i = 0; i < 16; ++i) data[i] = uint8_t((a + i) * 31 + area);
            Put_Record(text, 0, a, data, 16);
        }
    }
    const uint8_t params[4] = {0x01, 0x00, 0xF0, 0x00};  // code 0x0100 .. 0xEFFF
    // The upper address bits 0x00F0 make the next record land at 0xF00010.
    const uint8_t paramArea[2] = {0x00, 0xF0};
    Put_Record(text, 4, 0, paramArea, 2);
    Put_Record(text, 0, 16, params, 4);
    // A type-1 record ends the file.
    Put_Record(text, 1, 0, nullptr, 0);
    return text;
}

struct Fixture {
    fs::path dir;
    std::string hexPath, binPath;
    size_t size = 0;
    Fixture() {
        std::string tmpl = (fs::temp_directory_path() / "vrx_hex_bench_XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place. On failure, dir stays empty, no file is written,
        // and the destructor removes nothing.
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        hexPath = (dir / "firmware.HEX").string();
        binPath = (dir / "firmware.bin").string();
        const std::string text = Make_File();
        size = text.size();
        // Writing to a .tmp name and then renaming means hexPath only appears once it is complete.
        const std::string tmp = hexPath + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary);
            out << text;
        }
        fs::rename(tmp, hexPath);
    }
    ~Fixture() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

Fixture& File() {
    // A function-local static: the file is built on first use, shared by both benchmarks and
    // removed at program exit.
    static Fixture f;
    return f;
}

void BM_LoadHexFile(benchmark::State& state) {
    Fixture& f = File();
    auto img = std::make_unique<vrx::Images>();
    std::string lastMessage;
    // The same FirmwareFile loads into the same image on every iteration.
    vrx::FirmwareFile fw(*img, {}, lastMessage);
    for (auto _ : state) {
        // Opening a new stream each iteration makes every load start at the top of the file.
        std::ifstream in(f.hexPath, std::ios::binary);
        const auto r = fw.Load_Hex_File(in);
        if (r != vrx::FirmwareFile::Load_Result::Loaded) {
            state.SkipWithError(("not loaded: " + lastMessage).c_str());
            break;
        }
        benchmark::DoNotOptimize(img->Mem_Copy.data());
    }
    // Throughput is counted in bytes of the HEX text, not of the image.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
    state.counters["file_bytes"] = double(f.size);
}
BENCHMARK(BM_LoadHexFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SrecCat(benchmark::State& state) {
    Fixture& f = File();
    // Asks the shell whether srec_cat can be found on the PATH.
    if (std::system("command -v srec_cat > /dev/null 2>&1") != 0) {
        state.SkipWithError("srec_cat is not installed");
        return;
    }
    // The paths are single-quoted for the shell. The output is the first 64 KB, with gaps filled
    // with 0xFF.
    const std::string cmd = "srec_cat '" + f.hexPath + "' -Intel -crop 0 0x10000 -fill 0xFF 0 0x10000 -o '" +
                            f.binPath + "' -Binary";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("srec_cat failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}
BENCHMARK(BM_SrecCat)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
