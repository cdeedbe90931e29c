#pragma once

#include <string>

namespace tarvelo::platform
{

// FFmpeg's libraries (libavutil, libswresample, libavcodec, libavformat) are
// not linked: they and the hundred or so libraries they bring are opened at
// the first call into FFmpeg, so a process that never decodes through it
// (most test processes, a program that plays only WAV, AIFF and FLAC) starts
// without loading them. A process that only resamples loads libavutil and
// libswresample alone; the codecs come with the first decoder or demuxer
// call. FfmpegLibrary.cpp defines every FFmpeg function this
// program calls, each forwarding to the opened library; a function missing
// there fails to link, which is how a new call is noticed.
//
// True once the libraries are open (opening them on the first call); false,
// with the reason in `error` when given, when one could not be opened. Every
// FFmpeg call fails cleanly then: allocations return null, others an error.
bool ffmpegLibrariesAvailable (std::string* error = nullptr);

// The named FFmpeg function from the opened libraries, or null (for the
// forwarders in FfmpegLibrary.cpp).
void* ffmpegSymbolFor (const char* name) noexcept;

} // namespace tarvelo::platform
