#!/usr/bin/env python3
"""Judges every pair of neighbouring samples that two builds draw differently (cut in one, joined in the other):
solves the capability at dense points between the pair's two samples and says what lies there.

Usage: judge_breaks.py BEFORE_FIGURE_LINES AFTER_FIGURE_LINES SOLVE_LINES [REQUESTS.jsonl] [--jobs N] [--list M]
                       [--points N]
  REQUESTS: one JSON request per line ({"key": ..., "inputs": {...}}), as figure_lines reads them.
  For each figure drawn by both builds under one title, the curves' samples are read back from the SVG (the x ticks
  map pixels to values); a pair present in both drawings whose cut or join changed is solved again by SOLVE_LINES
  at N points (default 48) between its samples (a
  tenth of a pixel from each, the precision the drawing holds them to), and then zoomed four times, sixteenfold each, into the
  gap of the largest change:
    refusal  some point has no answer;
    pole     the plotted size keeps growing, at least doubling at each of the last two zooms;
    step     the largest change between neighbouring points stays at half its first size or more;
    nothing  the change shrinks away (a smooth stretch, however steep, or a bounded peak).
  Prints the counts for the pairs newly cut and newly joined, and up to M examples of each (default 20).
  Pairs in figures swept over a number inside a formula are counted as unjudged."""
import json, math, os, re, subprocess, sys, threading

argv, args, opts = sys.argv[1:], [], {}
while argv:
    a = argv.pop(0)
    if a.startswith('--') and argv: opts[a] = argv.pop(0)
    else: args.append(a)
if len(args) < 3:
    print(__doc__); sys.exit(0)
before_bin, after_bin, solve_bin = args[:3]
path = args[3] if len(args) > 3 else None
if path is None:
    print(__doc__); sys.exit(0)
jobs, show, points = int(opts.get('--jobs', 3)), int(opts.get('--list', 20)), int(opts.get('--points', 48))
lines = [l.strip() for l in open(path) if l.strip()]
here = os.path.dirname(os.path.abspath(__file__))
pack = json.load(open(os.path.join(here, '..', '..', 'data', 'calculus_pack.json')))
procedures = {p['key']: p for p in pack['procedures']}


def run_lines(binary, extra, requests):
    """Answers of one tool per request, in `jobs` processes."""
    out = [None] * len(requests)

    def worker(part):
        p = subprocess.Popen([binary, '--model', 'calculus'] + extra, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, bufsize=1)
        for i in part:
            p.stdin.write(requests[i] + '\n'); p.stdin.flush()
            try: out[i] = json.loads(p.stdout.readline())
            except ValueError: out[i] = None
        p.stdin.close(); p.wait()
    threads = [threading.Thread(target=worker, args=(list(range(k, len(requests), jobs)),)) for k in range(jobs)]
    for t in threads: t.start()
    for t in threads: t.join()
    return out


TICK = re.compile(r'<text class="kop-t" x="([-\d.]+)" y="298" text-anchor="(\w+)"[^>]*>([^<]*)</text>')
PATH = re.compile(r'<path class="(kop-c\d?)" d="([^"]*)"')


def tick_map(svg):
    """Pixel -> value along x, from the labelled ticks (linear, or logarithmic where that fits them better)."""
    ticks = []
    for px, anchor, label in TICK.findall(svg):
        if anchor != 'middle': continue  # a label held inside the canvas's edge is not at its tick
        try: ticks.append((float(px), float(label.replace('\u2212', '-').replace(',', ''))))
        except ValueError: pass
    if len(ticks) < 2: return None
    (p0, v0), (p1, v1) = ticks[0], ticks[-1]
    if p1 == p0: return None
    lin = lambda p: v0 + (p - p0) * (v1 - v0) / (p1 - p0)
    if v0 > 0 and v1 > 0 and len(ticks) >= 3:
        lg = lambda p: v0 * (v1 / v0) ** ((p - p0) / (p1 - p0))
        err = lambda f: sum(abs(f(p) - v) / max(abs(v), 1e-300) for p, v in ticks)
        if err(lg) < err(lin): return lg, True
    return lin, False


def pairs_of(svg):
    """For each curve, {(pixel x, next pixel x): cut?} over its drawn points."""
    out = []
    for _, d in PATH.findall(svg):
        pts = re.findall(r'([ML])\s*([-\d.e+]+),([-\d.e+]+)', d)
        pairs = {}
        for (c0, x0, _), (c1, x1, _) in zip(pts, pts[1:]):
            pairs[(float(x0), float(x1))] = c1 == 'M'
        out.append(pairs)
    return out


def swept_input(key, title, inputs):
    """The request's number input the title sweeps (its meaning named after ' as ' or ' against ')."""
    proc = procedures.get(key)
    if not proc: return None
    low = title.lower()
    best = None
    for declared in proc['inputs']:
        m = declared.get('meaning', '').lower()
        if declared['symbol'] in inputs and declared.get('type') in ('number', 'integer') and m and m in low:
            if best is None or len(m) > len(best[1]): best = (declared['symbol'], m)
    return best[0] if best else None


def plotted_outputs(key, title):
    """The outputs whose meaning the title names before ' as '; every output where none does."""
    proc = procedures.get(key)
    if not proc: return None
    head = re.split(r' as | against ', title.lower())[0]
    named = [o['symbol'] for o in proc['outputs'] if o.get('meaning') and o['meaning'].lower() in head]
    return named or None


