#include "tools/devsim/Live.h"

namespace vrx::devsim {

void Live_Lambda(SimDevice&, uint64_t, std::vector<TrameCAN>&) {}
void Foreign_Lambda(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
