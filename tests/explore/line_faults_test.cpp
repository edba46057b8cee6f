// Named line faults through the user's path, on virtual time.
#include <gtest/gtest.h>

#include "SerialWorld.h"

namespace vrx::testing {
namespace {

TEST(VirtualLine, CleanLineMeetsAndReadsAll) {
    SerialWorld s;
    ASSERT_TRUE(s.meet()) << std::string(s.tb().lblStatus.ToolTipText) << s.errors();
    std::printf("met at %llu ms virtual\n", (unsigned long long)s.nowMs());
    auto [cells, differ] = s.cellsDiffer();
    std::printf("cells %zu differ %zu\n", cells, differ);
    const uint64_t t0 = s.nowMs();
    s.tb().ReadAll_.userClick();
    ASSERT_TRUE(s.until(60000, [&] { return s.readWriteRunning(); }, 1));
    ASSERT_TRUE(s.until(60000, [&] { return s.ready(); }));
    std::printf("Read All took %llu ms virtual\n", (unsigned long long)(s.nowMs() - t0));
    std::tie(cells, differ) = s.cellsDiffer();
    std::printf("cells %zu differ %zu\n", cells, differ);
}

}  // namespace
}  // namespace vrx::testing
