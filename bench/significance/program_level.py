#!/usr/bin/env python3
"""Level of the variance lines measured through the programs on null data sets.

Generates data sets of known variance components, runs each through bin/verdane-run and reads the
printed P-value of every variance line of the report. For every line whose true variance is 0 (and,
for reference, every other line) it prints the per cent of P <= 0.05 and P <= 0.01 with the 99%
binomial band of the number of lines read.

    python3 bench/significance/program_level.py BIN-DIR [--sets 60] [--traits 10] [--seed 20261217]
                                                [--jobs 3] [--designs a,b,c,d] [--raw FILE]

Designs: a-c TreatR trials; d agronomy A, random environments; e, f agronomy AD, 5 parents in one
environment (e additive 0, f additive 1); g, h the same in 2 environments (g additive 0, h
additive 1); a1 and a10 design a's data sets less one record and less 10% of the records. When a1
or a10 runs with a, the marks (p <= 0.05, p <= 0.01) of each line are compared on the same data.

BIN-DIR is the directory of verdane-run. The data depend only on the seed, the design, the data
set's number and the number of traits, so two builds run with the same arguments read the same data.
Standard library only.
"""

import argparse
import concurrent.futures
import itertools
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

# ---------------------------------------------------------------------------------------------------
# Designs

TRIAL_TERMS = {
    # printed name: the factors whose levels index the effect
    "Var(G)": ("v",),
    "Var(T)": ("t",),
    "Var(GT)": ("v", "t"),
    "Var(Y)": ("y",),
    "Var(L)": ("l",),
    "Var(YL)": ("y", "l"),
    "Var(GY)": ("v", "y"),
    "Var(GL)": ("v", "l"),
    "Var(TY)": ("t", "y"),
    "Var(TL)": ("t", "l"),
    "Var(GYL)": ("v", "y", "l"),
    "Var(TYL)": ("t", "y", "l"),
    "Var(GTY)": ("v", "t", "y"),
    "Var(GTL)": ("v", "t", "l"),
    "Var(B)": ("y", "l", "b"),  # blocks within each year and location
}


def trial_design(key, title, levels, variances):
    full = {name: variances.get(name, 0.0) for name in TRIAL_TERMS}
    full["Var(e)"] = 1.0
    return {
        "key": key,
        "title": title,
        "group": "trial",
        "options": ["--model", "TreatR", "--cov", "no"],
        "levels": levels,
        "variances": full,
    }


TRIAL_A = {"Var(G)": 1.0, "Var(T)": 0.5, "Var(Y)": 0.5, "Var(L)": 4.0, "Var(GL)": 0.1, "Var(B)": 0.5}
TRIAL_B = {"Var(G)": 1.0, "Var(L)": 1.0, "Var(TYL)": 5.0, "Var(B)": 0.5}

DIALLEL_VARIANCES = {
    "Additive Var": 1.0,
    "Add. * Env. Var": 0.5,
    "Env Var": 0.0,
    "Block Var": 0.5,
    "Residual Var": 1.0,
}

def unbalanced(design, key, title, drop):
    """`design` with records left out of each of its data sets: `drop` records if an int, else that
    fraction of them (rounded). The kept records carry the same values as in `design`'s data set of
    the same seed, number and traits."""
    return dict(design, key=key, title=title, data=design["key"], drop=drop)


def diallel_design(key, title, levels, environment, variances):
    options = ["--model", "AD"]
    if levels["env"] > 1:
        options += ["--environment", environment]
    options += ["--het", "no", "--block-effect", "yes", "--jackknife-kind", "block", "--cov", "no"]
    return {"key": key, "title": title, "group": "agronomy", "options": options, "levels": levels,
            "variances": dict(variances, **{"Residual Var": 1.0})}


TRIAL_A_DESIGN = trial_design("a", "TreatR 6x4x3x2x2, G 1 T .5 Y .5 L 4 GL .1 B .5",
                              {"v": 6, "y": 4, "l": 3, "t": 2, "b": 2}, TRIAL_A)

