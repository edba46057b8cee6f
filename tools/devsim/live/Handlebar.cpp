/*
 * The handlebar's hooks do nothing: it sends no live frames and ignores every frame it receives.
 */
#include "tools/devsim/Live.h"

namespace vrx::devsim {

void Live_Handlebar(SimDevice&, uint64_t, std::vector<TrameCAN>&) {}
void Foreign_Handlebar(SimDevice&, const TrameCAN&, std::vector<TrameCAN>&) {}

}  // namespace vrx::devsim
