// SPDX-License-Identifier: GPL-3.0-or-later
// A shared library that exports a function, but neither VSTPluginMain nor main.

extern "C" __attribute__((visibility("default"))) int drovaskUnrelatedFunction() { return 42; }