DESIGNS = [
    TRIAL_A_DESIGN,
    trial_design("b", "TreatR 6x4x3x2x2, G 1 L 1 TYL 5 B .5",
                 {"v": 6, "y": 4, "l": 3, "t": 2, "b": 2}, TRIAL_B),
    trial_design("c", "TreatR 4x5x2x3x3, G 1 T .5 Y .5 L 4 GL .1 B .5",
                 {"v": 4, "y": 5, "l": 2, "t": 3, "b": 3}, TRIAL_A),
    {
        "key": "d",
        "title": "agronomy A, random env., 7 parents x 4 env. x 2 blocks, A 1 AE .5 Env 0 B .5",
        "group": "agronomy",
        "options": ["--model", "A", "--environment", "random", "--block-effect", "yes",
                    "--jackknife-kind", "block", "--cov", "no"],
        "levels": {"parents": 7, "env": 4, "blocks": 2},
        "variances": DIALLEL_VARIANCES,
    },
    diallel_design("e", "agronomy AD, 5 parents x 1 env. x 3 blocks, A 0 D .5 B .5",
                   {"parents": 5, "env": 1, "blocks": 3}, None,
                   {"Additive Var": 0.0, "Dominance Var": 0.5, "Block Var": 0.5}),
    diallel_design("f", "agronomy AD, 5 parents x 1 env. x 3 blocks, A 1 D .5 B .5",
                   {"parents": 5, "env": 1, "blocks": 3}, None,
                   {"Additive Var": 1.0, "Dominance Var": 0.5, "Block Var": 0.5}),
    diallel_design("g", "agronomy AD, random env., 5 parents x 2 env. x 3 blocks, "
                   "A 0 D .5 AE .5 DE .5 Env .5 B .5",
                   {"parents": 5, "env": 2, "blocks": 3}, "random",
                   {"Additive Var": 0.0, "Dominance Var": 0.5, "Add. * Env. Var": 0.5,
                    "Dom. * Env. Var": 0.5, "Env Var": 0.5, "Block Var": 0.5}),
    diallel_design("h", "agronomy AD, random env., 5 parents x 2 env. x 3 blocks, "
                   "A 1 D .5 AE .5 DE .5 Env .5 B .5",
                   {"parents": 5, "env": 2, "blocks": 3}, "random",
                   {"Additive Var": 1.0, "Dominance Var": 0.5, "Add. * Env. Var": 0.5,
                    "Dom. * Env. Var": 0.5, "Env Var": 0.5, "Block Var": 0.5}),
    unbalanced(TRIAL_A_DESIGN, "a1", "design a less one record", 1),
    unbalanced(TRIAL_A_DESIGN, "a10", "design a less 10% of its records", 0.10),
]


def effects(rng, variance, count):
    sd = math.sqrt(variance)
    return [rng.gauss(0.0, sd) if sd > 0 else 0.0 for _ in range(count)]


def generate_trial(design, rng, traits):
    n = design["levels"]
    variances = design["variances"]
    cells = list(itertools.product(range(n["v"]), range(n["y"]), range(n["l"]), range(n["t"]),
                                   range(n["b"])))
    columns = []
    for _ in range(traits):
        draws = {}
        for name, factors in TRIAL_TERMS.items():
            count = math.prod(n[f] for f in factors)
            draws[name] = effects(rng, variances[name], count)
        values = []
        for v, y, l, t, b in cells:
            at = {"v": v, "y": y, "l": l, "t": t, "b": b}
            total = rng.gauss(0.0, math.sqrt(variances["Var(e)"]))
            for name, factors in TRIAL_TERMS.items():
                index = 0
                for f in factors:
                    index = index * n[f] + at[f]
                total += draws[name][index]
            values.append(total)
        columns.append(values)
    lines = ["Var Year Loca Trt Blk " + " ".join("T%d" % (k + 1) for k in range(traits))]
    for i, (v, y, l, t, b) in enumerate(cells):
        lines.append("%d %d %d %d %d " % (v + 1, y + 1, l + 1, t + 1, b + 1)
                     + " ".join("%.4f" % columns[k][i] for k in range(traits)))
    return "\n".join(lines) + "\n"


