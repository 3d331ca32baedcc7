"""Reads an exported WAV and measures what the Ardour render test checks: finiteness, levels of
time windows and the pitch of a held note. Python standard library only."""

import math
import struct


class WavError(Exception):
    pass


class Wav:
    """Samples of a WAV file as one list of floats per channel."""

    def __init__(self, rate, channels):
        self.rate = rate
        self.channels = channels

    @property
    def frames(self):
        return len(self.channels[0]) if self.channels else 0

    def span(self, start_s, end_s):
        """Frame range of a time window, clipped to the file."""
        a = max(0, int(round(start_s * self.rate)))
        b = min(self.frames, int(round(end_s * self.rate)))
        return a, max(a, b)

    def mono(self, start_s, end_s):
        a, b = self.span(start_s, end_s)
        n = len(self.channels)
        return [sum(ch[i] for ch in self.channels) / n for i in range(a, b)]


def read_wav(path):
    """Reads 32-bit float or 16/24/32-bit integer PCM (WAVE_FORMAT_EXTENSIBLE included)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise WavError(f"{path}: not a RIFF/WAVE file")
    fmt = None
    payload = None
    pos = 12
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if len(body) < size:
            raise WavError(f"{path}: chunk {cid!r} is cut short")
        if cid == b"fmt ":
            if size < 16:
                raise WavError(f"{path}: fmt chunk too small")
            tag, nch, rate, _, align, bits = struct.unpack_from("<HHIIHH", body, 0)
            if tag == 0xFFFE and size >= 26:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, nch, rate, align, bits)
        elif cid == b"data":
            payload = body
        pos += 8 + size + (size & 1)
    if fmt is None or payload is None:
        raise WavError(f"{path}: no fmt or data chunk")
    tag, nch, rate, align, bits = fmt
    if nch < 1 or align != nch * bits // 8:
        raise WavError(f"{path}: inconsistent frame layout")
    count = len(payload) // align
    if tag == 3 and bits == 32:
        flat = struct.unpack_from(f"<{count * nch}f", payload)
    elif tag == 1 and bits in (16, 32):
        code = "h" if bits == 16 else "i"
        scale = float(1 << (bits - 1))
        flat = [v / scale for v in struct.unpack_from(f"<{count * nch}{code}", payload)]
    elif tag == 1 and bits == 24:
        flat = [int.from_bytes(payload[i:i + 3], "little", signed=True) / 8388608.0
                for i in range(0, count * align, 3)]
    else:
        raise WavError(f"{path}: unsupported sample format (tag {tag}, {bits} bits)")
    wav = Wav(rate, [list(flat[c::nch]) for c in range(nch)])
    return wav


def non_finite_count(wav):
    return sum(1 for ch in wav.channels for v in ch if not math.isfinite(v))


def rms(wav, start_s, end_s):
    """RMS over all channels of a window; 0 for an empty window."""
    a, b = wav.span(start_s, end_s)
    n = (b - a) * len(wav.channels)
    if n == 0:
        return 0.0
    return math.sqrt(sum(v * v for ch in wav.channels for v in ch[a:b]) / n)


def channel_rms(wav, channel, start_s, end_s):
    """RMS of one channel over a window; 0 for an empty window."""
    a, b = wav.span(start_s, end_s)
    if b <= a:
        return 0.0
    return math.sqrt(sum(v * v for v in wav.channels[channel][a:b]) / (b - a))


def peak(wav, start_s, end_s):
    a, b = wav.span(start_s, end_s)
    return max((abs(v) for ch in wav.channels for v in ch[a:b]), default=0.0)


def channel_peak(wav, channel, start_s, end_s):
    a, b = wav.span(start_s, end_s)
    return max((abs(v) for v in wav.channels[channel][a:b]), default=0.0)


def db(x):
    return 20.0 * math.log10(x) if x > 0 else -math.inf


def max_difference(first, second):
    """Largest sample difference between two files of one layout."""
    if first.rate != second.rate or len(first.channels) != len(second.channels) \
            or first.frames != second.frames:
        return math.inf
    return max((abs(x - y) for c1, c2 in zip(first.channels, second.channels)
                for x, y in zip(c1, c2)), default=0.0)


def pitch(samples, rate, fmin=50.0, fmax=2000.0, threshold=0.3):
    """Fundamental in Hz by the cumulative-mean-normalised difference (YIN), or None when the
    window holds no periodic signal. The window should span a few dozen periods. The threshold
    is lenient because an instrument's amplitude may move within the window; the search starts
    at the shortest lag, so a lenient threshold does not turn a note into its lower octave."""
    n = len(samples)
    lo = max(2, int(rate / fmax))
    hi = min(n // 2, int(rate / fmin) + 1)
    if hi <= lo + 2:
        return None
    w = n - hi
    d = [0.0] * (hi + 1)
    for tau in range(1, hi + 1):
        acc = 0.0
        for i in range(w):
            diff = samples[i] - samples[i + tau]
            acc += diff * diff
        d[tau] = acc
    cmnd = [1.0] * (hi + 1)
    running = 0.0
    for tau in range(1, hi + 1):
        running += d[tau]
        cmnd[tau] = d[tau] * tau / running if running > 0 else 1.0
    best = None
    for tau in range(lo, hi):
        if cmnd[tau] < threshold:
            # Walk down to the bottom of this dip.
            while tau + 1 < hi and cmnd[tau + 1] < cmnd[tau]:
                tau += 1
            best = tau
            break
    if best is None:
        return None
    # Parabolic interpolation between neighbouring lags for sub-sample precision.
    a, b, c = cmnd[best - 1], cmnd[best], cmnd[best + 1]
    den = a - 2.0 * b + c
    shift = 0.5 * (a - c) / den if den != 0 else 0.0
    return rate / (best + shift)


def note_frequency(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def cents(measured, expected):
    return 1200.0 * math.log2(measured / expected)
