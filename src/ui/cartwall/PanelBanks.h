#pragma once

#include <vector>

namespace tarvelo
{

// The Bank each bank panel shows, from the ones wanted (stored in the Set
// file, or kept from before the Banks changed): each clamped into the Set's
// `bankCount` Banks, and a Bank an earlier panel already shows replaced by
// the lowest Bank no panel shows, so that with Banks enough no two panels
// repeat one. Panels come in order, the first one's choice first (the panels
// in use before the hidden ones). With fewer Banks than panels the last
// panels repeat what is left.
std::vector<int> distinctPanelBanks (const std::vector<int>& wanted, int bankCount);

} // namespace tarvelo