def generate_diallel(design, rng, traits):
    # Full diallel with reciprocals; a parent's own line carries twice its additive effect. The report's
    # additive components are twice the variance of one parent's effect, so effects are drawn at half.
    n = design["levels"]
    p, environments, blocks = n["parents"], n["env"], n["blocks"]
    variances = design["variances"]
    cells = [(e, b, f, m) for e in range(environments) for b in range(blocks)
             for f in range(p) for m in range(p)]
    # Dominance (designs that name it) is one effect per unordered pair of parents, selfs included,
    # and per pair and environment, drawn at the printed variance after the other effects.
    dominance = "Dominance Var" in variances
    pairs = p * (p + 1) // 2

    def pair(f, m):
        low, high = min(f, m), max(f, m)
        return low * p - low * (low - 1) // 2 + (high - low)

    columns = []
    for _ in range(traits):
        a = effects(rng, variances.get("Additive Var", 0.0) / 2.0, p)
        ae = effects(rng, variances.get("Add. * Env. Var", 0.0) / 2.0, p * environments)
        env = effects(rng, variances.get("Env Var", 0.0), environments)
        blk = effects(rng, variances["Block Var"], environments * blocks)
        d = de = None
        if dominance:
            d = effects(rng, variances["Dominance Var"], pairs)
            de = effects(rng, variances.get("Dom. * Env. Var", 0.0), pairs * environments)
        values = []
        for e, b, f, m in cells:
            value = (a[f] + a[m] + ae[f * environments + e] + ae[m * environments + e]
                     + env[e] + blk[e * blocks + b])
            if dominance:
                value += d[pair(f, m)] + de[pair(f, m) * environments + e]
            values.append(value + rng.gauss(0.0, math.sqrt(variances["Residual Var"])))
        columns.append(values)
    lines = ["Env Female Male Generation Block " + " ".join("T%d" % (k + 1) for k in range(traits))]
    for i, (e, b, f, m) in enumerate(cells):
        lines.append("%d %d %d %d %d " % (e + 1, f + 1, m + 1, 0 if f == m else 1, b + 1)
                     + " ".join("%.4f" % columns[k][i] for k in range(traits)))
    return "\n".join(lines) + "\n"


GENERATORS = {"trial": generate_trial, "agronomy": generate_diallel}


def drop_records(text, drop, rng):
    """The data file `text` less `drop` records (a count, or a fraction of the records) drawn by `rng`."""
    header, *records = text.splitlines()
    count = drop if isinstance(drop, int) else int(round(drop * len(records)))
    gone = set(rng.sample(range(len(records)), count))
    return "\n".join([header] + [r for i, r in enumerate(records) if i not in gone]) + "\n"

# ---------------------------------------------------------------------------------------------------
# Running and reading

VARIANCE_HEADER = "Var Comp, Estimate"
LINE = re.compile(r"^\((\d+)\):\s*(.*)$")


def read_variance_lines(text):
    """Per trait, the (name, p, p as printed, estimate as printed) of each variance line."""
    traits = []
    inside = False
    for raw in text.splitlines():
        line = raw.rstrip("\r")
        if line.startswith(" Var Comp, Estimate") or line.startswith(VARIANCE_HEADER):
            traits.append([])
            inside = True
            continue
        if not inside:
            continue
        if not line.strip():
            inside = False
            continue
        match = LINE.match(line)
        if match is None:
            continue
        # name, estimate, S.E., p, mark; or name, estimate, "not testable"
        fields = [f.strip() for f in match.group(2).split(",")]
        if len(fields) < 3:
            continue
        name, estimate = fields[0], fields[1]
        p = fields[3] if len(fields) >= 5 else fields[-1]
        try:
            value = float(p)
        except ValueError:
            value = None  # counted as not rejected
        traits[-1].append((name, value, p, estimate))
    return traits


