#pragma once

#include "audio/engine/MixerVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvelo
{

// The resolved write pointers of a voice's targets for one render call.
// Each points at the call's first frame; null when the target is absent.
// MixerVoice's render sources write every frame through it.
struct VoiceTargetPointers
{
    float* mainLeft = nullptr;
    float* mainRight = nullptr;
    float* cueLeft = nullptr;
    float* cueRight = nullptr;

    VoiceTargetPointers (juce::AudioBuffer<float>& mix, int firstFrame, const VoiceTargets& t) noexcept
    {
        const int channels = mix.getNumChannels();
        auto pointer = [&] (int channel) -> float*
        {
            return channel >= 0 && channel < channels ? mix.getWritePointer (channel, firstFrame) : nullptr;
        };
        mainLeft = pointer (t.mainLeft);
        if (t.mainRight != t.mainLeft)
            mainRight = pointer (t.mainRight);
        cueLeft = pointer (t.cueLeft);
        if (t.cueRight != t.cueLeft)
            cueRight = pointer (t.cueRight);
    }

    // One frame: a left target without its right one takes the mono mix.
    void add (int i, float outL, float outR) const noexcept
    {
        const float mono = (outL + outR) * 0.5f;
        if (mainLeft != nullptr)  mainLeft[i] += (mainRight != nullptr ? outL : mono);
        if (mainRight != nullptr) mainRight[i] += outR;
        if (cueLeft != nullptr)   cueLeft[i] += (cueRight != nullptr ? outL : mono);
        if (cueRight != nullptr)  cueRight[i] += outR;
    }

    // A run of frames at one constant gain, written target by target so each
    // loop vectorises; the per-frame arithmetic matches add().
    void addRun (int first, const float* srcL, const float* srcR, float g, int count) const noexcept
    {
        addPair (mainLeft, mainRight, first, srcL, srcR, g, count);
        addPair (cueLeft, cueRight, first, srcL, srcR, g, count);
    }

private:
    static void addPair (float* l, float* r, int first, const float* srcL, const float* srcR, float g, int count) noexcept
    {
        if (l != nullptr)
        {
            float* dst = l + first;
            if (r != nullptr)
                for (int k = 0; k < count; ++k)
                    dst[k] += srcL[k] * g;
            else
                for (int k = 0; k < count; ++k)
                    dst[k] += (srcL[k] * g + srcR[k] * g) * 0.5f;
        }
        if (r != nullptr)
        {
            float* dst = r + first;
            for (int k = 0; k < count; ++k)
                dst[k] += srcR[k] * g;
        }
    }
};

} // namespace tarvelo
