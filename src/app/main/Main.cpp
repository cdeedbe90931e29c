/*
 * Gives the program its entry point, which runs TarveloApplication under JUCE.
 */
#include "app/shell/TarveloApplication.h"

START_JUCE_APPLICATION (tarvelo::TarveloApplication)
