#!/usr/bin/env python3
"""Parallelism timeline of one run, from `perf script` output of a `perf record -g` profile.

Prints one line per time bucket: its start (ms from the first sample), how many threads were busy
on average (samples / (bucket * frequency)), how many threads were seen, and the two innermost
quorvel frames seen most often. With --regions a,b,c,... it prints instead, for each region
[a, b), [b, c), ..., the wall time, the processor time and the processor time lost against all
threads busy: where the stretches at low parallelism are.

  timeline.py PERF_SCRIPT_OUTPUT [--bucket MS] [--freq HZ] [--threads N] [--regions a,b,...]
"""
import argparse
import collections
import re

HEADER = re.compile(r'^\S+\s+(\d+)\s+([\d.]+):')


def read_samples(path):
    samples = []
    current = None
    for line in open(path, errors='replace'):
        m = HEADER.match(line)
        if m:
            current = (int(m.group(1)), float(m.group(2)), [])
            samples.append(current)
        elif current is not None and line.strip():
            parts = line.strip().split(None, 1)
            if len(parts) == 2:
                frame = parts[1].rsplit(' (', 1)[0]
                current[2].append(re.sub(r'\+0x[0-9a-f]+$', '', frame))
    return samples


def label(stack):
    for frame in stack:
        if 'quorvel' in frame or 'canon' in frame or 'kelvane' in frame:
            frame = frame.replace('(anonymous namespace)', '{anon}')
            return re.sub(r'\(.*', '', frame)[-70:]
    return stack[0][:50] if stack else '?'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('script')
    ap.add_argument('--bucket', type=float, default=10.0, help='bucket width in ms')
    ap.add_argument('--freq', type=float, default=4000.0, help='perf record -F value')
    ap.add_argument('--threads', type=int, default=8, help='threads the run could use')
    ap.add_argument('--regions', default='', help='comma-separated region bounds in ms')
    a = ap.parse_args()

    samples = read_samples(a.script)
    if not samples:
        raise SystemExit('no samples')
    t0 = min(s[1] for s in samples)
    buckets = collections.defaultdict(list)
    for s in samples:
        buckets[int((s[1] - t0) * 1000 / a.bucket)].append(s)
    per_bucket = a.bucket / 1000 * a.freq

    if a.regions:
        bounds = [float(x) for x in a.regions.split(',')]
        for lo, hi in zip(bounds, bounds[1:]):
            keys = [k for k in buckets if lo <= k * a.bucket < hi]
            wall = (hi - lo)
            cpu = sum(len(buckets[k]) for k in keys) / per_bucket * a.bucket
            print(f'{lo:7.0f}-{hi:7.0f} ms  wall {wall:6.0f}  cpu {cpu:7.0f}  '
                  f'parallelism {cpu / wall:4.2f}  lost {wall * a.threads - cpu:6.0f} core-ms')
        return

    for k in range(max(buckets) + 1):
        ss = buckets.get(k, [])
        busy = len(ss) / per_bucket
        seen = len({s[0] for s in ss})
        top = collections.Counter(label(s[2]) for s in ss).most_common(2)
        print(f'{k * a.bucket:8.0f} ms  par {busy:4.1f}  thr {seen}  ' +
              '; '.join(f'{n}x {f}' for f, n in top))


if __name__ == '__main__':
    try:
        main()
    except BrokenPipeError:
        pass