def run_one(bin_dir, design, index, traits, seed, work):
    rng = random.Random("%d:%s:%d:%d" % (seed, design.get("data", design["key"]), index, traits))
    text = GENERATORS[design["group"]](design, rng, traits)
    if "drop" in design:
        text = drop_records(text, design["drop"],
                            random.Random("%d:%s:%d:%d:drop" % (seed, design["key"], index, traits)))
    folder = os.path.join(work, "%s%03d" % (design["key"], index))
    os.makedirs(folder, exist_ok=True)
    data = os.path.join(folder, "null.txt")
    with open(data, "w", encoding="ascii", newline="\n") as out:
        out.write(text)
    argv = [os.path.join(bin_dir, "verdane-run"), design["group"], *design["options"], data]
    env = dict(os.environ)
    env.setdefault("VERDANE_THREADS", "1")
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=env, timeout=3600)
    except subprocess.TimeoutExpired:
        return index, None, "timed out"
    output = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0:
        tail = " | ".join(output.strip().splitlines()[-3:])
        return index, None, "exit %d: %s" % (done.returncode, tail)
    results = [l.split(":", 1)[1].strip() for l in output.splitlines() if l.startswith("Result:")]
    if not results:
        return index, None, "no result file named"
    with open(results[0], encoding="utf-8", errors="replace") as report:
        parsed = read_variance_lines(report.read())
    shutil.rmtree(folder, ignore_errors=True)
    if len(parsed) != traits:
        return index, parsed, "%d of %d traits reported" % (len(parsed), traits)
    return index, parsed, None


# ---------------------------------------------------------------------------------------------------
# Binomial band


def binomial_band(n, p, coverage=0.99):
    """Per cent bounds of the central `coverage` interval of Binomial(n, p)."""
    if n == 0:
        return float("nan"), float("nan")
    tail = (1.0 - coverage) / 2.0
    logs = [math.lgamma(n + 1) - math.lgamma(k + 1) - math.lgamma(n - k + 1)
            + k * math.log(p) + (n - k) * math.log1p(-p) for k in range(n + 1)]
    cumulative, low, high = 0.0, 0, n
    for k in range(n + 1):
        cumulative += math.exp(logs[k])
        if cumulative >= tail:
            low = k
            break
    cumulative = 0.0
    for k in range(n + 1):
        cumulative += math.exp(logs[k])
        if cumulative >= 1.0 - tail:
            high = k
            break
    return 100.0 * low / n, 100.0 * high / n


# ---------------------------------------------------------------------------------------------------
# Marks of a design with records left out against the full design on the same data


def one_stratum(name):
    """Whether a trial line's mean square, on balanced data, is tested against one other stratum
    (no other term of the model holds all of its factors) rather than a mix of strata."""
    factors = set(TRIAL_TERMS[name])
    return not any(other != name and factors <= set(held) for other, held in TRIAL_TERMS.items())


def compare_marks(design, full, less):
    """Per line, the per cent of (data set, trait) whose mark at 0.05 and at 0.01 differs between
    the design `full` was read on and `design` (the same data less some records)."""
    def mark(p, level):
        return p is not None and p <= level

    tally = {}  # line name -> [pairs, differing at .05, differing at .01]
    for key, p in less.items():
        if key not in full:
            continue
        count = tally.setdefault(key[2], [0, 0, 0])
        count[0] += 1
        count[1] += mark(p, 0.05) != mark(full[key], 0.05)
        count[2] += mark(p, 0.01) != mark(full[key], 0.01)
    print()
    print("marks of %s against %s on the same data (per cent of lines whose mark differs)"
          % (design["key"], design["data"]))
    print("  %-16s %6s %6s %7s %7s" % ("line", "true", "pairs", "at .05", "at .01"))
    groups = {}
    for name, (pairs, d05, d01) in tally.items():
        true = design["variances"].get(name)
        if true is None:
            continue
        if name not in TRIAL_TERMS:
            kind = "t-test"  # the residual's line
        else:
            kind = "one stratum" if one_stratum(name) else "mixed strata"
        group = groups.setdefault(kind, [0, 0, 0])
        group[0], group[1], group[2] = group[0] + pairs, group[1] + d05, group[2] + d01
        print("  %-16s %6g %6d %7.2f %7.2f  %s" % (name, true, pairs, 100.0 * d05 / pairs,
                                                   100.0 * d01 / pairs, kind))
    for kind, (pairs, d05, d01) in sorted(groups.items()):
        print("  %-16s %6s %6d %7.2f %7.2f" % ("all " + kind, "", pairs, 100.0 * d05 / pairs,
                                              100.0 * d01 / pairs))
    sys.stdout.flush()


