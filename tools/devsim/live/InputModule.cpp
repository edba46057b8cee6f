#include "tools/devsim/Live.h"

namespace vrx::devsim {

void Live_InputModule(SimDevice&, uint64_t, std::vector<TrameCAN>&) {}
void Foreign_InputModule(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
