#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the fuzzer's seed corpus (tests/fuzz/corpus/): a few host scripts in the encoding that
HostScriptFuzzer.cpp describes. Run it only to change the seeds on purpose."""
import os
import struct
import sys

def dispatch(opcode, index=0, value=0, opt=0.0, buffer=True, text=None):
    b = bytes([0, opcode]) + struct.pack('<iqf', index, value, opt) + bytes([1 if buffer else 0])
    if text is not None:
        b += bytes([len(text)]) + text
    return b

def set_parameter(index, value):
    return bytes([1, index + 1]) + struct.pack('<f', value)

def get_parameter(index):
    return bytes([2, index + 1])

def process(frames, audio=3, samples=()):
    return bytes([3]) + struct.pack('<hB', frames, audio) + b''.join(struct.pack('<f', s) for s in samples)

EFF_OPEN, EFF_CLOSE, EFF_SET_PROGRAM_NAME, EFF_GET_PROGRAM_NAME = 0, 1, 4, 5
EFF_LABEL, EFF_DISPLAY, EFF_NAME, EFF_RATE, EFF_BLOCK, EFF_MAINS = 6, 7, 8, 10, 11, 12
EFF_EFFECT_NAME, EFF_VENDOR, EFF_PRODUCT, EFF_CAN_DO = 45, 47, 48, 51

seeds = {
    'play': dispatch(EFF_OPEN) + dispatch(EFF_RATE, opt=44100.0) + dispatch(EFF_BLOCK, value=512)
            + dispatch(EFF_MAINS, value=1) + process(512) + set_parameter(0, 0.9) + process(512, audio=2)
            + b''.join(dispatch(EFF_DISPLAY, index=i) for i in range(6)) + get_parameter(0),
    'texts': b''.join(dispatch(op, index=i) for op in (EFF_LABEL, EFF_DISPLAY, EFF_NAME) for i in range(-1, 7))
             + dispatch(EFF_SET_PROGRAM_NAME, text=b'twenty-four characters!!')
             + dispatch(EFF_GET_PROGRAM_NAME) + dispatch(EFF_EFFECT_NAME) + dispatch(EFF_VENDOR)
             + dispatch(EFF_PRODUCT) + dispatch(EFF_CAN_DO, text=b'receiveVstEvents'),
    'rates': b''.join(dispatch(EFF_RATE, opt=r) + process(256, audio=2)
                      for r in (96000.0, 65000.0, 64999.996, 1e9, 0.0, float('nan'), 1.0, 44100.0)),
    'lifecycle': dispatch(EFF_OPEN) + dispatch(EFF_MAINS, value=1) + process(64) + dispatch(EFF_MAINS, value=0)
                 + dispatch(EFF_CLOSE) + process(64) + dispatch(EFF_CLOSE) + process(-1) + process(0),
    'hostile': b''.join(set_parameter(i, v) for i, v in enumerate((float('nan'), float('inf'), -1e30, 1e30,
                                                                   2.0, -1.0)))
               + process(128, audio=0, samples=[float('inf'), float('nan'), 1e30, -1e30, 1e-40] * 26)
               + b''.join(set_parameter(i, 0.5) for i in range(6)) + process(1024, audio=3),
}

folder = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), 'corpus')
os.makedirs(folder, exist_ok=True)
for name, script in seeds.items():
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(script)
