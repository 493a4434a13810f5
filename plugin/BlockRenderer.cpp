// The block renderer: refreshes every setting of the chain from the parameters and the host rate,
// then runs the first input channel through the chain, at twice the host rate below 65000 Hz.

#include <cmath>

#include "plugin/AmpPlugin.h"

namespace {

constexpr double kOversamplingLimit = 65000.0;
constexpr double kMinus2PiTimes3Hz = -18.84955592153876;
constexpr double kMasterScale = 1.4142;

bool isUsableRate(double rate) { return rate > 0.0 && std::isfinite(rate); }

// The reference path: every sample through the stages' own tick.
void renderPerSample(AmpChain& chain, const float* in, float* out0, float* out1, VstInt32 sampleFrames,
                     std::uint32_t oversampling)
{
    const double factor = oversampling;
    const double gain = chain.masterGain;
    if (oversampling == 2) {
        for (VstInt32 i = 0; i < sampleFrames; ++i) {
            const double x = static_cast<double>(in[i]) * factor;
            const double y = chain.tick(x);
            chain.tick(0.0);
            const float out = static_cast<float>(y * gain);
            out0[i] = out;
            out1[i] = out;
        }
    } else {
        for (VstInt32 i = 0; i < sampleFrames; ++i) {
            const double x = static_cast<double>(in[i]) * factor;
            const float out = static_cast<float>(chain.tick(x) * gain);
            out0[i] = out;
            out1[i] = out;
        }
    }
}

}  // namespace

void AmpPlugin::refreshSettings(double hostRate)
{
    const double values[kNumParams] = {params[kParamDrive],    params[kParamBass],     params[kParamMid],
                                       params[kParamTreble],   params[kParamPowerAmp], params[kParamMaster]};
    // The block engine skips a refresh that would compute what the chain holds already; the
    // per-sample reference recomputes every block.
    if (chain.renderer == AmpRenderer::kBlockEngine && chain.lastRefresh.matches(hostRate, values))
        return;

    const double drive = values[kParamDrive];
    const double bass = values[kParamBass];
    const double mid = values[kParamMid];
    const double treble = values[kParamTreble];
    const double power = values[kParamPowerAmp];
    const double master = values[kParamMaster];

    oversampling = hostRate < kOversamplingLimit ? 2u : 1u;
    const double effectiveRate = oversampling * hostRate;

    chain.preamp->configure((drive * drive) * drive, effectiveRate);
    chain.toneStack->configure(bass, mid, treble, effectiveRate);

    double p;
    if (!(power >= 0))
        p = 0;
    else if (power > 1)
        p = 1;
    else
        p = power;
    chain.powerAmp->powerGain = p * 0.6;
    chain.powerAmp->powerSaturation = p * 0.8;

    OnePoleHighPass& dcBlocker = *chain.powerAmp->dcBlocker;
    dcBlocker.pole = std::exp(kMinus2PiTimes3Hz / effectiveRate);
    dcBlocker.gain = (dcBlocker.pole + 1) * 0.5;

    chain.masterGain = std::sqrt(master) * kMasterScale;
    // A negative, infinite or undefined MASTER has no usable gain: mute rather than send
    // non-finite samples to the host.
    if (!std::isfinite(chain.masterGain))
        chain.masterGain = 0.0;

    chain.lastRefresh.store(hostRate, values);
    chain.engine.settingsChanged();
}

void AmpPlugin::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    const double hostRate = sampleRate;
    if (!isUsableRate(hostRate)) {
        // No chain setting can be computed from this rate: output silence and leave every
        // stage as it is until the host sets a usable rate.
        for (VstInt32 i = 0; i < sampleFrames; ++i) {
            outputs[0][i] = 0.0f;
            outputs[1][i] = 0.0f;
        }
        return;
    }

    refreshSettings(hostRate);
    if (sampleFrames <= 0)
        return;

    if (chain.renderer == AmpRenderer::kPerSample) {
        // The stages must hold the signal state the engine may have run on with.
        chain.engine.release(chain);
        renderPerSample(chain, inputs[0], outputs[0], outputs[1], sampleFrames, oversampling);
    } else {
        chain.engine.render(chain, inputs[0], outputs[0], outputs[1], sampleFrames, oversampling);
    }
    chain.recoverIfDiverged();
}
