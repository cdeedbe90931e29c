#include "app/TarveloApplication.h"

START_JUCE_APPLICATION (tarvelo::TarveloApplication)
