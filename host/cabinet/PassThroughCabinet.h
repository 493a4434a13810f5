// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// No cabinet: the outputs stay as the plug-in wrote them. What a CabinetSwitch holds for `none`.

#include "host/cabinet/Cabinet.h"

class PassThroughCabinet : public Cabinet {
public:
    void process(float* const*, int) override {}
};
