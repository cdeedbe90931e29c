#pragma once

#include "audio/engine/ProcessingConfig.h"

namespace tarvelo
{

// The loudness-normalisation gain in dB of a cue of `lufs` integrated
// loudness and `truePeakDb` true peak under a processing record: 0 when its
// gain stage is off or the loudness was never measured (-119 LUFS or
// lower); else the distance to the target, a boost held below -1.002 dBTP
// of headroom, then kept between the record's largest cut and boost.
float computeNormalisationGainDb (float lufs, float truePeakDb, const ProcessingConfig& config) noexcept;

} // namespace tarvelo
