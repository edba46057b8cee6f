#include "tools/devsim/Live.h"

namespace vrx::devsim {

void Live_Battery(SimDevice&, uint64_t, std::vector<TrameCAN>&) {}
void Foreign_Battery(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
