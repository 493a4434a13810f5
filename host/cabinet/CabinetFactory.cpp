// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cabinet/CabinetFactory.h"

#include <cmath>

#include "host/cabinet/CabinetKind.h"
#include "host/cabinet/ConvolutionCabinet.h"
#include "host/cabinet/ImpulseResponseLoader.h"
#include "host/cabinet/SpeakerCabinet.h"

namespace {

// Turns a cabinet name and its options into a ready cabinet, or only checks them. Both entry
// points branch on cabinetKind in the same way, and a file leaves the switch for the impulse
// response functions. The speaker's level test is shared, so both refuse with the same message.
bool levelIsFinite(const CabinetOptions& options, std::string& error)
{
    if (std::isfinite(options.levelDb))
        return true;
    error = "the cabinet's level must be a finite number of dB";
    return false;
}

}  // namespace

bool makeCabinet(const std::string& name, double rate, const CabinetOptions& options, std::unique_ptr<Cabinet>& out,
                 std::string& error)
{
    // Emptied first, so that a refusal or "none" never leaves an earlier cabinet in out.
    out.reset();
    switch (cabinetKind(name)) {
    case CabinetKind::kNone:
        return true;
    case CabinetKind::kSpeaker:
        if (!levelIsFinite(options, error))
            return false;
        // Converts dB to an amplitude factor: 0 gives 1, and -6 gives about 0.5.
        out.reset(new SpeakerCabinet(rate, std::pow(10.0, options.levelDb / 20.0)));
        return true;
    case CabinetKind::kFile:
        break;
    }
    ImpulseResponse ir;
    if (!loadImpulseResponse(name, rate, options, ir, error))
        return false;
    out.reset(new ConvolutionCabinet(ir));
    return true;
}

bool checkCabinet(const std::string& name, const CabinetOptions& options, std::string& error)
{
    switch (cabinetKind(name)) {
    case CabinetKind::kNone:
        return true;
    case CabinetKind::kSpeaker:
        return levelIsFinite(options, error);
    case CabinetKind::kFile:
        break;
    }
    return checkImpulseResponse(name, options, error);
}
