#include "tools/devsim/Live.h"

namespace vrx::devsim {

void Live_PowerBox(SimDevice&, uint64_t, std::vector<TrameCAN>&) {}
void Foreign_PowerBox(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