def numbers(answer, names):
    if not answer or answer.get('outcome') != 'SOLVED': return None
    vals = {}
    for item in answer.get('values', []):
        name, v = item[0], item[1]
        if isinstance(v, (int, float)) and not isinstance(v, bool) and (names is None or name in names):
            vals[name] = float(v)
    return vals


class Judge:
    def __init__(self):
        self.cache = {}
        # Solvers kept running between the zooms: a fresh process loads the model again.
        self.solvers = [subprocess.Popen([solve_bin, '--model', 'calculus'], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
                        for _ in range(jobs)]

    @staticmethod
    def integer(key, symbol):
        return any(s['symbol'] == symbol and s.get('type') == 'integer' for s in procedures[key]['inputs'])

    def solve_many(self, reqs):
        todo = [r for r in dict.fromkeys(reqs) if r not in self.cache]

        def worker(p, part):
            for r in part:
                p.stdin.write(r + '\n'); p.stdin.flush()
                try: self.cache[r] = json.loads(p.stdout.readline())
                except ValueError: self.cache[r] = None
        threads = [threading.Thread(target=worker, args=(p, todo[k::jobs])) for k, p in enumerate(self.solvers)]
        for t in threads: t.start()
        for t in threads: t.join()
        return [self.cache[r] for r in reqs]

    def values(self, key, inputs, swept, xs, names):
        reqs = []
        for x in xs:
            i = dict(inputs); i[swept] = round(x) if self.integer(key, swept) else x
            reqs.append(json.dumps({'key': key, 'inputs': i}))
        return [numbers(a, names) for a in self.solve_many(reqs)]

    def classify(self, key, inputs, swept, lo, hi, names):
        xs = [lo + (hi - lo) * k / (points - 1) for k in range(points)]
        vs = self.values(key, inputs, swept, xs, names)
        if any(v is None for v in vs): return 'refusal'
        verdicts = []
        for name in vs[0]:
            verdicts.append(self.zoom(key, inputs, swept, xs, [v.get(name) for v in vs], names, name))
        for v in ('refusal', 'pole', 'step'):
            if v in verdicts: return v
        return 'nothing'

    def zoom(self, key, inputs, swept, xs, ys, names, name):
        """Five zooms into the three gaps around the largest change (a pole may lie on either side of the
        largest value), 24 points each: the sizes there and the largest change at the last."""
        first_jump, sizes = None, []
        for _ in range(6):
            if any(y is None or not math.isfinite(y) for y in ys): return 'refusal'
            j = max(range(len(ys) - 1), key=lambda k: abs(ys[k + 1] - ys[k]))
            jump = abs(ys[j + 1] - ys[j])
            first_jump = jump if first_jump is None else first_jump
            sizes.append(max(abs(y) for y in ys))
            if len(sizes) == 6: break
            a, b = xs[max(j - 1, 0)], xs[min(j + 2, len(xs) - 1)]
            if not b > a: break
            xs = [a + (b - a) * k / 23 for k in range(24)]
            vs = self.values(key, inputs, swept, xs, names)
            if any(v is None for v in vs): return 'refusal'
            ys = [v.get(name) for v in vs]
        if len(sizes) >= 3 and sizes[-1] >= 2 * sizes[-2] >= 4 * sizes[-3] and sizes[-1] > 0: return 'pole'
        if first_jump and jump >= 0.5 * first_jump: return 'step'
        return 'nothing'


before = run_lines(before_bin, ['--frozen-clock'], lines)
after = run_lines(after_bin, ['--frozen-clock'], lines)
judge = Judge()
counts = {'newly cut': {}, 'newly joined': {}}
examples = {'newly cut': [], 'newly joined': []}
for i, line in enumerate(lines):
    fb, fa = before[i], after[i]
    if not isinstance(fb, list) or not isinstance(fa, list): continue
    req = json.loads(line)
    for j, (x, y) in enumerate(zip(fb, fa)):
        if x.get('title') != y.get('title') or x.get('svg') == y.get('svg'): continue
        pb, pa = pairs_of(x['svg']), pairs_of(y['svg'])
        tmap = tick_map(y['svg'])
        swept = swept_input(req['key'], y.get('title', ''), req['inputs'])
        names = plotted_outputs(req['key'], y.get('title', ''))
        for cb, ca in zip(pb, pa):
            for pair in cb.keys() & ca.keys():
                if cb[pair] == ca[pair]: continue
                way = 'newly cut' if ca[pair] else 'newly joined'
                pair_text = ''
                if tmap is None or swept is None:
                    verdict = 'unjudged'
                else:
                    f, _ = tmap
                    # A drawn pixel holds its sample to a tenth: the points solved keep that far from both.
                    lo, hi = f(pair[0] + 0.15), f(pair[1] - 0.15)
                    verdict = judge.classify(req['key'], req['inputs'], swept, lo, hi, names) if hi > lo else 'unjudged'
                    pair_text = '%s = %.6g .. %.6g' % (swept, f(pair[0]), f(pair[1]))
                counts[way][verdict] = counts[way].get(verdict, 0) + 1
                examples[way].append((verdict, line, j + 1, pair_text))

for way in ('newly cut', 'newly joined'):
    total = sum(counts[way].values())
    print('%s: %d pairs  %s' % (way, total, ', '.join('%s %d' % kv for kv in sorted(counts[way].items()))))
    for verdict, line, j, text in examples[way][:show]:
        print('  %-8s %s  [figure %d]  %s' % (verdict, line, j, text))
