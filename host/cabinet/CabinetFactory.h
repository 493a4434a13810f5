// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Makes the cabinet a name stands for (see CabinetKind): `none` gives no cabinet (out empty),
// `speaker` the built-in SpeakerCabinet, anything else the impulse response in that file as a
// ConvolutionCabinet. options.levelDb applies to all of them; options.lengthMs to files.
// False with a message when the file is refused; the caller then writes nothing.
// Runs off the audio thread: it reads the file, allocates and plans the FFTs.

#include <memory>
#include <string>

#include "host/cabinet/Cabinet.h"
#include "host/cabinet/CabinetOptions.h"

bool makeCabinet(const std::string& name, double rate, const CabinetOptions& options, std::unique_ptr<Cabinet>& out,
                 std::string& error);

// Whether makeCabinet would accept name and options at any rate, without preparing a cabinet (a
// file is read and checked at its own rate); false with makeCabinet's message.
bool checkCabinet(const std::string& name, const CabinetOptions& options, std::string& error);