# ---------------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bin_dir")
    parser.add_argument("--sets", type=int, default=60)
    parser.add_argument("--traits", type=int, default=10)
    parser.add_argument("--seed", type=int, default=20261217)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--designs", default="a,b,c,d")
    parser.add_argument("--raw", help="also write every line read (design, set, trait, line, estimate, p) here")
    parser.add_argument("--all-lines", action="store_true",
                        help="also list the lines whose true variance is not 0")
    args = parser.parse_args()

    bin_dir = os.path.abspath(args.bin_dir)
    if not os.access(os.path.join(bin_dir, "verdane-run"), os.X_OK):
        sys.exit("program_level: no verdane-run in %s" % bin_dir)
    chosen = [d for d in DESIGNS if d["key"] in args.designs.split(",")]
    raw = open(args.raw, "w", encoding="utf-8", newline="\n") if args.raw else None
    work = tempfile.mkdtemp(prefix="program-level-")
    failures = 0
    read = {}  # design key -> {(data set, trait, line name): p}
    print("bin: %s  sets: %d  traits: %d  seed: %d" % (bin_dir, args.sets, args.traits, args.seed))
    try:
        for design in chosen:
            collected = {}  # line name -> list of p (None: printed but not a number)
            by_line = read.setdefault(design["key"], {})
            problems = []
            with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
                futures = [pool.submit(run_one, bin_dir, design, i, args.traits, args.seed, work)
                           for i in range(args.sets)]
                for future in concurrent.futures.as_completed(futures):
                    index, parsed, problem = future.result()
                    if problem:
                        problems.append((index, problem))
                    for trait, lines in enumerate(parsed or []):
                        for name, value, printed, estimate in lines:
                            collected.setdefault(name, []).append(value)
                            by_line[(index, trait, name)] = value
                            if raw:
                                raw.write("%s\t%d\t%d\t%s\t%s\t%s\n"
                                          % (design["key"], index, trait + 1, name, estimate, printed))
            failures += len(problems)
            print()
            print("design %s: %s" % (design["key"], design["title"]))
            for index, problem in sorted(problems):
                print("  data set %d: %s" % (index, problem))
            print("  %-16s %6s %5s %7s %12s %7s %12s" % ("line", "true", "n", "%<=.05", "99% band",
                                                          "%<=.01", "99% band"))
            for name, values in collected.items():
                true = design["variances"].get(name)
                if true is None:
                    continue  # Var(Pheno.) and lines this bench does not model
                if true != 0 and not args.all_lines:
                    continue
                n = len(values)
                numeric = [v for v in values if v is not None]
                at05 = 100.0 * sum(1 for v in numeric if v <= 0.05) / n
                at01 = 100.0 * sum(1 for v in numeric if v <= 0.01) / n
                b05, b01 = binomial_band(n, 0.05), binomial_band(n, 0.01)
                flag = ""
                if true != 0:
                    pass
                elif at05 > b05[1] or at01 > b01[1]:
                    flag = "  above band"
                elif at05 < b05[0] or at01 < b01[0]:
                    flag = "  below band"
                if len(numeric) != n:
                    flag += "  (%d not a number)" % (n - len(numeric))
                print("  %-16s %6g %5d %7.2f %5.2f-%-6.2f %7.2f %5.2f-%-6.2f%s"
                      % (name, true, n, at05, b05[0], b05[1], at01, b01[0], b01[1], flag))
            sys.stdout.flush()
        for design in chosen:
            if design.get("data") in read:
                compare_marks(design, read[design["data"]], read[design["key"]])
    finally:
        if raw:
            raw.close()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("\n%d run(s) failed or reported fewer traits" % failures)


if __name__ == "__main__":
    main()
