#pragma once

// The re-analysis records live with the analysis code that makes and moves
// them; the media library names them MediaLibrary::ReanalysisDecode and
// MediaLibrary::RecomputedAnalysis.
#include "analysis/ReanalysisDecode.h"
