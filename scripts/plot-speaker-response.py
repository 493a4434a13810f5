#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the built-in speaker cabinet's measured magnitude response at 48000 Hz into a PNG.
#   scripts/plot-speaker-response.py [PROGRAM] [PNG]
# PROGRAM is the built drovask_speaker_response (default build/host/cabinet/drovask_speaker_response),
# which runs an impulse through the filter and prints "Hz dB" lines; PNG defaults to
# docs/speaker-response.png. Needs Debian's python3 with python3-matplotlib.
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

program = sys.argv[1] if len(sys.argv) > 1 else "build/host/cabinet/drovask_speaker_response"
png = sys.argv[2] if len(sys.argv) > 2 else "docs/speaker-response.png"
rate = 48000

lines = subprocess.run([program, str(rate)], check=True, capture_output=True, text=True).stdout.split("\n")
points = [tuple(float(v) for v in line.split()) for line in lines if line.strip()]
frequencies = [p[0] for p in points]
decibels = [p[1] for p in points]

figure, axes = plt.subplots(figsize=(8, 4.2), dpi=100)
axes.semilogx(frequencies, decibels, color="#b04020", linewidth=2)
for corner, label in [(80, "HP 80 Hz"), (110, "+4 dB 110 Hz"), (2500, "+3 dB 2.5 kHz"), (5000, "LP 5 kHz, 4th order")]:
    axes.axvline(corner, color="#888888", linewidth=0.8, linestyle=":")
    axes.annotate(label, (corner, -58), xytext=(-3, 0), textcoords="offset points", rotation=90, fontsize=8,
                  color="#555555", ha="right", va="bottom")
axes.set_xlim(20, rate / 2)
axes.set_ylim(-60, 10)
axes.set_xlabel("frequency (Hz)")
axes.set_ylabel("gain (dB)")
axes.set_title("drovask --cab speaker: measured response at 48000 Hz")
axes.grid(True, which="both", color="#dddddd", linewidth=0.6)
figure.tight_layout()
figure.savefig(png)
print(png)
