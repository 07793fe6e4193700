# An independent model of the frame pacer's rules: reads one frame time a line (float hex),
# prints the time to advance for each (float hex).
import math
import sys


class Pacer:
    def __init__(self):
        self.period = 0.0
        self.phase = 0.0
        self.debt = 0.0
        self.jitter = 0.0
        self.outliers = 0
        self.outlier_sum = 0.0
        self.samples = 0
        self.short_frames = 0
        self.locked = False

    def step(self, dt):
        if math.isnan(dt) or dt <= 0:
            return 0.0
        if dt > 0.25:
            self.period = 0.0
            return dt
        if self.period <= 0:
            self.period = dt
            self.phase = self.debt = self.jitter = self.outlier_sum = 0.0
            self.outliers = self.short_frames = 0
            self.samples = 1
            self.locked = False
            return dt
        p = self.period
        in_range = 0.6 * p < dt < 1.5 * p
        if in_range:
            self.outliers = 0
            self.outlier_sum = 0.0
            if self.samples <= 63:
                self.samples += 1
                self.period = self.period + (dt - self.period) / self.samples
        else:
            self.outlier_sum += dt
            self.outliers += 1
            if self.outliers >= 8:
                self.period = self.outlier_sum / self.outliers
                self.phase = 0.0
                self.outliers = 0
                self.outlier_sum = 0.0
                self.samples = 1
        old_phase = self.phase
        p = self.period
        t = old_phase + dt
        n = max(math.floor(t / p + 0.25), 1)
        e = t - n * p
        q = n * p + 0.1 * e
        self.phase = min(max(t - q, -p), p)
        if in_range and self.samples >= 64:
            self.period = self.period + 0.002 * min(max(e, -0.3 * p), 0.3 * p)
        p = self.period
        hit = 1.0 if abs(e) > 0.2 * p else 0.0
        self.jitter = self.jitter + (hit - self.jitter) / 32
        if dt < 0.6 * p:
            was = self.short_frames
            self.short_frames += 1
            second = was >= 1
        else:
            self.short_frames = 0
            second = False
        if second:
            self.jitter = 1.0
            self.locked = False
        elif self.locked:
            if self.jitter > 0.4:
                self.locked = False
        elif self.jitter < 0.15:
            self.locked = True
        if self.locked:
            r = q + 0.1 * (self.debt - old_phase)
        else:
            r = dt + 0.1 * self.debt
        self.debt = self.debt + (dt - r)
        if abs(self.debt) > 0.25:
            r = r + self.debt
            self.debt = 0.0
        return r


pacer = Pacer()
out = []
for line in sys.stdin:
    line = line.strip()
    if line:
        out.append(float.hex(pacer.step(float.fromhex(line))))
sys.stdout.write("\n".join(out) + "\n")
